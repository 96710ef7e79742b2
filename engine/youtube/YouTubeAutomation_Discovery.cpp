/*
 * Finds a broadcast for a session by paging liveBroadcasts by status. Upcoming broadcasts are
 * listed first, then active ones are added to the same array. Completed ones are listed only in
 * preflight, and only when neither upcoming nor active gave anything; they serve as a template.
 * The bound stream IDs of the chosen set are collected, deduplicated and fetched from liveStreams
 * in batches. The result goes to reuseCompletedYouTubeBroadcast when completedReuseTried is set,
 * and to handleYouTubeBroadcastSelectionResult otherwise. Each step rechecks that the request is
 * current and that Auto-start has not waited too long, and each reply goes through
 * acceptYouTubeReply for retries and errors.
 */
#include "YouTubeApi.hpp"
#include "YouTubeAutomation.hpp"

#include <core/HttpClient.hpp>
#include <core/Log.hpp>

#include <QJsonDocument>
#include <QJsonObject>

namespace vrx {

namespace {

// With 50 results per page, this allows up to 500 broadcasts per status.
constexpr int kMaxPagesPerStatus = 10;
// liveStreams is queried with up to 50 comma-joined IDs per request.
constexpr int kStreamBatchSize = 50;

const QString kUpcoming = QStringLiteral("upcoming");
const QString kActive = QStringLiteral("active");
const QString kCompleted = QStringLiteral("completed");

} // namespace

// Entry point of the lookup chain; the phase label only differs by whether RTMP has started.
void YouTubeAutomation::findYouTubeBroadcast(const YouTubeStep &step)
{
	if (!isYouTubeStepCurrent(step) || showYouTubeAutoStartPending(step.targetId, step.session, step.stamp)) {
		return;
	}
	if (sessionState(step.targetId)->preflight) {
		host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::CheckingBeforeRtmp,
				      QStringLiteral("Finding YouTube broadcast before RTMP"), QString());
	} else {
		host_.setRuntimePhase(step.targetId, step.session, YouTubePhase::CheckingAfterRtmp,
				      QStringLiteral("Finding YouTube broadcast"), QString());
	}
	listYouTubeBroadcastPage(step, kUpcoming, QString(), 0, QJsonArray());
}

// Recursive pager: each reply either asks for the next page or moves on to the next status,
// carrying the accumulated items forward.
void YouTubeAutomation::listYouTubeBroadcastPage(const YouTubeStep &step, const QString &broadcastStatus,
						 const QString &pageToken, int pageIndex, const QJsonArray &accumulated)
{
	if (!isYouTubeStepCurrent(step) || showYouTubeAutoStartPending(step.targetId, step.session, step.stamp)) {
		return;
	}
	QList<QPair<QString, QString>> query = {
		{QStringLiteral("part"), QStringLiteral("id,snippet,contentDetails,status")},
		{QStringLiteral("broadcastStatus"), broadcastStatus},
		{QStringLiteral("broadcastType"), QStringLiteral("all")},
		{QStringLiteral("maxResults"), QStringLiteral("50")}};
	// The first page of each status has no token.
	if (!pageToken.isEmpty()) {
		query.append({QStringLiteral("pageToken"), pageToken});
	}
	logInfo(QStringLiteral("%1: Listing %2 YouTube broadcasts (page %3, session %4, attempt %5).")
			.arg(host_.findTarget(step.targetId)->name, broadcastStatus)
			.arg(pageIndex + 1)
			.arg(step.session)
			.arg(step.attempt));
	sendYouTubeApiRequest(
		step, "GET", QStringLiteral("liveBroadcasts"), query, [=, this](const HttpResponse &response) {
			if (!acceptYouTubeReply(step, response, kYouTubeBroadcastLookupStage,
						QStringLiteral("YouTube broadcast lookup failed: %1"))) {
				return;
			}
			const QJsonObject reply = youtubeReplyObject(response);
			const QJsonArray items = reply.value(QLatin1StringView("items")).toArray();
			// The captured array is const, so a copy gathers this page's items.
			QJsonArray gathered = accumulated;
			for (const QJsonValue &item : items) {
				gathered.append(item);
			}
			const OutputTarget *target = host_.findTarget(step.targetId);
			logInfo(QStringLiteral(
					"%1: %2 YouTube broadcast page returned %3 item(s), %4 accumulated (HTTP %5).")
					.arg(target->name, broadcastStatus)
					.arg(items.size())
					.arg(gathered.size())
					.arg(response.status));
			const QString nextPage = reply.value(QLatin1StringView("nextPageToken")).toString();
			// pageIndex runs from 0 to 9, so a tenth page with another token stops here.
			if (!nextPage.isEmpty() && pageIndex + 1 < kMaxPagesPerStatus) {
				listYouTubeBroadcastPage(step, broadcastStatus, nextPage, pageIndex + 1, gathered);
				return;
			}
			// Past broadcasts only serve as a model: the most recent pages read are enough to choose one.
			if (!nextPage.isEmpty() && broadcastStatus != kCompleted) {
				// For upcoming and active lists, choosing from a truncated list could miss the
				// right broadcast, so the lookup ends instead.
				endYouTubeChain(
					step, QStringLiteral("YouTube broadcast lookup blocked: the %1 broadcast list "
							     "exceeded %2 pages. Narrow or remove old scheduled "
							     "broadcasts, then retry.")
						      .arg(broadcastStatus)
						      .arg(kMaxPagesPerStatus));
				return;
			}
			// Upcoming items are carried into the active listing, so both statuses are judged
			// together.
			if (broadcastStatus == kUpcoming) {
				listYouTubeBroadcastPage(step, kActive, QString(), 0, gathered);
				return;
			}
			YouTubeSessionState *state = sessionState(step.targetId);
			// An empty set here means neither upcoming nor active returned anything.
			if (broadcastStatus == kActive && gathered.isEmpty()) {
				if (!state->preflight) {
					// A completed broadcast can only serve before RTMP; now there is simply none yet.
					handleYouTubeBroadcastSelectionResult(step, QJsonArray(), QJsonArray());
					return;
				}
				logInfo(QStringLiteral(
						"%1: No ready YouTube broadcast was found; checking completed broadcasts "
						"for a reusable stream.")
						.arg(target->name));
				// The completed listing starts fresh; its results replace the empty set rather
				// than adding to it.
				listYouTubeBroadcastPage(step, kCompleted, QString(), 0, QJsonArray());
				return;
			}
			// Only a completed listing with no items reaches this point empty.
			if (gathered.isEmpty()) {
				endYouTubeChain(step,
						QStringLiteral("YouTube broadcast lookup found no reusable completed "
							       "broadcast."));
				return;
			}
			if (broadcastStatus == kCompleted) {
				// The flag is read in listYouTubeStreamBatch's hand-over to choose the reuse path.
				state->completedReuseTried = true;
			}
			lookupYouTubeBoundStreams(step, gathered);
		});
}

// Collects each distinct, non-empty boundStreamId in the order first seen; broadcasts without one
// contribute nothing.
void YouTubeAutomation::lookupYouTubeBoundStreams(const YouTubeStep &step, const QJsonArray &broadcasts)
{
	if (!isYouTubeStepCurrent(step) || showYouTubeAutoStartPending(step.targetId, step.session, step.stamp)) {
		return;
	}
	QStringList streamIds;
	for (const QJsonValue &value : broadcasts) {
		const QString id = value.toObject()
					   .value(QLatin1StringView("contentDetails"))
					   .toObject()
					   .value(QLatin1StringView("boundStreamId"))
					   .toString();
		if (!id.isEmpty() && !streamIds.contains(id)) {
			streamIds.append(id);
		}
	}
	// With no stream to check, no broadcast can be used, so the chain ends.
	if (streamIds.isEmpty()) {
		endYouTubeChain(step, QStringLiteral("YouTube broadcast lookup found no bound stream."));
		return;
	}
	listYouTubeStreamBatch(step, broadcasts, streamIds, 0, QJsonArray());
}

void YouTubeAutomation::listYouTubeStreamBatch(const YouTubeStep &step, const QJsonArray &broadcasts,
					       const QStringList &streamIds, int offset, const QJsonArray &streams)
{
	if (!isYouTubeStepCurrent(step) || showYouTubeAutoStartPending(step.targetId, step.session, step.stamp)) {
		return;
	}
	// For example, 120 IDs are fetched as offsets 0, 50 and 100, giving batches of 50, 50 and 20.
	const QStringList batch = streamIds.mid(offset, kStreamBatchSize);
	// Reads completedReuseTried when the last batch arrives, so the path follows the status that
	// was actually listed.
	const auto handOver = [this, step, broadcasts](const QJsonArray &gathered) {
		const YouTubeSessionState *state = findSessionState(step.targetId);
		if (state && state->completedReuseTried) {
			reuseCompletedYouTubeBroadcast(step, broadcasts, gathered);
		} else {
			handleYouTubeBroadcastSelectionResult(step, broadcasts, gathered);
		}
	};
	// Reached only when offset is already past the end; the caller never passes an empty ID list.
	if (batch.isEmpty()) {
		handOver(streams);
		return;
	}
	logInfo(QStringLiteral("%1: Checking YouTube stream batch %2-%3 of %4 (session %5).")
			.arg(host_.findTarget(step.targetId)->name)
			.arg(offset + 1)
			.arg(offset + batch.size())
			.arg(streamIds.size())
			.arg(step.session));
	const QList<QPair<QString, QString>> query = {
		{QStringLiteral("part"), QStringLiteral("id,cdn,status,contentDetails")},
		{QStringLiteral("id"), batch.join(u',')},
		{QStringLiteral("maxResults"), QStringLiteral("50")}};
	sendYouTubeApiRequest(
		step, "GET", QStringLiteral("liveStreams"), query, [=, this](const HttpResponse &response) {
			if (!acceptYouTubeReply(step, response, kYouTubeStreamStatusStage,
						QStringLiteral("YouTube stream status lookup failed: %1"))) {
				return;
			}
			QJsonArray gathered = streams;
			for (const QJsonValue &item :
			     youtubeReplyObject(response).value(QLatin1StringView("items")).toArray()) {
				gathered.append(item);
			}
			// When next reaches streamIds.size(), all batches are in and the gathered streams are
			// handed over.
			const int next = offset + int(batch.size());
			if (next < streamIds.size()) {
				listYouTubeStreamBatch(step, broadcasts, streamIds, next, gathered);
			} else {
				handOver(gathered);
			}
		});
}

} // namespace vrx
