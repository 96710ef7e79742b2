/*
 * Checks the shared YouTube helpers against fixed inputs: how an HTTP reply is turned into error
 * reasons, a user-facing text and a retry decision; how a failure text maps to a phase and two
 * hints; and how IDs and JSON bodies are checked, shortened, parsed and built. Two local helpers
 * build an HttpResponse and a YouTube-style JSON error body, so each row sets only a status, a
 * message and reasons. Most slots are QtTest data-driven pairs: the _data slot adds named rows and
 * the matching slot feeds each row to a single function and compares the result. The slots share
 * no state and may run in any order.
 */
#include <engine/youtube/YouTubeApi.hpp>

#include <QtTest>

using namespace vrx;

namespace {

// The rows pass status 0 with an error text for requests that got no HTTP answer at all; the error
// defaults to empty for real replies.
HttpResponse reply(int status, const QByteArray &body, const QString &error = QString())
{
	HttpResponse response;
	response.status = status;
	response.body = body;
	response.error = error;
	return response;
}

// The body's "code" field stays 400 even in rows whose HTTP status is 403 or 503, so only the
// status given to reply differs between those rows.
QByteArray apiError(const QString &message, const QStringList &reasons, const QString &topReason = QString())
{
	QJsonArray errors;
	// Every reason gets its own object in the given order, blanks and duplicates included, so the
	// tests can see trimming and de-duplication done by the code under test.
	for (const QString &reason : reasons) {
		errors.append(QJsonObject{{QStringLiteral("reason"), reason}});
	}
	QJsonObject error{{QStringLiteral("code"), 400},
			  {QStringLiteral("message"), message},
			  {QStringLiteral("errors"), errors}};
	// The top-level "reason" is added only when given, so most rows exercise the "errors" array
	// alone.
	if (!topReason.isEmpty()) {
		error.insert(QStringLiteral("reason"), topReason);
	}
	return QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact);
}

// The exact text youtubeApiErrorText must return for any quota failure; the phase tests also embed
// it after a stage prefix.
const QString kQuotaText = QStringLiteral(
	"YouTube API quota exceeded. RTMP is connected, but VRX cannot switch the YouTube broadcast from preparing to "
	"live until quota resets. Enable Auto-start in YouTube Studio or retry with a Google Cloud project that still "
	"has quota.");

} // namespace

// The texts, decisions and small checks every YouTube request and the docks share.
class YouTubeApiTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void errorReasonsAreListedOnceInOrder();
	void errorTextsNameStatusMessageAndReasons_data();
	void errorTextsNameStatusMessageAndReasons();
	void retriesOnlyPassingFailures_data();
	void retriesOnlyPassingFailures();
	void failuresMapToPhasesAndHints_data();
	void failuresMapToPhasesAndHints();
	void apiStatusTextsAreToldByTheirStagePrefix_data();
	void apiStatusTextsAreToldByTheirStagePrefix();
	void videoIdsAreElevenSafeCharacters_data();
	void videoIdsAreElevenSafeCharacters();
	void idsAreAbbreviatedForLogs();
	void commentViewerRepliesNameABroadcastOnlyWhenClear_data();
	void commentViewerRepliesNameABroadcastOnlyWhenClear();
	void liveNotificationBodiesRefuseUnfitIds_data();
	void liveNotificationBodiesRefuseUnfitIds();
	void bindingIsConfirmedOnlyForTheExactStream_data();
	void bindingIsConfirmedOnlyForTheExactStream();
};

// The four entries plus the top reason collapse to [rateLimitExceeded, other]: " rateLimitExceeded
// " is trimmed and then matches the later copy and the top reason, and the empty reason is
// dropped, leaving first-seen order.
void YouTubeApiTest::errorReasonsAreListedOnceInOrder()
{
	const HttpResponse response =
		reply(403, apiError(QStringLiteral("m"),
				    {QStringLiteral(" rateLimitExceeded "), QStringLiteral("other"),
				     QStringLiteral("rateLimitExceeded"), QString()},
				    QStringLiteral("rateLimitExceeded")));
	QCOMPARE(youtubeErrorReasons(response),
		 (QStringList{QStringLiteral("rateLimitExceeded"), QStringLiteral("other")}));
	QVERIFY(youtubeErrorHasReason(response, {QStringLiteral("other")}));
	// Reason matching is case-sensitive, so "OTHER" does not match "other".
	QVERIFY(!youtubeErrorHasReason(response, {QStringLiteral("OTHER")}));
	// A body that is not JSON yields no reasons rather than a failure.
	QVERIFY(youtubeErrorReasons(reply(500, "<html>")).isEmpty());
}

void YouTubeApiTest::errorTextsNameStatusMessageAndReasons_data()
{
	QTest::addColumn<HttpResponse>("response");
	QTest::addColumn<QString>("text");

	// A successful status gives an empty text, meaning there is no error to show.
	QTest::newRow("success") << reply(204, "") << QString();
	// When a transport error is present it is the whole text, and the partial body is ignored.
	QTest::newRow("transport failure")
		<< reply(0, "partial", QStringLiteral("Request timed out.")) << QStringLiteral("Request timed out.");
	// With no status, body or error the fallback text is used.
	QTest::newRow("nothing at all") << reply(0, "")
					<< QStringLiteral("HTTP request failed: Provider rejected the request.");
	// Tags are stripped and runs of blanks and newlines become one space, so "Bad   Gateway" and
	// "Try later" join as "Bad Gateway Try later".
	QTest::newRow("html page") << reply(502, "<html><body><h1>Bad   Gateway</h1>\n<p>Try later</p></body></html>")
				   << QStringLiteral("HTTP 502: Bad Gateway Try later");
	// The form is "HTTP status: message (first reason) [all reasons]".
	QTest::newRow("message and reasons")
		<< reply(400, apiError(QStringLiteral("Invalid value"),
				       {QStringLiteral("invalidValue"), QStringLiteral("other")}))
		<< QStringLiteral("HTTP 400: Invalid value (invalidValue) [invalidValue, other]");
	// A quota reason replaces the whole text whatever the message says.
	QTest::newRow("quota reason, any message")
		<< reply(403, apiError(QStringLiteral("Forbidden"), {QStringLiteral("quotaExceeded")})) << kQuotaText;
	// A message mentioning quota is enough even with no reasons listed.
	QTest::newRow("quota in the message")
		<< reply(403, apiError(QStringLiteral("Daily Quota used up"), {})) << kQuotaText;
}

void YouTubeApiTest::errorTextsNameStatusMessageAndReasons()
{
	QFETCH(HttpResponse, response);
	QFETCH(QString, text);
	QCOMPARE(youtubeApiErrorText(response), text);
}

void YouTubeApiTest::retriesOnlyPassingFailures_data()
{
	QTest::addColumn<HttpResponse>("response");
	QTest::addColumn<bool>("retryable");

	// The quota body uses dailyLimitExceeded, so these rows check that reason as well as
	// quotaExceeded.
	const QByteArray rateLimit = apiError(QStringLiteral("Slow down"), {QStringLiteral("rateLimitExceeded")});
	const QByteArray quota = apiError(QStringLiteral("Forbidden"), {QStringLiteral("dailyLimitExceeded")});
	QTest::newRow("transport failure") << reply(0, "", QStringLiteral("Connection refused.")) << true;
	// A rate-limit reason is retried under 403 but not under 400, so the status and the reason are
	// judged together.
	QTest::newRow("403 rate limit") << reply(403, rateLimit) << true;
	QTest::newRow("400 rate limit") << reply(400, rateLimit) << false;
	QTest::newRow("403 other") << reply(403, apiError(QStringLiteral("No"), {QStringLiteral("forbidden")}))
				   << false;
	// These statuses are retried with any body, but the same status carrying a quota reason is
	// not, so a quota reason outranks the status.
	for (const int status : {408, 429, 500, 503}) {
		QTest::addRow("%d", status) << reply(status, "whatever") << true;
		QTest::addRow("%d quota", status) << reply(status, quota) << false;
	}
	// Authentication errors and 404 are final and never retried.
	QTest::newRow("401") << reply(401,
				      apiError(QStringLiteral("Invalid Credentials"), {QStringLiteral("authError")}))
			     << false;
	QTest::newRow("404") << reply(404, "") << false;
}

void YouTubeApiTest::retriesOnlyPassingFailures()
{
	QFETCH(HttpResponse, response);
	QFETCH(bool, retryable);
	// The retry check takes the text produced by youtubeApiErrorText as well as the response, so
	// the quota rows depend on both agreeing.
	QCOMPARE(isRetryableYouTubeError(response, youtubeApiErrorText(response)), retryable);
}

// Each failure text is checked three ways: its phase, the hint shown while RTMP is already
// connected, and the hint shown before any video is sent.
void YouTubeApiTest::failuresMapToPhasesAndHints_data()
{
	QTest::addColumn<QString>("failure");
	QTest::addColumn<YouTubePhase>("phase");
	QTest::addColumn<QString>("connectedHint");
	QTest::addColumn<QString>("preflightHint");

	const QString attention = QStringLiteral("YouTube RTMP is connected. YouTube API start needs attention.");
	const QString notConfirmed =
		QStringLiteral("The YouTube broadcast could not be confirmed. Video was not sent.");
	// INVALID_GRANT gives a different connected hint from a token endpoint that is down, although
	// both rows map to LoginFailed.
	QTest::newRow("revoked login")
		<< QStringLiteral("YouTube token refresh failed: HTTP 400: INVALID_GRANT") << YouTubePhase::LoginFailed
		<< QStringLiteral(
			   "YouTube is receiving RTMP but remains in preparation. Reconnect YouTube login or press "
			   "Go Live in YouTube Studio.")
		<< QStringLiteral("YouTube login could not be refreshed. Video was not sent.");
	QTest::newRow("token endpoint down")
		<< QStringLiteral("YouTube token refresh failed: HTTP 503") << YouTubePhase::LoginFailed
		<< QStringLiteral("YouTube RTMP is connected. YouTube login could not be "
				  "refreshed.")
		<< QStringLiteral("YouTube login could not be refreshed. Video was not sent.");
	// The quota text embedded after a "broadcast lookup failed" prefix still maps to
	// QuotaExhausted.
	QTest::newRow("quota") << QStringLiteral("YouTube broadcast lookup failed: ") + kQuotaText
			       << YouTubePhase::QuotaExhausted
			       << QStringLiteral(
					  "YouTube RTMP is connected. YouTube API quota is exhausted, so use YouTube "
					  "Studio auto-start/manual start.")
			       << QStringLiteral(
					  "YouTube API quota is exhausted. Video was not sent, so choose or start the "
					  "broadcast in YouTube Studio.");
	// Under the archive rotation prefix a plain "quota" is enough for QuotaExhausted, yet the
	// connected hint stays archive-specific and says the current broadcast is still live.
	QTest::newRow("archive failure with quota")
		<< QStringLiteral("YouTube archive rotation failed: quota") << YouTubePhase::QuotaExhausted
		<< QStringLiteral(
			   "The current YouTube broadcast remains live. VRX could not prepare the next archive and "
			   "will retry automatically.")
		<< QStringLiteral(
			   "YouTube API quota is exhausted. Video was not sent, so choose or start the broadcast "
			   "in YouTube Studio.");
	// Several active broadcasts and a broadcast already in use both map to Choosing, but only the
	// first gets its own connected hint.
	QTest::newRow("several broadcasts")
		<< QStringLiteral("YouTube broadcast start blocked: multiple active broadcasts were found.")
		<< YouTubePhase::Choosing
		<< QStringLiteral(
			   "YouTube RTMP is connected. Multiple YouTube broadcasts are active; choose one in VRX "
			   "Streaming.")
		<< QStringLiteral("Choose the YouTube broadcast in VRX Streaming before video is sent.");
	// The user is being asked to choose, as with several broadcasts.
	QTest::newRow("broadcast in use")
		<< QStringLiteral("YouTube broadcast start blocked: the broadcast found for this target is already in "
				  "use. Choose the broadcast in VRX Streaming.")
		<< YouTubePhase::Choosing << attention
		<< QStringLiteral("Choose the YouTube broadcast in VRX Streaming before video is sent.");
	QTest::newRow("no key match")
		<< QStringLiteral(
			   "YouTube broadcast start blocked: no active broadcast matched this target's stream key.")
		<< YouTubePhase::NoKeyMatch
		<< QStringLiteral(
			   "YouTube RTMP is connected. The active YouTube broadcast did not match this stream key.")
		<< QStringLiteral("No YouTube broadcast matched this stream key. Video was not sent.");
	QTest::newRow("another auto-start broadcast")
		<< QStringLiteral(
			   "YouTube broadcast start blocked: another broadcast using this stream key has Auto-start")
		<< YouTubePhase::NeedsAttention << attention
		<< QStringLiteral("Another broadcast using this stream key has Auto-start enabled. Video was not sent; "
				  "disable Auto-start on the other broadcast and retry.");
	// A stream that never became active maps to StartInStudio with a hint that the live state
	// could not be confirmed.
	QTest::newRow("time limit") << QStringLiteral("YouTube API start failed: YouTube stream did not become active.")
				    << YouTubePhase::StartInStudio
				    << QStringLiteral("YouTube RTMP is connected. VRX could not confirm the YouTube "
						      "broadcast became live.")
				    << notConfirmed;
	// A lower-case "youtube" headline is not recognised and falls back to NeedsAttention and the
	// generic hints.
	QTest::newRow("lower-case headline") << QStringLiteral("youtube API start failed: x")
					     << YouTubePhase::NeedsAttention << attention << notConfirmed;
	// The page limit keeps the NeedsAttention phase but has its own connected hint.
	QTest::newRow("too many pages")
		<< QStringLiteral("YouTube broadcast lookup blocked: the upcoming broadcast list exceeded 10 pages.")
		<< YouTubePhase::NeedsAttention
		<< QStringLiteral("YouTube RTMP is connected. Too many scheduled broadcasts were returned; remove old "
				  "scheduled broadcasts and retry.")
		<< notConfirmed;
	// Blanks before the headline are ignored here, unlike isYouTubeApiStatusText, which refuses
	// them.
	QTest::newRow("blanks around a headline") << QStringLiteral("  YouTube API start unavailable: x")
						  << YouTubePhase::StartInStudio << attention << notConfirmed;
}

void YouTubeApiTest::failuresMapToPhasesAndHints()
{
	QFETCH(QString, failure);
	QFETCH(YouTubePhase, phase);
	QFETCH(QString, connectedHint);
	QFETCH(QString, preflightHint);
	QCOMPARE(youtubeFailureCategory(failure), phase);
	QCOMPARE(youtubeRtmpConnectedFailureText(failure), connectedHint);
	QCOMPARE(youtubePreflightFailureText(failure), preflightHint);
}

void YouTubeApiTest::apiStatusTextsAreToldByTheirStagePrefix_data()
{
	QTest::addColumn<QString>("text");
	QTest::addColumn<bool>("apiStatus");

	// The text must start with a known stage prefix exactly: lower case, a leading blank, or the
	// stage words with nothing after them all fail.
	QTest::newRow("token") << QStringLiteral("YouTube token refresh failed: x") << true;
	QTest::newRow("live transition") << QStringLiteral("YouTube broadcast live transition failed") << true;
	QTest::newRow("archive") << QStringLiteral("YouTube archive rotation failed") << true;
	QTest::newRow("lower case") << QStringLiteral("youtube token refresh failed") << false;
	QTest::newRow("leading blank") << QStringLiteral(" YouTube API start failed") << false;
	QTest::newRow("no trailing blank") << QStringLiteral("YouTube broadcast lookup") << false;
	QTest::newRow("other message") << QStringLiteral("Connection failed.") << false;
}

void YouTubeApiTest::apiStatusTextsAreToldByTheirStagePrefix()
{
	QFETCH(QString, text);
	QFETCH(bool, apiStatus);
	QCOMPARE(isYouTubeApiStatusText(text), apiStatus);
}

void YouTubeApiTest::videoIdsAreElevenSafeCharacters_data()
{
	QTest::addColumn<QString>("text");
	QTest::addColumn<bool>("valid");

	// After trimming, a video ID must be exactly eleven ASCII letters, digits, underscores or
	// hyphens; ten, twelve, "+" or "é" are refused.
	QTest::newRow("letters digits marks") << QStringLiteral("aZ09_-xyzAB") << true;
	QTest::newRow("blanks around") << QStringLiteral("  aZ09_-xyzAB ") << true;
	QTest::newRow("ten") << QStringLiteral("aZ09_-xyzA") << false;
	QTest::newRow("twelve") << QStringLiteral("aZ09_-xyzABC") << false;
	QTest::newRow("plus") << QStringLiteral("aZ09_+xyzAB") << false;
	QTest::newRow("non-ASCII letter") << QStringLiteral("aZ09_-xyzAé") << false;
}

void YouTubeApiTest::videoIdsAreElevenSafeCharacters()
{
	QFETCH(QString, text);
	QFETCH(bool, valid);
	QCOMPARE(isYouTubeVideoId(text), valid);
}

void YouTubeApiTest::idsAreAbbreviatedForLogs()
{
	// Input is trimmed first; a blank ID prints "none", a longer one "..." plus its last five
	// characters ("abcdefghijk" gives "...fghijk"), and a shorter one is kept whole ("...abc").
	QCOMPARE(abbreviatedYouTubeId(QStringLiteral("  ")), QStringLiteral("none"));
	QCOMPARE(abbreviatedYouTubeId(QStringLiteral(" abcdefghijk ")), QStringLiteral("...fghijk"));
	QCOMPARE(abbreviatedYouTubeId(QStringLiteral("abc")), QStringLiteral("...abc"));
}

void YouTubeApiTest::commentViewerRepliesNameABroadcastOnlyWhenClear_data()
{
	QTest::addColumn<QByteArray>("body");
	QTest::addColumn<QString>("id");

	// The ID is returned only when "ok" is the JSON boolean true and the trimmed broadcastId is a
	// valid video ID; text "true", a short ID, trailing garbage or a top-level array give nothing.
	QTest::newRow("prepared") << QByteArray(R"({"ok": true, "broadcastId": " aZ09_-xyzAB "})")
				  << QStringLiteral("aZ09_-xyzAB");
	QTest::newRow("not ok") << QByteArray(R"({"ok": false, "broadcastId": "aZ09_-xyzAB"})") << QString();
	QTest::newRow("ok as text") << QByteArray(R"({"ok": "true", "broadcastId": "aZ09_-xyzAB"})") << QString();
	QTest::newRow("ten characters") << QByteArray(R"({"ok": true, "broadcastId": "aZ09_-xyzA"})") << QString();
	QTest::newRow("trailing garbage") << QByteArray(R"({"ok": true, "broadcastId": "aZ09_-xyzAB"} x)") << QString();
	QTest::newRow("array") << QByteArray(R"([{"ok": true, "broadcastId": "aZ09_-xyzAB"}])") << QString();
}

void YouTubeApiTest::commentViewerRepliesNameABroadcastOnlyWhenClear()
{
	QFETCH(QByteArray, body);
	QFETCH(QString, id);
	// parseCommentViewerBroadcastId returns an optional; an empty expected string stands for no
	// value.
	QCOMPARE(parseCommentViewerBroadcastId(body).value_or(QString()), id);
}

void YouTubeApiTest::liveNotificationBodiesRefuseUnfitIds_data()
{
	QTest::addColumn<QString>("sessionId");
	QTest::addColumn<QString>("broadcastId");
	QTest::addColumn<QByteArray>("body");

	// The session ID is trimmed and the body is compact JSON with sessionId before broadcastId.
	QTest::newRow("fit") << QStringLiteral(" youtube:1a2b-c_d ") << QStringLiteral("aZ09_-xyzAB")
			     << QByteArray(R"({"sessionId":"youtube:1a2b-c_d","broadcastId":"aZ09_-xyzAB"})");
	// Non-ASCII letters are allowed in a session ID and encoded as UTF-8.
	QTest::newRow("unicode letters")
		<< QStringLiteral("youtube:äö") << QStringLiteral("aZ09_-xyzAB")
		<< QStringLiteral(R"({"sessionId":"youtube:äö","broadcastId":"aZ09_-xyzAB"})").toUtf8();
	// A slash, 121 characters, a blank session or an invalid broadcast ID each yield an empty body
	// instead of a request.
	QTest::newRow("slash in session")
		<< QStringLiteral("youtube/1") << QStringLiteral("aZ09_-xyzAB") << QByteArray();
	QTest::newRow("long session") << QString(121, u'a') << QStringLiteral("aZ09_-xyzAB") << QByteArray();
	QTest::newRow("empty session") << QStringLiteral(" ") << QStringLiteral("aZ09_-xyzAB") << QByteArray();
	QTest::newRow("bad broadcast") << QStringLiteral("youtube:1") << QStringLiteral("short") << QByteArray();
}

void YouTubeApiTest::liveNotificationBodiesRefuseUnfitIds()
{
	QFETCH(QString, sessionId);
	QFETCH(QString, broadcastId);
	QFETCH(QByteArray, body);
	QCOMPARE(commentViewerYouTubeStartBody(sessionId, broadcastId), body);
}

void YouTubeApiTest::bindingIsConfirmedOnlyForTheExactStream_data()
{
	QTest::addColumn<QJsonObject>("bound");
	QTest::addColumn<QString>("streamId");
	QTest::addColumn<bool>("confirmed");

	// boundStreamId is inserted only when defined, so the "not bound" row has no such key at all
	// rather than a null value.
	const auto broadcast = [](const QString &id, const QJsonValue &boundStreamId) {
		QJsonObject details;
		if (!boundStreamId.isUndefined()) {
			details.insert(QStringLiteral("boundStreamId"), boundStreamId);
		}
		return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("contentDetails"), details}};
	};
	QTest::newRow("the stream") << broadcast(QStringLiteral("b1"), QStringLiteral("stream-1"))
				    << QStringLiteral("stream-1") << true;
	// Both IDs are trimmed before comparing, but letter case must match.
	QTest::newRow("blanks around") << broadcast(QStringLiteral(" b1 "), QStringLiteral(" stream-1 "))
				       << QStringLiteral("stream-1 ") << true;
	QTest::newRow("another stream") << broadcast(QStringLiteral("b1"), QStringLiteral("stream-2"))
					<< QStringLiteral("stream-1") << false;
	QTest::newRow("letter case differs")
		<< broadcast(QStringLiteral("b1"), QStringLiteral("Stream-1")) << QStringLiteral("stream-1") << false;
	QTest::newRow("not bound") << broadcast(QStringLiteral("b1"), QJsonValue::Undefined)
				   << QStringLiteral("stream-1") << false;
	// A broadcast without an ID never confirms, even when its bound stream matches.
	QTest::newRow("no broadcast id") << broadcast(QString(), QStringLiteral("stream-1"))
					 << QStringLiteral("stream-1") << false;
	QTest::newRow("empty reply") << QJsonObject() << QStringLiteral("stream-1") << false;
	// An empty requested stream ID never confirms, even when the bound value is also empty.
	QTest::newRow("no stream asked for") << broadcast(QStringLiteral("b1"), QString()) << QString() << false;
}

void YouTubeApiTest::bindingIsConfirmedOnlyForTheExactStream()
{
	QFETCH(QJsonObject, bound);
	QFETCH(QString, streamId);
	QFETCH(bool, confirmed);
	QCOMPARE(isYouTubeBindingConfirmed(bound, streamId), confirmed);
}

QTEST_GUILESS_MAIN(YouTubeApiTest)
#include "tst_YouTubeApi.moc"
