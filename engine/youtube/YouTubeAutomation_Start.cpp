/*
 * Runs one output session's YouTube start check, from choosing the broadcast to asking the API
 * whether it can go live. beginYouTubeStartPreflight opens a session before any RTMP output, marks
 * it as preflight and passes control to the comment viewer's broadcast selection. That selection
 * later comes back through confirmYouTubeBroadcastSelection, which records the broadcast and
 * restarts the check, or through cancelYouTubeBroadcastSelection, which stops the target.
 * runYouTubeApiStartCheck checks the session serial, the in-flight flag and the time and attempt
 * limits, then either reuses the cached access token or refreshes it first. The session state's
 * requestGeneration is copied into every step, so late replies and stale selections can be told
 * apart.
 */
#include "YouTubeApi.hpp"
#include "YouTubeAutomation.hpp"

#include <core/Log.hpp>
#include <core/OAuthProvider.hpp>

namespace vrx {

namespace {

// Outside an Auto-start wait, a check numbered above 20 fails the start.
constexpr int kMaxAttempts = 20;
// 120000 ms is two minutes, counted from rtmpConnectedAtMs, for YouTube to see the video before
// the start fails.
constexpr qint64 kSignalLimitMs = 120000;
// 300000 ms is five minutes of waiting for YouTube's own Auto-start before the user is shown a
// notice instead.
constexpr qint64 kAutoStartLimitMs = 300000;

// The same phase text is used by the preflight, by a preflight check and by a confirmed preflight
// selection.
const QString kConfirmingText = QStringLiteral("Confirming the selected YouTube broadcast");

} // namespace

// Returns false and changes nothing when the target already has a runtime, so a second call cannot
// open a second session. On true, the session stays open until the selection is confirmed or
// cancelled.
bool YouTubeAutomation::beginYouTubeStartPreflight(OutputTarget &target)
{
	if (host_.findRuntime(target.id)) {
		return false;
	}
	// Every later step compares its session serial with this one, so work left over from an
	// earlier run of the target is dropped.
	const quint64 session = host_.addRuntime(target.id).session;
	// While preflight is set, later phases read "before RTMP", the RTMP connect time is not reset,
	// and the selection accepts broadcasts whose stream is still idle.
	sessionState(target.id)->preflight = true;

	TargetRuntimeStatus &status = host_.runtimeStatusRef(target.id);
	status.session = session;
	// Zero stands for no output sent yet.
	status.outputStartedAtMs = 0;
	status.phase = YouTubePhase::CheckingBeforeRtmp;
	host_.setRuntimeState(target.id, session, OutputState::Connecting,
			      QStringLiteral("Checking YouTube broadcast before RTMP"));
	host_.setRuntimePhase(target.id, session, YouTubePhase::CheckingBeforeRtmp, kConfirmingText, QString());
	logInfo(QStringLiteral("%1: YouTube start preflight began before RTMP output (session %2).")
			.arg(target.name)
			.arg(session));
	Q_EMIT statusMessage(
		QStringLiteral("%1: Confirming the YouTube broadcast before sending video.").arg(target.name));
	resolveCommentViewerYouTubeBroadcastSelection(target.id, session);
	return true;
}

void YouTubeAutomation::runYouTubeApiStartCheck(const QString &targetId, quint64 session, int attempt)
{
	const OutputTarget *target = host_.findTarget(targetId);
	if (!target) {
		return;
	}
	const TargetRuntimeStatus status = host_.runtimeStatus(targetId);
	// Stops quietly when the output ended, a newer session replaced this one, the platform is not
	// "youtube" (in any letter case), or the broadcast is already Live.
	if (!isTargetOutputLive(*target, status) || !host_.isRuntimeSession(targetId, session) ||
	    target->platformId.compare(QLatin1StringView("youtube"), Qt::CaseInsensitive) != 0 ||
	    status.phase == YouTubePhase::Live) {
		return;
	}
	logInfo(QStringLiteral("%1: YouTube API start check (session %2, attempt %3).")
			.arg(target->name)
			.arg(session)
			.arg(attempt));
	// Without YouTube OAuth there is no API access, so the check ends and the user is told to
	// start the broadcast in YouTube Studio.
	if (target->authMode != AuthMode::YouTubeOAuth) {
		host_.setRuntimePhase(targetId, session, YouTubePhase::StartInStudio,
				      QStringLiteral("Start in YouTube Studio after RTMP signal is active"), QString());
		Q_EMIT statusMessage(
			QStringLiteral(
				"%1: YouTube signal is active. Connect YouTube login to auto-start the broadcast.")
				.arg(target->name));
		return;
	}
	const OutputRuntime *runtime = host_.findRuntime(targetId);
	YouTubeSessionState *state = sessionState(targetId);
	if (!runtime || !state || state->session != session) {
		return;
	}
	// Only one API chain runs per session, so a retry that fires while a request is pending is
	// dropped.
	if (state->requestInFlight) {
		logInfo(QStringLiteral("%1: YouTube API operation is already in flight for session %2.")
				.arg(target->name)
				.arg(session));
		return;
	}
	const qint64 nowMs = now();
	// During an Auto-start wait, only the wait's own limit applies. For example, a wait begun at
	// 10000 ms and checked at 320001 ms has run 310001 ms, which is over 300000, so the notice is
	// shown. The attempt and signal limits are skipped here.
	if (state->autoStartWaitSinceMs > 0) {
		if (nowMs - state->autoStartWaitSinceMs > kAutoStartLimitMs) {
			showYouTubeAutoStartNotice(*target, session);
			return;
		}
	} else if (attempt > kMaxAttempts ||
		   (runtime->rtmpConnectedAtMs > 0 && nowMs - runtime->rtmpConnectedAtMs > kSignalLimitMs)) {
		// Fails at attempt 21, or when RTMP connected more than 120000 ms ago. An
		// rtmpConnectedAtMs of 0 means no connect time is counted.
		failYouTubeStart(targetId,
				 QStringLiteral("YouTube API start failed: YouTube stream did not become active."),
				 session);
		return;
	}
	const OAuthClient client =
		effectiveOAuthClient(target->authMode, target->oauthClientId, target->oauthClientSecret);
	if (!client.isComplete()) {
		failYouTubeStart(
			targetId,
			QStringLiteral("YouTube API start unavailable: Google OAuth application credentials are "
				       "missing."),
			session);
		return;
	}
	if (target->oauthRefreshToken.trimmed().isEmpty()) {
		failYouTubeStart(
			targetId,
			QStringLiteral("YouTube API start unavailable: reconnect YouTube login to save an OAuth "
				       "refresh token."),
			session);
		return;
	}
	state->retryGeneration += 1;
	state->requestInFlight = true;
	// The step copies the new generation, so confirmations and replies that carry an older value
	// stop matching the session state.
	state->requestGeneration += 1;
	// A chain that restarts lists from the upcoming broadcasts again: a completed listing of an earlier chain
	// says nothing about this one.
	state->completedReuseTried = false;
	YouTubeStep step{targetId, session, state->requestGeneration, attempt, QString()};
	if (state->preflight) {
		host_.setRuntimePhase(targetId, session, YouTubePhase::CheckingBeforeRtmp, kConfirmingText, QString());
	} else {
		host_.setRuntimePhase(targetId, session, YouTubePhase::CheckingAfterRtmp,
				      QStringLiteral("Checking YouTube Live start"), QString());
	}
	// The cached token is used only if it stays valid past now plus kYouTubeTokenReuseMarginMs;
	// otherwise the chain starts with a refresh.
	if (!state->accessToken.isEmpty() && state->accessTokenExpiresAtMs > nowMs + kYouTubeTokenReuseMarginMs) {
		logInfo(QStringLiteral("%1: Reusing the current YouTube access token for this output session.")
				.arg(target->name));
		step.accessToken = state->accessToken;
		findYouTubeBroadcast(step);
	} else {
		refreshYouTubeAccessToken(step);
	}
}

// Ignores a selection that is stale: an empty id, a serial of 0 or a replaced session, an output
// that is no longer live, a request already in flight, or a generation other than the one the
// selection was opened with.
void YouTubeAutomation::confirmYouTubeBroadcastSelection(const QString &targetId, quint64 sessionSerial,
							 quint64 selectionGeneration, const QString &broadcastId)
{
	const OutputTarget *target = host_.findTarget(targetId);
	const QString id = broadcastId.trimmed();
	if (!target || id.isEmpty() || sessionSerial == 0 || !host_.isRuntimeSession(targetId, sessionSerial) ||
	    !isTargetOutputLive(*target, host_.runtimeStatus(targetId))) {
		return;
	}
	OutputRuntime *runtime = host_.findRuntime(targetId);
	YouTubeSessionState *state = sessionState(targetId);
	if (!runtime || !state || state->session != sessionSerial || state->requestInFlight ||
	    state->requestGeneration != selectionGeneration) {
		return;
	}
	host_.runtimeStatusRef(targetId).youtubeBroadcastId = id;
	state->awaitingSelection = false;
	state->selectionConfirmed = true;
	// Bumping the generation makes a second confirm or cancel for the same selection a no-op.
	state->requestGeneration += 1;
	// Clears any Auto-start wait left from before, so the new check applies its attempt and signal
	// limits again.
	state->autoStartWaitSinceMs = 0;
	if (!state->preflight) {
		// After RTMP, the 120000 ms signal limit counts from the confirmation rather than from the
		// original connect.
		runtime->rtmpConnectedAtMs = now();
	}
	const bool preflight = state->preflight;
	clearYouTubeApiStatus(targetId);
	if (preflight) {
		host_.setRuntimePhase(targetId, sessionSerial, YouTubePhase::CheckingBeforeRtmp, kConfirmingText,
				      QString());
	} else {
		host_.setRuntimePhase(targetId, sessionSerial, YouTubePhase::CheckingAfterRtmp,
				      QStringLiteral("Checking selected YouTube broadcast"), QString());
	}
	Q_EMIT statusMessage(QStringLiteral("%1: Checking the selected YouTube broadcast.").arg(target->name));
	// Attempt 0 starts the attempt count over. requestInFlight was checked false above, so the
	// check can send a request at once.
	runYouTubeApiStartCheck(targetId, sessionSerial, 0);
}

void YouTubeAutomation::cancelYouTubeBroadcastSelection(const QString &targetId, quint64 sessionSerial,
							quint64 selectionGeneration)
{
	const YouTubeSessionState *state = findSessionState(targetId);
	// Only a preflight session that is still waiting for this same selection can be cancelled.
	// After RTMP, or after a confirmation has bumped the generation, the call does nothing.
	if (!state || state->session != sessionSerial || !state->preflight || !state->awaitingSelection ||
	    state->requestGeneration != selectionGeneration) {
		return;
	}
	logInfo(QStringLiteral("YouTube start preflight cancelled before RTMP output (session %1).")
			.arg(sessionSerial));
	// Cancelling ends the whole output rather than only the selection.
	host_.stopTarget(targetId);
}

void YouTubeAutomation::clearYouTubeApiStatus(const QString &targetId)
{
	OutputTarget *target = host_.findTarget(targetId);
	// Only a status message that isYouTubeApiStatusText recognises is cleared; other messages on
	// the target are left alone.
	if (!target || !isYouTubeApiStatusText(target->statusMessage)) {
		return;
	}
	target->statusMessage.clear();
	const TargetRuntimeStatus status = host_.runtimeStatus(targetId);
	// When the output is starting or live, the phase goes back to CheckingAfterRtmp. Callers that
	// go on to set another phase must do so afterwards.
	if (isStartingOrLiveStatus(status) || target->status == TargetStatus::Live) {
		host_.setRuntimePhase(targetId, status.session, YouTubePhase::CheckingAfterRtmp,
				      QStringLiteral("RTMP connected - checking YouTube Live"), QString());
	}
	Q_EMIT targetsChanged();
}

} // namespace vrx
