#pragma once

#include <core/SettingsCodec.hpp>
#include <core/VerticalLayout.hpp>

#include <QList>
#include <QString>
#include <QStringList>

// The layout editor's rules that need no widget: list order after a drag, and which scene link is the host's
// current scene's.
namespace vrx {

// The items in the order of the ids, each id taking the first item of that id not yet taken; false when out is
// null, the counts differ or an id names no remaining item.
bool reorderItemsByNames(const QList<VerticalLayoutItem> &items, const QStringList &ids,
			 QList<VerticalLayoutItem> *out);

// A link with a uuid names the host scene by its uuid only; one without, by its trimmed name.
bool isCurrentSceneLink(const SceneLink &link, const QString &sceneName, const QString &sceneUuid);

} // namespace vrx
