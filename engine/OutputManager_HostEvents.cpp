/*
 * Keeps VRX targets, canvases and stored scene references consistent with host (OBS) events: its
 * own stream starting and stopping, scene collection changes and profile changes. While the host's
 * Twitch Dual Format stream uses the vertical canvas, canvas releases and profile reloads only set
 * contextChangeDeferred_; applyDeferredContextChange replays them once the host's stream stops.
 * migrateObsSceneIdentities refreshes the stored scene names and uuids against the current
 * collection, saves once, and rolls everything back if the save fails. A profile change either
 * keeps the loaded settings when the settings path is the same, or tears down outputs and canvases
 * and loads the new profile's settings.
 */
#include "OutputManager.hpp"
#include "RegistryRules.hpp"

#include <core/Log.hpp>

#include <algorithm>

namespace vrx {

// MARK: - The host's own stream

void OutputManager::handleObsStreamingStarted()
{
	// The Dual Format flag is recorded before the suppression check, so it is set even when VRX
	// started the stream itself.
	twitchDualFormatActive_ = twitchDualFormatState() == TwitchDualFormatState::UsesVerticalCanvas;
	// A consumed suppression means VRX started the host's stream, so no target is auto-started.
	if (consumeObsStartSuppression()) {
		logInfo(QStringLiteral(
			"OBS streaming started by VRX individual control; skipping auto-start targets."));
		return;
	}
	// The host's Twitch stream already carries the vertical canvas: a separate Twitch output would be a second
	// stream to the same channel.
	const bool dualFormat = twitchDualFormatState() == TwitchDualFormatState::UsesVerticalCanvas;
	QStringList targetIds;
	for (const OutputTarget &target : targets_) {
		// Only enabled targets marked to start with OBS are started, and in Dual Format Twitch
		// targets are skipped.
		if (target.enabled && target.autoStartWithObs && !(dualFormat && isTwitchTarget(target))) {
			targetIds.append(target.id);
		}
	}
	for (const QString &targetId : targetIds) {
		startTarget(targetId);
	}
}

void OutputManager::handleObsStreamingStopped()
{
	if (consumeObsStopSuppression()) {
		logInfo(QStringLiteral("OBS streaming stopped by VRX individual control; skipping auto-stop targets."));
	} else {
		QStringList targetIds;
		for (const OutputTarget &target : targets_) {
			// Auto-stop does not check whether the target is enabled.
			if (target.autoStopWithObs) {
				targetIds.append(target.id);
			}
		}
		for (const QString &targetId : targetIds) {
			stopTarget(targetId);
		}
	}
	// The flag is cleared before the deferred change is replayed, so releaseVerticalCanvas no
	// longer defers on it.
	twitchDualFormatActive_ = false;
	applyDeferredContextChange();
}

void OutputManager::applyDeferredContextChange()
{
	if (!contextChangeDeferred_ || shutDown_) {
		return;
	}
	// The flag is cleared before replaying, so the replay runs once.
	contextChangeDeferred_ = false;
	logInfo(QStringLiteral("Applying the OBS context change deferred during Twitch Dual Format streaming."));
	// The vertical canvas is released, then the settings reload; the replay stops if the reload
	// shut the manager down.
	releaseVerticalCanvas();
	reloadSettingsForProfile();
	if (shutDown_) {
		return;
	}
	migrateObsSceneIdentities();
	// After the scene identities are migrated, the links are applied and the vertical canvas is
	// made again.
	applySceneLinks();
	QString error;
	if (!ensureVerticalCanvas(&error) && !error.isEmpty()) {
		logWarning(QStringLiteral("Failed to restore VRX Vertical after the deferred OBS context change: %1")
				   .arg(error));
		Q_EMIT statusMessage(error);
	}
}

// MARK: - Scene collections

void OutputManager::prepareSceneCollectionChange()
{
	if (shutDown_) {
		return;
	}
	// Dual Format defers the vertical canvas's own release, but the outputs below are still
	// stopped.
	if (twitchDualFormatActive_) {
		contextChangeDeferred_ = true;
		logWarning(QStringLiteral(
			"Deferring VRX Vertical scene references while Twitch Dual Format is streaming."));
	}
	// The module's canvases and the chosen scenes' canvases show scenes of the collection that goes.
	QStringList targetIds;
	// Runtimes whose target draws from the vertical, horizontal or a scene canvas are collected
	// first.
	for (const auto &runtime : runtimes_) {
		const OutputTarget *target = findTarget(runtime->targetId);
		if (target && (target->encoderGroup == EncoderGroup::Vertical ||
			       target->encoderGroup == EncoderGroup::HorizontalCanvas || usesSceneCanvas(*target))) {
			targetIds.append(target->id);
		}
	}
	for (const QString &targetId : targetIds) {
		OutputRuntime *runtime = findRuntime(targetId);
		if (!runtime) {
			continue;
		}
		// A runtime's output is released only when it has one; then the runtime, its scene canvas,
		// the target's status and any pending removal are all cleared.
		if (runtime->output) {
			releaseOutputNow(*runtime);
		}
		removeRuntime(runtime);
		releaseSceneCanvas(targetId);
		if (OutputTarget *target = findTarget(targetId)) {
			target->status = TargetStatus::Stopped;
			target->statusMessage.clear();
		}
		resetRuntimeStatus(targetId);
		completePendingRemoval(targetId);
		logInfo(QStringLiteral("Stopped scene-dependent output %1 before OBS scene collection cleanup.")
				.arg(targetId));
	}
	// The vertical canvas is released after those outputs are gone.
	releaseVerticalCanvas();
	if (!targetIds.isEmpty()) {
		Q_EMIT statusMessage(QStringLiteral("Stopped VRX canvas/separate-scene outputs before changing the OBS "
						    "scene collection."));
		Q_EMIT targetsChanged();
	}
}

bool OutputManager::refreshSceneReference(QString &name, QString &uuid)
{
	const QString trimmedName = name.trimmed();
	const QString trimmedUuid = uuid.trimmed();
	// Trimming alone counts as a change: " Main " becomes "Main" and true is returned.
	bool changed = trimmedName != name || trimmedUuid != uuid;
	name = trimmedName;
	uuid = trimmedUuid;
	if (uuid.isEmpty()) {
		// Only a name: it gets the uuid of the scene it names, which then follows renames.
		const QString found = name.isEmpty() ? QString() : obsSceneUuidForName(name);
		if (!found.isEmpty()) {
			uuid = found;
			changed = true;
		}
		return changed;
	}
	// A uuid that names no scene any more leaves both as they are.
	const QString resolved = resolveObsSceneName(uuid, QString());
	if (!resolved.isEmpty() && resolved != name) {
		name = resolved;
		changed = true;
	}
	return changed;
}

void OutputManager::migrateObsSceneIdentities()
{
	if (shutDown_ || contextChangeWaits()) {
		return;
	}
	// These snapshots let a failed save put every reference back.
	const QList<OutputTarget> targetsBefore = targets_;
	const QList<SceneLink> verticalLinksBefore = vertical_.sceneLinks;
	const QList<SceneLink> horizontalLinksBefore = horizontal_.sceneLinks;
	bool changed = false;
	for (OutputTarget &target : targets_) {
		// The call comes before `|| changed`, so every reference is refreshed even after a change
		// was found.
		changed = refreshSceneReference(target.sceneName, target.sceneUuid) || changed;
		for (SceneRoute &route : target.sceneRoutes) {
			changed = refreshSceneReference(route.obsSceneName, route.obsSceneUuid) || changed;
			changed = refreshSceneReference(route.outputSceneName, route.outputSceneUuid) || changed;
		}
	}
	for (QList<SceneLink> *links : {&vertical_.sceneLinks, &horizontal_.sceneLinks}) {
		for (SceneLink &link : *links) {
			changed = refreshSceneReference(link.sceneName, link.sceneUuid) || changed;
		}
	}
	if (!changed) {
		return;
	}
	// All references are saved at once.
	if (!saveSettings()) {
		targets_ = targetsBefore;
		vertical_.sceneLinks = verticalLinksBefore;
		horizontal_.sceneLinks = horizontalLinksBefore;
		const QString message =
			QStringLiteral("Failed to migrate OBS scene identities. Existing scene settings were kept.");
		logWarning(message);
		Q_EMIT statusMessage(message);
		return;
	}
	Q_EMIT targetsChanged();
	Q_EMIT verticalLayoutChanged();
	Q_EMIT horizontalLayoutChanged();
}

QStringList OutputManager::obsSceneNamesInHostOrder() const
{
	QStringList names;
	for (const OBSSourceAutoRelease &scene : frontend_->acquireScenes()) {
		const QString name = QString::fromUtf8(obs_source_get_name(scene));
		// Empty and repeated names are skipped, keeping first-seen host order.
		if (!name.isEmpty() && !names.contains(name)) {
			names.append(name);
		}
	}
	return names;
}

QStringList OutputManager::obsSceneNames() const
{
	QStringList names = obsSceneNamesInHostOrder();
	// The stable sort is case-insensitive, so names that differ only in case keep host order:
	// ["a","B","A"] gives ["a","A","B"].
	std::stable_sort(names.begin(), names.end(),
			 [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
	return names;
}

// MARK: - Profiles

void OutputManager::reloadSettingsForProfile()
{
	if (shutDown_) {
		return;
	}
	if (twitchDualFormatActive_) {
		contextChangeDeferred_ = true;
		logWarning(
			QStringLiteral("Deferred OBS profile reload while Twitch Dual Format is using the VRX Vertical "
				       "canvas."));
		Q_EMIT statusMessage(
			QStringLiteral("VRX profile reload will complete after the active Twitch Dual Format "
				       "stream stops."));
		return;
	}
	const auto emitEverythingChanged = [this] {
		Q_EMIT targetsChanged();
		Q_EMIT verticalLayoutChanged();
		Q_EMIT horizontalLayoutChanged();
	};
	SettingsStore store = makeSettingsStore();
	// The same settings path keeps the loaded state; only scene identities are migrated and the
	// views refreshed.
	if (isSameSettingsPath(normalizedSettingsPath(store.filePath()), loadedSettingsPath_)) {
		migrateObsSceneIdentities();
		emitEverythingChanged();
		return;
	}
	logInfo(QStringLiteral("Reloading VRX settings for the current OBS profile."));
	// Outputs and canvases are released before the state they belong to is cleared.
	releaseOutputsAndCanvases();
	targets_.clear();
	runtimeStatuses_.clear();
	pendingRemovals_.clear();
	vertical_.sceneLinks.clear();
	// The models are reset to their default sizes before rememberSavedCanvases runs.
	vertical_.model = CanvasLayoutModel(kVerticalCanvasWidth, kVerticalCanvasHeight);
	vertical_.followObsScene = false;
	horizontal_.sceneLinks.clear();
	horizontal_.model = CanvasLayoutModel(kHorizontalCanvasWidth, kHorizontalCanvasHeight);
	horizontal_.followObsScene = false;
	rememberSavedCanvases();
	clearObsStartSuppression();
	clearObsStopSuppression();
	settingsStore_ = std::move(store);
	// The new store is swapped in and the loaded path is cleared before loadSettings runs.
	loadedSettingsPath_.clear();
	loadSettings();
	migrateObsSceneIdentities();
	emitEverythingChanged();
	Q_EMIT statusMessage(QStringLiteral("Loaded VRX settings for the current OBS profile."));
}

// MARK: - Life

void OutputManager::releaseOutputsAndCanvases()
{
	// Requests are cancelled and encoder inits awaited before the runtimes are released.
	cancelHttpRequests();
	awaitEncoderInits();
	releaseAllRuntimes();
	// The encoders go before the canvases, so that the canvases' videos can stop at once.
	releaseAllSharedEncoders();
	releaseVerticalCanvas();
}

} // namespace vrx
