/*
 * Splits the live archive of a YouTube OAuth target into parts while the RTMP output stays
 * connected. armYouTubeArchiveRotation stores the broadcast now on air in the session state and
 * sets a timer. prepareNextYouTubeArchive then marks a request in flight, gets a token and creates
 * the next broadcast, which is handed to bindYouTubeRotationBroadcast.
 * completeCurrentYouTubeRotationBroadcast, pollYouTubeRotationBroadcast and
 * startNextYouTubeRotationBroadcast close the current part, wait for it to finish, switch the next
 * part live and re-arm on it. Each reply is checked against the session and request stamp, so a
 * restarted session or a newer request drops stale replies, and every failure goes through
 * failYouTubeArchiveRotation.
 */
#include "YouTubeApi.hpp"
#include "YouTubeArchiveRotation.hpp"
#include "YouTubeAutomation.hpp"

#include <core/HttpClient.hpp>
#include <core/Log.hpp>

#include <QJsonArray>

#include <algorithm>
#include <climits>

namespace vrx {

namespace {

// Polls and start retries share this cap. At kPollDelayMs apart, 30 tries give a split step about
// a minute before it gives up.
constexpr int kPollLimit = 30;
constexpr int kPollDelayMs = 2000;
// The plain retry wait and the longer wait used only for YouTubeSplitRetry::AfterQuota.
constexpr int kRetryLaterMs = 300000;
constexpr int kQuotaRetryMs = 1800000;
// Used only to round the armed delay up to whole minutes in the log.
constexpr qint64 kMinuteMs = 60000;
// A split can take minutes; a token that might run out halfway is renewed before it begins.
constexpr qint64 kSplitTokenMarginMs = 600000;

// Shown instead of "the current YouTube broadcast remains live" when liveBroadcastEnded is set on
// a failed split.
const QString kEndedNoPartLive =
	QStringLiteral("YouTube ended the broadcast while the stream reconnected and no next part is live");

// Splitting applies only to ArchiveRotation targets that sign in with YouTube OAuth. Arming and
// the split timer both recheck this, so a target changed mid-session stops splitting.
bool splitsArchive(const OutputTarget &target)
{
	return target.youtubeBroadcastMode == YouTubeBroadcastMode::ArchiveRotation &&
	       target.authMode == AuthMode::YouTubeOAuth;
}

} // namespace

// Records liveBroadcast as the part on air and schedules the next split. A stale session or a
// target that does not split returns quietly. A broadcast without an ID or a bound stream only
// logs a warning and sets no timer.
void YouTubeAutomation::armYouTubeArchiveRotation(const QString &targetId, quint64 session,
						  const QJsonObject &liveBroadcast)
{
	const OutputTarget *target = host_.findTarget(targetId);
	const OutputRuntime *runtime = host_.findRuntime(targetId);
	YouTubeSessionState *state = sessionState(targetId);
	if (!target || !runtime || !state || state->session != session || !splitsArchive(*target)) {
		return;
	}
	const QString broadcastId = liveBroadcast.value(QLatin1StringView("id")).toString().trimmed();
	const QString streamId = youtubeBoundStreamId(liveBroadcast);
	if (broadcastId.isEmpty() || streamId.isEmpty()) {
		logWarning(QStringLiteral("%1: YouTube archive rotation was not armed because the live broadcast or "
					  "bound stream ID was missing.")
				   .arg(target->name));
		return;
	}
	const qint64 nowMs = now();
	// The broadcast's actual start time is preferred. The fallback is derived from archiveClosed,
	// the runtime start time and now, and the split delay is measured from whichever start is
	// used.
	const qint64 fallbackStart = youtubeArchiveRotationStart(state->archiveClosed, runtime->startedAtMs, nowMs);
	const qint64 delay =
		youtubeArchiveRotationDelay(youtubeBroadcastActualStartTime(liveBroadcast, fallbackStart), nowMs);
	state->liveBroadcast = liveBroadcast;
	state->liveBroadcastId = broadcastId;
	state->boundStreamId = streamId;
	state->nextBroadcastId.clear();
	// rotationPart is read from the title each time a broadcast is armed, and
	// createYouTubeRotationBroadcast builds the next part's insert body from it.
	state->rotationPart = youtubeArchivePartNumber(liveBroadcast.value(QLatin1StringView("snippet"))
							       .toObject()
							       .value(QLatin1StringView("title"))
							       .toString());
	state->archiveClosed = false;
	state->liveBroadcastEnded = false;
	state->rotationPolls = 0;
	// Bumping the generation voids any earlier timer: its callback carries the old generation,
	// which prepareNextYouTubeArchive rejects.
	state->rotationTimerGeneration += 1;
	const quint64 generation = state->rotationTimerGeneration;
	// Minutes are rounded up. For example, a delay of 90000 ms logs (90000 + 59999) / 60000 = 2.
	logInfo(QStringLiteral("%1: YouTube archive rotation armed for broadcast %2 in %3 minute(s).")
			.arg(target->name, abbreviatedYouTubeId(broadcastId))
			.arg((delay + kMinuteMs - 1) / kMinuteMs));
	// The timer takes int milliseconds, so a longer delay is clamped to INT_MAX.
	clock_.singleShot(this, int(std::min<qint64>(delay, INT_MAX)), [this, targetId, session, generation] {
		prepareNextYouTubeArchive(targetId, session, generation);
	});
}

// Starts one split when the timer fires. It does nothing unless the generation matches the armed
// one, the output is still live and both IDs stored by arming are present.
void YouTubeAutomation::prepareNextYouTubeArchive(const QString &targetId, quint64 session,
						  quint64 rotationTimerGeneration)
{
	const OutputTarget *target = host_.findTarget(targetId);
	YouTubeSessionState *state = sessionState(targetId);
	if (!target || !state || state->session != session ||
	    state->rotationTimerGeneration != rotationTimerGeneration || !splitsArchive(*target) ||
	    !isTargetOutputLive(*target, host_.runtimeStatus(targetId)) || state->liveBroadcastId.isEmpty() ||
	    state->boundStreamId.isEmpty()) {
		return;
	}
	if (state->requestInFlight) {
		// A look at the broadcast after a reconnect, say: dropping the split would end the splitting for good.
		state->splitDueGeneration = rotationTimerGeneration;
		return;
	}
	// requestInFlight marks the split as the target's running request. The new requestGeneration
	// becomes the step stamp that every later reply checks through isYouTubeRequestCurrent.
	state->retryGeneration += 1;
	state->requestInFlight = true;
	state->requestGeneration += 1;
	// Per-split counters are reset here. Polls count toward kPollLimit, and rotationTokenRenewed
	// allows one 401 renewal for the whole split.
	state->archiveClosed = false;
	state->rotationPolls = 0;
	state->rotationTokenRenewed = false;
	// The step starts at attempt 0 with no token. withYouTubeSessionToken supplies the token
	// before createYouTubeRotationBroadcast runs.
	YouTubeStep step{targetId, session, state->requestGeneration, 0, QString()};
	host_.setRuntimePhase(targetId, session, YouTubePhase::Live,
			      QStringLiteral("YouTube Live - preparing the next archive"), QString());
	if (state->liveBroadcastEnded) {
		Q_EMIT statusMessage(QStringLiteral("%1: YouTube ended the broadcast while the stream reconnected; the "
						    "next archive part takes over.")
					     .arg(target->name));
	} else {
		Q_EMIT statusMessage(
			QStringLiteral("%1: Preparing the next YouTube archive while the current broadcast "
				       "stays live.")
				.arg(target->name));
	}
	// A token failure that may pass retries later, and any other token failure stops splitting.
	// afterCompletion is false because nothing has been closed yet.
	withYouTubeSessionToken(
		step, kSplitTokenMarginMs, [this](const YouTubeStep &next) { createYouTubeRotationBroadcast(next); },
		[this, step](const QString &failure, bool passing) {
			failYouTubeArchiveRotation(step, failure, false, true,
						   passing ? YouTubeSplitRetry::Later : YouTubeSplitRetry::Never);
		});
}

// Renews the session token and reruns next with the renewed step. A renewal failure passes the
// caller's afterCompletion, so a split already past the close is not treated as untouched.
void YouTubeAutomation::refreshYouTubeRotationAccessToken(const YouTubeStep &step, bool afterCompletion,
							  std::function<void(const YouTubeStep &)> next)
{
	renewYouTubeSessionToken(
		step, std::move(next), [this, step, afterCompletion](const QString &failure, bool passing) {
			failYouTubeArchiveRotation(step, failure, afterCompletion, true,
						   passing ? YouTubeSplitRetry::Later : YouTubeSplitRetry::Never);
		});
}

// Handles a 401 by dropping the cached token and renewing it, then returns true so the caller
// stops handling that response. This happens only once per split. A second 401, any other status,
// or a missing target or state returns false, and the caller then reports the error itself.
bool YouTubeAutomation::renewYouTubeRotationToken(const YouTubeStep &step, const HttpResponse &response,
						  bool afterCompletion, std::function<void(const YouTubeStep &)> again)
{
	const OutputTarget *target = host_.findTarget(step.targetId);
	YouTubeSessionState *state = sessionState(step.targetId);
	if (response.status != 401 || !target || !state || state->rotationTokenRenewed) {
		return false;
	}
	state->rotationTokenRenewed = true;
	state->accessToken.clear();
	state->accessTokenExpiresAtMs = 0;
	logWarning(QStringLiteral("%1: YouTube refused the access token during the archive split; refreshing it "
				  "and trying again.")
			   .arg(target->name));
	refreshYouTubeRotationAccessToken(step, afterCompletion, std::move(again));
	return true;
}

// Inserts the next part as a new broadcast built from the live one and scheduled at now. On
// success its ID is stored in nextBroadcastId before binding, so a failure before the close can
// delete it.
void YouTubeAutomation::createYouTubeRotationBroadcast(const YouTubeStep &step)
{
	const OutputTarget *target = host_.findTarget(step.targetId);
	const YouTubeSessionState *state = findSessionState(step.targetId);
	if (!target || !state || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
		return;
	}
	const QJsonObject body =
		youtubeRotationInsertBody(state->liveBroadcast, state->rotationPart, youtubeScheduledStartTime(now()));
	logInfo(QStringLiteral("%1: Creating YouTube archive part %2 while the current broadcast remains live.")
			.arg(target->name)
			.arg(state->rotationPart));
	sendYouTubeApiRequest(
		step, "POST", QStringLiteral("liveBroadcasts"),
		{{QStringLiteral("part"), QStringLiteral("snippet,status,contentDetails")}}, body,
		[this, step](const HttpResponse &response) {
			if (!isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
				return;
			}
			const QString errorText = youtubeApiErrorText(response);
			if (!errorText.isEmpty()) {
				// A 401 is retried once with a fresh token. Any other error fails with a retry
				// kind derived from the response.
				if (renewYouTubeRotationToken(step, response, false,
							      [this](const YouTubeStep &renewed) {
								      createYouTubeRotationBroadcast(renewed);
							      })) {
					return;
				}
				failYouTubeArchiveRotation(
					step, QStringLiteral("next broadcast creation failed: %1").arg(errorText),
					false, true, youtubeSplitRetry(response, errorText));
				return;
			}
			const QString id =
				youtubeReplyObject(response).value(QLatin1StringView("id")).toString().trimmed();
			// Nothing was stored yet, so this failure has no next broadcast to delete.
			if (id.isEmpty()) {
				failYouTubeArchiveRotation(
					step, QStringLiteral("next broadcast creation returned no ID."), false, true);
				return;
			}
			sessionState(step.targetId)->nextBroadcastId = id;
			bindYouTubeRotationBroadcast(step, id);
		});
}

// Transitions the current broadcast to complete, then polls it until its life cycle reads
// complete.
void YouTubeAutomation::completeCurrentYouTubeRotationBroadcast(const YouTubeStep &step)
{
	const YouTubeSessionState *state = findSessionState(step.targetId);
	if (!state || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
		return;
	}
	const QList<QPair<QString, QString>> query = {{QStringLiteral("part"), QStringLiteral("id,status")},
						      {QStringLiteral("id"), state->liveBroadcastId},
						      {QStringLiteral("broadcastStatus"), QStringLiteral("complete")}};
	sendYouTubeApiRequest(
		step, "POST", QStringLiteral("liveBroadcasts/transition"), query,
		[this, step](const HttpResponse &response) {
			if (!isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
				return;
			}
			YouTubeSessionState *state = sessionState(step.targetId);
			const QString errorText = youtubeApiErrorText(response);
			// redundantTransition means the broadcast is already complete, so it counts as
			// success.
			if (errorText.isEmpty() ||
			    youtubeErrorHasReason(response, {QStringLiteral("redundantTransition")})) {
				// The poll counter restarts, so the wait for completion gets the full kPollLimit.
				state->rotationPolls = 0;
				pollYouTubeRotationBroadcast(step, state->liveBroadcastId, true);
				return;
			}
			if (renewYouTubeRotationToken(step, response, false, [this](const YouTubeStep &renewed) {
				    completeCurrentYouTubeRotationBroadcast(renewed);
			    })) {
				return;
			}
			// afterCompletion is true here, so failYouTubeArchiveRotation keeps the next broadcast
			// and may confirm the close instead of deleting it.
			if (isRetryableYouTubeError(response, errorText)) {
				// YouTube may have completed the broadcast all the same.
				failYouTubeArchiveRotation(
					step, QStringLiteral("current broadcast completion is being confirmed."), true,
					true);
				return;
			}
			// A definite refusal leaves the current part live, so afterCompletion is false and the
			// unused next broadcast gets deleted.
			failYouTubeArchiveRotation(
				step, QStringLiteral("current broadcast completion failed: %1").arg(errorText), false,
				true, youtubeSplitRetry(response, errorText));
		});
}

// Reads one broadcast and waits for a state. With waitForComplete it waits for the current part to
// reach complete, then starts the next part. Otherwise it waits for the next part to read live and
// finishes the split. Errors, empty replies and wrong states poll again until kPollLimit.
void YouTubeAutomation::pollYouTubeRotationBroadcast(const YouTubeStep &step, const QString &broadcastId,
						     bool waitForComplete)
{
	if (!isYouTubeRequestCurrent(step.targetId, step.session, step.stamp) || broadcastId.isEmpty()) {
		return;
	}
	const QList<QPair<QString, QString>> query = {
		{QStringLiteral("part"), QStringLiteral("id,snippet,contentDetails,status")},
		{QStringLiteral("id"), broadcastId}};
	sendYouTubeApiRequest(
		step, "GET", QStringLiteral("liveBroadcasts"), query,
		[this, step, broadcastId, waitForComplete](const HttpResponse &response) {
			YouTubeSessionState *state = sessionState(step.targetId);
			if (!state || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
				return;
			}
			// Renewal is tried before the error check and passes afterCompletion true, since a
			// poll only follows a transition that was already sent.
			if (renewYouTubeRotationToken(step, response, true,
						      [this, broadcastId, waitForComplete](const YouTubeStep &renewed) {
							      pollYouTubeRotationBroadcast(renewed, broadcastId,
											   waitForComplete);
						      })) {
				return;
			}
			const QString errorText = youtubeApiErrorText(response);
			// Only the first item counts. An empty list gives an empty object, which is polled
			// again.
			const QJsonObject broadcast = youtubeReplyObject(response)
							      .value(QLatin1StringView("items"))
							      .toArray()
							      .at(0)
							      .toObject();
			const QString lifeCycle = youtubeLifeCycleStatus(broadcast);
			// Captures state by reference and runs only within this reply. For example, with
			// rotationPolls at 29 the next call raises it to 30 and fails instead of scheduling
			// another poll.
			const auto pollAgain = [&](const QString &failure, bool afterCompletion) {
				state->rotationPolls += 1;
				if (state->rotationPolls >= kPollLimit) {
					failYouTubeArchiveRotation(step, failure, afterCompletion, true);
					return;
				}
				clock_.singleShot(this, kPollDelayMs, [this, step, broadcastId, waitForComplete] {
					pollYouTubeRotationBroadcast(step, broadcastId, waitForComplete);
				});
			};
			if (!errorText.isEmpty() || broadcast.isEmpty()) {
				pollAgain(QStringLiteral("YouTube did not confirm the archive transition."), true);
				return;
			}
			if (waitForComplete) {
				if (lifeCycle == u"complete") {
					state->archiveClosed = true;
					state->rotationPolls = 0;
					startNextYouTubeRotationBroadcast(step);
				} else {
					// While the current part still reads live it has not closed, so the failure
					// may delete the next part. Any other state counts as past completion.
					pollAgain(QStringLiteral("the current broadcast did not finish in time."),
						  lifeCycle != u"live");
				}
				return;
			}
			if (lifeCycle != u"live") {
				pollAgain(QStringLiteral("the next broadcast did not become live."), true);
				return;
			}
			// The new part becomes the runtime's broadcast ID, which youtubeBroadcastsInUse
			// reports to other targets' preflight.
			host_.runtimeStatusRef(step.targetId).youtubeBroadcastId = broadcastId;
			clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
			if (OutputTarget *target = host_.findTarget(step.targetId)) {
				// Only a message left by an earlier failed split, which starts with this prefix,
				// is cleared. Other target messages stay.
				if (target->statusMessage.startsWith(u"YouTube archive rotation")) {
					target->statusMessage.clear();
					Q_EMIT targetsChanged();
				}
				host_.setRuntimePhase(
					step.targetId, step.session, YouTubePhase::Live,
					QStringLiteral("YouTube broadcast is live - archive split complete"),
					QString());
				Q_EMIT statusMessage(
					QStringLiteral(
						"%1: YouTube archive switched successfully; RTMP stayed connected.")
						.arg(target->name));
			}
			notifyCommentViewerYouTubeStarted(step.targetId, step.session, broadcastId);
			// Re-arming on the new broadcast resets the rotation state, so the following split is
			// timed from this part.
			armYouTubeArchiveRotation(step.targetId, step.session, broadcast);
		});
}

// Transitions nextBroadcastId to live once the current part is complete. Retryable errors,
// errorStreamInactive and invalidTransition are retried every kPollDelayMs, sharing rotationPolls
// with the polls that follow.
void YouTubeAutomation::startNextYouTubeRotationBroadcast(const YouTubeStep &step)
{
	const YouTubeSessionState *state = findSessionState(step.targetId);
	if (!state || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp) ||
	    state->nextBroadcastId.isEmpty()) {
		return;
	}
	host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::SwitchingToLive,
			      QStringLiteral("Current archive saved - starting the next YouTube broadcast"), QString());
	const QString nextId = state->nextBroadcastId;
	const QList<QPair<QString, QString>> query = {
		{QStringLiteral("part"), QStringLiteral("id,snippet,contentDetails,status")},
		{QStringLiteral("id"), nextId},
		{QStringLiteral("broadcastStatus"), QStringLiteral("live")}};
	sendYouTubeApiRequest(
		step, "POST", QStringLiteral("liveBroadcasts/transition"), query,
		[this, step, nextId](const HttpResponse &response) {
			YouTubeSessionState *state = sessionState(step.targetId);
			if (!state || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
				return;
			}
			const QString errorText = youtubeApiErrorText(response);
			if (errorText.isEmpty() ||
			    youtubeErrorHasReason(response, {QStringLiteral("redundantTransition")})) {
				// Counts as already live, and the poll then confirms the live state.
				state->rotationPolls = 0;
				pollYouTubeRotationBroadcast(step, nextId, false);
				return;
			}
			// The current broadcast is complete by now: a refused token must not end the split halfway.
			if (renewYouTubeRotationToken(step, response, true, [this](const YouTubeStep &renewed) {
				    startNextYouTubeRotationBroadcast(renewed);
			    })) {
				return;
			}
			const QString failure = QStringLiteral("next broadcast start failed: %1").arg(errorText);
			const bool passing = isRetryableYouTubeError(response, errorText) ||
					     youtubeErrorHasReason(response, {QStringLiteral("errorStreamInactive"),
									      QStringLiteral("invalidTransition")});
			// Every failure here passes afterCompletion true because the current part is already
			// closed.
			if (!passing) {
				failYouTubeArchiveRotation(step, failure, true, true);
				return;
			}
			state->rotationPolls += 1;
			if (state->rotationPolls >= kPollLimit) {
				failYouTubeArchiveRotation(step, failure, true, true);
				return;
			}
			clock_.singleShot(this, kPollDelayMs,
					  [this, step] { startNextYouTubeRotationBroadcast(step); });
		});
}

// Ends or reschedules a failed split. Before the close, an existing next broadcast is deleted
// first, and the call re-enters with deleteUnusedNext false whatever the delete returned. The
// failure is then shown. Unless a pre-close failure can never succeed,
// youtubeArchiveRotationAction chooses between retrying later, confirming the close and asking for
// attention.
void YouTubeAutomation::failYouTubeArchiveRotation(const YouTubeStep &step, const QString &failure,
						   bool afterCompletion, bool deleteUnusedNext, YouTubeSplitRetry retry)
{
	OutputTarget *target = host_.findTarget(step.targetId);
	YouTubeSessionState *state = sessionState(step.targetId);
	if (!target || !state || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
		return;
	}
	if (!afterCompletion && deleteUnusedNext && !state->nextBroadcastId.isEmpty()) {
		const QString unused = state->nextBroadcastId;
		// Cleared before the request, so no later failure tries to delete the same broadcast
		// again.
		state->nextBroadcastId.clear();
		YouTubeStep cleanup = step;
		// The cleanup uses the session's current token, which may have been renewed after this
		// step was built.
		cleanup.accessToken = state->accessToken;
		sendYouTubeApiRequest(
			cleanup, "DELETE", QStringLiteral("liveBroadcasts"), {{QStringLiteral("id"), unused}},
			[this, step, failure, retry](const HttpResponse &response) {
				if (!youtubeApiErrorText(response).isEmpty()) {
					logWarning(QStringLiteral(
						"VRX could not remove an unused YouTube archive frame after "
						"a safe rotation failure."));
				}
				failYouTubeArchiveRotation(step, failure, false, false, retry);
			});
		return;
	}
	const QString text = QStringLiteral("YouTube archive rotation failed: %1").arg(failure);
	target->statusMessage = text;
	logWarning(QStringLiteral("%1: %2").arg(target->name, text));
	// Where YouTube ended the broadcast during a reconnect, nothing is live there until the next part is.
	const bool ended = state->liveBroadcastEnded;
	const QString standing =
		ended ? kEndedNoPartLive : QStringLiteral("the current YouTube broadcast remains live");

	// This path runs only before the close. After completion it is skipped, so the switch can
	// still retry or confirm.
	if (!afterCompletion && retry == YouTubeSplitRetry::Never) {
		// Permissions or a revoked login: the same request would fail the same way every time.
		clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
		// No timer is set on this path, so splitting stays stopped for the session.
		host_.setRuntimePhase(
			step.targetId, step.session, YouTubePhase::NeedsAttention,
			ended ? QStringLiteral("YouTube archive splitting stopped - no YouTube broadcast is live")
			      : QStringLiteral("YouTube archive splitting stopped - the current broadcast stays live"),
			text);
		Q_EMIT statusMessage(
			QStringLiteral("%1: Archive splitting stopped; %2. Check the YouTube login and API quota.%3")
				.arg(target->name, standing,
				     ended ? QStringLiteral(" Stop and start the target to go live on a new broadcast.")
					   : QString()));
		Q_EMIT targetsChanged();
		return;
	}
	// The action depends on whether the close had started, whether it was confirmed and how many
	// polls were spent.
	switch (youtubeArchiveRotationAction(afterCompletion, state->archiveClosed, state->rotationPolls, kPollLimit)) {
	case YouTubeArchiveRotationAction::RetryLater: {
		clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
		const bool quota = retry == YouTubeSplitRetry::AfterQuota;
		if (quota) {
			host_.setRuntimePhase(
				step.targetId, step.session, YouTubePhase::Live,
				QStringLiteral("YouTube Live - archive split waits for the API quota - retry in 30 "
					       "minutes"),
				text);
			Q_EMIT statusMessage(
				QStringLiteral("%1: The YouTube API quota is used up; %2. Archive splitting retries in "
					       "30 minutes.")
					.arg(target->name, standing));
		} else {
			host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::Live,
					      QStringLiteral("YouTube Live - archive split will retry in 5 minutes"),
					      text);
			Q_EMIT statusMessage(
				QStringLiteral("%1: Archive splitting failed%2; %3. Retrying in 5 minutes.")
					.arg(target->name, ended ? QString() : QStringLiteral(" safely"), standing));
		}
		// A new generation voids any older split timer, so only this retry can run
		// prepareNextYouTubeArchive.
		state->rotationTimerGeneration += 1;
		const quint64 generation = state->rotationTimerGeneration;
		const QString targetId = step.targetId;
		const quint64 session = step.session;
		// Quota exhaustion waits 1800000 ms (30 minutes), and every other retry waits 300000 ms (5
		// minutes), matching the messages above.
		clock_.singleShot(this, quota ? kQuotaRetryMs : kRetryLaterMs, [this, targetId, session, generation] {
			prepareNextYouTubeArchive(targetId, session, generation);
		});
		break;
	}
	// requestInFlight stays set, so the step stays current. After kPollDelayMs the current
	// broadcast is polled for complete again with the session's latest token.
	case YouTubeArchiveRotationAction::Confirm:
		host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::SwitchingToLive,
				      QStringLiteral("Confirming the archive change before retrying"), text);
		clock_.singleShot(this, kPollDelayMs, [this, step] {
			const YouTubeSessionState *current = findSessionState(step.targetId);
			if (!current || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
				return;
			}
			YouTubeStep confirm = step;
			confirm.accessToken = current->accessToken;
			pollYouTubeRotationBroadcast(confirm, current->liveBroadcastId, true);
		});
		break;
	// Clears the request and sets no timer. The user is pointed to YouTube Studio instead.
	case YouTubeArchiveRotationAction::NeedsAttention:
		clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
		host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::NeedsAttention,
				      QStringLiteral("YouTube archive change needs attention"), text);
		Q_EMIT statusMessage(QStringLiteral("%1: The current archive may be closed, but the next frame could "
						    "not be confirmed. Check YouTube Studio.")
					     .arg(target->name));
		break;
	}
	Q_EMIT targetsChanged();
}

} // namespace vrx
