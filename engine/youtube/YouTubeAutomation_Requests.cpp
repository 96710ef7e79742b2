/*
 * Provides the shared machinery for YouTube request chains: request identity, API sending, retries
 * and failure reporting. A chain is current only while its session and requestGeneration stamp
 * match and requestInFlight is set; replies from any other pass are dropped. acceptYouTubeReply
 * sends errors to retryYouTubeRequest, which either closes the chain and schedules a full restart
 * of the start check within a per-stage budget, or leads to endYouTubeChain and failYouTubeStart.
 * Closing a chain also fires any split that was deferred while it ran. If Auto-start has been
 * pending for more than five minutes, the chain stops and switches to a notice and the go-live
 * watch.
 */
#include "YouTubeApi.hpp"
#include "YouTubeAutomation.hpp"

#include <core/HttpClient.hpp>
#include <core/Log.hpp>

#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace vrx {

namespace {

// Each API request may take up to 20 seconds.
constexpr int kRequestTimeoutMs = 20000;
constexpr qint64 kAutoStartPendingMs = 300000; // also the start check's limit while Auto-start is awaited

const QString kAutoStartPendingText = QStringLiteral("YouTube Auto-start is still pending - check YouTube Studio");

} // namespace

// MARK: - Request identity

bool YouTubeAutomation::isTargetOutputLive(const OutputTarget &target, const TargetRuntimeStatus &status)
{
	// Counts a starting output as live, from either the target's own status or its runtime status.
	return target.status == TargetStatus::Starting || target.status == TargetStatus::Live ||
	       isStartingOrLiveStatus(status);
}

bool YouTubeAutomation::isYouTubeRequestCurrent(const QString &targetId, quint64 session, quint64 stamp) const
{
	const YouTubeSessionState *state = findSessionState(targetId);
	// A cleared in-flight flag makes even a matching stamp stale.
	return state && state->session == session && state->requestInFlight && state->requestGeneration == stamp;
}

bool YouTubeAutomation::isYouTubeStepCurrent(const YouTubeStep &step) const
{
	const OutputTarget *target = host_.findTarget(step.targetId);
	// Also requires that the target still exists and that its output is still starting or live.
	return target && isTargetOutputLive(*target, host_.runtimeStatus(step.targetId)) &&
	       isYouTubeRequestCurrent(step.targetId, step.session, step.stamp);
}

void YouTubeAutomation::clearYouTubeRequestInFlight(const QString &targetId, quint64 session, quint64 stamp)
{
	YouTubeSessionState *state = sessionState(targetId);
	// Does not require the flag to be set, so calling it twice for one chain is harmless: the
	// second call finds no deferred split.
	if (state && state->session == session && state->requestGeneration == stamp) {
		endYouTubeRequestChain(*state);
	}
}

void YouTubeAutomation::endYouTubeRequestChain(YouTubeSessionState &state)
{
	state.requestInFlight = false;
	// Reading and zeroing together makes a deferred split fire only once.
	const quint64 due = std::exchange(state.splitDueGeneration, 0);
	if (due == 0) {
		return;
	}
	// Not at once: the chain's last step may still begin something of its own, the split itself among them.
	// A split armed or begun meanwhile makes this one stale.
	const QString targetId = state.targetId;
	const quint64 session = state.session;
	clock_.singleShot(this, 0,
			  [this, targetId, session, due] { prepareNextYouTubeArchive(targetId, session, due); });
}

// MARK: - Requests

void YouTubeAutomation::sendYouTubeApiRequest(const YouTubeStep &step, const QByteArray &method, const QString &path,
					      const QList<QPair<QString, QString>> &query,
					      std::function<void(const HttpResponse &)> completion)
{
	// An empty body means the request gets no Content-Type header and no payload.
	sendYouTubeApiRequest(step, method, path, query, QJsonObject(), std::move(completion));
}

void YouTubeAutomation::sendYouTubeApiRequest(const YouTubeStep &step, const QByteArray &method, const QString &path,
					      const QList<QPair<QString, QString>> &query, const QJsonObject &body,
					      std::function<void(const HttpResponse &)> completion)
{
	HttpRequest request;
	request.url = youtubeApiBase_;
	// The path is appended to the base path as is, so the base path is expected to end in a slash.
	request.url.setPath(youtubeApiBase_.path() + path);
	QUrlQuery items;
	items.setQueryItems(query);
	request.url.setQuery(items);
	request.method = method;
	request.headers.append({QByteArray("Authorization"), "Bearer " + step.accessToken.toUtf8()});
	if (!body.isEmpty()) {
		request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
		request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
	}
	request.timeoutMs = kRequestTimeoutMs;
	httpClient_->send(request, std::move(completion));
}

// Returns true only for a current step with an error-free reply; otherwise a retry has been
// scheduled, the chain has ended, or the reply was stale.
bool YouTubeAutomation::acceptYouTubeReply(const YouTubeStep &step, const HttpResponse &response, const QString &stage,
					   const QString &headline)
{
	if (!isYouTubeStepCurrent(step)) {
		return false;
	}
	const QString errorText = youtubeApiErrorText(response);
	if (errorText.isEmpty()) {
		return true;
	}
	if (!retryYouTubeRequest(step, response, stage)) {
		endYouTubeChain(step, headline.arg(errorText));
	}
	return false;
}

// MARK: - Retries

bool YouTubeAutomation::retryYouTubeRequest(const YouTubeStep &step, const HttpResponse &response, const QString &stage)
{
	const OutputTarget *target = host_.findTarget(step.targetId);
	YouTubeSessionState *state = sessionState(step.targetId);
	if (!target || !state || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
		return false;
	}
	const QString errorText = youtubeApiErrorText(response);
	// A 401 is retried once per session state; a second 401 must pass isRetryableYouTubeError like
	// any other error.
	if (response.status == 401 && !state->unauthorizedSeen) {
		// The token may have been revoked or expired early: the repeated check fetches a new one, once.
		state->unauthorizedSeen = true;
		state->accessToken.clear();
		state->accessTokenExpiresAtMs = 0;
	} else if (!isRetryableYouTubeError(response, errorText)) {
		return false;
	}
	// operator[] starts an unseen stage at 0; each stage has its own budget of kYouTubeMaxRetries,
	// which is never reset here.
	qint32 &retries = state->retryCounts[stage];
	if (retries >= kYouTubeMaxRetries) {
		return false;
	}
	// On the first retry spent is 0: the delay is youtubeRetryDelayMs(0) and the log shows retry 1
	// out of kYouTubeMaxRetries.
	const int spent = retries;
	retries = spent + 1;
	const int delayMs = youtubeRetryDelayMs(spent);
	// Must come before scheduling, because scheduleYouTubeRetry refuses while a request is in
	// flight.
	clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
	host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::CheckingAfterRtmp,
			      QStringLiteral("YouTube %1 temporarily unavailable - retrying").arg(stage), QString());
	logWarning(QStringLiteral("%1: YouTube %2 request will retry in %3 ms (HTTP %4, retry %5/%6).")
			   .arg(target->name, stage)
			   .arg(delayMs)
			   .arg(response.status)
			   .arg(spent + 1)
			   .arg(kYouTubeMaxRetries));
	// The retry reruns the whole start check at the same attempt, not just the failed request.
	scheduleYouTubeRetry(step.targetId, step.session, step.stamp, step.attempt, delayMs);
	return true;
}

void YouTubeAutomation::scheduleYouTubeRetry(const QString &targetId, quint64 session, quint64 stamp, int attempt,
					     int delayMs)
{
	YouTubeSessionState *state = sessionState(targetId);
	if (!state || state->session != session || state->requestInFlight || state->requestGeneration != stamp) {
		return;
	}
	// The new generation voids any retry scheduled earlier; when the timer fires it checks this
	// generation together with the stamp and that no chain is in flight.
	state->retryGeneration += 1;
	const quint64 generation = state->retryGeneration;
	clock_.singleShot(this, std::max(delayMs, 0), [this, targetId, session, stamp, generation, attempt] {
		const YouTubeSessionState *current = findSessionState(targetId);
		if (current && current->session == session && !current->requestInFlight &&
		    current->requestGeneration == stamp && current->retryGeneration == generation) {
			runYouTubeApiStartCheck(targetId, session, attempt);
		}
	});
}

// MARK: - Failures

void YouTubeAutomation::failYouTubeStart(const QString &targetId, const QString &failure, quint64 session)
{
	OutputTarget *target = host_.findTarget(targetId);
	if (!target || !host_.isRuntimeSession(targetId, session)) {
		return;
	}
	const YouTubeSessionState *state = findSessionState(targetId);
	const bool sameSession = state && state->session == session;
	// Only a preflight failure in the same session, with no selection pending, stops the output;
	// any other failure leaves the output running and starts the go-live watch.
	const bool blockedBeforeRtmp = sameSession && state->preflight && !state->awaitingSelection;
	const QString hint = state && state->preflight ? youtubePreflightFailureText(failure)
						       : youtubeRtmpConnectedFailureText(failure);
	const bool messageChanged = target->statusMessage != failure;
	target->statusMessage = failure;
	const TargetRuntimeStatus status = host_.runtimeStatus(targetId);
	// The hint is shown in the phase only while the output is starting or live.
	const bool showHint = isStartingOrLiveStatus(status) || target->status == TargetStatus::Live;
	host_.setRuntimePhase(targetId, session, youtubeFailureCategory(failure), showHint ? hint : QString(), failure);
	logWarning(QStringLiteral("%1: %2").arg(target->name, failure));
	Q_EMIT statusMessage(QStringLiteral("%1: %2").arg(target->name, hint));
	if (blockedBeforeRtmp) {
		target->status = TargetStatus::Error;
		host_.setRuntimeState(targetId, session, OutputState::Failed,
				      QStringLiteral("YouTube start blocked before RTMP"));
		host_.stopTargetOutput(targetId, session);
	} else {
		watchYouTubeGoLive(targetId, session);
	}
	// targetsChanged is emitted only when the message text actually changed.
	if (messageChanged) {
		Q_EMIT targetsChanged();
	}
}

void YouTubeAutomation::endYouTubeChain(const YouTubeStep &step, const QString &failure)
{
	// The chain is cleared first, so the go-live watch started by failYouTubeStart is not refused
	// for a request still in flight.
	clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
	failYouTubeStart(step.targetId, failure, step.session);
}

// Returns true, after closing the chain, only once the wait has lasted more than 300000 ms; for
// example, a start at 1000 and now at 301001 gives 300001. Callers stop their step when it returns
// true.
bool YouTubeAutomation::showYouTubeAutoStartPending(const QString &targetId, quint64 session, quint64 stamp)
{
	const OutputTarget *target = host_.findTarget(targetId);
	const YouTubeSessionState *state = findSessionState(targetId);
	if (!target || !state || !isYouTubeRequestCurrent(targetId, session, stamp) ||
	    state->autoStartWaitSinceMs <= 0 || now() - state->autoStartWaitSinceMs <= kAutoStartPendingMs) {
		return false;
	}
	clearYouTubeRequestInFlight(targetId, session, stamp);
	showYouTubeAutoStartNotice(*target, session);
	return true;
}

void YouTubeAutomation::showYouTubeAutoStartNotice(const OutputTarget &target, quint64 session)
{
	host_.setRuntimePhase(target.id, session, YouTubePhase::StartInStudio, kAutoStartPendingText, QString());
	Q_EMIT statusMessage(
		QStringLiteral("%1: YouTube Auto-start is still pending. Check the broadcast in YouTube Studio.")
			.arg(target.name));
	// Keeps checking each minute, so the target still enters live if the broadcast is started in
	// YouTube Studio.
	watchYouTubeGoLive(target.id, session);
}

} // namespace vrx
