#pragma once

#include <obs.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The module's canvases: beside the host's main video, each canvas renders a video of its own size, shows one
// source per channel on it (channel 0 is the picture), and keeps private scenes by name. A host with a canvas API
// of its own (OBS Studio 31 and later) holds them itself, and a canvas here is the host's canvas; on an older host
// the module keeps them on libobs views. CMake picks the implementation file; this header is all the engine and
// the layout editor use of them, on either host.
//
// Every function runs on the user-interface thread only. Functions named acquire... return a new reference that
// the caller releases (CanvasAutoRelease); every other pointer given or returned is borrowed.
namespace vrx::canvas {

// What a canvas is created with, the host's canvas flags: the sources on the channels of an Activate canvas are
// active while they are shown, a SceneRef canvas holds a reference to each of its scenes, and the host does not
// store an Ephemeral canvas with its scene collection. On libobs views every canvas activates and holds its
// scenes, and nothing is stored. Main and MixAudio are never offered: no canvas of the module is the host's main
// video or has audio of its own, and creation with either flag fails.
inline constexpr uint32_t kMain = 1;
inline constexpr uint32_t kActivate = 2;
inline constexpr uint32_t kMixAudio = 4;
inline constexpr uint32_t kSceneRef = 8;
inline constexpr uint32_t kEphemeral = 16;

struct Canvas;

void addRef(Canvas *canvas);
// The last reference empties the channels, lets go of the scenes and stops the video (see removeCanvas).
void release(Canvas *canvas);

} // namespace vrx::canvas

namespace vrx {

using CanvasAutoRelease = OBSRefAutoRelease<canvas::Canvas *, canvas::release>;
using CanvasRef = OBSRef<canvas::Canvas *, canvas::addRef, canvas::release>;

} // namespace vrx

namespace vrx::canvas {

// MARK: - Creation and removal

// Whether a private canvas renders a video of its own. A canvas whose scenes are only drawn elsewhere, as a
// preview draws its scene on a display, needs none: on libobs views a video is a whole further render and
// conversion each frame, so there the canvas then keeps its settings but makes no video. The host's canvases
// always make theirs.
enum class CanvasVideo {
	Rendered,
	ScenesOnly,
};

// A new canvas that only its holders know. Null for the flags Main and MixAudio. When its video could not be
// made (or was not asked for, see CanvasVideo) the canvas is still returned, without video (hasVideo).
Canvas *acquirePrivateCanvas(const QString &name, const obs_video_info &video, uint32_t flags,
			     CanvasVideo mode = CanvasVideo::Rendered);

// The same, registered with the frontend: the registry keeps its own reference, so that a canvas released by its
// holder (for example across a profile reload) can be found again among acquireFrontendCanvases. The host's
// frontend stores the canvas with its scene collection unless it is ephemeral, and lists it again at its next
// start; on libobs views nothing of it outlives the process.
Canvas *acquireFrontendCanvas(const QString &name, const obs_video_info &video, uint32_t flags);
// New references to the registered canvases, in the order they were registered.
std::vector<CanvasAutoRelease> acquireFrontendCanvases();
// Takes the canvas out of the registry and removes it (removeCanvas). Refused, with nothing changed, for a canvas
// that is not registered.
bool removeFrontendCanvas(Canvas *canvas);

// Empties the channels and lets go of the scenes at once; the canvas stays valid for its holders, has no video
// and reports isRemoved. The video itself stops once no encoder uses it any more: an encoder still bound to it
// (one that stops on its own thread, say) keeps it until it lets go, and gets empty frames meanwhile.
void removeCanvas(Canvas *canvas);
bool isRemoved(const Canvas *canvas);

// Drops every registered canvas and stops every canvas video still waiting for its encoders, as the host does
// with its own canvases when it shuts down (where the host holds them, it does that itself and this does
// nothing). The module calls it once, when it is unloaded, before libobs goes.
void shutdown();

// MARK: - Identity

QString name(const Canvas *canvas);
// Made at creation, unique, lower case with dashes.
QString uuid(const Canvas *canvas);
uint32_t flags(const Canvas *canvas);

// MARK: - Video

// The host's video settings with the base and output size set to the given size: frame rate, format, colour
// space and scaling stay the host's. Nullopt while the host has no video.
std::optional<obs_video_info> hostVideoInfo(uint32_t width, uint32_t height);
// Two videos are the same when their base and output sizes are equal.
bool sameVideoSize(const obs_video_info &a, const obs_video_info &b);

// The canvas's video, null when it has none: not made, stopped by removeCanvas, or dropped by the host when it
// reset its own video (resetVideo makes it again).
video_t *video(const Canvas *canvas);
bool hasVideo(const Canvas *canvas);
// The settings the canvas's video was made with; nullopt without video.
std::optional<obs_video_info> videoInfo(const Canvas *canvas);
// Makes the canvas's video again with new settings, keeping its identity, channels and scenes. Refused (false,
// the old video stays) for a removed canvas and while an encoder is bound to the video, started or not: the
// encoder would keep the video that went. False as well when the new video could not be made, and the canvas
// then has none.
bool resetVideo(Canvas *canvas, const obs_video_info &video);

// MARK: - Channels

// Shows the source (or nothing, for null) on one of the canvas's channels, 0 to MAX_CHANNELS - 1; the canvas
// holds its own reference. Ignored for a removed canvas.
void setChannelSource(Canvas *canvas, uint32_t channel, obs_source_t *source);

// MARK: - Scenes

// A new reference to the canvas's scene of that exact name; null when it has none.
obs_scene_t *acquireScene(const Canvas *canvas, const QString &name);
// A new private scene in the canvas (a new reference; the canvas holds one of its own). Null for a removed
// canvas and when the canvas already has a scene of that name.
obs_scene_t *acquireNewScene(Canvas *canvas, const QString &name);
// Takes the scene out of its canvas; nothing for a scene of no canvas. Holders keep their references.
void removeScene(obs_scene_t *scene);
// A new reference to the canvas that holds the scene whose source this is; null for any other source.
Canvas *acquireCanvasOf(obs_source_t *source);

} // namespace vrx::canvas
