/*
 * Builds and reads the HTTP traffic of the YouTube start path: Data API and token addresses, the
 * refresh-token request and its reply, broadcast fields, and the comment viewer's endpoints and
 * bodies. Failures are handled in two layers. First, youtubeErrorReasons, isRetryableYouTubeError
 * and youtubeApiErrorText turn an HTTP response into a retry decision and one message. Then the
 * table lookups further down map a failure text, by its opening words or by words it contains, to
 * a phase and to hints. Each table is checked top to bottom through firstMatch, so the order of
 * rows decides which matching row wins. Nothing keeps state; each table is built once, on first
 * use.
 */
#include "YouTubeApi.hpp"

#include <core/HttpForm.hpp>
#include <core/OAuthProvider.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include <utility>

namespace vrx {

namespace {

// Timeout given to every token refresh request.
constexpr int kYouTubeRequestTimeoutMs = 20000;
// Token life used when a reply gives no whole-second expires_in.
constexpr qint64 kDefaultTokenLifeSeconds = 3600;
constexpr qint64 kShortestTokenLifeSeconds = 60;

// Reason names that make a failure final: they are never retried, and they are reported with
// kQuotaText.
const QStringList kQuotaReasons = {QStringLiteral("quotaExceeded"), QStringLiteral("dailyLimitExceeded"),
				   QStringLiteral("dailyLimitExceededUnreg")};
// Reason names under which a 403 is still retried.
const QStringList kRateLimitReasons = {QStringLiteral("userRequestsExceedRateLimit"),
				       QStringLiteral("rateLimitExceeded"), QStringLiteral("userRateLimitExceeded"),
				       QStringLiteral("userRateLimitExceededUnreg")};

// Replaces every other message once quota is detected, whatever the status.
const QString kQuotaText = QStringLiteral(
	"YouTube API quota exceeded. RTMP is connected, but VRX cannot switch the YouTube broadcast from preparing to "
	"live until quota resets. Enable Auto-start in YouTube Studio or retry with a Google Cloud project that still "
	"has quota.");

// How a row of the tables below tests a failure text: begins-with tests are case-sensitive, contains tests
// ignore case.
struct TextRule {
	enum Kind { BeginsWith, Contains, BeginsWithAndContains } kind;
	QString begins;
	QString contains;

	// Both tests run on every call. An empty begins or contains string matches any text, so only
	// kind decides which test counts; a rule from contains() has an empty begins, and Contains
	// ignores it.
	bool matches(const QString &text) const
	{
		const bool head = text.startsWith(begins, Qt::CaseSensitive);
		const bool body = text.contains(contains, Qt::CaseInsensitive);
		switch (kind) {
		case BeginsWith:
			return head;
		case Contains:
			return body;
		case BeginsWithAndContains:
			return head && body;
		}
		return false;
	}
};

// One row of a lookup table: the rule, and the value returned when it is the first row to match.
template<typename Value> struct TextRow {
	TextRule rule;
	Value value;
};

// Makes a case-sensitive prefix rule from Latin-1 text.
TextRule begins(const char *text)
{
	return {TextRule::BeginsWith, QString::fromLatin1(text), QString()};
}

TextRule contains(const char *text)
{
	return {TextRule::Contains, QString(), QString::fromLatin1(text)};
}

// Returns the value of the first matching row, so earlier rows win; returns the fallback when no
// row matches or the table is empty.
template<typename Value> Value firstMatch(const QList<TextRow<Value>> &rows, const QString &text, const Value &fallback)
{
	for (const TextRow<Value> &row : rows) {
		if (row.rule.matches(text)) {
			return row.value;
		}
	}
	return fallback;
}

// Replaces the base's whole path, while query and fragment stay. Example: a base with path /x plus
// "/api/youtube/recheck" gives just /api/youtube/recheck.
QUrl withPath(const QUrl &base, const QString &path)
{
	QUrl url = base;
	url.setPath(path);
	return url;
}

} // namespace

QUrl youtubeDataApiBaseUrl()
{
	return QUrl(QStringLiteral("https://www.googleapis.com/youtube/v3/"));
}

QUrl youtubeTokenEndpointUrl()
{
	// Taken from the OAuth provider entry for YouTube login rather than fixed here.
	return oauthProvider(AuthMode::YouTubeOAuth).tokenUrl;
}

QUrl defaultCommentViewerBaseUrl()
{
	return QUrl(QStringLiteral("http://127.0.0.1:17321"));
}

QUrl youtubeBroadcastSelectionUrl(const QUrl &base)
{
	return withPath(base, QStringLiteral("/api/integrations/obs/v2/youtube-broadcast-selection"));
}

QUrl youtubeLiveStartUrl(const QUrl &base)
{
	return withPath(base, QStringLiteral("/api/integrations/obs/v2/youtube-live-start"));
}

QUrl youtubeRecheckUrl(const QUrl &base)
{
	return withPath(base, QStringLiteral("/api/youtube/recheck"));
}

QStringList youtubeErrorReasons(const HttpResponse &response)
{
	// A body that is not JSON, or JSON that is not an object, gives no reasons.
	const QJsonDocument document = QJsonDocument::fromJson(response.body);
	if (!document.isObject()) {
		return {};
	}
	const QJsonObject error = document.object().value(QLatin1StringView("error")).toObject();
	// The top-level reason comes first; a missing one reads as empty and is dropped below.
	QStringList candidates{error.value(QLatin1StringView("reason")).toString()};
	for (const QJsonValue &entry : error.value(QLatin1StringView("errors")).toArray()) {
		candidates.append(entry.toObject().value(QLatin1StringView("reason")).toString());
	}
	QStringList reasons;
	for (const QString &candidate : std::as_const(candidates)) {
		const QString reason = candidate.trimmed();
		// Example: reason "quotaExceeded" with errors [quotaExceeded, backendError] gives
		// [quotaExceeded, backendError].
		if (!reason.isEmpty() && !reasons.contains(reason)) {
			reasons.append(reason);
		}
	}
	return reasons;
}

bool youtubeErrorHasReason(const HttpResponse &response, const QStringList &reasons)
{
	const QStringList found = youtubeErrorReasons(response);
	// True when any listed name is among the body's reasons; an empty list gives false.
	return std::any_of(reasons.begin(), reasons.end(), [&](const QString &name) { return found.contains(name); });
}

bool isYouTubeQuotaText(const QString &text)
{
	// The text is lowercased first, so "Quota" or "DailyLimitExceeded" match in any case.
	const QString lower = text.toLower();
	return lower.contains(QLatin1StringView("quota")) || lower.contains(QLatin1StringView("dailylimitexceeded"));
}

bool isRetryableYouTubeError(const HttpResponse &response, const QString &errorText)
{
	// A transport error, with no HTTP reply to judge, is always retried, before quota is even
	// looked at.
	if (!response.error.isEmpty()) {
		return true;
	}
	// Quota is checked before rate limits, so a 403 carrying both kinds of reason is final.
	if (isYouTubeQuotaText(errorText) || youtubeErrorHasReason(response, kQuotaReasons)) {
		return false;
	}
	if (response.status == 403 && youtubeErrorHasReason(response, kRateLimitReasons)) {
		return true;
	}
	// Example: a 503 is retried, while a 400, or a 403 without a rate-limit reason, is not. A
	// status below 1 with no error text also ends here, and is not retried.
	return response.status == 408 || response.status == 429 || response.status >= 500;
}

int youtubeRetryDelayMs(int spent)
{
	// spent is clamped to 0..3 before the shift, so a negative count waits 1000 ms and any count
	// from 3 up waits 8000 ms.
	return std::min(1000 << std::clamp(spent, 0, 3), 10000);
}

QString stripHtmlTags(const QString &text)
{
	// Removes everything from "<" to the next ">", then simplified() trims and collapses
	// whitespace: "<b>Bad</b>  value" gives "Bad value".
	static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
	return QString(text).remove(tags).simplified();
}

QString youtubeApiErrorText(const HttpResponse &response)
{
	// The transport error text is returned unchanged, before the status is looked at.
	if (!response.error.isEmpty()) {
		return response.error;
	}
	// Any 2xx status is a success and gives an empty text.
	if (response.status >= 200 && response.status <= 299) {
		return QString();
	}
	QString message = stripHtmlTags(providerErrorText(response.body));
	const QStringList reasons = youtubeErrorReasons(response);
	// Quota found in the message or among the reasons wins over everything else, whatever the
	// status.
	if (isYouTubeQuotaText(message) ||
	    std::any_of(kQuotaReasons.begin(), kQuotaReasons.end(),
			[&](const QString &reason) { return reasons.contains(reason); })) {
		return kQuotaText;
	}
	if (!reasons.isEmpty()) {
		const QString joined = reasons.join(QStringLiteral(", "));
		// The reasons go in brackets after the message, or stand alone when there is no message.
		message = message.isEmpty() ? joined : QStringLiteral("%1 [%2]").arg(message, joined);
	}
	// A status below 1 means no HTTP status came back. Example: 400 with message "Invalid value"
	// and reason "invalidValue" gives "HTTP 400: Invalid value [invalidValue]"; a 503 with no body
	// gives "HTTP 503".
	const QString status = response.status < 1 ? QStringLiteral("HTTP request failed")
						   : QStringLiteral("HTTP %1").arg(response.status);
	return message.isEmpty() ? status : QStringLiteral("%1: %2").arg(status, message);
}

YouTubePhase youtubeFailureCategory(const QString &failure)
{
	// Row order matters. A token refresh failure is LoginFailed even when it mentions quota, and
	// any text containing invalid_grant is LoginFailed before the quota row is tried.
	static const QList<TextRow<YouTubePhase>> rows = {
		{begins("YouTube token refresh failed"), YouTubePhase::LoginFailed},
		{contains("invalid_grant"), YouTubePhase::LoginFailed},
		{contains("quota"), YouTubePhase::QuotaExhausted},
		{begins("YouTube broadcast start blocked: multiple active broadcasts"), YouTubePhase::Choosing},
		{begins("YouTube broadcast start blocked: the broadcast found for this target is already in use"),
		 YouTubePhase::Choosing},
		{begins("YouTube broadcast start blocked: no active broadcast matched"), YouTubePhase::NoKeyMatch},
		{begins("YouTube broadcast lookup found no broadcasts"), YouTubePhase::StartInStudio},
		{begins("YouTube broadcast lookup found no bound stream"), YouTubePhase::StartInStudio},
		{begins("YouTube API start unavailable"), YouTubePhase::StartInStudio},
		{begins("YouTube API start failed"), YouTubePhase::StartInStudio},
	};
	// The text is trimmed first, so leading blanks do not defeat the prefix rules; no match gives
	// NeedsAttention.
	return firstMatch(rows, failure.trimmed(), YouTubePhase::NeedsAttention);
}

QString youtubeRtmpConnectedFailureText(const QString &failure)
{
	// Archive rotation comes first, so its hint wins even when the text also mentions quota. The
	// combined row comes before the plain token-refresh row, so a refresh failing with
	// invalid_grant gets the reconnect hint.
	static const QList<TextRow<QString>> rows = {
		{begins("YouTube archive rotation failed"),
		 QStringLiteral(
			 "The current YouTube broadcast remains live. VRX could not prepare the next archive and "
			 "will retry automatically.")},
		{{TextRule::BeginsWithAndContains, QStringLiteral("YouTube token refresh failed"),
		  QStringLiteral("invalid_grant")},
		 QStringLiteral(
			 "YouTube is receiving RTMP but remains in preparation. Reconnect YouTube login or press "
			 "Go Live in YouTube Studio.")},
		{begins("YouTube token refresh failed"),
		 QStringLiteral("YouTube RTMP is connected. YouTube login could not be refreshed.")},
		{contains("quota"), QStringLiteral("YouTube RTMP is connected. YouTube API quota is exhausted, so use "
						   "YouTube Studio auto-start/manual start.")},
		{begins("YouTube API start failed"),
		 QStringLiteral("YouTube RTMP is connected. VRX could not confirm the YouTube broadcast became live.")},
		{begins("YouTube broadcast lookup blocked"),
		 QStringLiteral("YouTube RTMP is connected. Too many scheduled broadcasts were returned; remove old "
				"scheduled broadcasts and retry.")},
		{begins("YouTube broadcast lookup found no broadcasts"),
		 QStringLiteral("YouTube RTMP is connected. No active YouTube broadcast was found for API start.")},
		{begins("YouTube broadcast lookup found no reusable completed broadcast"),
		 QStringLiteral("YouTube RTMP is connected. No reusable previous YouTube broadcast was found.")},
		{begins("YouTube previous broadcast reuse failed"),
		 QStringLiteral("YouTube RTMP is connected. VRX could not create a new broadcast from the previous "
				"settings.")},
		{begins("YouTube broadcast lookup found no bound stream"),
		 QStringLiteral("YouTube RTMP is connected. No bound YouTube stream was found for API start.")},
		{begins("YouTube broadcast start blocked: no active broadcast matched"),
		 QStringLiteral("YouTube RTMP is connected. The active YouTube broadcast did not match this stream "
				"key.")},
		{begins("YouTube broadcast start blocked: selected broadcast"),
		 QStringLiteral("YouTube RTMP is connected. The selected broadcast is no longer available; choose "
				"another in VRX Streaming.")},
		{begins("YouTube broadcast start blocked: multiple active broadcasts"),
		 QStringLiteral("YouTube RTMP is connected. Multiple YouTube broadcasts are active; choose one in VRX "
				"Streaming.")},
	};
	// Unlike youtubeFailureCategory, this matches the text untrimmed.
	return firstMatch(rows, failure,
			  QStringLiteral("YouTube RTMP is connected. YouTube API start needs attention."));
}

QString youtubePreflightFailureText(const QString &failure)
{
	// As above, a token refresh failure gets the login hint before the quota row can match its
	// text.
	static const QList<TextRow<QString>> rows = {
		{begins("YouTube token refresh failed"),
		 QStringLiteral("YouTube login could not be refreshed. Video was not sent.")},
		{contains("quota"), QStringLiteral("YouTube API quota is exhausted. Video was not sent, so choose or "
						   "start the broadcast in YouTube Studio.")},
		{begins("YouTube broadcast start blocked: multiple active broadcasts"),
		 QStringLiteral("Choose the YouTube broadcast in VRX Streaming before video is sent.")},
		{begins("YouTube broadcast start blocked: the broadcast found for this target is already in use"),
		 QStringLiteral("Choose the YouTube broadcast in VRX Streaming before video is sent.")},
		{begins("YouTube broadcast start blocked: another broadcast"),
		 QStringLiteral("Another broadcast using this stream key has Auto-start enabled. Video was not sent; "
				"disable Auto-start on the other broadcast and retry.")},
		{begins("YouTube broadcast start blocked: selected broadcast"),
		 QStringLiteral("The selected YouTube broadcast is no longer available. Video was not sent; choose "
				"another broadcast.")},
		{begins("YouTube broadcast start blocked: no active broadcast matched"),
		 QStringLiteral("No YouTube broadcast matched this stream key. Video was not sent.")},
		{begins("YouTube broadcast lookup found no broadcasts"),
		 QStringLiteral("No YouTube broadcast was available. Video was not sent.")},
		{begins("YouTube broadcast lookup found no reusable completed broadcast"),
		 QStringLiteral("No reusable previous YouTube broadcast was available. Video was not sent.")},
		{begins("YouTube previous broadcast reuse failed"),
		 QStringLiteral(
			 "A new YouTube broadcast could not be created from the previous settings. Video was not "
			 "sent.")},
		{begins("YouTube broadcast lookup found no bound stream"),
		 QStringLiteral("No bound YouTube stream was available. Video was not sent.")},
	};
	return firstMatch(rows, failure,
			  QStringLiteral("The YouTube broadcast could not be confirmed. Video was not sent."));
}

bool isYouTubeApiStatusText(const QString &text)
{
	// Each prefix ends in a space and is compared case-sensitively, so "YouTube API start failed"
	// matches while "YouTube API starting" does not.
	static const QStringList prefixes = {
		QStringLiteral("YouTube API start "),         QStringLiteral("YouTube token refresh "),
		QStringLiteral("YouTube broadcast lookup "),  QStringLiteral("YouTube stream status lookup "),
		QStringLiteral("YouTube broadcast start "),   QStringLiteral("YouTube previous broadcast reuse "),
		QStringLiteral("YouTube broadcast testing "), QStringLiteral("YouTube broadcast live "),
		QStringLiteral("YouTube archive rotation "),
	};
	return std::any_of(prefixes.begin(), prefixes.end(),
			   [&](const QString &prefix) { return text.startsWith(prefix, Qt::CaseSensitive); });
}

bool isYouTubeVideoId(const QString &text)
{
	const QString id = text.trimmed();
	// Characters are tested by code point rather than with QChar::isLetter, so accented and other
	// non-ASCII letters are refused.
	return id.size() == 11 && std::all_of(id.begin(), id.end(), [](QChar c) {
		       const char16_t u = c.unicode();
		       return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
			      u == u'_' || u == u'-';
	       });
}

QString abbreviatedYouTubeId(const QString &id)
{
	const QString trimmed = id.trimmed();
	// right(6) of a shorter id is the whole id: "abc" gives "...abc".
	return trimmed.isEmpty() ? QStringLiteral("none") : QStringLiteral("...%1").arg(trimmed.right(6));
}

std::optional<QString> parseCommentViewerBroadcastId(const QByteArray &body)
{
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(body, &error);
	// Invalid JSON, or a reply that is not an object, gives nothing.
	if (error.error != QJsonParseError::NoError || !document.isObject()) {
		return std::nullopt;
	}
	const QJsonObject reply = document.object();
	const QString id = reply.value(QLatin1StringView("broadcastId")).toString().trimmed();
	// ok must be the JSON boolean true; a string "true" or a number reads as false through
	// toBool(false).
	if (reply.value(QLatin1StringView("ok")).toBool(false) != true || !isYouTubeVideoId(id)) {
		return std::nullopt;
	}
	return id;
}

QByteArray commentViewerYouTubeStartBody(const QString &sessionId, const QString &broadcastId)
{
	const QString session = sessionId.trimmed();
	// After trimming, the session id must be 1 to 120 characters of letters, digits, ":", "_" or
	// "-". isLetterOrNumber also accepts non-ASCII letters and digits.
	const bool sessionFits =
		!session.isEmpty() && session.size() <= 120 && std::all_of(session.begin(), session.end(), [](QChar c) {
			return c.isLetterOrNumber() || c == u':' || c == u'_' || c == u'-';
		});
	if (!sessionFits || !isYouTubeVideoId(broadcastId)) {
		return QByteArray();
	}
	// Written by hand: a QJsonObject sorts its keys, and the viewer reads them in this order.
	const QJsonDocument sessionValue(QJsonArray{session});
	const QJsonDocument broadcastValue(QJsonArray{broadcastId.trimmed()});
	// Serialising a one-element array and cutting off its brackets leaves the string as a quoted,
	// escaped JSON value: ["abc"] becomes "abc" with its quotes.
	const auto scalar = [](const QJsonDocument &wrapped) {
		const QByteArray array = wrapped.toJson(QJsonDocument::Compact);
		return array.mid(1, array.size() - 2);
	};
	return "{\"sessionId\":" + scalar(sessionValue) + ",\"broadcastId\":" + scalar(broadcastValue) + "}";
}

HttpRequest youtubeTokenRefreshRequest(const QUrl &tokenUrl, const QString &clientId, const QString &clientSecret,
				       const QString &refreshToken)
{
	HttpRequest request;
	request.url = tokenUrl;
	request.method = "POST";
	// The body is form-encoded, matching this content type.
	request.headers.append({QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")});
	request.body = encodeFormFields({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
					 {QStringLiteral("client_id"), clientId},
					 {QStringLiteral("client_secret"), clientSecret},
					 {QStringLiteral("refresh_token"), refreshToken}});
	request.timeoutMs = kYouTubeRequestTimeoutMs;
	return request;
}

YouTubeToken parseYouTubeToken(const HttpResponse &response)
{
	const QJsonObject reply = QJsonDocument::fromJson(response.body).object();
	// NaN is the default, so a missing or non-numeric expires_in fails isfinite and falls back;
	// this includes a string such as "3599".
	const double seconds = reply.value(QLatin1StringView("expires_in")).toDouble(std::nan(""));
	const qint64 whole =
		std::isfinite(seconds) && std::trunc(seconds) == seconds ? qint64(seconds) : kDefaultTokenLifeSeconds;
	// Example: 3599 stays 3599, 12.5 becomes 3600, and 10 or any negative life is raised to 60.
	return {reply.value(QLatin1StringView("access_token")).toString(), std::max(whole, kShortestTokenLifeSeconds)};
}

QJsonObject youtubeReplyObject(const HttpResponse &response)
{
	// A body that is not a JSON object gives an empty object, so the field readers below then
	// return empty strings.
	return QJsonDocument::fromJson(response.body).object();
}

QString youtubeLifeCycleStatus(const QJsonObject &broadcast)
{
	// Not trimmed, unlike youtubeBoundStreamId.
	return broadcast.value(QLatin1StringView("status"))
		.toObject()
		.value(QLatin1StringView("lifeCycleStatus"))
		.toString();
}

QString youtubeBoundStreamId(const QJsonObject &broadcast)
{
	return broadcast.value(QLatin1StringView("contentDetails"))
		.toObject()
		.value(QLatin1StringView("boundStreamId"))
		.toString()
		.trimmed();
}

bool isYouTubeBindingConfirmed(const QJsonObject &boundBroadcast, const QString &streamId)
{
	// Both stream ids are trimmed before comparing. A blank stream id never confirms, even against
	// a broadcast that has no bound stream.
	return !boundBroadcast.value(QLatin1StringView("id")).toString().trimmed().isEmpty() &&
	       !streamId.trimmed().isEmpty() && youtubeBoundStreamId(boundBroadcast) == streamId.trimmed();
}

} // namespace vrx
