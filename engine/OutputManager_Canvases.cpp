/*
 * Creates, reuses, resizes and releases the libobs canvases that VRX outputs draw from: a module
 * canvas per canvas group (vertical and horizontal) and a canvas per target that shows a chosen
 * host scene. ensureModuleCanvas and ensureTargetSceneCanvas keep a canvas that already fits the
 * wanted size and flags. Otherwise they reset its video in place when nothing blocks it, or
 * replace it, and they refuse while the canvas is in use. showProgramScene then builds or syncs
 * the group's program scene and puts it on channel 0; videoForTarget chooses among these paths to
 * give an output its video. The release functions stop at in-use canvases, and the vertical one
 * also stops at an active Twitch Dual Format stream by setting contextChangeDeferred_.
 */
#include "CanvasOwnership.hpp"
#include "OutputManager.hpp"

#include <core/Log.hpp>

#include <algorithm>

namespace vrx {

namespace {

// The vertical canvas is registered for the host to use; the horizontal and scene canvases are the module's
// alone.
constexpr uint32_t kVerticalCanvasFlags = canvas::kActivate | canvas::kSceneRef;
// A canvas is reset in place only when its flags equal the wanted flags; with any other flags it
// is replaced.
constexpr uint32_t kEphemeralCanvasFlags = kVerticalCanvasFlags | canvas::kEphemeral;

// Every group except HorizontalCanvas counts as vertical here, including groups that targetCanvas
// gives no canvas of their own.
bool isVerticalCanvasGroup(EncoderGroup group)
{
	return group != EncoderGroup::HorizontalCanvas;
}

// The error pointer may be null. succeed clears any earlier message, so a caller that tests
// `!error.isEmpty()` sees only the last call's message.
bool fail(QString *error, const QString &message)
{
	if (error) {
		*error = message;
	}
	return false;
}

bool succeed(QString *error)
{
	if (error) {
		error->clear();
	}
	return true;
}

// A canvas that can be used as it is: it has video of that size, made with those flags.
bool fitsCanvas(const canvas::Canvas *held, const obs_video_info &video, uint32_t flags)
{
	// All three must hold: video info exists, the size matches, and the flags are exactly equal.
	const std::optional<obs_video_info> current = canvas::videoInfo(held);
	return current && canvas::sameVideoSize(*current, video) && canvas::flags(held) == flags;
}

// An output being released keeps the encoders on the canvas's video, and the host's video active, until it has let
// go: the video cannot be reset before.
bool heldForRelease(const OutputReleaser &releaser, const canvas::Canvas *held)
{
	// True when any target still being released holds this very canvas.
	const QStringList targetIds = releaser.releasingTargets();
	return std::any_of(targetIds.begin(), targetIds.end(),
			   [&](const QString &targetId) { return releaser.heldCanvas(targetId) == held; });
}

} // namespace

// MARK: - Lookups

QString OutputManager::canvasDisplayName(EncoderGroup group)
{
	// Any group other than HorizontalCanvas is named VRX Vertical.
	return isVerticalCanvasGroup(group) ? QStringLiteral("VRX Vertical") : QStringLiteral("VRX Horizontal");
}

canvas::Canvas *OutputManager::moduleCanvas(EncoderGroup group) const
{
	return canvasState(group).canvas.Get();
}

canvas::Canvas *OutputManager::sceneCanvas(const QString &targetId) const
{
	const auto found = sceneCanvases_.find(targetId);
	return found == sceneCanvases_.end() ? nullptr : found->second.Get();
}

canvas::Canvas *OutputManager::targetCanvas(const OutputTarget &target) const
{
	// A scene-canvas target gets its own canvas, which is null until ensureTargetSceneCanvas has
	// made it.
	if (usesSceneCanvas(target)) {
		return sceneCanvas(target.id);
	}
	const bool ownCanvas =
		target.encoderGroup == EncoderGroup::Vertical || target.encoderGroup == EncoderGroup::HorizontalCanvas;
	return ownCanvas ? moduleCanvas(target.encoderGroup) : nullptr;
}

QString OutputManager::resolveTargetScene(const OutputTarget &target) const
{
	// A scene whose uuid went (a new scene collection with equal names, say) is still found by its name.
	const auto sceneOf = [](const QString &uuid, const QString &name) {
		const QString resolved = resolveObsSceneName(uuid, name);
		// When the uuid no longer names a scene, the stored name is used as it is.
		return resolved.isEmpty() ? name.trimmed() : resolved;
	};
	switch (target.sceneMode) {
	case SceneMode::FixedScene:
		return sceneOf(target.sceneUuid, target.sceneName);
	case SceneMode::LinkedScene: {
		const QString currentName = currentObsSceneName();
		const QString currentUuid = currentObsSceneUuid();
		// The first route whose host scene is current wins, and routes with a uuid match only by
		// uuid. For example, with routes [Main→CamA], scene "Main" gives CamA and "BRB" falls back
		// to the target's own scene.
		for (const SceneRoute &route : target.sceneRoutes) {
			const QString uuid = route.obsSceneUuid.trimmed();
			const bool matches = uuid.isEmpty() ? route.obsSceneName.trimmed() == currentName
							    : !currentUuid.isEmpty() && currentUuid == uuid;
			if (matches) {
				return sceneOf(route.outputSceneUuid, route.outputSceneName);
			}
		}
		return sceneOf(target.sceneUuid, target.sceneName);
	}
	// Any other mode resolves to an empty name.
	default:
		return QString();
	}
}

// MARK: - Module canvases

bool OutputManager::ensureModuleCanvas(QString *error, EncoderGroup group)
{
	if (shutDown_) {
		return fail(error, QStringLiteral("The output manager has shut down."));
	}
	const bool vertical = isVerticalCanvasGroup(group);
	const QString displayName = canvasDisplayName(group);
	const uint32_t flags = vertical ? kVerticalCanvasFlags : kEphemeralCanvasFlags;
	const VerticalLayout &layout = canvasLayout(group).layout();
	const std::optional<obs_video_info> video =
		canvas::hostVideoInfo(uint32_t(std::max(layout.width, 0)), uint32_t(std::max(layout.height, 0)));
	if (!video) {
		return fail(error, QStringLiteral("OBS video information is unavailable."));
	}
	if (layout.width < 1 || layout.height < 1) {
		return fail(error, QStringLiteral("%1 canvas dimensions are invalid.").arg(displayName));
	}

	CanvasAutoRelease &held = canvasState(group).canvas;
	// A canvas the host has removed is dropped before anything else uses it.
	if (held && canvas::isRemoved(held)) {
		held = nullptr;
	}
	if (vertical && !held) {
		// Only the vertical group adopts a canvas the host kept: the first that
		// isOwnedVerticalCanvas accepts.
		for (CanvasAutoRelease &candidate : canvas::acquireFrontendCanvases()) {
			if (isOwnedVerticalCanvas(candidate)) {
				held = std::move(candidate);
				// Named with its uuid, so that the host's canvas list can be matched with it.
				logInfo(QStringLiteral("Using the VRX Vertical canvas %1 kept by OBS.")
						.arg(canvas::uuid(held)));
				break;
			}
		}
	}
	if (held) {
		// In order, the held canvas is kept if it fits; refused if in use; refused if it is the
		// host's Dual Format canvas during streaming; reset in place if its flags match and host
		// video is inactive; left for a retry if a release still holds it; otherwise replaced.
		if (fitsCanvas(held, *video, flags)) {
			return succeed(error);
		}
		if (isSceneCanvasInUse(moduleCanvasKey(group))) {
			return fail(error, QStringLiteral("%1 canvas is in use and cannot change its configuration.")
						   .arg(displayName));
		}
		if (vertical && frontend_->streamingActive() &&
		    isHostMultitrackExtraCanvas(held, frontend_->profileConfig())) {
			return fail(error,
				    QStringLiteral("VRX Vertical is active in OBS Twitch Dual Format and cannot be "
						   "replaced while streaming."));
		}
		// A canvas made with other flags is never reset, only replaced.
		const bool resettable = canvas::flags(held) == flags;
		if (resettable && !obs_video_active() && canvas::resetVideo(held, *video)) {
			if (vertical) {
				logInfo(QStringLiteral("Reset the VRX Vertical canvas %1 to %2x%3.")
						.arg(canvas::uuid(held))
						.arg(layout.width)
						.arg(layout.height));
			}
			return succeed(error);
		}
		// The host stores the vertical canvas by its uuid, and profiles name it (as the extra canvas of the
		// host's Twitch Dual Format): rather than replace it, it is reset once the release has ended.
		if (vertical && resettable && heldForRelease(*releaser_, held)) {
			// Only one retry connection exists at a time. It disconnects itself on the first
			// released signal and, being queued, runs ensureVerticalCanvas later from the event
			// loop, skipping it after shutdown.
			if (!verticalCanvasRetry_) {
				verticalCanvasRetry_ = connect(
					releaser_, &OutputReleaser::released, this,
					[this] {
						disconnect(verticalCanvasRetry_);
						QString retryError;
						if (!shutDown_ && !ensureVerticalCanvas(&retryError) &&
						    !retryError.isEmpty()) {
							logWarning(retryError);
						}
					},
					Qt::QueuedConnection);
			}
			return fail(error,
				    QStringLiteral("VRX Vertical canvas %1 is held by an output being released; it "
						   "takes its new size once that output has let go.")
					    .arg(canvas::uuid(held)));
		}
		// If the host refuses the removal, the old canvas stays and the call fails.
		if (!removeModuleCanvas(group)) {
			return fail(error, QStringLiteral("Failed to replace the %1 canvas.").arg(displayName));
		}
	}

	// The vertical canvas is registered with the frontend; the horizontal one is private to the
	// module.
	held = vertical ? canvas::acquireFrontendCanvas(displayName, *video, flags)
			: canvas::acquirePrivateCanvas(displayName, *video, flags);
	if (!held || !canvas::hasVideo(held)) {
		// removeModuleCanvas also clears the program scene and shown layout after a failed
		// creation.
		removeModuleCanvas(group);
		return fail(error, QStringLiteral("Failed to create %1 canvas video.").arg(displayName));
	}
	if (vertical) {
		logInfo(QStringLiteral("Created the VRX Vertical canvas %1.").arg(canvas::uuid(held)));
	}
	return succeed(error);
}

bool OutputManager::removeModuleCanvas(EncoderGroup group)
{
	ModuleCanvasState &state = canvasState(group);
	CanvasAutoRelease &held = state.canvas;
	if (held) {
		// Only a canvas the host let go of is emptied: a refused removal leaves it streaming as it was.
		if (isVerticalCanvasGroup(group)) {
			if (!canvas::removeFrontendCanvas(held)) {
				return false;
			}
		} else if (!canvas::isRemoved(held)) {
			canvas::removeCanvas(held);
		}
	}
	// The program scene and the shown layout are cleared, so the next showProgramScene builds from
	// scratch.
	state.programScene.release(true);
	state.programLayout.reset();
	held = nullptr;
	return true;
}

bool OutputManager::showProgramScene(EncoderGroup group, QString *error)
{
	ModuleCanvasState &state = canvasState(group);
	canvas::Canvas *held = state.canvas;
	PrivateCanvasScene &scene = state.programScene;
	std::optional<VerticalLayout> &shown = state.programLayout;
	const VerticalLayout &layout = state.model.layout();
	const CanvasAutoRelease sceneCanvas = canvas::acquireCanvasOf(scene.sceneSource());
	// The scene counts as live only when the canvas is in use, the scene sits on the held canvas,
	// and a layout was shown. Otherwise change is 2 and the scene is rebuilt even if the layout is
	// unchanged.
	const bool live = isSceneCanvasInUse(moduleCanvasKey(group)) && sceneCanvas.Get() == held && shown;
	const int change = live ? compareLayouts(*shown, layout) : 2;
	// A change of 0 keeps the scene; 1 keeps it only if syncLayout succeeds; any other value
	// rebuilds it.
	const bool kept = change == 0 || (change == 1 && scene.syncLayout(layout));
	if (!kept) {
		QString buildError;
		if (!scene.build(layout, held, &buildError)) {
			// After a failed build, the shown layout is forgotten so the next call rebuilds.
			shown.reset();
			return fail(error,
				    buildError.isEmpty()
					    ? QStringLiteral("Failed to build %1 scene.").arg(canvasDisplayName(group))
					    : buildError);
		}
	}
	shown = layout;
	if (isVerticalCanvasGroup(group)) {
		setVerticalCanvasOwnerMarker(scene.sceneSource());
	}
	// The program scene goes onto channel 0 on every call, whether it was kept or rebuilt.
	canvas::setChannelSource(held, 0, scene.sceneSource());
	return succeed(error);
}

bool OutputManager::refreshModuleCanvas(QString *error, EncoderGroup group)
{
	// Without a canvas there is nothing to refresh; the refresh never creates one.
	if (!canvasState(group).canvas) {
		return succeed(error);
	}
	return ensureModuleCanvas(error, group) && showProgramScene(group, error);
}

bool OutputManager::ensureVerticalCanvas(QString *error)
{
	if (contextChangeWaits()) {
		return succeed(error);
	}
	// ensureModuleCanvas creates the canvas first, because refreshModuleCanvas skips a group with
	// no canvas; inside the refresh the canvas then fits and the program scene is shown.
	return ensureModuleCanvas(error, EncoderGroup::Vertical) && refreshModuleCanvas(error, EncoderGroup::Vertical);
}

video_t *OutputManager::videoForCanvasGroup(EncoderGroup group, QString *error)
{
	if (group != EncoderGroup::Vertical && group != EncoderGroup::HorizontalCanvas) {
		// Groups without a canvas of their own use the host's main video.
		return obs_get_video();
	}
	if (!ensureModuleCanvas(error, group) || !showProgramScene(group, error)) {
		return nullptr;
	}
	return canvas::video(canvasState(group).canvas);
}

video_t *OutputManager::videoForTarget(const OutputTarget &target, const EncoderGroupSettings &settings, QString *error)
{
	if (!usesSceneCanvas(target)) {
		return videoForCanvasGroup(target.encoderGroup, error);
	}
	if (!ensureTargetSceneCanvas(target, settings, error)) {
		return nullptr;
	}
	video_t *video = canvas::video(sceneCanvas(target.id));
	if (!video) {
		// The message is set, and the null video is returned to the caller.
		fail(error, QStringLiteral("VRX scene canvas is unavailable."));
	}
	return video;
}

// MARK: - Scene canvases

bool OutputManager::ensureTargetSceneCanvas(const OutputTarget &target, const EncoderGroupSettings &settings,
					    QString *error)
{
	if (!usesSceneCanvas(target)) {
		return succeed(error);
	}
	if (shutDown_) {
		return fail(error, QStringLiteral("The output manager has shut down."));
	}
	const QString sceneName = resolveTargetScene(target).trimmed();
	if (sceneName.isEmpty()) {
		return fail(error, target.sceneMode == SceneMode::LinkedScene
					   ? QStringLiteral("Linked scene mode has no route for the current OBS scene "
							    "and no fallback scene.")
					   : QStringLiteral("Fixed scene mode needs an OBS scene."));
	}
	// The resolved scene is looked up by name and must be a scene, not some other source.
	const OBSSourceAutoRelease source = obs_get_source_by_name(sceneName.toUtf8().constData());
	if (!source) {
		return fail(error, QStringLiteral("OBS scene not found: %1").arg(sceneName));
	}
	if (!obs_scene_from_source(source)) {
		return fail(error, QStringLiteral("Selected source is not an OBS scene: %1").arg(sceneName));
	}
	// A host scene is laid out at the host's base size and a canvas does not scale it: the canvas takes that
	// size and the target's encoders scale to the target's, as they do from the host's program.
	obs_video_info host = {};
	if (!obs_get_video_info(&host) || settings.width <= 0 || settings.height <= 0) {
		return fail(error, QStringLiteral("VRX scene canvas video settings are invalid."));
	}
	// If hostVideoInfo gives nothing for the base size, the host's own video info is used as it
	// is.
	const obs_video_info video = canvas::hostVideoInfo(host.base_width, host.base_height).value_or(host);

	auto found = sceneCanvases_.find(target.id);
	// A canvas the host removed is erased from the map and created again below.
	if (found != sceneCanvases_.end() && canvas::isRemoved(found->second)) {
		sceneCanvases_.erase(found);
		found = sceneCanvases_.end();
	}
	// A canvas that does not fit is refused while in use. Otherwise it is reset in place when it
	// has the ephemeral flags and host video is inactive, or else removed from the frontend and
	// created again.
	if (found != sceneCanvases_.end() && !fitsCanvas(found->second, video, kEphemeralCanvasFlags)) {
		canvas::Canvas *held = found->second;
		if (isSceneCanvasInUse(canvasKey(target))) {
			return fail(
				error,
				QStringLiteral("This VRX scene canvas is in use and cannot change its configuration."));
		}
		const bool reset = canvas::flags(held) == kEphemeralCanvasFlags && !obs_video_active() &&
				   canvas::resetVideo(held, video);
		if (!reset) {
			if (!canvas::removeFrontendCanvas(held)) {
				// A refused removal keeps the old canvas in the map.
				return fail(error, QStringLiteral("Failed to replace the VRX scene canvas."));
			}
			sceneCanvases_.erase(found);
			found = sceneCanvases_.end();
		}
	}
	if (found == sceneCanvases_.end()) {
		const QString name =
			QStringLiteral("VRX Scene - %1").arg(target.name.trimmed().isEmpty() ? target.id : target.name);
		CanvasAutoRelease created = canvas::acquireFrontendCanvas(name, video, kEphemeralCanvasFlags);
		if (!created || !canvas::hasVideo(created)) {
			canvas::removeFrontendCanvas(created);
			return fail(error, QStringLiteral("Failed to create VRX scene canvas video."));
		}
		found = sceneCanvases_.emplace(target.id, std::move(created)).first;
	}
	// The host scene goes onto channel 0 on every call, also for a kept canvas, so a changed route
	// shows its new scene.
	canvas::setChannelSource(found->second, 0, source);
	return succeed(error);
}

// MARK: - Releases

void OutputManager::releaseSceneCanvas(const QString &targetId)
{
	// While the canvas is in use it stays in the map with a warning; at shutdown it is released
	// regardless.
	if (!shutDown_ && isSceneCanvasInUse(sceneCanvasKey(targetId))) {
		logWarning(QStringLiteral("Deferred release of an in-use VRX scene canvas for %1.").arg(targetId));
		return;
	}
	const auto found = sceneCanvases_.find(targetId);
	if (found == sceneCanvases_.end()) {
		return;
	}
	// The canvas is taken out of the map before its channel is cleared and it is removed.
	const CanvasAutoRelease held = std::move(found->second);
	sceneCanvases_.erase(found);
	if (held) {
		canvas::setChannelSource(held, 0, nullptr);
		canvas::removeFrontendCanvas(held);
	}
}

void OutputManager::releaseAllSceneCanvases()
{
	// The ids are copied first, because releaseSceneCanvas erases from sceneCanvases_.
	QStringList targetIds;
	for (const auto &entry : sceneCanvases_) {
		targetIds.append(entry.first);
	}
	for (const QString &targetId : targetIds) {
		releaseSceneCanvas(targetId);
	}
}

void OutputManager::releaseHorizontalCanvas()
{
	// An in-use horizontal canvas is kept silently unless shutting down.
	if (!shutDown_ && isSceneCanvasInUse(moduleCanvasKey(EncoderGroup::HorizontalCanvas))) {
		return;
	}
	removeModuleCanvas(EncoderGroup::HorizontalCanvas);
}

void OutputManager::releaseVerticalCanvas()
{
	// The horizontal and scene canvases are released first, whatever happens to the vertical one.
	releaseHorizontalCanvas();
	releaseAllSceneCanvases();
	if (!shutDown_) {
		if (twitchDualFormatActive_) {
			// The release is left for applyDeferredContextChange to replay.
			contextChangeDeferred_ = true;
			logWarning(
				QStringLiteral("Deferred VRX Vertical canvas release while OBS Twitch Dual Format is "
					       "active."));
			return;
		}
		if (isSceneCanvasInUse(moduleCanvasKey(EncoderGroup::Vertical))) {
			logWarning(QStringLiteral("Deferred VRX Vertical canvas release while a vertical output is "
						  "active."));
			return;
		}
	}
	// The canvas stays registered with its program scene and owner mark, for the next manager to find.
	if (vertical_.canvas) {
		canvas::setChannelSource(vertical_.canvas, 0, nullptr);
		vertical_.programScene.release(false);
		vertical_.canvas = nullptr;
	}
	// The program scene is released and the shown layout is reset even when no canvas was held, so
	// the next showProgramScene rebuilds.
	vertical_.programScene.release(true);
	vertical_.programLayout.reset();
}

} // namespace vrx
