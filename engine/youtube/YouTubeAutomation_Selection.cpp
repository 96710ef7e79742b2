/*
 * Decides which YouTube broadcast a target goes live on, using lookup results for broadcasts and
 * streams. handleYouTubeBroadcastSelectionResult runs selectYouTubeBroadcast with the target's
 * stream key, a preferred ID and, during preflight, the broadcasts other targets use. It then
 * blocks the chain, asks the user to choose, waits for signal, rechecks, or records the choice. In
 * preflight a confirmed choice sets the stream key override and starts RTMP output; otherwise it
 * hands over to checkYouTubeBroadcastLive. reuseCompletedYouTubeBroadcast instead picks a reusable
 * completed broadcast during preflight and creates a new one from it.
 */
#include "YouTubeApi.hpp"
#include "YouTubeAutomation.hpp"
#include "YouTubeSelection.hpp"

#include <core/Log.hpp>

namespace vrx {

namespace {

// Up to five rechecks 2 seconds apart, about 10 seconds, when the chosen broadcast looks
// unavailable after RTMP connected.
constexpr int kPreferredRechecks = 5;
constexpr int kPreferredRecheckDelayMs = 2000;

// Packs the candidates into the array carried by youtubeBroadcastSelectionRequired.
QJsonArray toArray(const QList<QJsonObject> &broadcasts)
{
	QJsonArray array;
	for (const QJsonObject &broadcast : broadcasts) {
		array.append(broadcast);
	}
	return array;
}

} // namespace

// Collects the trimmed broadcast IDs recorded in the runtime status of every target except
// exceptTargetId, skipping empty ones. Preflight passes them to selectYouTubeBroadcast as
// broadcasts already in use.
QSet<QString> YouTubeAutomation::youtubeBroadcastsInUse(const QString &exceptTargetId) const
{
	QSet<QString> inUse;
	for (const OutputRuntime *runtime : host_.runtimes()) {
		const QString id = host_.runtimeStatus(runtime->targetId).youtubeBroadcastId.trimmed();
		if (runtime->targetId != exceptTargetId && !id.isEmpty()) {
			inUse.insert(id);
		}
	}
	return inUse;
}

// Acts on one lookup reply. A stale step or a pending auto-start prompt makes it return with
// nothing changed.
void YouTubeAutomation::handleYouTubeBroadcastSelectionResult(const YouTubeStep &step, const QJsonArray &broadcasts,
							      const QJsonArray &streams)
{
	if (!isYouTubeStepCurrent(step) || showYouTubeAutoStartPending(step.targetId, step.session, step.stamp)) {
		return;
	}
	OutputTarget *target = host_.findTarget(step.targetId);
	OutputRuntime *runtime = host_.findRuntime(step.targetId);
	YouTubeSessionState *state = sessionState(step.targetId);
	// The lookups have passed; a later step that keeps failing still runs out of its own retries.
	state->retryCounts.remove(kYouTubeBroadcastLookupStage);
	state->retryCounts.remove(kYouTubeStreamStatusStage);
	const bool preflight = state->preflight;
	const QHash<QString, QJsonObject> streamsById = youtubeStreamsById(streams);
	// A key override from an earlier selection takes precedence over the target's configured key.
	const QString streamKey = runtime->streamKeyOverride.isEmpty() ? target->streamKey : runtime->streamKeyOverride;
	QString preferred = host_.runtimeStatus(step.targetId).youtubeBroadcastId;
	// In preflight a leftover broadcast ID is ignored unless the user confirmed it or the comment
	// viewer proposed it.
	if (preflight && !state->selectionConfirmed && !state->viewerPreferred) {
		preferred.clear();
	}
	const QSet<QString> inUse = preflight ? youtubeBroadcastsInUse(step.targetId) : QSet<QString>();
	YouTubeBroadcastSelection selection =
		selectYouTubeBroadcast(broadcasts, streamsById, streamKey, preferred, preflight, inUse);
	if (preflight && selection.result == YouTubeSelectionResult::PreferredBroadcastUnavailable &&
	    !state->selectionConfirmed) {
		// The comment viewer's suggestion, unlike the user's choice, gives way when it does not qualify.
		preferred.clear();
		selection = selectYouTubeBroadcast(broadcasts, streamsById, streamKey, preferred, preflight, inUse);
	}
	logInfo(QStringLiteral("%1: YouTube selection result=%2, candidates=%3, preferred=%4.")
			.arg(target->name, youtubeSelectionResultName(selection.result))
			.arg(selection.broadcasts.size())
			.arg(preferred.trimmed().isEmpty() ? QStringLiteral("no") : QStringLiteral("yes")));

	// block resets every retry count and ends the chain with the failure. ask first marks the
	// target as awaiting a selection, blocks, then emits the candidates for the user to choose
	// from.
	const auto block = [&](const QString &failure) {
		state->retryCounts.clear();
		endYouTubeChain(step, failure);
	};
	const auto ask = [&](const QString &failure) {
		state->awaitingSelection = true;
		block(failure);
		Q_EMIT youtubeBroadcastSelectionRequired(step.targetId, step.session, step.stamp,
							 toArray(selection.broadcasts));
	};
	switch (selection.result) {
	case YouTubeSelectionResult::MultipleActiveBroadcasts:
		ask(QStringLiteral("YouTube broadcast start blocked: multiple active broadcasts were found. Choose the "
				   "broadcast in VRX Streaming."));
		return;
	case YouTubeSelectionResult::MultipleStreamKeyMatches:
		ask(QStringLiteral("YouTube broadcast start blocked: multiple active broadcasts matched this target's "
				   "stream key. Choose the broadcast in VRX Streaming."));
		return;
	case YouTubeSelectionResult::BroadcastInUse:
		ask(QStringLiteral("YouTube broadcast start blocked: the broadcast found for this target is already in "
				   "use. Choose the broadcast in VRX Streaming."));
		return;
	case YouTubeSelectionResult::NoActiveBroadcast:
		// Preflight has nothing to select and stops. After RTMP the chain waits for YouTube to see
		// the signal.
		if (preflight) {
			block(QStringLiteral("YouTube broadcast lookup found no broadcasts ready for preflight."));
		} else {
			waitForYouTubeSignal(step);
		}
		return;
	case YouTubeSelectionResult::NoStreamKeyMatch:
		block(QStringLiteral(
			"YouTube broadcast start blocked: no active broadcast matched this target's stream "
			"key."));
		return;
	case YouTubeSelectionResult::PreferredBroadcastUnavailable:
		// Rechecks happen only outside preflight and only once RTMP has connected.
		if (!preflight && runtime->rtmpConnectedAtMs > 0) {
			// The broadcast is there and usable; YouTube has only not seen our video on its stream yet.
			if (isYouTubeBroadcastAwaitingSignal(broadcasts, streamsById, preferred)) {
				waitForYouTubeSignal(step);
				return;
			}
			// Attempts 0 to 4 reschedule with attempt + 1, logged as 1/5 to 5/5. Attempt 5 or a
			// negative attempt falls through to blocking.
			if (step.attempt >= 0 && step.attempt < kPreferredRechecks) {
				clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
				host_.setRuntimePhase(
					step.targetId, step.session, YouTubePhase::SwitchingToLive,
					QStringLiteral("YouTube is updating the selected broadcast - retrying"),
					QString());
				logWarning(QStringLiteral(
						   "%1: Selected YouTube broadcast is temporarily unavailable after "
						   "RTMP connected; retrying in 2 seconds (%2/%3).")
						   .arg(target->name)
						   .arg(step.attempt + 1)
						   .arg(kPreferredRechecks));
				scheduleYouTubeRetry(step.targetId, step.session, step.stamp, step.attempt + 1,
						     kPreferredRecheckDelayMs);
				return;
			}
		}
		// The user is asked to choose only when other candidates exist; otherwise the chain just
		// ends.
		state->awaitingSelection = !selection.broadcasts.isEmpty();
		block(QStringLiteral("YouTube broadcast start blocked: selected broadcast unavailable. Choose another "
				     "broadcast in VRX Streaming."));
		if (!selection.broadcasts.isEmpty()) {
			Q_EMIT youtubeBroadcastSelectionRequired(step.targetId, step.session, step.stamp,
								 toArray(selection.broadcasts));
		}
		return;
	case YouTubeSelectionResult::Selected:
		break;
	}

	const QString id = selection.broadcast.value(QLatin1StringView("id")).toString().trimmed();
	const QString lifeCycle = youtubeLifeCycleStatus(selection.broadcast);
	if (id.isEmpty()) {
		block(QStringLiteral(
			"YouTube broadcast start blocked: selected broadcast unavailable because its ID was "
			"missing."));
		return;
	}
	// The choice is recorded before either path, so later steps and youtubeBroadcastsInUse see it.
	host_.runtimeStatusRef(step.targetId).youtubeBroadcastId = id;
	if (!preflight) {
		checkYouTubeBroadcastLive(step, selection.broadcast, id, lifeCycle);
		return;
	}
	if (selection.streamKey.isEmpty()) {
		block(QStringLiteral(
			"YouTube broadcast start blocked: the selected broadcast has no usable RTMP stream "
			"key."));
		return;
	}
	if (hasOtherYouTubeAutoStartBroadcast(selection.broadcasts, id)) {
		block(QStringLiteral("YouTube broadcast start blocked: another broadcast using this stream key has "
				     "Auto-start enabled. Disable Auto-start on the other broadcast, then retry."));
		return;
	}
	// On success, retries and the request are cleared, RTMP is pointed at the selected broadcast's
	// key and preflight ends. A later reply therefore takes the non-preflight path.
	state->retryCounts.clear();
	clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
	runtime->streamKeyOverride = selection.streamKey;
	state->preflight = false;
	state->awaitingSelection = false;
	clearYouTubeApiStatus(step.targetId);
	host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::CheckingBeforeRtmp,
			      QStringLiteral("Selected YouTube broadcast confirmed - connecting RTMP"), QString());
	logInfo(QStringLiteral("%1: YouTube preflight selected broadcast %2; starting RTMP output.")
			.arg(target->name, abbreviatedYouTubeId(id)));
	// If the output fails to start, the target is stopped for this session.
	if (!host_.startTargetOutput(*target, *runtime)) {
		host_.stopTargetOutput(step.targetId, step.session);
	}
}

// Creates a new broadcast from a reusable completed one matching the stream key. It acts only
// during preflight for the current step and otherwise returns quietly.
void YouTubeAutomation::reuseCompletedYouTubeBroadcast(const YouTubeStep &step, const QJsonArray &completedBroadcasts,
						       const QJsonArray &streams)
{
	OutputTarget *target = host_.findTarget(step.targetId);
	OutputRuntime *runtime = host_.findRuntime(step.targetId);
	YouTubeSessionState *state = sessionState(step.targetId);
	if (!target || !runtime || !state || state->session != step.session || !state->preflight ||
	    !isYouTubeStepCurrent(step)) {
		return;
	}
	state->completedReuseTried = false;
	state->retryCounts.remove(kYouTubeBroadcastLookupStage);
	state->retryCounts.remove(kYouTubeStreamStatusStage);
	QHash<QString, QJsonObject> streamsById;
	// Streams are indexed by trimmed ID. An entry without an ID is skipped, and a repeated ID
	// keeps the last entry.
	for (const QJsonValue &value : streams) {
		const QJsonObject stream = value.toObject();
		const QString id = stream.value(QLatin1StringView("id")).toString().trimmed();
		if (!id.isEmpty()) {
			streamsById.insert(id, stream);
		}
	}
	const QString streamKey = runtime->streamKeyOverride.isEmpty() ? target->streamKey : runtime->streamKeyOverride;
	const QJsonObject completed =
		findReusableCompletedYouTubeBroadcast(completedBroadcasts, streamsById, streamKey);
	if (completed.isEmpty()) {
		endYouTubeChain(step, QStringLiteral("YouTube broadcast lookup found no reusable completed broadcast "
						     "matching this target's stream key."));
		return;
	}
	const QString streamId = youtubeBoundStreamId(completed);
	const QJsonObject stream = streamsById.value(streamId);
	// The bound stream's cdn.ingestionInfo.streamName becomes the key. Without it or a bound
	// stream ID there is nothing to reuse.
	const QString name = stream.value(QLatin1StringView("cdn"))
				     .toObject()
				     .value(QLatin1StringView("ingestionInfo"))
				     .toObject()
				     .value(QLatin1StringView("streamName"))
				     .toString()
				     .trimmed();
	if (streamId.isEmpty() || name.isEmpty()) {
		endYouTubeChain(step, QStringLiteral("YouTube previous broadcast reuse failed: the reusable stream was "
						     "incomplete."));
		return;
	}
	// The override makes RTMP use the reused stream's key instead of the target's configured key.
	runtime->streamKeyOverride = name;
	host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::CheckingBeforeRtmp,
			      QStringLiteral("Creating a new YouTube broadcast from the previous settings"), QString());
	logInfo(QStringLiteral("%1: Creating a new YouTube broadcast from the most recent reusable completed broadcast "
			       "before RTMP starts.")
			.arg(target->name));
	createYouTubeBroadcastFromCompleted(step, completed, stream);
}

} // namespace vrx
