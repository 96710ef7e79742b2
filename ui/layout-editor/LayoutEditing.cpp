/*
 * Two helpers for the layout editor that need no widget: rebuilding the item list in a dragged
 * order, and matching a scene link against the host's current scene.
 */
#include "LayoutEditing.hpp"

namespace vrx {

bool reorderItemsByNames(const QList<VerticalLayoutItem> &items, const QStringList &ids, QList<VerticalLayoutItem> *out)
{
	if (!out || items.size() != ids.size()) {
		return false;
	}
	// Marks the items already used, so repeated ids each claim a different item. Items a, a, b
	// with ids b, a, a give b, the first a, then the second a.
	QList<bool> taken(items.size(), false);
	QList<VerticalLayoutItem> result;
	result.reserve(items.size());
	for (const QString &id : ids) {
		qsizetype found = -1;
		for (qsizetype i = 0; i < items.size(); ++i) {
			if (!taken.at(i) && items.at(i).id == id) {
				found = i;
				break;
			}
		}
		if (found < 0) {
			return false;
		}
		taken[found] = true;
		result.append(items.at(found));
	}
	*out = result;
	return true;
}

bool isCurrentSceneLink(const SceneLink &link, const QString &sceneName, const QString &sceneUuid)
{
	const QString linkUuid = link.sceneUuid.trimmed();
	if (linkUuid.isEmpty()) {
		return link.sceneName.trimmed() == sceneName.trimmed();
	}
	// A link with a uuid never matches while the current uuid is empty, even when the names agree.
	return !sceneUuid.isEmpty() && sceneUuid == linkUuid;
}

} // namespace vrx
