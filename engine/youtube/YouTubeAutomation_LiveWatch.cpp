/*
 * Checks a running session's broadcast with single-ID liveBroadcasts lookups.
 * lookUpYouTubeBroadcast opens a new request chain by bumping both generations and marking a
 * request in flight. sendYouTubeBroadcastLookup then fetches with a session token and retries 401
 * or retryable errors up to a caller-given count, reporting through the seen or unanswered
 * callback. After a reconnect, an ended broadcast either hands the stream to an armed rotation or
 * puts the target in NeedsAttention. A once-a-minute watch catches a late go-live and re-arms
 * itself until the target is live or a newer chain takes over.
 */
#include "YouTubeApi.hpp"
#include "YouTubeAutomation.hpp"
#include "YouTubeSelection.hpp"

#include <core/HttpClient.hpp>
#include <core/Log.hpp>

#include <QJsonArray>

namespace vrx {

namespace {

// One lookup a minute costs a sliver of the daily API quota, and a late go-live is still seen within a minute.
constexpr int kGoLiveWatchMs = 60000;

// One text shared by the log line, the runtime phase and the user message.
const QString kEndedWhileReconnecting = QStringLiteral("YouTube ended the broadcast while the stream reconnected");

} // namespace

// MARK: - One look at the broadcast

bool YouTubeAutomation::lookUpYouTubeBroadcast(const QString &targetId, quint64 session, int retries,
					       YouTubeBroadcastSeen seen, std::function<void()> unanswered)
{
	const OutputTarget *target = host_.findTarget(targetId);
	YouTubeSessionState *state = sessionState(targetId);
	const TargetRuntimeStatus status = host_.runtimeStatus(targetId);
	const QString broadcastId = status.youtubeBroadcastId.trimmed();
	// Returns false, sending nothing, if another chain is in flight, there is no broadcast ID, the
	// session changed, or the output is neither starting nor live.
	if (!target || target->authMode != AuthMode::YouTubeOAuth || !state || state->session != session ||
	    state->requestInFlight || broadcastId.isEmpty() || !isTargetOutputLive(*target, status)) {
		return false;
	}
	// Bumping retryGeneration voids pending retries and watch timers; the new requestGeneration
	// becomes this chain's stamp, so older replies fail their currency checks.
	state->retryGeneration += 1;
	state->requestInFlight = true;
	state->requestGeneration += 1;
	const YouTubeStep step{targetId, session, state->requestGeneration, 0, QString()};
	sendYouTubeBroadcastLookup(step, broadcastId, 0, retries, std::move(seen), std::move(unanswered));
	return true;
}

void YouTubeAutomation::sendYouTubeBroadcastLookup(const YouTubeStep &step, const QString &broadcastId, int spent,
						   int retries, YouTubeBroadcastSeen seen,
						   std::function<void()> unanswered)
{
	// Clears the in-flight flag before calling unanswered, so the callback can open a new chain
	// (watchYouTubeGoLive refuses while one is in flight).
	const auto giveUp = [this, step, unanswered](const QString &failure) {
		clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
		if (const OutputTarget *target = host_.findTarget(step.targetId)) {
			logWarning(QStringLiteral("%1: YouTube broadcast status lookup failed: %2")
					   .arg(target->name, failure));
		}
		if (unanswered) {
			unanswered();
		}
	};
	const auto send = [=, this](const YouTubeStep &current) {
		const QList<QPair<QString, QString>> query = {
			{QStringLiteral("part"), QStringLiteral("id,snippet,contentDetails,status")},
			{QStringLiteral("id"), broadcastId}};
		sendYouTubeApiRequest(current, "GET", QStringLiteral("liveBroadcasts"), query,
				      [=, this](const HttpResponse &response) {
					      if (!isYouTubeStepCurrent(current)) {
						      return;
					      }
					      const QString errorText = youtubeApiErrorText(response);
					      if (errorText.isEmpty()) {
						      // An empty items list makes at(0) undefined, so seen receives an
						      // empty object for a broadcast that no longer exists.
						      seen(current, youtubeReplyObject(response)
									    .value(QLatin1StringView("items"))
									    .toArray()
									    .at(0)
									    .toObject());
						      return;
					      }
					      // Here a 401 is retried on every attempt within the budget, unlike
					      // retryYouTubeRequest; with retries at 0, as in the go-live watch, any
					      // error gives up at once.
					      const bool refused = response.status == 401;
					      if (spent >= retries ||
						  !(refused || isRetryableYouTubeError(response, errorText))) {
						      giveUp(errorText);
						      return;
					      }
					      if (refused) {
						      YouTubeSessionState *state = sessionState(step.targetId);
						      // Dropping the cached token makes the next attempt fetch a new one.
						      state->accessToken.clear();
						      state->accessTokenExpiresAtMs = 0;
					      }
					      // The retry restarts from the original step, so the token is obtained
					      // again; spent grows by one each time until it reaches retries.
					      clock_.singleShot(this, youtubeRetryDelayMs(spent), [=, this] {
						      if (isYouTubeStepCurrent(step)) {
							      sendYouTubeBroadcastLookup(step, broadcastId, spent + 1,
											 retries, seen, unanswered);
						      }
					      });
				      });
	};
	// A token failure ends the lookup the same way as an API failure.
	withYouTubeSessionToken(step, kYouTubeTokenReuseMarginMs, send,
				[giveUp](const QString &failure, bool) { giveUp(failure); });
}

// MARK: - After a reconnect

void YouTubeAutomation::recheckYouTubeBroadcastAfterReconnect(const QString &targetId, quint64 session)
{
	lookUpYouTubeBroadcast(
		targetId, session, kYouTubeMaxRetries, [this](const YouTubeStep &step, const QJsonObject &broadcast) {
			// The chain is closed first, so every branch below starts with nothing in flight.
			clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
			OutputTarget *target = host_.findTarget(step.targetId);
			YouTubeSessionState *state = sessionState(step.targetId);
			// A missing broadcast (empty object) counts as ended, the same as a non-active
			// lifecycle status.
			if (!broadcast.isEmpty() && isActiveYouTubeLifeCycleStatus(youtubeLifeCycleStatus(broadcast))) {
				logInfo(QStringLiteral("%1: The YouTube broadcast is still live after the "
						       "reconnect.")
						.arg(target->name));
				return;
			}
			logWarning(QStringLiteral("%1: %2.").arg(target->name, kEndedWhileReconnecting));
			if (!state->liveBroadcastId.isEmpty()) {
				// An armed rotation: the next part takes over the stream at once.
				state->liveBroadcastEnded = true;
				// A new rotation timer generation is taken and passed on for this preparation.
				state->rotationTimerGeneration += 1;
				prepareNextYouTubeArchive(step.targetId, step.session, state->rotationTimerGeneration);
				return;
			}
			target->statusMessage = kEndedWhileReconnecting + u'.';
			host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::NeedsAttention,
					      kEndedWhileReconnecting, target->statusMessage);
			Q_EMIT statusMessage(QStringLiteral("%1: %2. Stop and start the target to go live "
							    "on a new broadcast.")
						     .arg(target->name, kEndedWhileReconnecting));
			Q_EMIT targetsChanged();
		});
}

// MARK: - A late go-live

void YouTubeAutomation::watchYouTubeGoLive(const QString &targetId, quint64 session)
{
	// Watches only after preflight, with no choice pending, no chain in flight and a known
	// broadcast ID.
	YouTubeSessionState *state = sessionState(targetId);
	if (!state || state->session != session || state->requestInFlight || state->preflight ||
	    state->awaitingSelection || host_.runtimeStatus(targetId).youtubeBroadcastId.trimmed().isEmpty()) {
		return;
	}
	// Any request chain that begins later (a reconnect's start check, the user's choice) ends the watch.
	state->retryGeneration += 1;
	const quint64 generation = state->retryGeneration;
	// The captured stamp and generation end the watch if any chain or retry starts before the
	// timer fires.
	const quint64 stamp = state->requestGeneration;
	clock_.singleShot(this, kGoLiveWatchMs, [this, targetId, session, stamp, generation] {
		const YouTubeSessionState *current = findSessionState(targetId);
		if (!current || current->session != session || current->requestInFlight ||
		    current->requestGeneration != stamp || current->retryGeneration != generation ||
		    host_.runtimeStatus(targetId).phase == YouTubePhase::Live) {
			return;
		}
		// Zero retries means one lookup per minute; a failure just re-arms the watch.
		lookUpYouTubeBroadcast(
			targetId, session, 0,
			[this](const YouTubeStep &step, const QJsonObject &broadcast) {
				const QString id = broadcast.value(QLatin1StringView("id")).toString().trimmed();
				// Only the exact status "live" with an id enters live; any other status clears the
				// chain and re-arms the watch.
				if (youtubeLifeCycleStatus(broadcast) == u"live" && !id.isEmpty()) {
					enterYouTubeLive(step, broadcast, id);
					return;
				}
				clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
				watchYouTubeGoLive(step.targetId, step.session);
			},
			[this, targetId, session] { watchYouTubeGoLive(targetId, session); });
	});
}

} // namespace vrx
