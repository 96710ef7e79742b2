#include "PrivateCanvasScene.hpp"

#include <graphics/vec2.h>

#include <vector>

namespace vrx {

namespace {

constexpr char kDefaultSceneName[] = "VRX Vertical Program";

void setError(QString *error, const char *message)
{
	if (error) {
		*error = QString::fromLatin1(message);
	}
}

// Out-of-range modes scale like Fill, as they are stored as "fill".
obs_bounds_type boundsTypeFor(FitMode mode)
{
	switch (mode) {
	case FitMode::Fit:
		return OBS_BOUNDS_SCALE_INNER;
	case FitMode::Stretch:
		return OBS_BOUNDS_STRETCH;
	case FitMode::Fill:
	default:
		return OBS_BOUNDS_SCALE_OUTER;
	}
}

// A new reference to the source the item shows; null for an item hidden or without a name, and when its source
// is missing or was deleted (the host finds a deleted source by name until its last holder lets go).
OBSSourceAutoRelease acquireShownSource(const VerticalLayoutItem &item)
{
	if (!item.visible || item.sourceName.isEmpty()) {
		return nullptr;
	}
	OBSSourceAutoRelease source = obs_get_source_by_name(item.sourceName.toUtf8().constData());
	if (source && obs_source_removed(source)) {
		return nullptr;
	}
	return source;
}

// New references to every item of the scene, bottom first.
std::vector<OBSSceneItemAutoRelease> acquireSceneItems(obs_scene_t *scene)
{
	std::vector<OBSSceneItemAutoRelease> items;
	obs_scene_enum_items(
		scene,
		[](obs_scene_t *, obs_sceneitem_t *item, void *param) {
			obs_sceneitem_addref(item);
			static_cast<std::vector<OBSSceneItemAutoRelease> *>(param)->emplace_back(item);
			return true;
		},
		&items);
	return items;
}

} // namespace

PrivateCanvasScene::PrivateCanvasScene(const QString &name)
	: name_(name.trimmed().isEmpty() ? QString::fromLatin1(kDefaultSceneName) : name)
{
}

PrivateCanvasScene::~PrivateCanvasScene()
{
	release(true);
}

obs_source_t *PrivateCanvasScene::build(const VerticalLayout &layout, canvas::Canvas *canvas, QString *error)
{
	if (scene_ && canvas) {
		obs_source_t *source = sceneSource();
		const CanvasAutoRelease holder = canvas::acquireCanvasOf(source);
		if (!source || holder.Get() != canvas) {
			release(true);
		}
	}
	if (!scene_) {
		if (!canvas) {
			setError(error, "A canvas is required to create a vertical scene.");
			return nullptr;
		}
		scene_ = canvas::acquireScene(canvas, name_);
		if (!scene_) {
			scene_ = canvas::acquireNewScene(canvas, name_);
		}
		if (!scene_) {
			setError(error, "Failed to create private vertical scene.");
			return nullptr;
		}
		ownsScene_ = true;
	}
	clearItems();
	// The host draws items added later on top of earlier ones: adding from the last item makes the first the
	// topmost.
	for (auto it = layout.items.crbegin(); it != layout.items.crend(); ++it) {
		const OBSSourceAutoRelease source = acquireShownSource(*it);
		obs_sceneitem_t *item = source ? obs_scene_add(scene_, source) : nullptr;
		if (!item) {
			continue;
		}
		applyItemGeometry(item, *it);
		// Two layout items with one id: the later-added keeps the entry, the scene keeps both.
		items_.insert(it->id, OBSSceneItem(item));
	}
	return sceneSource();
}

bool PrivateCanvasScene::syncLayout(const VerticalLayout &layout)
{
	if (!scene_) {
		return false;
	}
	QSet<QString> expectedIds;
	for (const VerticalLayoutItem &item : layout.items) {
		if (acquireShownSource(item)) {
			expectedIds.insert(item.id);
		}
	}
	struct Update {
		const VerticalLayout &layout;
		const QHash<QString, OBSSceneItem> &items;
		const QSet<QString> &expectedIds;
		bool applied = false;
	} update{layout, items_, expectedIds};
	obs_scene_atomic_update(
		scene_,
		[](void *param, obs_scene_t *scene) {
			auto *update = static_cast<Update *>(param);
			update->applied = applyLayoutInPlace(scene, update->layout, update->items, update->expectedIds);
		},
		&update);
	return update.applied;
}

bool PrivateCanvasScene::applyLayoutInPlace(obs_scene_t *scene, const VerticalLayout &layout,
					    const QHash<QString, OBSSceneItem> &items, const QSet<QString> &expectedIds)
{
	QSet<obs_sceneitem_t *> inScene;
	for (const OBSSceneItemAutoRelease &item : acquireSceneItems(scene)) {
		inScene.insert(item.Get());
	}
	for (const QString &id : expectedIds) {
		const OBSSceneItem item = items.value(id);
		if (!item || !inScene.contains(item.Get())) {
			return false;
		}
	}
	if (expectedIds.size() != items.size() || items.size() != inScene.size()) {
		return false;
	}
	for (const VerticalLayoutItem &layoutItem : layout.items) {
		const auto found = items.constFind(layoutItem.id);
		if (found != items.constEnd()) {
			applyItemGeometry(found.value(), layoutItem);
		}
	}
	return true;
}

void PrivateCanvasScene::release(bool removeFromCanvas)
{
	clearItems();
	if (!scene_) {
		return;
	}
	if (ownsScene_ && removeFromCanvas) {
		canvas::removeScene(scene_);
	}
	scene_ = nullptr;
	ownsScene_ = false;
}

void PrivateCanvasScene::clearItems()
{
	items_.clear();
	if (!scene_) {
		return;
	}
	for (const OBSSceneItemAutoRelease &item : acquireSceneItems(scene_)) {
		obs_sceneitem_remove(item);
	}
}

obs_source_t *PrivateCanvasScene::sceneSource() const
{
	return scene_ ? obs_scene_get_source(scene_) : nullptr;
}

void PrivateCanvasScene::applyItemGeometry(obs_sceneitem_t *item, const VerticalLayoutItem &layoutItem)
{
	vec2 position;
	vec2_set(&position, float(layoutItem.rect.x()), float(layoutItem.rect.y()));
	obs_sceneitem_set_pos(item, &position);
	vec2 bounds;
	vec2_set(&bounds, float(layoutItem.rect.width()), float(layoutItem.rect.height()));
	obs_sceneitem_set_bounds(item, &bounds);
	obs_sceneitem_set_bounds_alignment(item, OBS_ALIGN_CENTER);
	obs_sceneitem_set_bounds_crop(item, true);
	obs_sceneitem_set_bounds_type(item, boundsTypeFor(layoutItem.fitMode));
	// The crop's rectangle slots hold the left, top, right and bottom edges.
	const obs_sceneitem_crop crop{int(layoutItem.crop.x()), int(layoutItem.crop.y()), int(layoutItem.crop.width()),
				      int(layoutItem.crop.height())};
	obs_sceneitem_set_crop(item, &crop);
}

} // namespace vrx
