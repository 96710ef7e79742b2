#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

namespace vrx {

// What the broadcast selection found; the log names are the system's own.
enum class YouTubeSelectionResult : qint32 {
	NoActiveBroadcast = 0,
	Selected = 1,
	MultipleActiveBroadcasts = 2,
	NoStreamKeyMatch = 3,
	MultipleStreamKeyMatches = 4,
	PreferredBroadcastUnavailable = 5,
	// Before RTMP, the one broadcast the selection would take on its own is already fed: by another target of
	// this module, or by an encoder YouTube already receives. The user decides.
	BroadcastInUse = 6,
};

// "unknown" for a value outside the list.
QString youtubeSelectionResultName(YouTubeSelectionResult result);

struct YouTubeBroadcastSelection {
	YouTubeSelectionResult result = YouTubeSelectionResult::NoActiveBroadcast;
	QJsonObject broadcast;         // the chosen broadcast for Selected; empty otherwise
	QList<QJsonObject> broadcasts; // what the user would choose from, or the chosen one and its key's others
	QString streamKey;             // the chosen broadcast's bound stream key for Selected
};

// Ready, testing or live, or on the way there.
bool isActiveYouTubeLifeCycleStatus(const QString &lifeCycleStatus);
// The ingestion key of the broadcast's bound stream, trimmed; empty when any part is missing.
QString youtubeBoundStream(const QJsonObject &broadcast, const QHash<QString, QJsonObject> &streamsById);
// The liveStreams items keyed by their "id" as given.
QHash<QString, QJsonObject> youtubeStreamsById(const QJsonArray &streams);

// Which broadcast a target streams to. Before RTMP (preflight) a broadcast bound to the target's own key is
// preferred, and one the selection would take on its own is refused when busyBroadcastIds names it or YouTube
// already receives video on its stream; after RTMP only broadcasts whose stream YouTube receives are candidates.
// A preferred id is looked up among the candidates. Pure.
YouTubeBroadcastSelection selectYouTubeBroadcast(const QJsonArray &broadcasts,
						 const QHash<QString, QJsonObject> &streamsById,
						 const QString &streamKey, const QString &preferredBroadcastId,
						 bool preflight, const QSet<QString> &busyBroadcastIds = {});
YouTubeBroadcastSelection fillYouTubeBroadcastSelection(const QJsonObject &broadcast,
							const QList<QJsonObject> &searched,
							const QHash<QString, QJsonObject> &streamsById);
// Another broadcast of the list has Auto-start on: YouTube would switch that one live on our video.
bool hasOtherYouTubeAutoStartBroadcast(const QList<QJsonObject> &broadcasts, const QString &selectedId);
// The preferred broadcast is still listed with a usable life cycle, only YouTube receives no video on its
// stream yet: worth waiting for rather than reported as gone.
bool isYouTubeBroadcastAwaitingSignal(const QJsonArray &broadcasts, const QHash<QString, QJsonObject> &streamsById,
				      const QString &preferredBroadcastId);

// The most recent completed broadcast whose reusable stream carries the key (any key when it is empty); empty
// when none. Streams are keyed by their trimmed id.
QJsonObject findReusableCompletedYouTubeBroadcast(const QJsonArray &completed,
						  const QHash<QString, QJsonObject> &streamsById,
						  const QString &streamKey);
// Its actual end, else actual start, else scheduled start, in ms since the epoch; 0 when none parses.
qint64 youtubeBroadcastEndTime(const QJsonObject &broadcast);

} // namespace vrx
