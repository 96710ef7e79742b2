/*
 * Keeps the output target list and the vertical and horizontal canvas states in step with the
 * settings file and the credential store. Loading repairs what it reads (empty or repeated ids,
 * untrimmed scenes, bad routes and links, relay OAuth fields) and saves once if anything changed,
 * rolling credential fields back when that save fails. Each change to a target is made in memory
 * first, then saveSettings runs, and the old state is restored if it fails. A running target is
 * removed in two steps: requestTargetRemoval marks it pending and stops it, and
 * completePendingRemoval finishes later. Saved secrets are deleted only when no remaining target
 * refers to them and they lie in the managed namespace.
 */
#include "OutputManager.hpp"
#include "RegistryRules.hpp"

#include <core/CredentialStore.hpp>
#include <core/Log.hpp>

#include <QTimer>

namespace vrx {

namespace {

const QString kRemovalPending = QStringLiteral("Target removal is pending.");

// A scene is known by its uuid when it has one, else by name: "uuid:<uuid>" or "name:<name>". A
// route with a uuid and one without it never collide, even for the same name.
QString sceneKey(const QString &uuid, const QString &name)
{
	return uuid.isEmpty() ? QStringLiteral("name:%1").arg(name) : QStringLiteral("uuid:%1").arg(uuid);
}

SceneRoute trimmedRoute(const SceneRoute &route)
{
	return {route.obsSceneName.trimmed(), route.obsSceneUuid.trimmed(), route.outputSceneName.trimmed(),
		route.outputSceneUuid.trimmed()};
}

SceneLink trimmedLink(const SceneLink &link)
{
	return {link.sceneName.trimmed(), link.sceneUuid.trimmed(), link.verticalSceneId.trimmed(),
		link.templateId.trimmed()};
}

// Trims the routes, drops incomplete ones and keeps the first route of each host scene; whether that changed
// anything.
bool repairSceneRoutes(OutputTarget &target)
{
	QList<SceneRoute> routes;
	QSet<QString> keys;
	bool changed = false;
	for (const SceneRoute &route : target.sceneRoutes) {
		const SceneRoute trimmed = trimmedRoute(route);
		changed = changed || trimmed != route;
		const QString key = sceneKey(trimmed.obsSceneUuid, trimmed.obsSceneName);
		// Both scene names are required, the uuids are not; a later route for a host scene already
		// seen is dropped.
		if (trimmed.obsSceneName.isEmpty() || trimmed.outputSceneName.isEmpty() || keys.contains(key)) {
			changed = true;
			continue;
		}
		keys.insert(key);
		routes.append(trimmed);
	}
	target.sceneRoutes = routes;
	return changed;
}

} // namespace

// MARK: - Load

void OutputManager::loadSettings()
{
	// Remembered so that saveSettings refuses to write after the host switched profiles.
	loadedSettingsPath_ = normalizedSettingsPath(settingsStore_.filePath());
	const RuzerevorovSettings document = settingsStore_.load();
	if (const QString warning = settingsStore_.lastWarning(); !warning.isEmpty()) {
		// Later, so that the docks, connected after the manager was made, hear it.
		QTimer::singleShot(0, this, [this, warning] { Q_EMIT statusMessage(warning); });
	}
	// Appends to whatever targets_ already holds.
	targets_.append(document.targets);

	struct Reassigned {
		QString newId;
		OutputTarget before;
	};
	QList<Reassigned> reassigned;
	QList<OutputTarget> relayCleared;
	QSet<QString> seenIds;
	QStringList attention;
	bool changed = false;
	for (OutputTarget &target : targets_) {
		// The first target with a given id keeps it; a later copy, or one with a blank id, gets a
		// fresh id not yet seen, and its secrets move to references named after that id.
		if (target.id.trimmed().isEmpty() || seenIds.contains(target.id)) {
			// The copy holds the old references and plain secrets for the rollback or cleanup
			// after the save.
			const OutputTarget before = target;
			QString id;
			do {
				id = newTargetId();
			} while (seenIds.contains(id));
			target.id = id;
			reassigned.append({id, before});
			QString error;
			if (!migrateCredentialRef(target.streamKey, target.authCredentialRef,
						  streamKeyCredentialRef(id), &error)) {
				attention.append(error);
			}
			if (!migrateCredentialRef(target.oauthClientSecret, target.oauthClientSecretRef,
						  oauthClientSecretCredentialRef(id), &error)) {
				attention.append(error);
			}
			if (!migrateCredentialRef(target.oauthRefreshToken, target.oauthRefreshTokenRef,
						  oauthRefreshTokenCredentialRef(id), &error)) {
				attention.append(error);
			}
			logWarning(QStringLiteral("Reassigned duplicate or empty target id '%1' to '%2'.")
					   .arg(before.id, id));
			changed = true;
		}
		// Copied before the relay fields are cleared, so a failed save can restore them and a good
		// one can delete their credentials.
		const OutputTarget beforeRelay = target;
		if (clearRelayOAuthFields(target)) {
			relayCleared.append(beforeRelay);
			changed = true;
		}
		// Inserted after any reassignment, so the new id is reserved against later targets.
		seenIds.insert(target.id);
		const QString sceneName = target.sceneName.trimmed();
		const QString sceneUuid = target.sceneUuid.trimmed();
		changed = changed || sceneName != target.sceneName || sceneUuid != target.sceneUuid;
		target.sceneName = sceneName;
		target.sceneUuid = sceneUuid;
		// The repair is written first so that it always runs; "changed || repair" would skip it
		// once changed is true.
		changed = repairSceneRoutes(target) || changed;
		// A plain secret of an older file moves into the credential store with the save below.
		changed = changed || !target.streamKey.isEmpty() || !target.oauthClientSecret.isEmpty() ||
			  !target.oauthRefreshToken.isEmpty();
	}

	// The canvases come from the file unchanged and become the saved baseline; only vertical links
	// are repaired below.
	vertical_.model.setScenes(document.verticalScenes, document.activeVerticalSceneId, document.verticalLayout);
	vertical_.followObsScene = document.followObsScene;
	vertical_.sceneLinks = document.sceneLinks;
	horizontal_.model.setScenes(document.horizontalScenes, document.activeHorizontalSceneId,
				    document.horizontalLayout);
	horizontal_.followObsScene = document.horizontalFollowObsScene;
	horizontal_.sceneLinks = document.horizontalSceneLinks;
	rememberSavedCanvases();

	// From the last link to the first, so that the last link of each host scene stays.
	QSet<QString> linkKeys;
	// Going backwards also keeps the indexes in front of i valid after removeAt.
	for (qsizetype i = vertical_.sceneLinks.size() - 1; i >= 0; --i) {
		SceneLink &link = vertical_.sceneLinks[i];
		const SceneLink trimmed = trimmedLink(link);
		changed = changed || trimmed != link;
		link = trimmed;
		// A link that names only a template is pointed at the active vertical scene instead.
		if (link.verticalSceneId.isEmpty() && !link.templateId.isEmpty()) {
			link.verticalSceneId = vertical_.model.activeSceneId();
			link.templateId.clear();
			changed = true;
		}
		const QString key = sceneKey(link.sceneUuid, link.sceneName);
		// Links without a host scene name or vertical scene are dropped, as is an earlier link for
		// a host scene already kept.
		if (link.sceneName.isEmpty() || link.verticalSceneId.isEmpty() || linkKeys.contains(key)) {
			vertical_.sceneLinks.removeAt(i);
			changed = true;
			continue;
		}
		linkKeys.insert(key);
	}

	if (changed) {
		// A failed save restores the references and plain secrets the file still describes; the
		// new ids stay in memory.
		if (!saveSettings()) {
			for (const Reassigned &entry : reassigned) {
				if (OutputTarget *target = findTarget(entry.newId)) {
					target->authCredentialRef = entry.before.authCredentialRef;
					target->oauthClientSecretRef = entry.before.oauthClientSecretRef;
					target->oauthRefreshTokenRef = entry.before.oauthRefreshTokenRef;
					target->streamKey = entry.before.streamKey;
					target->oauthClientSecret = entry.before.oauthClientSecret;
					target->oauthRefreshToken = entry.before.oauthRefreshToken;
				}
			}
			for (const OutputTarget &before : relayCleared) {
				if (OutputTarget *target = findTarget(before.id)) {
					target->oauthClientId = before.oauthClientId;
					target->oauthClientSecret = before.oauthClientSecret;
					target->oauthClientSecretRef = before.oauthClientSecretRef;
					target->oauthRefreshToken = before.oauthRefreshToken;
					target->oauthRefreshTokenRef = before.oauthRefreshTokenRef;
				}
			}
		} else {
			// A secret the migration pulled from the store now lives under the new reference.
			for (const Reassigned &entry : reassigned) {
				if (OutputTarget *target = findTarget(entry.newId)) {
					// Only a secret that was plain in the file before stays in memory; one that
					// migration read out of the store is cleared again.
					if (entry.before.streamKey.isEmpty()) {
						target->streamKey.clear();
					}
					if (entry.before.oauthClientSecret.isEmpty()) {
						target->oauthClientSecret.clear();
					}
					if (entry.before.oauthRefreshToken.isEmpty()) {
						target->oauthRefreshToken.clear();
					}
				}
			}
			for (const OutputTarget &before : relayCleared) {
				// A reference any current target still uses survives; only the relay credentials
				// nobody holds are deleted.
				const QStringList problems = deleteCredentials(before, targets_);
				if (!problems.isEmpty()) {
					attention.append(
						QStringLiteral(
							"Obsolete publisher OAuth credentials could not be removed: %1")
							.arg(problems.join(QStringLiteral(", "))));
				}
			}
		}
	}
	// Problems are gathered over the whole load and reported once, after the docks are connected.
	if (!attention.isEmpty()) {
		const QString message =
			QStringLiteral("VRX migrated target credentials, but some items need attention: %1")
				.arg(attention.join(u' '));
		logWarning(message);
		QTimer::singleShot(0, this, [this, message] { Q_EMIT statusMessage(message); });
	}
}

// MARK: - Save

bool OutputManager::saveSettings()
{
	const QString path = normalizedSettingsPath(settingsStore_.filePath());
	// A manager that never loaded has no path to compare and may save; otherwise a different file
	// means the profile changed under it.
	if (!loadedSettingsPath_.isEmpty() && !isSameSettingsPath(loadedSettingsPath_, path)) {
		const QString message =
			QStringLiteral("OBS profile changed before VRX settings were reloaded. The save "
				       "was blocked to protect both profiles.");
		logError(message);
		Q_EMIT statusMessage(message);
		return false;
	}
	RuzerevorovSettings document;
	document.targets = targets_;
	// References are assigned to the copy, so memory keeps its old references until the save is
	// known to work.
	assignSecretCredentialRefs(document.targets);
	document.verticalLayout = vertical_.model.layout();
	document.verticalScenes = vertical_.model.scenes();
	document.activeVerticalSceneId = vertical_.model.activeSceneId();
	document.followObsScene = vertical_.followObsScene;
	document.sceneLinks = vertical_.sceneLinks;
	document.horizontalLayout = horizontal_.model.layout();
	document.horizontalScenes = horizontal_.model.scenes();
	document.activeHorizontalSceneId = horizontal_.model.activeSceneId();
	document.horizontalFollowObsScene = horizontal_.followObsScene;
	document.horizontalSceneLinks = horizontal_.sceneLinks;
	QString error;
	if (!settingsStore_.save(document, &error)) {
		logError(QStringLiteral("Failed to save settings: %1").arg(error));
		Q_EMIT statusMessage(QStringLiteral("Failed to save VRX settings: %1").arg(error));
		return false;
	}
	// The records learn the references their secrets were stored under; the secrets stay in memory.
	for (const OutputTarget &saved : document.targets) {
		if (OutputTarget *target = findTarget(saved.id)) {
			target->authCredentialRef = saved.authCredentialRef;
			target->oauthClientSecretRef = saved.oauthClientSecretRef;
			target->oauthRefreshTokenRef = saved.oauthRefreshTokenRef;
		}
	}
	// The saved baseline moves only after a successful write.
	rememberSavedCanvases();
	return true;
}

void OutputManager::rememberSavedCanvases()
{
	for (ModuleCanvasState *state : {&vertical_, &horizontal_}) {
		state->savedLayout = state->model.layout();
		state->savedScenes = state->model.scenes();
		state->savedActiveSceneId = state->model.activeSceneId();
	}
}

// MARK: - Add, edit, enable

bool OutputManager::addTarget(const OutputTarget &target)
{
	OutputTarget copy = target;
	// The host's current uuid for the scene name wins; if no scene has that name, the given uuid
	// is kept, trimmed.
	if (const QString sceneName = copy.sceneName.trimmed(); !sceneName.isEmpty()) {
		const QString uuid = obsSceneUuidForName(sceneName);
		copy.sceneUuid = uuid.isEmpty() ? copy.sceneUuid.trimmed() : uuid;
	}
	for (SceneRoute &route : copy.sceneRoutes) {
		// A route's uuids are replaced only when the host has a scene of that name.
		if (const QString uuid = obsSceneUuidForName(route.obsSceneName); !uuid.isEmpty()) {
			route.obsSceneUuid = uuid;
		}
		if (const QString uuid = obsSceneUuidForName(route.outputSceneName); !uuid.isEmpty()) {
			route.outputSceneUuid = uuid;
		}
	}
	// Blank or taken ids are replaced until one is free.
	while (copy.id.trimmed().isEmpty() || findTarget(copy.id)) {
		copy.id = newTargetId();
	}
	targets_.append(copy);
	// On failure the new target is taken off again, and targetsChanged still fires so views drop
	// anything they showed.
	if (!saveSettings()) {
		targets_.removeLast();
		Q_EMIT statusMessage(QStringLiteral("Failed to add target. Settings were not changed."));
		Q_EMIT targetsChanged();
		return false;
	}
	Q_EMIT targetsChanged();
	return true;
}

bool OutputManager::applyTargetEdit(const QString &targetId, const std::function<void(OutputTarget &)> &edit)
{
	// Missing targets, targets awaiting removal and targets with a runtime or a running or
	// changing status cannot be edited.
	OutputTarget *target = findTarget(targetId);
	if (!target) {
		return false;
	}
	if (pendingRemovals_.contains(targetId)) {
		Q_EMIT statusMessage(kRemovalPending);
		return false;
	}
	const TargetRuntimeStatus status = runtimeStatus(targetId);
	if (findRuntime(targetId) || isRunningStatus(status) || isInTransitionStatus(status)) {
		Q_EMIT statusMessage(QStringLiteral("Stop this target before editing its settings."));
		Q_EMIT targetsChanged();
		return false;
	}
	const OutputTarget before = *target;
	logInfo(QStringLiteral("Applying target UI edit: %1").arg(targetId));
	// The callback may change any field; the id and runtime status fields are put back afterwards.
	edit(*target);
	// What an edit does not own.
	target->id = before.id;
	target->status = before.status;
	target->statusMessage = before.statusMessage;
	// The uuid is looked up again when the scene name changed or no uuid is left; an unknown name
	// leaves it empty.
	if (target->sceneName.trimmed() != before.sceneName.trimmed() || target->sceneUuid.trimmed().isEmpty()) {
		target->sceneUuid = obsSceneUuidForName(target->sceneName);
	}
	if (!saveSettings()) {
		*findTarget(targetId) = before;
		Q_EMIT targetsChanged();
		logWarning(QStringLiteral("Target UI edit could not be saved: %1").arg(targetId));
		return false;
	}
	// References the old record held that no target holds after the edit, such as a replaced
	// secret, are deleted.
	const QStringList problems = deleteCredentials(before, targets_);
	if (!problems.isEmpty()) {
		Q_EMIT statusMessage(QStringLiteral("Target was saved, but obsolete credentials need cleanup: %1")
					     .arg(problems.join(QStringLiteral(", "))));
	}
	logInfo(QStringLiteral("Target UI edit saved: %1").arg(targetId));
	Q_EMIT targetsChanged();
	return true;
}

void OutputManager::setTargetEnabled(const QString &targetId, bool enabled)
{
	OutputTarget *target = findTarget(targetId);
	// Setting the same value does nothing; a failed save flips the flag back.
	if (!target || target->enabled == enabled) {
		return;
	}
	target->enabled = enabled;
	if (!saveSettings()) {
		findTarget(targetId)->enabled = !enabled;
	}
	Q_EMIT targetsChanged();
}

// MARK: - Removal

void OutputManager::requestTargetRemoval(const QString &targetId)
{
	if (!findTarget(targetId)) {
		return;
	}
	// Asking again while marked never marks twice.
	if (pendingRemovals_.contains(targetId)) {
		// A removal whose save failed after the output was gone is tried again; one still waiting is not.
		if (!findRuntime(targetId)) {
			completePendingRemoval(targetId);
		}
		return;
	}
	// A target with a runtime is marked pending and stopped; the removal is left to
	// completePendingRemoval.
	if (findRuntime(targetId)) {
		pendingRemovals_.insert(targetId);
		Q_EMIT statusMessage(QStringLiteral("Stopping target before removal."));
		stopTarget(targetId);
		return;
	}
	removeTarget(targetId);
}

bool OutputManager::removeTarget(const QString &targetId)
{
	// Refused while a runtime exists, leaving any pending mark in place.
	if (findRuntime(targetId)) {
		return false;
	}
	const auto position = std::find_if(targets_.begin(), targets_.end(),
					   [&](const OutputTarget &target) { return target.id == targetId; });
	// A target already gone clears its pending mark.
	if (position == targets_.end()) {
		pendingRemovals_.remove(targetId);
		return false;
	}
	const qsizetype index = position - targets_.begin();
	const OutputTarget removed = targets_.takeAt(index);
	// A failed save puts the target back at its old index and clears the mark;
	// completePendingRemoval sets it again.
	if (!saveSettings()) {
		targets_.insert(index, removed);
		pendingRemovals_.remove(targetId);
		Q_EMIT statusMessage(QStringLiteral("Failed to remove target. Settings were not changed."));
		Q_EMIT targetsChanged();
		return false;
	}
	pendingRemovals_.remove(targetId);
	// Only after a successful save are the status, the scene canvas and the unused credentials
	// dropped.
	runtimeStatuses_.remove(targetId);
	releaseSceneCanvas(targetId);
	const QStringList problems = deleteCredentials(removed, targets_);
	if (!problems.isEmpty()) {
		Q_EMIT statusMessage(QStringLiteral("Target was removed, but obsolete credentials need cleanup: %1")
					     .arg(problems.join(QStringLiteral(", "))));
	}
	Q_EMIT targetsChanged();
	return true;
}

// Returns false when no removal is pending or removeTarget fails.
bool OutputManager::completePendingRemoval(const QString &targetId)
{
	if (!pendingRemovals_.contains(targetId)) {
		return false;
	}
	if (removeTarget(targetId)) {
		return true;
	}
	// The user asked for the removal: it stays requested, and asking again tries the save again.
	if (findTarget(targetId)) {
		pendingRemovals_.insert(targetId);
	}
	return false;
}

QStringList OutputManager::deleteCredentials(const OutputTarget &oldTarget, const QList<OutputTarget> &remaining) const
{
	// Every reference any remaining target holds protects that credential from deletion.
	QSet<QString> inUse;
	for (const OutputTarget &target : remaining) {
		inUse.unite(credentialRefsOfTarget(target));
	}
	QStringList problems;
	for (const QString &reference : credentialRefsOfTarget(oldTarget)) {
		if (inUse.contains(reference)) {
			continue;
		}
		// References outside the managed namespace are logged and skipped, not reported as
		// problems.
		if (!isManagedCredentialRef(reference)) {
			logWarning(QStringLiteral("Refusing to delete a credential outside the VRX namespace."));
			continue;
		}
		QString error;
		if (!deleteCredential(reference, &error)) {
			logWarning(QStringLiteral("Failed to delete VRX credential %1: %2").arg(reference, error));
			// Each failure is reported as "<reference> (<error>)".
			problems.append(QStringLiteral("%1 (%2)").arg(reference, error));
		}
	}
	return problems;
}

// MARK: - Secrets for a start

bool OutputManager::loadSecrets(OutputTarget &target)
{
	// Fills one secret from the store when it is blank and has a reference; a secret already in
	// memory or a blank reference needs nothing. A reference outside the namespace or a failed
	// read marks the target failed and returns what markTargetFailed returns.
	const auto read = [&](QString &secret, const QString &reference, const QString &outside,
			      const QString &failed) {
		if (!secret.trimmed().isEmpty() || reference.trimmed().isEmpty()) {
			return true;
		}
		if (!isManagedCredentialRef(reference)) {
			return markTargetFailed(target, outside);
		}
		QString value;
		QString error;
		if (!readRequiredCredential(reference, &value, &error)) {
			return markTargetFailed(target, failed.arg(error));
		}
		secret = value;
		return true;
	};
	const bool youtubeLogin = target.authMode == AuthMode::YouTubeOAuth;
	// A YouTube login streams with the key of the stream it binds, not with a saved one.
	if (!(isYouTubeTarget(target) && youtubeLogin) &&
	    !read(target.streamKey, target.authCredentialRef,
		  QStringLiteral("Saved stream key reference is outside the VRX credential namespace."),
		  QStringLiteral("Failed to read saved stream key: %1"))) {
		return false;
	}
	// Targets that do not log in to YouTube need only the stream key.
	if (!youtubeLogin) {
		return true;
	}
	// The refresh token is read only after the client secret was read.
	return read(target.oauthClientSecret, target.oauthClientSecretRef,
		    QStringLiteral("Saved OAuth client secret reference is outside the VRX credential namespace."),
		    QStringLiteral("Failed to read saved OAuth client secret: %1")) &&
	       read(target.oauthRefreshToken, target.oauthRefreshTokenRef,
		    QStringLiteral("Saved OAuth refresh token reference is outside the VRX credential namespace."),
		    QStringLiteral("Failed to read saved OAuth refresh token: %1"));
}

// MARK: - Lookups

QString OutputManager::obsSceneUuidForName(const QString &name)
{
	// Gives a uuid only for an existing scene source; a blank name, an unknown source, a source
	// that is not a scene or one without a uuid give an empty string.
	if (name.trimmed().isEmpty()) {
		return QString();
	}
	OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
	if (!source || !obs_scene_from_source(source)) {
		return QString();
	}
	const char *uuid = obs_source_get_uuid(source);
	return uuid ? QString::fromUtf8(uuid) : QString();
}

const QList<SceneLink> &OutputManager::sceneLinks(EncoderGroup group) const
{
	return canvasState(group).sceneLinks;
}

bool OutputManager::followsObsScene(EncoderGroup group) const
{
	return canvasState(group).followObsScene;
}

} // namespace vrx
