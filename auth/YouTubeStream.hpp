#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace vrx {

// One reusable RTMP stream of a YouTube account. Built only by parseYouTubeStreamPage, so every text is cleaned
// and cut to its limit, streamName and serverUrl are never empty, and serverUrl passed isYouTubeIngestUrl.
struct YouTubeStream {
	QString id;           // the liveStreams item id, at most 256 characters
	QString title;        // snippet.title, "YouTube stream" when empty, at most 128
	QString serverUrl;    // the RTMPS ingest address when it passes the check, else the RTMP one; at most 2048
	QString streamName;   // the stream key, at most 512
	QString streamStatus; // status.streamStatus, at most 32
};

// One page of the account's liveStreams list.
struct YouTubeStreamPage {
	QList<YouTubeStream> streams;
	QString nextPageToken; // empty on the last page; at most 2048 characters
};

// A JSON string as one trimmed line: line breaks and tabs become blanks, runs of blanks one blank, then cut to
// maxLength characters. Anything but a string gives an empty text.
QString sanitizedYouTubeJsonText(const QJsonValue &value, int maxLength);
// The cleaned address when it is an rtmp or rtmps address on a subdomain of YouTube's domain without user
// information, returned as written; else empty.
QString isYouTubeIngestUrl(const QJsonValue &value);
// The label of a stream in a list; never shows the stream key.
QString youtubeStreamDisplayName(const YouTubeStream &stream);

// Reads one liveStreams reply, keeping the reusable RTMP streams with a usable ingest address.
YouTubeStreamPage parseYouTubeStreamPage(const QJsonObject &reply);
// Appends the streams whose stream key the list does not hold yet, in order: the first stream of a key wins.
void appendYouTubeStreams(QList<YouTubeStream> &streams, const QList<YouTubeStream> &more);

} // namespace vrx
