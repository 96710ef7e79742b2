/*
 * Creates and binds YouTube broadcasts for two flows. In the first, a completed broadcast serves
 * as a template: a new broadcast is inserted, bound to the existing stream, confirmed, and then
 * passed to handleYouTubeBroadcastSelectionResult as if discovery had found it. In the second,
 * archive rotation binds the next broadcast to the session's bound stream and then either
 * completes the current broadcast or starts the next one at once. Every reply first checks that
 * its step is still the current request (same session, stamp and in-flight chain). If binding
 * fails after an insert, the new broadcast is deleted before the error is reported.
 */
#include "YouTubeApi.hpp"
#include "YouTubeArchiveRotation.hpp"
#include "YouTubeAutomation.hpp"

#include <core/HttpClient.hpp>
#include <core/Log.hpp>

#include <QJsonArray>

namespace vrx {

namespace {

// Returns an empty string when the resource has no id, which callers treat as failure.
QString trimmedId(const QJsonObject &resource)
{
	return resource.value(QLatin1StringView("id")).toString().trimmed();
}

// Requests the full parts so the bind reply can be checked with isYouTubeBindingConfirmed.
QList<QPair<QString, QString>> bindQuery(const QString &broadcastId, const QString &streamId)
{
	return {{QStringLiteral("part"), QStringLiteral("id,snippet,contentDetails,status")},
		{QStringLiteral("id"), broadcastId},
		{QStringLiteral("streamId"), streamId}};
}

} // namespace

// First step of completed-broadcast reuse; the stream is carried through untouched for the later
// bind.
void YouTubeAutomation::createYouTubeBroadcastFromCompleted(const YouTubeStep &step, const QJsonObject &completed,
							    const QJsonObject &stream)
{
	if (!host_.findTarget(step.targetId) || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
		return;
	}
	// The insert body is built from the completed broadcast, with a scheduled start time derived
	// from the current time.
	const QJsonObject body = youtubeReuseInsertBody(completed, youtubeScheduledStartTime(now()));
	sendYouTubeApiRequest(
		step, "POST", QStringLiteral("liveBroadcasts"),
		{{QStringLiteral("part"), QStringLiteral("snippet,status,contentDetails")}}, body,
		[this, step, stream](const HttpResponse &response) {
			if (!isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
				return;
			}
			const QString errorText = youtubeApiErrorText(response);
			if (!errorText.isEmpty()) {
				endYouTubeChain(step, QStringLiteral("YouTube previous broadcast reuse failed while "
								     "creating a new broadcast: %1")
							      .arg(errorText));
				return;
			}
			const QJsonObject created = youtubeReplyObject(response);
			// A successful reply without an ID leaves nothing to clean up, so the chain ends
			// directly.
			if (trimmedId(created).isEmpty()) {
				endYouTubeChain(step,
						QStringLiteral("YouTube previous broadcast reuse failed: broadcast "
							       "creation returned no ID."));
				return;
			}
			bindYouTubeBroadcastFromCompleted(step, created, stream);
		});
}

// Binds the created broadcast to the reused stream and hands the confirmed pair to the normal
// selection handler.
void YouTubeAutomation::bindYouTubeBroadcastFromCompleted(const YouTubeStep &step, const QJsonObject &broadcast,
							  const QJsonObject &stream)
{
	const QString broadcastId = trimmedId(broadcast);
	const QString streamId = trimmedId(stream);
	if (!isYouTubeRequestCurrent(step.targetId, step.session, step.stamp) || broadcastId.isEmpty() ||
	    streamId.isEmpty()) {
		return;
	}
	sendYouTubeApiRequest(
		step, "POST", QStringLiteral("liveBroadcasts/bind"), bindQuery(broadcastId, streamId),
		[this, step, broadcast, broadcastId, stream, streamId](const HttpResponse &response) {
			if (!isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
				return;
			}
			const QString errorText = youtubeApiErrorText(response);
			if (!errorText.isEmpty()) {
				// The broadcast exists by now, so failures go through the cleanup path that
				// deletes it.
				failYouTubeCompletedBroadcastReuseAfterCreation(
					step, broadcastId,
					QStringLiteral(
						"YouTube previous broadcast reuse failed while binding the reusable "
						"stream: %1")
						.arg(errorText));
				return;
			}
			const QJsonObject reply = youtubeReplyObject(response);
			// An empty bind reply falls back to the created broadcast for the confirmation check.
			const QJsonObject bound = reply.isEmpty() ? broadcast : reply;
			if (!isYouTubeBindingConfirmed(bound, streamId)) {
				failYouTubeCompletedBroadcastReuseAfterCreation(
					step, broadcastId,
					QStringLiteral(
						"YouTube previous broadcast reuse failed: the new broadcast binding "
						"could not be confirmed."));
				return;
			}
			YouTubeStep next = step;
			// The attempt counter restarts, and single-element arrays give the selection handler
			// exactly this broadcast and stream.
			next.attempt = 0;
			handleYouTubeBroadcastSelectionResult(next, QJsonArray{bound}, QJsonArray{stream});
		});
}

// Undoes a created broadcast before ending the chain, so a failed reuse leaves no unused broadcast
// behind.
void YouTubeAutomation::failYouTubeCompletedBroadcastReuseAfterCreation(const YouTubeStep &step,
									const QString &broadcastId,
									const QString &failure)
{
	const QString id = broadcastId.trimmed();
	if (!isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
		return;
	}
	// With no ID there is nothing to delete, so the failure is reported at once.
	if (id.isEmpty()) {
		endYouTubeChain(step, failure);
		return;
	}
	logWarning(QStringLiteral("YouTube previous broadcast reuse failed after creating a broadcast; removing the "
				  "unused broadcast before reporting the error."));
	sendYouTubeApiRequest(
		step, "DELETE", QStringLiteral("liveBroadcasts"), {{QStringLiteral("id"), id}},
		[this, step, failure](const HttpResponse &response) {
			if (!isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
				return;
			}
			const QString errorText = youtubeApiErrorText(response);
			// The chain ends whether or not the delete worked; a failed delete adds its error to
			// the original failure text.
			endYouTubeChain(step, errorText.isEmpty() ? failure
								  : QStringLiteral("%1 Cleanup of the unused broadcast "
										   "also failed: %2")
									    .arg(failure, errorText));
		});
}

// Binds the next rotation broadcast to the stream already recorded for the session, not to a
// freshly looked-up one.
void YouTubeAutomation::bindYouTubeRotationBroadcast(const YouTubeStep &step, const QString &nextBroadcastId)
{
	const YouTubeSessionState *state = findSessionState(step.targetId);
	if (!state || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
		return;
	}
	const QString streamId = state->boundStreamId;
	sendYouTubeApiRequest(
		step, "POST", QStringLiteral("liveBroadcasts/bind"), bindQuery(nextBroadcastId, streamId),
		[this, step, nextBroadcastId, streamId](const HttpResponse &response) {
			if (!isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
				return;
			}
			const QString errorText = youtubeApiErrorText(response);
			if (!errorText.isEmpty()) {
				// If token renewal takes over, the bind is retried with the renewed step, and this
				// reply stops.
				if (renewYouTubeRotationToken(
					    step, response, false, [this, nextBroadcastId](const YouTubeStep &renewed) {
						    bindYouTubeRotationBroadcast(renewed, nextBroadcastId);
					    })) {
					return;
				}
				failYouTubeArchiveRotation(
					step, QStringLiteral("next broadcast binding failed: %1").arg(errorText), false,
					true, youtubeSplitRetry(response, errorText));
				return;
			}
			// Completing the current broadcast cannot be undone: without the next part on the live stream the
			// archive would end here.
			const QJsonObject bound = youtubeReplyObject(response);
			// Both the returned id and the stream binding must match; an id mismatch counts as
			// unconfirmed even when the stream matches.
			if (trimmedId(bound) != nextBroadcastId || !isYouTubeBindingConfirmed(bound, streamId)) {
				failYouTubeArchiveRotation(
					step, QStringLiteral("the next broadcast binding could not be confirmed."),
					false, true);
				return;
			}
			YouTubeSessionState *state = sessionState(step.targetId);
			// The current archive closed on its own, so the completion step is skipped.
			if (state->liveBroadcastEnded) {
				// YouTube already closed the current archive: the next part only has to go live.
				state->archiveClosed = true;
				state->rotationPolls = 0;
				startNextYouTubeRotationBroadcast(step);
				return;
			}
			// This is the normal path: the current broadcast is completed only after the next one
			// holds the stream.
			completeCurrentYouTubeRotationBroadcast(step);
		});
}

} // namespace vrx
