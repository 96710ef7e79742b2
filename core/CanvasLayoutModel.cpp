/*
 * Holds one canvas's scenes, the id of the active one and a working copy of that scene's layout.
 * Editing calls change the working layout, and commitLayout copies it into the active scene,
 * creating the default scene first when the list is empty. Selecting, adding or removing a scene
 * goes the other way: activateSceneAt loads a scene's layout into the working copy without
 * committing the old one. Names pass through uniqueSceneName, and setScenes rebuilds the whole
 * list from loaded data, repairing ids and layouts on the way.
 */
#include "CanvasLayoutModel.hpp"

#include "LayoutPresets.hpp"

#include <core/OutputTarget.hpp>

#include <QSet>

#include <algorithm>

namespace vrx {

namespace {

// The last number tried as a name suffix; past it uniqueSceneName switches to a random suffix.
constexpr int kMaxNumberedSceneName = 999;
// How many leading characters of a fresh target id make up that random suffix.
constexpr qsizetype kRandomSuffixLength = 8;

VerticalScene defaultScene(const VerticalLayout &layout)
{
	return {QString::fromLatin1(kDefaultSceneId), QString::fromLatin1(kDefaultSceneName), layout};
}

// Base and suffix joined by one space, e.g. "Vertical Scene" and "2" give "Vertical Scene 2".
QString numberedName(const QString &base, const QString &suffix)
{
	return QStringLiteral("%1 %2").arg(base, suffix);
}

} // namespace

CanvasLayoutModel::CanvasLayoutModel(int width, int height)
{
	layout_.width = width;
	layout_.height = height;
	// The given size is repaired against the vertical canvas defaults, and that repaired size is
	// what every later sanitised layout falls back to.
	normalizeLayout(layout_, kVerticalCanvasWidth, kVerticalCanvasHeight);
	defaultWidth_ = layout_.width;
	defaultHeight_ = layout_.height;
}

// Linear search with exact id comparison; -1 when nothing matches, which every caller checks
// before indexing.
qsizetype CanvasLayoutModel::indexOfScene(const QString &id) const
{
	for (qsizetype i = 0; i < scenes_.size(); ++i) {
		if (scenes_.at(i).id == id) {
			return i;
		}
	}
	return -1;
}

// Precondition: index is valid. The working layout is overwritten, not committed first.
void CanvasLayoutModel::activateSceneAt(qsizetype index)
{
	activeSceneId_ = scenes_.at(index).id;
	layout_ = scenes_.at(index).layout;
}

QString CanvasLayoutModel::activeSceneName() const
{
	return sceneName(activeSceneId_);
}

QString CanvasLayoutModel::sceneName(const QString &id) const
{
	const qsizetype index = indexOfScene(id);
	return index < 0 ? QString() : scenes_.at(index).name;
}

void CanvasLayoutModel::ensureDefaultScene()
{
	if (scenes_.isEmpty()) {
		scenes_.append(defaultScene(layout_));
		activeSceneId_ = scenes_.constFirst().id;
	}
}

void CanvasLayoutModel::commitLayout()
{
	ensureDefaultScene();
	qsizetype index = indexOfScene(activeSceneId_);
	if (index < 0) {
		index = 0;
		activeSceneId_ = scenes_.constFirst().id;
	}
	// Valid because ensureDefaultScene leaves at least one scene, so index 0 always exists.
	scenes_[index].layout = layout_;
}

void CanvasLayoutModel::setLayout(const VerticalLayout &layout)
{
	layout_ = sanitizeLayout(layout, defaultWidth_, defaultHeight_);
	commitLayout();
}

void CanvasLayoutModel::applyPreset(const QString &name)
{
	if (arrangeLayoutPreset(layout_, name)) {
		commitLayout();
	}
}

bool CanvasLayoutModel::selectScene(const QString &id)
{
	const qsizetype index = indexOfScene(id);
	if (index < 0) {
		return false;
	}
	activateSceneAt(index);
	return true;
}

QString CanvasLayoutModel::addScene(const QString &name)
{
	VerticalScene scene;
	scene.id = newTargetId();
	scene.name = uniqueSceneName(name);
	scene.layout.width = layout_.width;
	scene.layout.height = layout_.height;
	scenes_.append(scene);
	activateSceneAt(scenes_.size() - 1);
	return scene.id;
}

bool CanvasLayoutModel::removeScene(const QString &id)
{
	const qsizetype index = indexOfScene(id);
	// A single-scene list refuses every removal, even of a known id, so the list never becomes
	// empty.
	if (scenes_.size() < 2 || index < 0) {
		return false;
	}
	const bool wasActive = scenes_.at(index).id == activeSceneId_;
	scenes_.removeAt(index);
	if (wasActive) {
		// After removeAt the following scene sits at index; when the last one was removed, min
		// picks the new last, e.g. removing index 2 of 3 activates index 1.
		activateSceneAt(std::min(index, scenes_.size() - 1));
	}
	return true;
}

bool CanvasLayoutModel::renameScene(const QString &id, const QString &name)
{
	const QString trimmed = name.trimmed();
	const qsizetype index = indexOfScene(id);
	if (trimmed.isEmpty() || index < 0) {
		return false;
	}
	// The scene's own id is skipped, so renaming "Intro" to "intro" keeps "intro" instead of
	// giving "intro 2".
	scenes_[index].name = uniqueSceneName(trimmed, id);
	return true;
}

bool CanvasLayoutModel::moveScene(const QString &id, int delta)
{
	const qsizetype index = indexOfScene(id);
	if (delta == 0 || index < 0) {
		return false;
	}
	// In qsizetype, so that a delta near the int limits cannot overflow.
	const qsizetype target = std::clamp<qsizetype>(index + delta, 0, scenes_.size() - 1);
	if (target == index) {
		return false;
	}
	scenes_.move(index, target);
	return true;
}

bool CanvasLayoutModel::reorderScenes(const QStringList &ids)
{
	// An equal count, with each id matched to a distinct untaken scene, means the ids name every
	// scene once; a repeated id fails because its scene is already taken.
	if (ids.size() != scenes_.size()) {
		return false;
	}
	QList<bool> taken(scenes_.size(), false);
	QList<VerticalScene> reordered;
	reordered.reserve(scenes_.size());
	bool moved = false;
	for (const QString &id : ids) {
		qsizetype found = -1;
		for (qsizetype i = 0; i < scenes_.size() && found < 0; ++i) {
			if (!taken.at(i) && scenes_.at(i).id == id) {
				found = i;
			}
		}
		if (found < 0) {
			return false;
		}
		taken[found] = true;
		// True once any scene lands somewhere other than its old index; an unchanged order returns
		// false and leaves the list as it was.
		moved = moved || found != reordered.size();
		reordered.append(scenes_.at(found));
	}
	if (!moved) {
		return false;
	}
	scenes_ = reordered;
	return true;
}

void CanvasLayoutModel::setScenes(const QList<VerticalScene> &scenes, const QString &activeId,
				  const VerticalLayout &fallbackLayout)
{
	scenes_.clear();
	QSet<QString> seenIds;
	// Taken by value so the id and layout can be repaired without touching the caller's list.
	for (VerticalScene scene : scenes) {
		// A hand-edited or damaged file can repeat an id; the later scene would be unreachable by id, and
		// removing it would remove the first one instead.
		while (scene.id.isEmpty() || seenIds.contains(scene.id)) {
			scene.id = newTargetId();
		}
		seenIds.insert(scene.id);
		scene.layout = sanitizeLayout(scene.layout, defaultWidth_, defaultHeight_);
		scenes_.append(scene);
	}
	if (scenes_.isEmpty()) {
		scenes_.append(defaultScene(sanitizeLayout(fallbackLayout, defaultWidth_, defaultHeight_)));
	}
	// An empty or unknown active id activates the first scene; selectScene and activateSceneAt
	// both load the chosen layout into the working copy.
	if (activeId.isEmpty() || !selectScene(activeId)) {
		activateSceneAt(0);
	}
}

QString CanvasLayoutModel::uniqueSceneName(const QString &requestedName, const QString &skipId) const
{
	QString base = requestedName.trimmed();
	if (base.isEmpty()) {
		base = QString::fromLatin1(kNewSceneBaseName);
	}
	const auto taken = [&](const QString &name) {
		return std::any_of(scenes_.cbegin(), scenes_.cend(), [&](const VerticalScene &scene) {
			// With skipId empty every scene counts; names compare case-insensitively, so "intro"
			// clashes with "Intro".
			return (skipId.isEmpty() || scene.id != skipId) &&
			       scene.name.compare(name, Qt::CaseInsensitive) == 0;
		});
	};
	if (!taken(base)) {
		return base;
	}
	// Numbering starts at 2, the unnumbered base standing for the first.
	for (int n = 2; n <= kMaxNumberedSceneName; ++n) {
		const QString candidate = numberedName(base, QString::number(n));
		if (!taken(candidate)) {
			return candidate;
		}
	}
	// Once "name 2" to "name 999" are all taken, part of a fresh target id serves as the suffix.
	return numberedName(base, newTargetId().left(kRandomSuffixLength));
}

} // namespace vrx
