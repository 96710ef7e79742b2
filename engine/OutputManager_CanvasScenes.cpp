/*
 * Edits the scenes of each module canvas and the links that tie host (OBS) scenes to VRX scenes,
 * outputs and routes, and saves settings after every edit. Scene edits go through the group's
 * CanvasLayoutModel and then saveCanvasLayout, which saves, refreshes the live canvas and emits
 * the layout change. If the save fails, it restores the model from the saved copies kept in the
 * group's state. Links, target scene modes and routes store a trimmed name plus a uuid; each is
 * snapshotted before a change and put back if saveSettings fails. applySceneLinks applies the
 * current host scene's link to each group that follows it, then refreshes linked-scene outputs.
 */
#include "OutputManager.hpp"

#include <core/Log.hpp>

namespace vrx {

namespace {

// A stored link names the host scene by uuid when it has one, else by its trimmed name.
bool linkMatches(const SceneLink &link, const QString &name, const QString &uuid)
{
	// The uuid decides only when both sides have one; otherwise the trimmed names are compared.
	// For example, a link stored as {"Main", ""} matches name "Main" even when a uuid is passed.
	const QString linkUuid = link.sceneUuid.trimmed();
	if (!uuid.isEmpty() && !linkUuid.isEmpty()) {
		return linkUuid == uuid;
	}
	return link.sceneName.trimmed() == name;
}

// Returns the index of the first matching link, or -1; later matches are never seen.
qsizetype indexOfLink(const QList<SceneLink> &links, const QString &name, const QString &uuid)
{
	for (qsizetype i = 0; i < links.size(); ++i) {
		if (linkMatches(links.at(i), name, uuid)) {
			return i;
		}
	}
	return -1;
}

} // namespace

// MARK: - Canvas scenes

bool OutputManager::saveCanvasLayout(EncoderGroup group)
{
	const QString displayName = canvasDisplayName(group);
	QString error;
	// After a successful save, a failed canvas refresh only warns, and only when it gave a
	// message; the layout still counts as saved and true is returned.
	if (saveSettings()) {
		if (!refreshModuleCanvas(&error, group) && !error.isEmpty()) {
			logWarning(QStringLiteral("Saved %1 layout but could not refresh its live canvas: %2")
					   .arg(displayName, error));
			Q_EMIT statusMessage(QStringLiteral("%1 layout saved, but live preview refresh failed: %2")
						     .arg(displayName, error));
		}
		emitLayoutChanged(group);
		return true;
	}
	// The save failed, so the model goes back to the last saved scenes, active scene id and
	// layout, and the canvas is refreshed to show them.
	ModuleCanvasState &state = canvasState(group);
	state.model.setScenes(state.savedScenes, state.savedActiveSceneId, state.savedLayout);
	if (!refreshModuleCanvas(&error, group) && !error.isEmpty()) {
		logWarning(QStringLiteral("Failed to restore the saved %1 scene: %2").arg(displayName, error));
	}
	// The layout change is emitted on both paths so that views re-read the model, whether it was
	// kept or restored.
	emitLayoutChanged(group);
	return false;
}

QString OutputManager::createCanvasScene(const QString &name, EncoderGroup group)
{
	// addScene gives an empty id when it refuses; an empty id is also returned when the save
	// fails, after saveCanvasLayout has restored the model.
	const QString sceneId = canvasLayout(group).addScene(name);
	return !sceneId.isEmpty() && saveCanvasLayout(group) ? sceneId : QString();
}

bool OutputManager::renameCanvasScene(const QString &sceneId, const QString &name, EncoderGroup group)
{
	// The && short-circuits: nothing is saved when the model refuses the edit.
	return canvasLayout(group).renameScene(sceneId, name) && saveCanvasLayout(group);
}

bool OutputManager::moveCanvasScene(const QString &sceneId, int delta, EncoderGroup group)
{
	return canvasLayout(group).moveScene(sceneId, delta) && saveCanvasLayout(group);
}

bool OutputManager::commitCanvasSceneEdit(const QList<QString> &orderedSceneIds, EncoderGroup group)
{
	return canvasLayout(group).reorderScenes(orderedSceneIds) && saveCanvasLayout(group);
}

bool OutputManager::removeCanvasScene(const QString &sceneId, EncoderGroup group)
{
	QList<SceneLink> &links = canvasState(group).sceneLinks;
	// The links are snapshotted because links that point at the removed scene are dropped before
	// the save; saveCanvasLayout restores only the model, not the links.
	const QList<SceneLink> before = links;
	if (!canvasLayout(group).removeScene(sceneId)) {
		return false;
	}
	// Only links that name the removed scene by verticalSceneId go; template links stay.
	links.removeIf([&](const SceneLink &link) { return link.verticalSceneId == sceneId; });
	if (saveCanvasLayout(group)) {
		return true;
	}
	links = before;
	// The layout change is emitted again, because saveCanvasLayout emitted it before the links
	// were put back.
	emitLayoutChanged(group);
	return false;
}

// MARK: - Scene links

void OutputManager::setFollowObsScene(bool enabled, EncoderGroup group)
{
	bool &follow = canvasState(group).followObsScene;
	// An unchanged value returns before any save.
	if (follow == enabled) {
		return;
	}
	follow = enabled;
	if (!saveSettings()) {
		// The flag is put back, so memory keeps matching the stored settings.
		canvasState(group).followObsScene = !enabled;
		Q_EMIT statusMessage(QStringLiteral("Failed to save OBS scene link setting."));
		return;
	}
	// Turning follow on applies the current scene's link at once; turning it off leaves the canvas
	// as it is.
	if (enabled) {
		applySceneLinks();
	}
}

void OutputManager::setSceneLink(const SceneLink &link, EncoderGroup group)
{
	SceneLink stored = link;
	stored.sceneName = link.sceneName.trimmed();
	// The uuid comes from the host scene that now has this name, else from the caller's uuid.
	const QString uuid = obsSceneUuidForName(stored.sceneName);
	stored.sceneUuid = uuid.isEmpty() ? link.sceneUuid.trimmed() : uuid;
	// A link needs a host scene name and either a VRX scene id or a template id; anything else is
	// ignored silently, with no message.
	if (stored.sceneName.isEmpty() || (stored.verticalSceneId.isEmpty() && stored.templateId.isEmpty())) {
		return;
	}
	QList<SceneLink> &links = canvasState(group).sceneLinks;
	const QList<SceneLink> before = links;
	// The lookup uses the stored uuid, so an existing link for the same host scene is replaced
	// rather than added twice.
	const qsizetype index = indexOfLink(links, stored.sceneName, stored.sceneUuid);
	if (index >= 0) {
		links[index] = stored;
	} else {
		links.append(stored);
	}
	if (!saveSettings()) {
		canvasState(group).sceneLinks = before;
		Q_EMIT statusMessage(QStringLiteral("Failed to save %1 scene link.").arg(canvasDisplayName(group)));
	}
}

void OutputManager::removeSceneLink(const QString &sceneName, const QString &sceneUuid, EncoderGroup group)
{
	const QString name = sceneName.trimmed();
	const QString givenUuid = sceneUuid.trimmed();
	// Without a given uuid, the one for the name is looked up, so a link stored with a uuid is
	// still matched by that uuid.
	const QString uuid = givenUuid.isEmpty() ? obsSceneUuidForName(name) : givenUuid;
	QList<SceneLink> &links = canvasState(group).sceneLinks;
	const qsizetype index = indexOfLink(links, name, uuid);
	// No matching link means nothing changes and nothing is saved.
	if (index < 0) {
		return;
	}
	const QList<SceneLink> before = links;
	links.removeAt(index);
	if (!saveSettings()) {
		canvasState(group).sceneLinks = before;
		Q_EMIT statusMessage(QStringLiteral("Failed to remove %1 scene link.").arg(canvasDisplayName(group)));
	}
}

bool OutputManager::applySceneLink(const QString &obsSceneName, EncoderGroup group)
{
	if (obsSceneName.isEmpty()) {
		return false;
	}
	// Matching is stricter than linkMatches: a link with a uuid matches only the current host
	// scene's uuid, never its name, and the name passed in counts only for links stored without a
	// uuid.
	const QString currentUuid = currentObsSceneUuid();
	const QString name = obsSceneName.trimmed();
	const QList<SceneLink> links = sceneLinks(group);
	for (const SceneLink &link : links) {
		const QString uuid = link.sceneUuid.trimmed();
		const bool matches = uuid.isEmpty() ? link.sceneName.trimmed() == name
						    : !currentUuid.isEmpty() && currentUuid == uuid;
		if (!matches) {
			continue;
		}
		// The first matching link decides. A VRX scene id wins over a template id, and a missing
		// VRX scene logs a warning and returns false without a save.
		CanvasLayoutModel &model = canvasLayout(group);
		if (!link.verticalSceneId.isEmpty()) {
			if (!model.selectScene(link.verticalSceneId)) {
				logWarning(QStringLiteral("Failed to apply %1 scene link for %2: VRX scene is missing.")
						   .arg(canvasDisplayName(group), obsSceneName));
				return false;
			}
		} else if (link.templateId.isEmpty()) {
			return false;
		} else {
			model.applyPreset(link.templateId);
		}
		// On a failed save, saveCanvasLayout has already restored the model.
		if (!saveCanvasLayout(group)) {
			return false;
		}
		Q_EMIT statusMessage(
			QStringLiteral("%1 scene linked to %2").arg(canvasDisplayName(group), obsSceneName));
		return true;
	}
	return false;
}

void OutputManager::applySceneLinks()
{
	// Nothing is applied while contextChangeWaits() holds.
	if (contextChangeWaits()) {
		return;
	}
	bool appliedVertical = false;
	bool appliedHorizontal = false;
	if (vertical_.followObsScene) {
		appliedVertical = applySceneLink(currentObsSceneName(), EncoderGroup::Vertical);
	}
	if (horizontal_.followObsScene) {
		appliedHorizontal = applySceneLink(currentObsSceneName(), EncoderGroup::HorizontalCanvas);
	}
	// A group whose link was applied already emitted its change through saveCanvasLayout; any
	// other group emits here so its views refresh anyway.
	if (!appliedHorizontal) {
		Q_EMIT horizontalLayoutChanged();
	}
	refreshLinkedSceneOutputs();
	if (!appliedVertical) {
		Q_EMIT verticalLayoutChanged();
	}
}

// MARK: - Scene modes and routes of targets

void OutputManager::refreshLinkedSceneOutputs()
{
	QStringList targetIds;
	// Only active outputs in linked-scene mode that draw from a scene canvas are collected; each
	// target is looked up again before its canvas is refreshed.
	for (const auto &runtime : runtimes_) {
		const OutputTarget *target = findTarget(runtime->targetId);
		if (runtime->output && obs_output_active(runtime->output) && target &&
		    target->sceneMode == SceneMode::LinkedScene && usesSceneCanvas(*target)) {
			targetIds.append(target->id);
		}
	}
	for (const QString &targetId : targetIds) {
		const OutputTarget *target = findTarget(targetId);
		QString error;
		// ensureTargetSceneCanvas resolves the route for the current host scene and puts that
		// scene on the target's canvas; failures only warn.
		if (target && !ensureTargetSceneCanvas(*target, targetEncoderSettings(*target), &error) &&
		    !error.isEmpty()) {
			logWarning(
				QStringLiteral("Failed to refresh linked scene for %1: %2").arg(target->name, error));
		}
	}
}

bool OutputManager::setOutputSceneMode(const QString &targetId, SceneMode sceneMode, const QString &sceneName)
{
	OutputTarget *target = findTarget(targetId);
	if (!target) {
		return false;
	}
	// Any runtime for the target blocks the change. targetsChanged is still emitted so views
	// re-read the unchanged target.
	if (findRuntime(targetId)) {
		Q_EMIT statusMessage(QStringLiteral("Stop this target before changing its output scene mode."));
		Q_EMIT targetsChanged();
		return false;
	}
	const SceneMode oldMode = target->sceneMode;
	const QString oldName = target->sceneName;
	const QString oldUuid = target->sceneUuid;
	target->sceneMode = sceneMode;
	target->sceneName = sceneName.trimmed();
	const QString uuid = obsSceneUuidForName(target->sceneName);
	// The new uuid is the host scene's uuid for the new name, else the old uuid if the name is
	// unchanged, else empty. For example, old "Main"/u1 with new "Main" not found keeps u1, while
	// new "Other" not found gets an empty uuid.
	target->sceneUuid = !uuid.isEmpty() ? uuid : target->sceneName == oldName ? oldUuid : QString();
	const bool saved = saveSettings();
	if (!saved) {
		target = findTarget(targetId);
		target->sceneMode = oldMode;
		target->sceneName = oldName;
		target->sceneUuid = oldUuid;
		Q_EMIT statusMessage(QStringLiteral("Failed to save output scene settings."));
	} else if (sceneMode == SceneMode::FollowObs) {
		releaseSceneCanvas(targetId);
	}
	// The refresh and targetsChanged run whether or not the save worked.
	refreshLinkedSceneOutputs();
	Q_EMIT targetsChanged();
	return saved;
}

bool OutputManager::setSceneRoutes(const QString &targetId, const QString &obsSceneName, const QString &outputSceneName)
{
	const QString obsName = obsSceneName.trimmed();
	const QString outName = outputSceneName.trimmed();
	const QString obsUuid = obsSceneUuidForName(obsName);
	const QString outUuid = obsSceneUuidForName(outName);
	OutputTarget *target = findTarget(targetId);
	// An empty host scene name is refused; an empty output name below means "remove the route for
	// this host scene".
	if (obsName.isEmpty() || !target) {
		return false;
	}
	if (findRuntime(targetId)) {
		Q_EMIT statusMessage(QStringLiteral("Stop this target before changing its scene routes."));
		Q_EMIT targetsChanged();
		return false;
	}
	const QList<SceneRoute> before = target->sceneRoutes;
	QList<SceneRoute> &routes = target->sceneRoutes;
	// Every edit also drops routes that have either side empty.
	routes.removeIf([](const SceneRoute &route) {
		return route.obsSceneName.trimmed().isEmpty() || route.outputSceneName.trimmed().isEmpty();
	});
	// Routes are matched by uuid when both sides have one, else by trimmed host scene name.
	const auto found = std::find_if(routes.begin(), routes.end(), [&](const SceneRoute &route) {
		const QString uuid = route.obsSceneUuid.trimmed();
		return !obsUuid.isEmpty() && !uuid.isEmpty() ? uuid == obsUuid
							     : route.obsSceneName.trimmed() == obsName;
	});
	const SceneRoute route{obsName, obsUuid, outName, outUuid};
	if (found != routes.end()) {
		// Removing a route that does not exist changes nothing, but the settings are still saved.
		if (outName.isEmpty()) {
			routes.erase(found);
		} else {
			*found = route;
		}
	} else if (!outName.isEmpty()) {
		routes.append(route);
	}
	const bool saved = saveSettings();
	if (!saved) {
		// The routes are restored on a fresh lookup of the target.
		findTarget(targetId)->sceneRoutes = before;
		Q_EMIT statusMessage(QStringLiteral("Failed to save output scene route."));
	}
	refreshLinkedSceneOutputs();
	Q_EMIT targetsChanged();
	return saved;
}

// MARK: - Host scene lookup

QString OutputManager::resolveObsSceneName(const QString &sceneUuid, const QString &storedName)
{
	const QString uuid = sceneUuid.trimmed();
	// Without a uuid, the stored name is returned trimmed and unchecked.
	if (uuid.isEmpty()) {
		return storedName.trimmed();
	}
	const OBSSourceAutoRelease source = obs_get_source_by_uuid(uuid.toUtf8().constData());
	// With a uuid, the stored name is ignored: the result is the current name of the scene with
	// that uuid, or empty when no source has it or the source is not a scene.
	if (!source || !obs_scene_from_source(source)) {
		return QString();
	}
	return QString::fromUtf8(obs_source_get_name(source));
}

} // namespace vrx
