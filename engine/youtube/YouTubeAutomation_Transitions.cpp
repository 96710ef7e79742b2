/*
 * Moves a broadcast that has been found toward live, based on its lifeCycleStatus.
 * checkYouTubeBroadcastLive goes to enterYouTubeLive when the status is live. When YouTube is
 * already switching, or Auto-start will switch the broadcast itself, it waits and checks again.
 * Otherwise it calls transitionYouTubeBroadcast, which POSTs liveBroadcasts/transition to
 * "testing" first when a monitor stream is expected, or straight to "live". Every wait clears the
 * session's in-flight flag and schedules the next attempt with attempt + 1 after a delay, so the
 * broadcast is read again before the next move.
 */
#include "YouTubeApi.hpp"
#include "YouTubeAutomation.hpp"

#include <core/HttpClient.hpp>
#include <core/Log.hpp>

namespace vrx {

namespace {

// Delays before the next check: 5 s while YouTube sees no signal.
constexpr int kSignalWaitMs = 5000;
// 3 s while a transition or Auto-start is under way.
constexpr int kSwitchingWaitMs = 3000;
// 2 s after YouTube reports the same transition already running.
constexpr int kRedundantWaitMs = 2000;

const QString kSwitchingText = QStringLiteral("YouTube is switching to live");
const QString kTestingText = QStringLiteral("YouTube monitor is testing");

// YouTube shows a monitor stream unless the broadcast clearly says it does not.
bool isMonitorStreamEnabled(const QJsonObject &broadcast)
{
	// A missing contentDetails, monitorStream or flag gives an undefined value, which counts as
	// enabled. Only an explicit false turns the test step off.
	const QJsonValue enabled = broadcast.value(QLatin1StringView("contentDetails"))
					   .toObject()
					   .value(QLatin1StringView("monitorStream"))
					   .toObject()
					   .value(QLatin1StringView("enableMonitorStream"));
	return !enabled.isBool() || enabled.toBool();
}

} // namespace

void YouTubeAutomation::waitForYouTubeSignal(const YouTubeStep &step)
{
	const OutputTarget *target = host_.findTarget(step.targetId);
	const YouTubeSessionState *state = findSessionState(step.targetId);
	if (!target || !state || state->session != step.session) {
		return;
	}
	host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::WaitingForSignal,
			      QStringLiteral("RTMP connected - waiting for YouTube signal"), QString());
	Q_EMIT statusMessage(QStringLiteral("%1: Waiting for YouTube stream signal...").arg(target->name));
	clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
	// The next attempt is scheduled only after the in-flight flag is cleared; otherwise
	// runYouTubeApiStartCheck would drop it as a duplicate.
	scheduleYouTubeRetry(step.targetId, step.session, step.stamp, step.attempt + 1, kSignalWaitMs);
}

void YouTubeAutomation::checkYouTubeBroadcastLive(const YouTubeStep &step, const QJsonObject &broadcast,
						  const QString &broadcastId, const QString &lifeCycleStatus)
{
	const OutputTarget *target = host_.findTarget(step.targetId);
	OutputRuntime *runtime = host_.findRuntime(step.targetId);
	YouTubeSessionState *state = sessionState(step.targetId);
	if (!target || !runtime || !state || state->session != step.session) {
		return;
	}
	// The lambda captures by reference and is only called before this function returns.
	const auto recheck = [&](int delayMs) {
		clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
		scheduleYouTubeRetry(step.targetId, step.session, step.stamp, step.attempt + 1, delayMs);
	};
	if (lifeCycleStatus == u"live") {
		enterYouTubeLive(step, broadcast, broadcastId);
		return;
	}
	// YouTube is already moving the broadcast, so no transition is sent. The transition retry
	// count is reset because this is progress, not failure.
	if (lifeCycleStatus == u"testStarting" || lifeCycleStatus == u"liveStarting") {
		state->retryCounts.remove(kYouTubeTransitionStage);
		host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::SwitchingToLive, kSwitchingText,
				      QString());
		Q_EMIT statusMessage(
			QStringLiteral("%1: YouTube broadcast is %2. Waiting...").arg(target->name, lifeCycleStatus));
		recheck(kSwitchingWaitMs);
		return;
	}
	const bool autoStart = broadcast.value(QLatin1StringView("contentDetails"))
				       .toObject()
				       .value(QLatin1StringView("enableAutoStart"))
				       .toBool(false);
	// A missing enableAutoStart reads as false.
	if (autoStart) {
		// YouTube switches such a broadcast live itself once video arrives; a transition would race it.
		state->retryCounts.remove(kYouTubeTransitionStage);
		// Only the first sighting sets the wait start, so the 300000 ms Auto-start limit counts
		// from there across rechecks.
		if (state->autoStartWaitSinceMs == 0) {
			state->autoStartWaitSinceMs = now();
		}
		host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::SwitchingToLive,
				      QStringLiteral("YouTube Auto-start is enabled - waiting for live"), QString());
		logInfo(QStringLiteral("%1: YouTube Auto-start is enabled for broadcast %2; waiting for YouTube to "
				       "switch it live.")
				.arg(target->name, abbreviatedYouTubeId(broadcastId)));
		Q_EMIT statusMessage(
			QStringLiteral("%1: YouTube Auto-start is enabled. Waiting for live...").arg(target->name));
		recheck(kSwitchingWaitMs);
		return;
	}
	// The transition goes out with the step's attempt number unless the Auto-start wait is being
	// left just below.
	YouTubeStep next = step;
	if (state->autoStartWaitSinceMs > 0) {
		// Auto-start was switched off while we waited for it: the start check's limits count from here.
		next.attempt = 0;
		runtime->rtmpConnectedAtMs = now();
	}
	// Cleared in every case, so runYouTubeApiStartCheck applies its attempt and signal limits
	// again.
	state->autoStartWaitSinceMs = 0;
	// For example, a "ready" broadcast with its monitor on goes to "testing". On the next check it
	// reads "testing", so testFirst is false and it goes to "live". A broadcast with its monitor
	// off goes to "live" directly.
	const bool testFirst = isMonitorStreamEnabled(broadcast) && lifeCycleStatus != u"testing";
	if (testFirst) {
		host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::Testing, kTestingText, QString());
	} else {
		host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::SwitchingToLive, kSwitchingText,
				      QString());
	}
	transitionYouTubeBroadcast(next, broadcastId, testFirst ? QStringLiteral("testing") : QStringLiteral("live"));
}

// Ends the start chain as successful: retries, the Auto-start wait and the in-flight flag are
// cleared, then the comment viewer is told and archive rotation is set up for this broadcast.
void YouTubeAutomation::enterYouTubeLive(const YouTubeStep &step, const QJsonObject &broadcast,
					 const QString &broadcastId)
{
	const OutputTarget *target = host_.findTarget(step.targetId);
	YouTubeSessionState *state = sessionState(step.targetId);
	if (!target || !state || state->session != step.session) {
		return;
	}
	state->retryCounts.remove(kYouTubeTransitionStage);
	state->autoStartWaitSinceMs = 0;
	clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
	clearYouTubeApiStatus(step.targetId);
	// Set after clearYouTubeApiStatus, which can itself set CheckingAfterRtmp; in the other order,
	// that call would overwrite Live.
	host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::Live,
			      QStringLiteral("YouTube broadcast is live"), QString());
	Q_EMIT statusMessage(QStringLiteral("%1: YouTube broadcast is already live.").arg(target->name));
	notifyCommentViewerYouTubeStarted(step.targetId, step.session, broadcastId);
	armYouTubeArchiveRotation(step.targetId, step.session, broadcast);
}

void YouTubeAutomation::transitionYouTubeBroadcast(const YouTubeStep &step, const QString &broadcastId,
						   const QString &broadcastStatus)
{
	// Ignores an empty broadcast id or status, and steps that are no longer current.
	if (!isYouTubeStepCurrent(step) || broadcastId.isEmpty() || broadcastStatus.isEmpty()) {
		return;
	}
	const QString targetName = host_.findTarget(step.targetId)->name;
	logInfo(QStringLiteral("%1: Requesting YouTube transition to %2 for broadcast %3 (session %4).")
			.arg(targetName, broadcastStatus, abbreviatedYouTubeId(broadcastId))
			.arg(step.session));
	const QList<QPair<QString, QString>> query = {
		{QStringLiteral("part"), QStringLiteral("id,snippet,contentDetails,status")},
		{QStringLiteral("id"), broadcastId},
		{QStringLiteral("broadcastStatus"), broadcastStatus}};
	sendYouTubeApiRequest(
		step, "POST", QStringLiteral("liveBroadcasts/transition"), query,
		[this, step, broadcastId, broadcastStatus](const HttpResponse &response) {
			const QString errorText = youtubeApiErrorText(response);
			if (!isYouTubeStepCurrent(step)) {
				return;
			}
			const OutputTarget *target = host_.findTarget(step.targetId);
			const auto recheck = [&](int delayMs) {
				clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
				scheduleYouTubeRetry(step.targetId, step.session, step.stamp, step.attempt + 1,
						     delayMs);
			};
			// An accepted transition is not yet live. The broadcast is read again after 3 s, and
			// that read decides the next move.
			if (errorText.isEmpty()) {
				logInfo(QStringLiteral(
						"%1: YouTube transition to %2 accepted for broadcast %3 (HTTP %4).")
						.arg(target->name, broadcastStatus, abbreviatedYouTubeId(broadcastId))
						.arg(response.status));
				sessionState(step.targetId)->retryCounts.remove(kYouTubeTransitionStage);
				// After "testing" is accepted, the next read normally finds the broadcast testing
				// and asks for "live".
				if (broadcastStatus == u"testing") {
					host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::Testing,
							      kTestingText, QString());
					Q_EMIT statusMessage(
						QStringLiteral("%1: YouTube monitor is testing. Switching to live...")
							.arg(target->name));
				} else {
					host_.setRuntimePhase(step.targetId, step.session,
							      YouTubePhase::SwitchingToLive,
							      QStringLiteral("YouTube accepted the live transition - "
									     "confirming status"),
							      QString());
					Q_EMIT statusMessage(
						QStringLiteral(
							"%1: YouTube accepted the live transition. Confirming...")
							.arg(target->name));
				}
				recheck(kSwitchingWaitMs);
				return;
			}
			// The video stopped reaching YouTube between the read and the transition. This is
			// waited out like a missing signal, without using up a transition retry.
			if (youtubeErrorHasReason(response, {QStringLiteral("errorStreamInactive")})) {
				host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::WaitingForSignal,
						      QStringLiteral("YouTube stream signal changed - checking again"),
						      QString());
				logWarning(QStringLiteral("%1: YouTube transition found the bound stream inactive; "
							  "rechecking signal status.")
						   .arg(target->name));
				recheck(kSwitchingWaitMs);
				return;
			}
			// YouTube is already carrying out this transition, so the chain only confirms it after
			// 2 s.
			if (youtubeErrorHasReason(response, {QStringLiteral("redundantTransition")})) {
				host_.setRuntimePhase(
					step.targetId, step.session, YouTubePhase::SwitchingToLive,
					QStringLiteral("YouTube transition is already processing - confirming "
						       "status"),
					QString());
				logInfo(QStringLiteral("%1: YouTube reports the %2 transition is already active; "
						       "confirming status.")
						.arg(target->name, broadcastStatus));
				recheck(kRedundantWaitMs);
				return;
			}
			// Any other error uses the transition stage's retry budget; once retryYouTubeRequest
			// refuses, the chain ends with YouTube's error text.
			if (retryYouTubeRequest(step, response, kYouTubeTransitionStage)) {
				return;
			}
			logWarning(QStringLiteral("%1: YouTube transition to %2 failed for broadcast %3 (HTTP %4).")
					   .arg(target->name, broadcastStatus, abbreviatedYouTubeId(broadcastId))
					   .arg(response.status));
			endYouTubeChain(
				step,
				QStringLiteral("YouTube broadcast %1 failed: %2").arg(broadcastStatus, errorText));
		});
}

} // namespace vrx
