#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

namespace vrx {

struct HttpResponse;

// 690 minutes: YouTube keeps an archive of at most 12 hours, so a new broadcast starts well before that.
inline constexpr qint64 kDefaultArchiveRotationIntervalMs = 41400000;

// The archive rotation interval. VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES (1 to 690, read as Qt reads integer
// environment values) shortens it for trying rotation out; anything else gives the default. Read on every call.
qint64 youtubeArchiveRotationIntervalMs();

// When the split of a broadcast started at startMs is due; 0 when there is no start.
qint64 youtubeArchiveRotationDeadline(qint64 startMs);
// How long until that split, never below 0.
qint64 youtubeArchiveRotationDelay(qint64 startMs, qint64 nowMs);
// What the rotation clock counts from when YouTube gives no actual start: now, when asked to or without an
// output start time, else the output's start.
qint64 youtubeArchiveRotationStart(bool useNow, qint64 outputStartedAtMs, qint64 nowMs);
// The broadcast's "snippet"."actualStartTime" in ms since the epoch; the fallback when it is missing or unusable.
qint64 youtubeBroadcastActualStartTime(const QJsonObject &broadcast, qint64 fallbackMs);

// What a failed split does next.
enum class YouTubeArchiveRotationAction : int {
	RetryLater = 0,    // the current broadcast is certainly still live: try the whole split again later
	Confirm = 1,       // YouTube may have completed the current broadcast: look at it again
	NeedsAttention = 2 // the archive may be half split: only the user can sort it out
};
YouTubeArchiveRotationAction youtubeArchiveRotationAction(bool afterCompletion, bool archiveClosed, int polls,
							  int limit);

// When a split that failed before the current broadcast was completed is tried again.
enum class YouTubeSplitRetry : int {
	Later = 0,      // passing trouble: in 5 minutes
	AfterQuota = 1, // the API quota is spent; it comes back, but not within minutes: in 30 minutes
	Never = 2,      // permissions, a revoked login or another client error: asking again would fail again
};
// For a failed reply and its error text.
YouTubeSplitRetry youtubeSplitRetry(const HttpResponse &response, const QString &errorText);

// The number of the part that follows a broadcast of this title: one more than its "(Part N)" suffix, else 2.
int youtubeArchivePartNumber(const QString &title);
// The title without its part suffix, followed by " (Part N)", at most 100 characters when the suffix allows.
QString youtubeArchivePartTitle(const QString &title, int part);

// A liveBroadcasts insert body modelled on the source broadcast: its description, privacy and recording choices,
// never its Auto-start or monitor stream.
QJsonObject youtubeBroadcastInsertBody(const QJsonObject &source, const QString &title,
				       const QString &scheduledStartTime);
// The next archive part of the current broadcast.
QJsonObject youtubeRotationInsertBody(const QJsonObject &current, int part, const QString &scheduledStartTime);
// A new broadcast with the title and settings of a completed one.
QJsonObject youtubeReuseInsertBody(const QJsonObject &completed, const QString &scheduledStartTime);
// Five seconds after nowMs, in UTC, to whole seconds: "2025-03-01T12:00:05Z".
QString youtubeScheduledStartTime(qint64 nowMs);

} // namespace vrx
