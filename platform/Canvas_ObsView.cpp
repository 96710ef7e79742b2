// The module's canvases on libobs views. A view added with video settings of its own gets a video of that size
// beside the host's main video, rendered from the view's channels; the canvas's scenes are private scenes that
// only the canvas knows by name.
#include "Canvas.hpp"
#include "CanvasVideoUse.hpp"

#include <QList>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace vrx::canvas {

struct Canvas {
	long references = 1;
	QString name;
	QString uuid;
	uint32_t flags = 0;
	obs_video_info videoInfo = {};
	// Null once removed: the view then belongs to the views waiting to stop.
	obs_view_t *view = nullptr;
	// Valid only while the view still has its video in the host's render loop (viewHasVideo).
	video_t *video = nullptr;
	bool removed = false;
	QList<std::pair<QString, OBSScene>> scenes;
};

namespace {

constexpr int kRetryStopMilliseconds = 100;

// A removed or released canvas's view whose video an encoder still used.
struct StoppingView {
	obs_view_t *view;
	video_t *video;
};

// Every canvas alive, to find the canvas of a scene.
QList<Canvas *> &liveCanvases()
{
	static QList<Canvas *> canvases;
	return canvases;
}

// One reference each. Deliberately never destroyed, like the next list: at process exit libobs may be gone
// already, and letting go of a canvas or a view then would call into it.
QList<Canvas *> &frontendCanvases()
{
	static auto *canvases = new QList<Canvas *>;
	return *canvases;
}

QList<StoppingView> &stoppingViews()
{
	static auto *views = new QList<StoppingView>;
	return *views;
}

bool viewHasVideo(obs_view_t *view)
{
	bool found = false;
	if (view) {
		obs_view_enum_video_info(
			view,
			[](void *param, obs_video_info *) {
				*static_cast<bool *>(param) = true;
				return false;
			},
			&found);
	}
	return found;
}

bool viewVideoInUse(obs_view_t *view, video_t *video)
{
	return video && viewHasVideo(view) && videoInUse(video);
}

// A view must leave the render loop before it goes: the loop would render it after it was freed.
void destroyView(obs_view_t *view)
{
	if (viewHasVideo(view)) {
		obs_view_remove(view);
	}
	obs_view_destroy(view);
}

void stopViewsWhenFree(bool force);

void scheduleStoppingViews()
{
	static bool scheduled = false;
	if (!scheduled) {
		scheduled = true;
		QTimer::singleShot(kRetryStopMilliseconds, [] {
			scheduled = false;
			stopViewsWhenFree(false);
		});
	}
}

void stopViewsWhenFree(bool force)
{
	stoppingViews().removeIf([force](const StoppingView &stopping) {
		if (!force && viewVideoInUse(stopping.view, stopping.video)) {
			return false;
		}
		destroyView(stopping.view);
		return true;
	});
	if (!stoppingViews().isEmpty()) {
		scheduleStoppingViews();
	}
}

void clearChannels(obs_view_t *view)
{
	for (uint32_t channel = 0; channel < MAX_CHANNELS; ++channel) {
		obs_view_set_source(view, channel, nullptr);
	}
}

// Empties the canvas and lets its view go, now or once its encoders let go.
void detach(Canvas *canvas)
{
	if (!canvas->view) {
		return;
	}
	clearChannels(canvas->view);
	canvas->scenes.clear();
	if (viewVideoInUse(canvas->view, canvas->video)) {
		stoppingViews().append({canvas->view, canvas->video});
		scheduleStoppingViews();
	} else {
		destroyView(canvas->view);
	}
	canvas->view = nullptr;
	canvas->video = nullptr;
}

bool startVideo(Canvas *canvas, const obs_video_info &video)
{
	canvas->videoInfo = video;
	canvas->video = obs_view_add2(canvas->view, &canvas->videoInfo);
	return canvas->video != nullptr;
}

Canvas *create(const QString &name, const obs_video_info &video, uint32_t flags, CanvasVideo mode)
{
	if (flags & (kMain | kMixAudio)) {
		return nullptr;
	}
	auto *canvas = new Canvas;
	canvas->name = name;
	canvas->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
	canvas->flags = flags;
	canvas->view = obs_view_create();
	canvas->videoInfo = video;
	if (mode == CanvasVideo::Rendered) {
		startVideo(canvas, video);
	}
	liveCanvases().append(canvas);
	return canvas;
}

} // namespace

void addRef(Canvas *canvas)
{
	if (canvas) {
		++canvas->references;
	}
}

void release(Canvas *canvas)
{
	if (!canvas || --canvas->references > 0) {
		return;
	}
	liveCanvases().removeOne(canvas);
	detach(canvas);
	delete canvas;
}

// MARK: - Creation and removal

Canvas *acquirePrivateCanvas(const QString &name, const obs_video_info &video, uint32_t flags, CanvasVideo mode)
{
	return create(name, video, flags, mode);
}

Canvas *acquireFrontendCanvas(const QString &name, const obs_video_info &video, uint32_t flags)
{
	Canvas *canvas = create(name, video, flags, CanvasVideo::Rendered);
	if (canvas) {
		addRef(canvas);
		frontendCanvases().append(canvas);
	}
	return canvas;
}

std::vector<CanvasAutoRelease> acquireFrontendCanvases()
{
	std::vector<CanvasAutoRelease> canvases;
	for (Canvas *canvas : std::as_const(frontendCanvases())) {
		addRef(canvas);
		canvases.emplace_back(canvas);
	}
	return canvases;
}

bool removeFrontendCanvas(Canvas *canvas)
{
	if (!frontendCanvases().removeOne(canvas)) {
		return false;
	}
	removeCanvas(canvas);
	release(canvas);
	return true;
}

void removeCanvas(Canvas *canvas)
{
	if (canvas) {
		canvas->removed = true;
		detach(canvas);
	}
}

bool isRemoved(const Canvas *canvas)
{
	return canvas && canvas->removed;
}

void shutdown()
{
	const QList<Canvas *> canvases = std::exchange(frontendCanvases(), {});
	for (Canvas *canvas : canvases) {
		release(canvas);
	}
	stopViewsWhenFree(true);
}

// MARK: - Identity

QString name(const Canvas *canvas)
{
	return canvas ? canvas->name : QString();
}

QString uuid(const Canvas *canvas)
{
	return canvas ? canvas->uuid : QString();
}

uint32_t flags(const Canvas *canvas)
{
	return canvas ? canvas->flags : 0;
}

// MARK: - Video

video_t *video(const Canvas *canvas)
{
	// The host frees every view's video when it resets its own; the pointer kept is then stale.
	return canvas && viewHasVideo(canvas->view) ? canvas->video : nullptr;
}

bool hasVideo(const Canvas *canvas)
{
	return video(canvas) != nullptr;
}

std::optional<obs_video_info> videoInfo(const Canvas *canvas)
{
	return hasVideo(canvas) ? std::optional(canvas->videoInfo) : std::nullopt;
}

bool resetVideo(Canvas *canvas, const obs_video_info &video)
{
	if (!canvas || canvas->removed || viewVideoInUse(canvas->view, canvas->video)) {
		return false;
	}
	if (viewHasVideo(canvas->view)) {
		obs_view_remove(canvas->view);
	}
	return startVideo(canvas, video);
}

// MARK: - Channels

void setChannelSource(Canvas *canvas, uint32_t channel, obs_source_t *source)
{
	if (canvas && canvas->view && channel < MAX_CHANNELS) {
		obs_view_set_source(canvas->view, channel, source);
	}
}

// MARK: - Scenes

obs_scene_t *acquireScene(const Canvas *canvas, const QString &name)
{
	if (!canvas) {
		return nullptr;
	}
	const auto found = std::find_if(canvas->scenes.cbegin(), canvas->scenes.cend(),
					[&](const auto &scene) { return scene.first == name; });
	return found == canvas->scenes.cend() ? nullptr : obs_scene_get_ref(found->second);
}

obs_scene_t *acquireNewScene(Canvas *canvas, const QString &name)
{
	if (!canvas || canvas->removed) {
		return nullptr;
	}
	const OBSSceneAutoRelease existing = acquireScene(canvas, name);
	if (existing) {
		return nullptr;
	}
	obs_scene_t *scene = obs_scene_create_private(name.toUtf8().constData());
	if (scene) {
		canvas->scenes.append({name, OBSScene(scene)});
	}
	return scene;
}

void removeScene(obs_scene_t *scene)
{
	for (Canvas *canvas : std::as_const(liveCanvases())) {
		canvas->scenes.removeIf([&](const auto &held) { return held.second.Get() == scene; });
	}
}

Canvas *acquireCanvasOf(obs_source_t *source)
{
	obs_scene_t *scene = source ? obs_scene_from_source(source) : nullptr;
	if (!scene) {
		return nullptr;
	}
	for (Canvas *canvas : std::as_const(liveCanvases())) {
		for (const auto &held : std::as_const(canvas->scenes)) {
			if (held.second.Get() == scene) {
				addRef(canvas);
				return canvas;
			}
		}
	}
	return nullptr;
}

} // namespace vrx::canvas
