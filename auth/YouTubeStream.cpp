/*
 * Turns YouTube liveStreams replies into stream records. parseYouTubeStreamPage walks the items;
 * streamFromItem keeps only RTMP items not marked non-reusable whose ingest address passes
 * isYouTubeIngestUrl, and every text goes through sanitizedYouTubeJsonText with a per-field limit.
 * appendYouTubeStreams merges lists and drops any stream whose key is already listed.
 */
#include "YouTubeStream.hpp"

#include <QJsonArray>
#include <QUrl>

#include <algorithm>

namespace vrx {

namespace {

constexpr char kYouTubeDomain[] = "youtube.com";
constexpr char kDefaultStreamTitle[] = "YouTube stream";

// Character limits for sanitizedYouTubeJsonText; longer text is cut, not rejected.
constexpr int kMaxIdLength = 256;
constexpr int kMaxTitleLength = 128;
constexpr int kMaxUrlLength = 2048;
constexpr int kMaxStreamNameLength = 512;
constexpr int kMaxStatusLength = 32;
constexpr int kMaxIngestionTypeLength = 16;
constexpr int kMaxPageTokenLength = 2048;

bool containsStreamName(const QList<YouTubeStream> &streams, const QString &streamName)
{
	return std::any_of(streams.begin(), streams.end(),
			   [&streamName](const YouTubeStream &stream) { return stream.streamName == streamName; });
}

// One liveStreams item as a stream; an empty streamName when the item is not a usable reusable RTMP stream.
YouTubeStream streamFromItem(const QJsonObject &item)
{
	const QJsonObject cdn = item.value(QLatin1StringView("cdn")).toObject();
	const QString ingestionType =
		sanitizedYouTubeJsonText(cdn.value(QLatin1StringView("ingestionType")), kMaxIngestionTypeLength);
	// The comparison ignores case, so "RTMP" passes. A missing cdn or ingestionType gives empty
	// text and drops the item.
	if (ingestionType.toLower() != QLatin1StringView("rtmp")) {
		return {};
	}
	const QJsonObject contentDetails = item.value(QLatin1StringView("contentDetails")).toObject();
	// An absent isReusable flag counts as reusable. Only a present value other than JSON true
	// drops the item, so the string "true" is refused.
	if (contentDetails.contains(QLatin1StringView("isReusable")) &&
	    contentDetails.value(QLatin1StringView("isReusable")) != QJsonValue(true)) {
		return {};
	}
	const QJsonObject ingestionInfo = cdn.value(QLatin1StringView("ingestionInfo")).toObject();
	YouTubeStream stream;
	// The rtmps address wins. The plain ingestion address is the fallback only when the rtmps one
	// is missing or fails the host check.
	stream.serverUrl = isYouTubeIngestUrl(ingestionInfo.value(QLatin1StringView("rtmpsIngestionAddress")));
	if (stream.serverUrl.isEmpty()) {
		stream.serverUrl = isYouTubeIngestUrl(ingestionInfo.value(QLatin1StringView("ingestionAddress")));
	}
	if (stream.serverUrl.isEmpty()) {
		return {};
	}
	stream.streamName =
		sanitizedYouTubeJsonText(ingestionInfo.value(QLatin1StringView("streamName")), kMaxStreamNameLength);
	stream.id = sanitizedYouTubeJsonText(item.value(QLatin1StringView("id")), kMaxIdLength);
	stream.title = sanitizedYouTubeJsonText(
		item.value(QLatin1StringView("snippet")).toObject().value(QLatin1StringView("title")), kMaxTitleLength);
	if (stream.title.isEmpty()) {
		stream.title = QString::fromLatin1(kDefaultStreamTitle);
	}
	stream.streamStatus = sanitizedYouTubeJsonText(
		item.value(QLatin1StringView("status")).toObject().value(QLatin1StringView("streamStatus")),
		kMaxStatusLength);
	return stream;
}

} // namespace

QString sanitizedYouTubeJsonText(const QJsonValue &value, int maxLength)
{
	QString text = value.toString().trimmed();
	text.replace(QLatin1Char('\r'), QLatin1Char(' '));
	text.replace(QLatin1Char('\n'), QLatin1Char(' '));
	text.replace(QLatin1Char('\t'), QLatin1Char(' '));
	// Repeated because one pass only halves a run: four blanks become two, then one.
	while (text.contains(QLatin1StringView("  "))) {
		text.replace(QLatin1StringView("  "), QLatin1StringView(" "));
	}
	// The cut comes after collapsing, so the limit counts cleaned characters. A negative limit
	// gives empty text.
	return text.left(qMax(maxLength, 0));
}

QString isYouTubeIngestUrl(const QJsonValue &value)
{
	const QString text = sanitizedYouTubeJsonText(value, kMaxUrlLength);
	const QUrl url(text, QUrl::StrictMode);
	const QString host = url.host(QUrl::FullyDecoded).toLower();
	const QString scheme = url.scheme().toLower();
	// The leading dot demands a real subdomain: "a.youtube.com" passes, while "youtube.com" itself
	// and "notyoutube.com" fail.
	const bool accepted = url.isValid() && host.endsWith(QLatin1Char('.') + QLatin1StringView(kYouTubeDomain)) &&
			      url.userName().isEmpty() && url.password().isEmpty() &&
			      (scheme == QLatin1StringView("rtmp") || scheme == QLatin1StringView("rtmps"));
	return accepted ? text : QString();
}

QString youtubeStreamDisplayName(const YouTubeStream &stream)
{
	QString title = stream.title.trimmed();
	QString status = stream.streamStatus.trimmed();
	const QString &key = stream.streamName;
	// A title or status that contains the stream key is replaced or dropped. For example, the
	// title "key123 stream" with key "key123" shows "YouTube stream".
	if (title.isEmpty() || (!key.isEmpty() && title.contains(key))) {
		title = QString::fromLatin1(kDefaultStreamTitle);
	}
	if (!key.isEmpty() && status.contains(key)) {
		status.clear();
	}
	return status.isEmpty() ? title : QStringLiteral("%1 (%2)").arg(title, status);
}

YouTubeStreamPage parseYouTubeStreamPage(const QJsonObject &reply)
{
	YouTubeStreamPage page;
	page.nextPageToken =
		sanitizedYouTubeJsonText(reply.value(QLatin1StringView("nextPageToken")), kMaxPageTokenLength);
	// A missing or non-array items value iterates nothing, leaving a page with only the token.
	for (const QJsonValue &item : reply.value(QLatin1StringView("items")).toArray()) {
		if (!item.isObject()) {
			continue;
		}
		const YouTubeStream stream = streamFromItem(item.toObject());
		if (!stream.streamName.isEmpty()) {
			// Duplicate keys within one page also keep only the first.
			appendYouTubeStreams(page.streams, {stream});
		}
	}
	return page;
}

void appendYouTubeStreams(QList<YouTubeStream> &streams, const QList<YouTubeStream> &more)
{
	for (const YouTubeStream &stream : more) {
		if (!containsStreamName(streams, stream.streamName)) {
			streams.append(stream);
		}
	}
}

} // namespace vrx
