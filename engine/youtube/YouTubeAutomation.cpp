/*
 * Session bookkeeping and the output-signal handlers of the YouTube automation. Each target's
 * output session gets a YouTubeSessionState record keyed by target id and session serial. The
 * record is made on first use and dropped later, from the event loop, once the host no longer has
 * a runtime of that session. The handlers mark RTMP as connected while checking, start the check
 * or re-check the broadcast on connect, and set aside the pending request chain on a drop, except
 * while an archive split is in flight.
 */
#include "YouTubeAutomation.hpp"
#include "YouTubeApi.hpp"

#include <engine/TargetPredicates.hpp>

#include <algorithm>

namespace vrx {

namespace {

const QString kConnectedText = QStringLiteral("RTMP connected - checking YouTube Live");

// A linear search that must match both the target and the session, so a record of an earlier
// session of the same target is never returned.
YouTubeSessionState *findIn(const std::vector<std::unique_ptr<YouTubeSessionState>> &sessions, const QString &targetId,
			    quint64 session)
{
	const auto found = std::find_if(sessions.begin(), sessions.end(), [&](const auto &state) {
		return state->targetId == targetId && state->session == session;
	});
	return found == sessions.end() ? nullptr : found->get();
}

} // namespace

YouTubeAutomation::YouTubeAutomation(Host &host, HttpClient *httpClient, Clock clock, QObject *parent)
	: QObject(parent),
	  host_(host),
	  httpClient_(httpClient),
	  clock_(std::move(clock)),
	  youtubeApiBase_(youtubeDataApiBaseUrl()),
	  youtubeTokenUrl_(youtubeTokenEndpointUrl()),
	  commentViewerBase_(defaultCommentViewerBaseUrl())
{
}

YouTubeSessionState *YouTubeAutomation::sessionState(const QString &targetId)
{
	const OutputRuntime *runtime = host_.findRuntime(targetId);
	if (!runtime) {
		return nullptr;
	}
	if (YouTubeSessionState *state = findIn(sessions_, targetId, runtime->session)) {
		return state;
	}
	auto made = std::make_unique<YouTubeSessionState>();
	made->targetId = targetId;
	made->session = runtime->session;
	sessions_.push_back(std::move(made));
	// Making a record is when older ones are swept; the sweep is queued, so the pointer returned
	// below stays valid for the caller.
	forgetEndedSessions();
	return sessions_.back().get();
}

const YouTubeSessionState *YouTubeAutomation::findSessionState(const QString &targetId) const
{
	const OutputRuntime *runtime = host_.findRuntime(targetId);
	// Unlike sessionState, this gives null when the current session has no record yet.
	return runtime ? findIn(sessions_, targetId, runtime->session) : nullptr;
}

void YouTubeAutomation::forgetEndedSessions()
{
	// At most one sweep is queued at a time.
	if (forgetQueued_) {
		return;
	}
	forgetQueued_ = true;
	QMetaObject::invokeMethod(
		this,
		[this] {
			forgetQueued_ = false;
			// A record goes when its target has no runtime or the runtime carries another session.
			std::erase_if(sessions_, [this](const std::unique_ptr<YouTubeSessionState> &state) {
				const OutputRuntime *runtime = host_.findRuntime(state->targetId);
				return !runtime || runtime->session != state->session;
			});
		},
		Qt::QueuedConnection);
}

void YouTubeAutomation::outputSending(const OutputTarget &target, quint64 session)
{
	const YouTubePhase phase = host_.runtimeStatus(target.id).phase;
	// Only a YouTube target still in one of the two checking phases changes; a live or any other
	// phase is left alone.
	if (isYouTubeTarget(target) &&
	    (phase == YouTubePhase::CheckingBeforeRtmp || phase == YouTubePhase::CheckingAfterRtmp)) {
		host_.setRuntimePhase(target.id, session, YouTubePhase::CheckingAfterRtmp, kConnectedText, QString());
	}
}

void YouTubeAutomation::outputConnected(const QString &targetId, quint64 session, bool reconnected)
{
	const OutputTarget *target = host_.findTarget(targetId);
	if (!target || !isYouTubeTarget(*target)) {
		return;
	}
	// Only a reconnect of a session already live gets the re-check. A first connect, or a
	// reconnect while still checking, runs the start check again from attempt 0.
	if (reconnected && host_.runtimeStatus(targetId).phase == YouTubePhase::Live) {
		recheckYouTubeBroadcastAfterReconnect(targetId, session);
	} else {
		runYouTubeApiStartCheck(targetId, session, 0);
	}
}

void YouTubeAutomation::outputReconnecting(const OutputTarget &target, const OutputRuntime &runtime)
{
	YouTubeSessionState *state = isYouTubeTarget(target) ? sessionState(target.id) : nullptr;
	// Null also for a non-YouTube target; a runtime of a session other than the record's is
	// ignored.
	if (!state || state->session != runtime.session) {
		return;
	}
	// A split carries on through a reconnect: its requests do not depend on the connection.
	const bool splitRunning =
		target.youtubeBroadcastMode == YouTubeBroadcastMode::ArchiveRotation && state->requestInFlight;
	if (!splitRunning) {
		// Bumping both generations sets the old chain's requests and retries apart from any that
		// follow; ending the chain lets a split that fell due meanwhile run.
		state->requestGeneration += 1;
		state->retryGeneration += 1;
		endYouTubeRequestChain(*state);
	}
}

} // namespace vrx
