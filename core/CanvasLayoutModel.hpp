#pragma once

#include <core/VerticalLayout.hpp>

#include <QList>
#include <QString>
#include <QStringList>

namespace vrx {

inline constexpr char kDefaultSceneId[] = "default";
inline constexpr char kDefaultSceneName[] = "Default";
// The base of new scene names, on the horizontal canvas as well.
inline constexpr char kNewSceneBaseName[] = "Vertical Scene";

// One named scene of a canvas.
struct VerticalScene {
	QString id;
	// Unique in its list without regard to letter case.
	QString name;
	VerticalLayout layout;

	bool operator==(const VerticalScene &other) const = default;
};

// The scene list of one canvas, its active scene and the working copy of that scene's layout. A plain value:
// it emits nothing, saves nothing and knows nothing of the host; the output manager owns one per canvas and
// saves after changing it. Not thread-safe; used on the user-interface thread.
//
// After every committing operation the list holds at least one scene, the active id names one of them and that
// scene's layout equals the working layout. Ids compare exactly; only names ignore letter case.
class CanvasLayoutModel {
public:
	// An empty working layout of that size (repaired with the vertical defaults) and no scene yet: the
	// default scene appears with the first commit.
	CanvasLayoutModel(int width, int height);

	const VerticalLayout &layout() const { return layout_; }
	const QList<VerticalScene> &scenes() const { return scenes_; }
	const QString &activeSceneId() const { return activeSceneId_; }
	// Empty when the active id names no scene.
	QString activeSceneName() const;
	// Empty when no scene has the id.
	QString sceneName(const QString &id) const;

	// MARK: - Working layout

	// Adds the default scene holding the working layout when the list is empty.
	void ensureDefaultScene();
	// Stores the working layout in the active scene; when the active id names no scene, in the first one,
	// which becomes active.
	void commitLayout();
	// The working layout becomes the sanitised layout, then it is committed.
	void setLayout(const VerticalLayout &layout);
	// Arranges the first two items after the named preset and commits. Without items only the preset id is
	// recorded and nothing is committed.
	void applyPreset(const QString &name);

	// MARK: - Scenes

	// Makes the scene active and loads its layout; the previous working layout is not committed first. False
	// when no scene has the id.
	bool selectScene(const QString &id);
	// Appends an empty scene of the working layout's size under a unique name, makes it active and returns its
	// new id. The previous working layout is not committed.
	QString addScene(const QString &name);
	// Never removes the last scene. Removing the active scene activates the one that took its place, or the
	// new last one.
	bool removeScene(const QString &id);
	// False for a blank name or an unknown id. The scene's own name in other letter case is not a clash.
	bool renameScene(const QString &id, const QString &name);
	// Moves by delta places, stopping at either end; false when the scene would not move.
	bool moveScene(const QString &id, int delta);
	// Takes the scenes in the order of the ids, which must name every scene exactly once; false without change
	// otherwise or when the order stays the same.
	bool reorderScenes(const QStringList &ids);
	// Replaces the list by the given scenes (their layouts sanitised; an empty list gives the default scene with
	// the fallback layout) and activates the given scene, or the first one. A scene whose id is empty or repeats
	// an earlier one gets a fresh id, so that every scene of the list can be selected, renamed and removed.
	void setScenes(const QList<VerticalScene> &scenes, const QString &activeId,
		       const VerticalLayout &fallbackLayout);

	// The trimmed requested name (or the default base) when no other scene has it in any letter case, else the
	// first free "name 2" .. "name 999", else the name with a random suffix. The scene with the skipped id
	// does not count as a clash.
	QString uniqueSceneName(const QString &requestedName, const QString &skipId = QString()) const;

private:
	qsizetype indexOfScene(const QString &id) const;
	void activateSceneAt(qsizetype index);

	// The canvas size this model was made for: what a layout with a broken size gets back.
	int defaultWidth_;
	int defaultHeight_;
	VerticalLayout layout_;
	QList<VerticalScene> scenes_;
	QString activeSceneId_;
};

} // namespace vrx
