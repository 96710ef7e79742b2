#pragma once

#include <core/VerticalLayout.hpp>
#include <platform/Canvas.hpp>

#include <obs.hpp>

#include <QHash>
#include <QSet>
#include <QString>

namespace vrx {

// A scene of the module inside one of its canvases, drawn from a canvas layout: one scene item per visible
// layout item whose source exists, placed in its rectangle, bounded, fitted and cropped, the layout's first item
// on top. The output manager's program scenes and the layout editor's preview each hold one.
//
// User-interface thread only. Holds one reference to its scene and one to each scene item it made; the scene
// itself is held by its canvas as well.
class PrivateCanvasScene {
public:
	// The scene's name in its canvas; a name that is blank gives "VRX Vertical Program". Any other name is
	// kept exactly as given.
	explicit PrivateCanvasScene(const QString &name);
	// Releases the scene and takes it out of its canvas when this object found or made it there.
	~PrivateCanvasScene();

	PrivateCanvasScene(const PrivateCanvasScene &) = delete;
	PrivateCanvasScene &operator=(const PrivateCanvasScene &) = delete;

	QString name() const { return name_; }

	// Fills the scene of this name in the canvas (found or made there) with the layout's items, replacing every
	// item it had. A scene held from another canvas is first taken out of that one; without a canvas the scene
	// already held is refilled. Items whose source is missing or cannot be added are left out. Returns the
	// scene's source (borrowed), or null with the reason in error (when given): no canvas and no scene held, or
	// the canvas would not make the scene.
	obs_source_t *build(const VerticalLayout &layout, canvas::Canvas *canvas, QString *error = nullptr);
	// Moves, resizes and re-crops the items already built, in one atomic scene update so that no frame shows a
	// half-moved layout. False, with nothing changed, when the layout has other items than the scene (an item
	// shown, hidden, added, removed or whose source went): the caller then builds.
	bool syncLayout(const VerticalLayout &layout);
	// Removes the items, takes the scene out of its canvas when asked and this object found or made it there,
	// and lets go of it; the object can build again afterwards. Nothing when no scene is held.
	void release(bool removeFromCanvas);
	// Removes every item from the scene held, also items that other code put there.
	void clearItems();
	// The scene's source (borrowed); null without a scene.
	obs_source_t *sceneSource() const;

	// Puts the item where the layout item says: position, bounds of its rectangle with the source centred, the
	// fit mode as bounds type with whatever leaves the bounds cropped, and the crop in whole pixels.
	static void applyItemGeometry(obs_sceneitem_t *item, const VerticalLayoutItem &layoutItem);

private:
	// Runs inside the scene's atomic update.
	static bool applyLayoutInPlace(obs_scene_t *scene, const VerticalLayout &layout,
				       const QHash<QString, OBSSceneItem> &items, const QSet<QString> &expectedIds);

	QString name_;
	OBSSceneAutoRelease scene_;
	// Layout item id -> the scene item made for it.
	QHash<QString, OBSSceneItem> items_;
	// Only a scene that this object found or made in a canvas is taken out of it on release.
	bool ownsScene_ = false;
};

} // namespace vrx
