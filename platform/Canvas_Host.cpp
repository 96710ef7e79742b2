// The module's canvases on the host's own canvas API: a canvas of the layer is the host's canvas itself, so the
// host lists the registered ones, stores them with its scene collection and can use them in its own outputs.
#include "Canvas.hpp"
#include "CanvasFrontend.hpp"
#include "CanvasVideoUse.hpp"

#include <QHash>

#include <vector>

namespace vrx::canvas {

// Never defined: a Canvas pointer is the host's canvas under the layer's name.
struct Canvas;

namespace {

obs_canvas_t *host(const Canvas *canvas)
{
	return reinterpret_cast<obs_canvas_t *>(const_cast<Canvas *>(canvas));
}

Canvas *layer(obs_canvas_t *canvas)
{
	return reinterpret_cast<Canvas *>(canvas);
}

const FrontendCanvasCalls kHostFrontend{obs_frontend_add_canvas, obs_frontend_get_canvases, obs_frontend_remove_canvas};

const FrontendCanvasCalls *&frontendCalls()
{
	static const FrontendCanvasCalls *calls = &kHostFrontend;
	return calls;
}

// The layer offers neither flag: no canvas of the module is the host's main video or mixes audio.
bool offeredFlags(uint32_t flags)
{
	return !(flags & (kMain | kMixAudio));
}

// The host marks a removed canvas and leaves its channels and scenes to its last holder; the layer's removal
// empties it at once.
void empty(obs_canvas_t *canvas)
{
	for (uint32_t channel = 0; channel < MAX_CHANNELS; ++channel) {
		obs_canvas_set_channel(canvas, channel, nullptr);
	}
	std::vector<OBSSource> scenes;
	obs_canvas_enum_scenes(
		canvas,
		[](void *param, obs_source_t *scene) {
			static_cast<std::vector<OBSSource> *>(param)->emplace_back(scene);
			return true;
		},
		&scenes);
	for (const OBSSource &scene : scenes) {
		obs_canvas_scene_remove(obs_scene_from_source(scene));
	}
}

// The layer's references to each private canvas. The host destroys a canvas whose last reference goes, but a
// scene it still holds outlives it, unowned; so the layer's last holder of a private canvas removes it first, as
// the frontend does with its own canvases when it lets go of them.
QHash<obs_canvas_t *, long> &privateHolders()
{
	static QHash<obs_canvas_t *, long> holders;
	return holders;
}

// Counts a new reference of the layer to the canvas; returns it.
obs_canvas_t *held(obs_canvas_t *canvas)
{
	const auto found = privateHolders().find(canvas);
	if (found != privateHolders().end()) {
		++found.value();
	}
	return canvas;
}

} // namespace

void setFrontendCanvasCalls(const FrontendCanvasCalls *calls)
{
	frontendCalls() = calls ? calls : &kHostFrontend;
}

void addRef(Canvas *canvas)
{
	if (canvas) {
		// Holders keep the canvas alive, so the reference can always be taken.
		held(obs_canvas_get_ref(host(canvas)));
	}
}

void release(Canvas *canvas)
{
	if (!canvas) {
		return;
	}
	const auto found = privateHolders().find(host(canvas));
	if (found != privateHolders().end() && --found.value() == 0) {
		privateHolders().erase(found);
		removeCanvas(canvas);
	}
	obs_canvas_release(host(canvas));
}

// MARK: - Creation and removal

// The host makes every canvas's video, so the mode changes nothing here.
Canvas *acquirePrivateCanvas(const QString &name, const obs_video_info &video, uint32_t flags, CanvasVideo)
{
	if (!offeredFlags(flags)) {
		return nullptr;
	}
	obs_video_info settings = video;
	obs_canvas_t *canvas = obs_canvas_create_private(name.toUtf8().constData(), &settings, flags);
	if (canvas) {
		privateHolders().insert(canvas, 1);
	}
	return layer(canvas);
}

Canvas *acquireFrontendCanvas(const QString &name, const obs_video_info &video, uint32_t flags)
{
	if (!offeredFlags(flags)) {
		return nullptr;
	}
	obs_video_info settings = video;
	return layer(frontendCalls()->add(name.toUtf8().constData(), &settings, int(flags)));
}

std::vector<CanvasAutoRelease> acquireFrontendCanvases()
{
	obs_frontend_canvas_list list = {};
	frontendCalls()->list(&list);
	std::vector<CanvasAutoRelease> canvases;
	for (size_t i = 0; i < list.canvases.num; ++i) {
		canvases.emplace_back(layer(list.canvases.array[i]));
	}
	// The references moved into the vector; only the array goes.
	da_free(list.canvases);
	return canvases;
}

bool removeFrontendCanvas(Canvas *canvas)
{
	if (!canvas) {
		return false;
	}
	// The host's frontend removes the canvas but may leave its channels to its last holder.
	CanvasRef kept(canvas);
	if (!frontendCalls()->remove(host(canvas))) {
		return false;
	}
	removeCanvas(canvas);
	return true;
}

void removeCanvas(Canvas *canvas)
{
	if (!canvas) {
		return;
	}
	empty(host(canvas));
	if (!obs_canvas_removed(host(canvas))) {
		obs_canvas_remove(host(canvas));
	}
}

bool isRemoved(const Canvas *canvas)
{
	return canvas && obs_canvas_removed(host(canvas));
}

void shutdown()
{
	// The host's frontend lets go of the canvases it keeps when it shuts down.
}

// MARK: - Identity

QString name(const Canvas *canvas)
{
	return canvas ? QString::fromUtf8(obs_canvas_get_name(host(canvas))) : QString();
}

QString uuid(const Canvas *canvas)
{
	return canvas ? QString::fromUtf8(obs_canvas_get_uuid(host(canvas))) : QString();
}

uint32_t flags(const Canvas *canvas)
{
	return canvas ? obs_canvas_get_flags(host(canvas)) : 0;
}

// MARK: - Video

// A removed canvas's video goes on for the encoders still bound to it, but is no longer handed out.
video_t *video(const Canvas *canvas)
{
	return hasVideo(canvas) ? obs_canvas_get_video(host(canvas)) : nullptr;
}

bool hasVideo(const Canvas *canvas)
{
	return canvas && !isRemoved(canvas) && obs_canvas_has_video(host(canvas));
}

std::optional<obs_video_info> videoInfo(const Canvas *canvas)
{
	obs_video_info info = {};
	return hasVideo(canvas) && obs_canvas_get_video_info(host(canvas), &info) ? std::optional(info) : std::nullopt;
}

bool resetVideo(Canvas *canvas, const obs_video_info &video)
{
	if (!canvas || isRemoved(canvas) || (hasVideo(canvas) && videoInUse(canvas::video(canvas)))) {
		return false;
	}
	obs_video_info settings = video;
	return obs_canvas_reset_video(host(canvas), &settings);
}

// MARK: - Channels

void setChannelSource(Canvas *canvas, uint32_t channel, obs_source_t *source)
{
	if (canvas && !isRemoved(canvas) && channel < MAX_CHANNELS) {
		obs_canvas_set_channel(host(canvas), channel, source);
	}
}

// MARK: - Scenes

obs_scene_t *acquireScene(const Canvas *canvas, const QString &name)
{
	return canvas ? obs_canvas_get_scene_by_name(host(canvas), name.toUtf8().constData()) : nullptr;
}

obs_scene_t *acquireNewScene(Canvas *canvas, const QString &name)
{
	if (!canvas || isRemoved(canvas)) {
		return nullptr;
	}
	const OBSSceneAutoRelease existing = acquireScene(canvas, name);
	return existing ? nullptr : obs_canvas_scene_create(host(canvas), name.toUtf8().constData());
}

void removeScene(obs_scene_t *scene)
{
	if (scene) {
		obs_canvas_scene_remove(scene);
	}
}

Canvas *acquireCanvasOf(obs_source_t *source)
{
	if (!source || !obs_scene_from_source(source)) {
		return nullptr;
	}
	obs_canvas_t *canvas = obs_source_get_canvas(source);
	// The host's own scenes belong to its main canvas, which is none of the module's.
	if (canvas && (obs_canvas_get_flags(canvas) & kMain)) {
		obs_canvas_release(canvas);
		return nullptr;
	}
	return layer(held(canvas));
}

} // namespace vrx::canvas
