/*
 * Pure functions that read YouTube liveBroadcasts and liveStreams JSON and decide which broadcast
 * a target should feed. Small helpers read nested fields and yield empty values when a part is
 * missing, so lookups on incomplete items never throw. selectYouTubeBroadcast narrows the
 * broadcasts to active candidates and those bound to the target's key, then picks by preferred id,
 * by key or by a sole candidate. Its result either lists the options for the user or, through
 * fillYouTubeBroadcastSelection, names the chosen broadcast together with others on its key.
 * Separately, completed broadcasts with reusable streams are ranked by the time
 * youtubeBroadcastEndTime reads from them.
 */
#include "YouTubeSelection.hpp"

#include <QDateTime>

#include <algorithm>

namespace vrx {

namespace {

// A missing or non-object member gives an empty object, so chained lookups simply end in empty
// values.
QJsonObject member(const QJsonObject &object, const char *name)
{
	return object.value(QLatin1StringView(name)).toObject();
}

// A missing or non-string member gives an empty string.
QString text(const QJsonObject &object, const char *name)
{
	return object.value(QLatin1StringView(name)).toString();
}

QString lifeCycleOf(const QJsonObject &broadcast)
{
	return text(member(broadcast, "status"), "lifeCycleStatus");
}

QString boundStreamIdOf(const QJsonObject &broadcast)
{
	return text(member(broadcast, "contentDetails"), "boundStreamId");
}

QString streamNameOf(const QJsonObject &stream)
{
	return text(member(member(stream, "cdn"), "ingestionInfo"), "streamName");
}

// A missing stream, such as a bound id absent from the map, reads as not active.
bool streamIsActive(const QJsonObject &stream)
{
	return text(member(stream, "status"), "streamStatus") == u"active";
}

YouTubeBroadcastSelection withList(YouTubeSelectionResult result, const QList<QJsonObject> &broadcasts)
{
	YouTubeBroadcastSelection selection;
	selection.result = result;
	selection.broadcasts = broadcasts;
	return selection;
}

// The pointer points into broadcasts and is valid only while that list lives; callers use it
// before their local lists go out of scope.
const QJsonObject *findById(const QList<QJsonObject> &broadcasts, const QString &id)
{
	for (const QJsonObject &broadcast : broadcasts) {
		if (text(broadcast, "id") == id) {
			return &broadcast;
		}
	}
	return nullptr;
}

} // namespace

QString youtubeSelectionResultName(YouTubeSelectionResult result)
{
	switch (result) {
	case YouTubeSelectionResult::NoActiveBroadcast:
		return QStringLiteral("no-active-broadcast");
	case YouTubeSelectionResult::Selected:
		return QStringLiteral("selected");
	case YouTubeSelectionResult::MultipleActiveBroadcasts:
		return QStringLiteral("multiple-active-broadcasts");
	case YouTubeSelectionResult::NoStreamKeyMatch:
		return QStringLiteral("no-stream-key-match");
	case YouTubeSelectionResult::MultipleStreamKeyMatches:
		return QStringLiteral("multiple-stream-key-matches");
	case YouTubeSelectionResult::PreferredBroadcastUnavailable:
		return QStringLiteral("preferred-broadcast-unavailable");
	case YouTubeSelectionResult::BroadcastInUse:
		return QStringLiteral("broadcast-in-use");
	}
	// Reached only for a value outside the enumerators.
	return QStringLiteral("unknown");
}

bool isActiveYouTubeLifeCycleStatus(const QString &lifeCycleStatus)
{
	// The set is built once, on the first call.
	static const QSet<QString> active = {QStringLiteral("ready"), QStringLiteral("testing"),
					     QStringLiteral("testStarting"), QStringLiteral("liveStarting"),
					     QStringLiteral("live")};
	return active.contains(lifeCycleStatus);
}

QString youtubeBoundStream(const QJsonObject &broadcast, const QHash<QString, QJsonObject> &streamsById)
{
	// A broadcast without a bound stream, or one bound to an unlisted stream, looks up an empty
	// object and yields an empty key.
	return streamNameOf(streamsById.value(boundStreamIdOf(broadcast))).trimmed();
}

QHash<QString, QJsonObject> youtubeStreamsById(const QJsonArray &streams)
{
	QHash<QString, QJsonObject> byId;
	for (const QJsonValue &value : streams) {
		const QJsonObject stream = value.toObject();
		// Ids are used untrimmed. With duplicate ids, the later item replaces the earlier one.
		byId.insert(text(stream, "id"), stream);
	}
	return byId;
}

YouTubeBroadcastSelection selectYouTubeBroadcast(const QJsonArray &broadcasts,
						 const QHash<QString, QJsonObject> &streamsById,
						 const QString &streamKey, const QString &preferredBroadcastId,
						 bool preflight, const QSet<QString> &busyBroadcastIds)
{
	const QString key = streamKey.trimmed();
	QList<QJsonObject> candidates;
	QList<QJsonObject> keyMatches;
	for (const QJsonValue &value : broadcasts) {
		const QJsonObject broadcast = value.toObject();
		if (!isActiveYouTubeLifeCycleStatus(lifeCycleOf(broadcast))) {
			continue;
		}
		const QJsonObject stream = streamsById.value(boundStreamIdOf(broadcast));
		// After RTMP, only broadcasts whose bound stream YouTube already receives can be the one
		// carrying this output.
		if (!preflight && !streamIsActive(stream)) {
			continue;
		}
		candidates.append(broadcast);
		// The trimmed key is compared with the stream name as given. An empty key matches nothing,
		// so keyMatches stays empty.
		if (!key.isEmpty() && streamNameOf(stream) == key) {
			keyMatches.append(broadcast);
		}
	}
	const QString preferred = preferredBroadcastId.trimmed();

	if (preflight) {
		// A preferred id is searched among all candidates and skips the key and busy checks.
		if (!preferred.isEmpty()) {
			const QJsonObject *found = findById(candidates, preferred);
			return found ? fillYouTubeBroadcastSelection(*found, candidates, streamsById)
				     : withList(YouTubeSelectionResult::PreferredBroadcastUnavailable, candidates);
		}
		if (keyMatches.size() > 1) {
			return withList(YouTubeSelectionResult::MultipleStreamKeyMatches, keyMatches);
		}
		// For example, with three candidates and one key match, the pool is that one match. With
		// no key match, the pool is all three, and the result is MultipleActiveBroadcasts listing
		// every candidate.
		const QList<QJsonObject> &pool = keyMatches.size() == 1 ? keyMatches : candidates;
		if (pool.isEmpty()) {
			return withList(YouTubeSelectionResult::NoActiveBroadcast, {});
		}
		if (pool.size() > 1) {
			return withList(YouTubeSelectionResult::MultipleActiveBroadcasts, candidates);
		}
		const QJsonObject &chosen = pool.first();
		// Two targets of one account, or another encoder, would otherwise push into the same ingest.
		if (busyBroadcastIds.contains(text(chosen, "id").trimmed()) ||
		    streamIsActive(streamsById.value(boundStreamIdOf(chosen)))) {
			return withList(YouTubeSelectionResult::BroadcastInUse, candidates);
		}
		return fillYouTubeBroadcastSelection(chosen, candidates, streamsById);
	}

	if (!preferred.isEmpty()) {
		// With a key, the preferred broadcast must also be bound to it. For example, a preferred
		// id bound to another key gives PreferredBroadcastUnavailable, listing only the key
		// matches.
		const QList<QJsonObject> &searched = key.isEmpty() ? candidates : keyMatches;
		const QJsonObject *found = findById(searched, preferred);
		return found ? fillYouTubeBroadcastSelection(*found, searched, streamsById)
			     : withList(YouTubeSelectionResult::PreferredBroadcastUnavailable, searched);
	}
	if (!key.isEmpty()) {
		if (keyMatches.size() == 1) {
			return fillYouTubeBroadcastSelection(keyMatches.first(), keyMatches, streamsById);
		}
		if (keyMatches.size() > 1) {
			return withList(YouTubeSelectionResult::MultipleStreamKeyMatches, keyMatches);
		}
		// Candidates exist but none is bound to the key: the user is shown all of them.
		return candidates.isEmpty() ? withList(YouTubeSelectionResult::NoActiveBroadcast, {})
					    : withList(YouTubeSelectionResult::NoStreamKeyMatch, candidates);
	}
	// With no key at all, a sole candidate is taken.
	if (candidates.size() == 1) {
		return fillYouTubeBroadcastSelection(candidates.first(), candidates, streamsById);
	}
	return candidates.isEmpty() ? withList(YouTubeSelectionResult::NoActiveBroadcast, {})
				    : withList(YouTubeSelectionResult::MultipleActiveBroadcasts, candidates);
}

// The broadcasts list holds the chosen broadcast and every other searched one bound to the same
// non-empty key. When the key is empty, only items equal to the chosen one are listed.
YouTubeBroadcastSelection fillYouTubeBroadcastSelection(const QJsonObject &broadcast,
							const QList<QJsonObject> &searched,
							const QHash<QString, QJsonObject> &streamsById)
{
	YouTubeBroadcastSelection selection;
	selection.result = YouTubeSelectionResult::Selected;
	selection.broadcast = broadcast;
	selection.streamKey = youtubeBoundStream(broadcast, streamsById);
	for (const QJsonObject &other : searched) {
		if (other == broadcast ||
		    (!selection.streamKey.isEmpty() && youtubeBoundStream(other, streamsById) == selection.streamKey)) {
			selection.broadcasts.append(other);
		}
	}
	return selection;
}

bool hasOtherYouTubeAutoStartBroadcast(const QList<QJsonObject> &broadcasts, const QString &selectedId)
{
	const QString selected = selectedId.trimmed();
	// Without a selected id, no other broadcast can be singled out.
	if (selected.isEmpty()) {
		return false;
	}
	return std::any_of(broadcasts.begin(), broadcasts.end(), [&](const QJsonObject &broadcast) {
		const QString id = text(broadcast, "id").trimmed();
		return !id.isEmpty() && id != selected &&
		       member(broadcast, "contentDetails").value(QLatin1StringView("enableAutoStart")).toBool(false);
	});
}

bool isYouTubeBroadcastAwaitingSignal(const QJsonArray &broadcasts, const QHash<QString, QJsonObject> &streamsById,
				      const QString &preferredBroadcastId)
{
	const QString preferred = preferredBroadcastId.trimmed();
	// An empty preferred id is never waited for.
	return !preferred.isEmpty() && std::any_of(broadcasts.begin(), broadcasts.end(), [&](const QJsonValue &value) {
		const QJsonObject broadcast = value.toObject();
		return text(broadcast, "id") == preferred && isActiveYouTubeLifeCycleStatus(lifeCycleOf(broadcast)) &&
		       !streamIsActive(streamsById.value(boundStreamIdOf(broadcast)));
	});
}

QJsonObject findReusableCompletedYouTubeBroadcast(const QJsonArray &completed,
						  const QHash<QString, QJsonObject> &streamsById,
						  const QString &streamKey)
{
	const QString key = streamKey.trimmed();
	QJsonObject best;
	qint64 bestEnd = 0;
	for (const QJsonValue &value : completed) {
		const QJsonObject broadcast = value.toObject();
		const QString streamId = boundStreamIdOf(broadcast).trimmed();
		const QString id = text(broadcast, "id").trimmed();
		// Only a broadcast that is "complete", has an id, and is bound to a stream present in the
		// map qualifies.
		if (lifeCycleOf(broadcast) != u"complete" || streamId.isEmpty() || id.isEmpty() ||
		    !streamsById.contains(streamId)) {
			continue;
		}
		const QJsonObject stream = streamsById.value(streamId);
		const QString name = streamNameOf(stream).trimmed();
		// The stream must be marked reusable and have a name; with a key given, the name must
		// equal it exactly.
		if (!member(stream, "contentDetails").value(QLatin1StringView("isReusable")).toBool(false) ||
		    name.isEmpty() || (!key.isEmpty() && name != key)) {
			continue;
		}
		const qint64 end = youtubeBroadcastEndTime(broadcast);
		// The latest time wins. Ties go to the larger id string, so the result does not depend on
		// list order. Undated broadcasts, with a time of 0, win only when nothing else qualifies.
		if (best.isEmpty() || end > bestEnd || (end == bestEnd && id > text(best, "id").trimmed())) {
			best = broadcast;
			bestEnd = end;
		}
	}
	return best;
}

qint64 youtubeBroadcastEndTime(const QJsonObject &broadcast)
{
	const QJsonObject snippet = member(broadcast, "snippet");
	// Fields are tried in order, and the first one that parses wins, so a broadcast that ended is
	// ranked by its end time.
	for (const char *field : {"actualEndTime", "actualStartTime", "scheduledStartTime"}) {
		const QDateTime time = QDateTime::fromString(text(snippet, field), Qt::ISODateWithMs);
		if (time.isValid()) {
			return time.toMSecsSinceEpoch();
		}
	}
	return 0;
}

} // namespace vrx
