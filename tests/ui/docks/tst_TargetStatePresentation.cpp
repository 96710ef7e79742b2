/*
 * Checks the pure functions that turn an output target and its run-time record into the dock's
 * long and short state texts, badges, tooltips, warning labels and colours. Two helpers build the
 * inputs: a valid manual target that varies only by platform, status and message, and a runtime
 * record whose output state is given as a plain integer. Each data slot fills a QtTest table, and
 * its paired slot fetches every row and compares. The row names and expected strings together act
 * as the specification. The last slot also pins the runtime state names, the busy rule and the
 * boolean flag parser.
 */
#include <QtTest>

#include <ui/docks/TargetStatePresentation.hpp>

using namespace vrx;
using namespace Qt::StringLiterals;

namespace {

// A manual target that passes validation; YouTube ones on YouTube's platform id.
OutputTarget target(bool youtube, TargetStatus status = TargetStatus::Stopped, const QString &message = QString())
{
	// Every field the readiness checks look at is filled. A row therefore counts as not ready only
	// when it clears or changes one of them. The id "t1" matches the runtime helper's targetId.
	OutputTarget made;
	made.id = u"t1"_s;
	made.name = u"Main"_s;
	// Only the platform id separates the two kinds. authMode keeps its default, so the YouTube
	// login rows set it themselves.
	made.platformId = youtube ? u"youtube"_s : u"twitch"_s;
	made.serverUrl = u"rtmp://ingest.example.test/live"_s;
	made.streamKey = u"key"_s;
	made.status = status;
	made.statusMessage = message;
	return made;
}

// The output state arrives as an int cast to OutputState. The phase defaults to
// CheckingBeforeRtmp. The session defaults to 1 because the badge rows treat session 0 as nothing
// running yet.
TargetRuntimeStatus runtime(int outputState, YouTubePhase phase = YouTubePhase::CheckingBeforeRtmp, quint64 session = 1)
{
	TargetRuntimeStatus made;
	made.targetId = u"t1"_s;
	made.session = session;
	made.outputState = OutputState(outputState);
	made.phase = phase;
	return made;
}

// The prefix plus an invalid-grant reason marks a token failure. Rows show that the reason matches
// in any case, but an all-lower-case message does not count.
const QString kTokenFailure = u"YouTube token refresh failed: INVALID_GRANT (token revoked)"_s;
// A YouTube-prefixed quota message. On a YouTube target it reads as an API quota warning. On the
// twitch target it is shown verbatim as a failure.
const QString kQuota = u"YouTube broadcast lookup failed: quota exceeded"_s;

} // namespace

// addColumn and QFETCH need these value types registered with the meta-type system. QString,
// QColor and bool already are.
Q_DECLARE_METATYPE(OutputTarget)
Q_DECLARE_METATYPE(TargetRuntimeStatus)

// The words and colours the docks show for a target and its run-time record.
class TargetStatePresentationTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// Each slot ending in _data fills the table that its namesake then runs once per row.
	void stateTextsFollowTheOutputThenThePhase_data();
	void stateTextsFollowTheOutputThenThePhase();
	void badgeAndTooltipTrustOnlyARunningSession_data();
	void badgeAndTooltipTrustOnlyARunningSession();
	void liveWarningLabelsByMessage_data();
	void liveWarningLabelsByMessage();
	void youtubeLoginAndWarningTests_data();
	void youtubeLoginAndWarningTests();
	void statusColours_data();
	void statusColours();
	void stateNamesBusyAndFlags();
};

void TargetStatePresentationTest::stateTextsFollowTheOutputThenThePhase_data()
{
	QTest::addColumn<OutputTarget>("target");
	QTest::addColumn<TargetRuntimeStatus>("status");
	QTest::addColumn<QString>("longText");
	QTest::addColumn<QString>("shortText");

	// Output state 1 is "Starting" in runtimeStateName. Without a stateText, the long form falls
	// back to a fixed word.
	TargetRuntimeStatus connecting = runtime(1);
	QTest::newRow("connecting without text") << target(false) << connecting << u"Connecting"_s << u"Starting"_s;
	// stateText is trimmed before it is shown. The short text stays generic whatever stateText
	// says.
	connecting.stateText = u"  Connecting to ingest  "_s;
	QTest::newRow("connecting with text")
		<< target(false) << connecting << u"Connecting to ingest"_s << u"Starting"_s;
	TargetRuntimeStatus reconnecting = runtime(4);
	// For reconnecting (state 4), a positive reconnectSeconds wins over stateText: 3 gives
	// "Reconnecting in 3 sec".
	reconnecting.reconnectSeconds = 3;
	reconnecting.stateText = u"Reconnecting now"_s;
	QTest::newRow("reconnect countdown")
		<< target(false) << reconnecting << u"Reconnecting in 3 sec"_s << u"Reconnecting"_s;
	// At zero seconds the countdown is dropped and the stateText set above shows. With neither
	// set, the plain word is used.
	reconnecting.reconnectSeconds = 0;
	QTest::newRow("reconnect without countdown")
		<< target(false) << reconnecting << u"Reconnecting now"_s << u"Reconnecting"_s;
	QTest::newRow("reconnect without anything")
		<< target(false) << runtime(4) << u"Reconnecting"_s << u"Reconnecting"_s;
	// Stopping has the short text "Stopped", not a word of its own.
	QTest::newRow("stopping") << target(false) << runtime(5) << u"Stopping"_s << u"Stopped"_s;
	// States 2 and 3 both mean RTMP sending. On a non-YouTube target the phase plays no part.
	QTest::newRow("twitch sending") << target(false, TargetStatus::Live) << runtime(2, YouTubePhase::Live)
					<< u"RTMP sending"_s << u"RTMP sending"_s;
	// On a YouTube target the phase chooses both texts, and state 3 reads the same as state 2.
	QTest::newRow("youtube live phase") << target(true, TargetStatus::Live) << runtime(3, YouTubePhase::Live)
					    << u"YouTube broadcast is live"_s << u"YouTube Live"_s;
	QTest::newRow("youtube testing") << target(true, TargetStatus::Live) << runtime(2, YouTubePhase::Testing)
					 << u"YouTube monitor is testing"_s << u"YouTube testing"_s;
	QTest::newRow("youtube switching")
		<< target(true, TargetStatus::Live) << runtime(2, YouTubePhase::SwitchingToLive)
		<< u"YouTube is switching to live"_s << u"YouTube starting"_s;
	// The Choosing phase waits for a broadcast pick, so the short text admits only RTMP is going.
	QTest::newRow("youtube waiting") << target(true, TargetStatus::Live) << runtime(2, YouTubePhase::Choosing)
					 << u"YouTube preparing - multiple broadcasts"_s << u"RTMP only"_s;
	// This is the helper's default phase, so a bare runtime(2) on a YouTube target reads this way.
	QTest::newRow("youtube phase 1") << target(true, TargetStatus::Live)
					 << runtime(2, YouTubePhase::CheckingBeforeRtmp)
					 << u"RTMP connected - checking YouTube Live"_s << u"RTMP sending"_s;
	TargetRuntimeStatus phased = runtime(2, YouTubePhase::Live);
	// The trimmed phaseText replaces the phase's own long text but not its short one. The next row
	// shows that non-YouTube targets skip it.
	phased.phaseText = u" Live since 10:00 "_s;
	QTest::newRow("youtube phase text wins")
		<< target(true, TargetStatus::Live) << phased << u"Live since 10:00"_s << u"YouTube Live"_s;
	QTest::newRow("twitch ignores phase text")
		<< target(false, TargetStatus::Live) << phased << u"RTMP sending"_s << u"RTMP sending"_s;
	// With no phase, a non-empty lastMessage becomes the long text.
	TargetRuntimeStatus described = runtime(2, YouTubePhase::None);
	described.lastMessage = u"Started at 10:00"_s;
	QTest::newRow("last message") << target(false, TargetStatus::Live) << described << u"Started at 10:00"_s
				      << u"RTMP sending"_s;
	OutputTarget off = target(false);
	off.enabled = false;
	// An idle runtime on a disabled target says auto start is off in both forms, instead of
	// Stopped.
	QTest::newRow("idle and not enabled") << off << runtime(0) << u"Auto start off"_s << u"Auto start off"_s;
	QTest::newRow("idle") << target(false) << runtime(0) << u"Stopped"_s << u"Stopped"_s;
	// In the failed state (6), the trimmed statusMessage is the long text. With no message, both
	// forms read Failed.
	QTest::newRow("failed output with error") << target(false, TargetStatus::Error, u" Connection refused "_s)
						  << runtime(6) << u"Connection refused"_s << u"Failed"_s;
	QTest::newRow("error status alone")
		<< target(false, TargetStatus::Error) << runtime(6) << u"Failed"_s << u"Failed"_s;
	// From here the runtime is idle, so the target's own status and message decide. Live plus a
	// quota message on YouTube reports a quota warning.
	QTest::newRow("live with api warning") << target(true, TargetStatus::Live, kQuota) << runtime(0)
					       << u"Live - YouTube API quota warning"_s << u"API warning"_s;
	// A token failure reads as an expired login even while the target is Stopped.
	QTest::newRow("token refresh failure") << target(true, TargetStatus::Stopped, kTokenFailure) << runtime(0)
					       << u"RTMP connected - YouTube login expired"_s << u"Needs login"_s;
	// Any other YouTube API message on a stopped YouTube target gives the sentence about an
	// unconfirmed broadcast.
	QTest::newRow("api warning while stopped")
		<< target(true, TargetStatus::Stopped, u"YouTube API start failed: timeout"_s) << runtime(0)
		<< u"YouTube RTMP is connected. VRX could not confirm the YouTube broadcast became live."_s
		<< u"API warning"_s;
	// On a non-YouTube target the same prefix is no API warning: the message shows as is and the
	// short form is Failed.
	QTest::newRow("youtube prefix on twitch")
		<< target(false, TargetStatus::Stopped, kQuota) << runtime(0) << kQuota << u"Failed"_s;
}

void TargetStatePresentationTest::stateTextsFollowTheOutputThenThePhase()
{
	QFETCH(OutputTarget, target);
	QFETCH(TargetRuntimeStatus, status);
	QFETCH(QString, longText);
	QFETCH(QString, shortText);
	// Both forms are checked from the same pair, so each row pins the long and short text of one
	// chosen case together.
	QCOMPARE(targetStateText(target, status), longText);
	QCOMPARE(targetShortStateText(target, status), shortText);
}

void TargetStatePresentationTest::badgeAndTooltipTrustOnlyARunningSession_data()
{
	QTest::addColumn<OutputTarget>("target");
	QTest::addColumn<TargetRuntimeStatus>("status");
	QTest::addColumn<QString>("badge");
	QTest::addColumn<QString>("tooltip");

	// A running session with the Live phase lends its phase texts to both the badge and the
	// tooltip.
	QTest::newRow("running session") << target(true, TargetStatus::Live) << runtime(2, YouTubePhase::Live)
					 << u"YouTube Live"_s << u"YouTube broadcast is live"_s;
	// With session 0 the running output state and phase are ignored. The badge reports the
	// target's own readiness instead.
	QTest::newRow("no session yet") << target(false) << runtime(2, YouTubePhase::CheckingBeforeRtmp, 0)
					<< u"Ready"_s << u"Ready to start."_s;
	// An error status gives the Error badge and the raw message as tooltip.
	QTest::newRow("failed output") << target(false, TargetStatus::Error, u"Refused"_s) << runtime(6) << u"Error"_s
				       << u"Refused"_s;
	// Live with a warning keeps the LIVE badge and appends the message to the tooltip.
	QTest::newRow("live with warning") << target(true, TargetStatus::Live, kQuota) << runtime(0) << u"LIVE"_s
					   << u"This target is live. YouTube API warning: %1"_s.arg(kQuota);
	QTest::newRow("token failure")
		<< target(true, TargetStatus::Stopped, kTokenFailure) << runtime(0) << u"Needs login"_s
		<< u"Reconnect YouTube login to enable automatic YouTube Live start. Manual RTMP "
		   "can still start."_s;
	// The all-lower-case message misses the token-failure match and falls through to the generic
	// error badge.
	QTest::newRow("lower-case prefix is no token failure")
		<< target(true, TargetStatus::Stopped, u"youtube token refresh failed: invalid_grant"_s) << runtime(0)
		<< u"Error"_s << u"youtube token refresh failed: invalid_grant"_s;
	// On a stopped YouTube target an API message is a warning, not an error, and is quoted after
	// "Detail:".
	QTest::newRow("api warning") << target(true, TargetStatus::Stopped, kQuota) << runtime(0) << u"API warning"_s
				     << u"YouTube API start needs attention. RTMP can still start. Detail: %1"_s.arg(
						kQuota);
	// Any non-empty statusMessage on a stopped target counts as an error, even whitespace. The
	// tooltip shows it untrimmed.
	QTest::newRow("untrimmed message")
		<< target(false, TargetStatus::Stopped, u" "_s) << runtime(0) << u"Error"_s << u" "_s;
	// Without a message, the target status alone decides: Live, Starting and Stopping each have an
	// upper-case badge.
	QTest::newRow("live") << target(false, TargetStatus::Live) << runtime(0) << u"LIVE"_s
			      << u"This target is live."_s;
	QTest::newRow("starting") << target(false, TargetStatus::Starting) << runtime(0) << u"STARTING"_s
				  << u"Starting"_s;
	QTest::newRow("stopping") << target(false, TargetStatus::Stopping) << runtime(0) << u"STOPPING"_s
				  << u"Stopping"_s;
	// The remaining rows are stopped targets without a message. Each breaks one requirement of the
	// otherwise valid target.
	OutputTarget manual = target(false);
	manual.enabled = false;
	QTest::newRow("not enabled") << manual << runtime(0) << u"Manual"_s
				     << u"Automatic and bulk starts are off. Individual Start remains available."_s;
	OutputTarget keyless = target(false);
	keyless.streamKey.clear();
	QTest::newRow("no key") << keyless << runtime(0) << u"Needs key"_s << u"Stream key is empty."_s;
	OutputTarget serverless = target(false);
	serverless.serverUrl.clear();
	QTest::newRow("no server") << serverless << runtime(0) << u"Needs server"_s << u"Server URL is empty."_s;
	serverless.serverUrl = u"http://example.test"_s;
	QTest::newRow("wrong scheme") << serverless << runtime(0) << u"Needs server"_s
				      << u"Server URL must start with rtmp:// or rtmps://."_s;
	OutputTarget mismatch = target(false);
	// KickOAuth on the twitch platform id is a mismatch.
	mismatch.authMode = AuthMode::KickOAuth;
	QTest::newRow("login mismatch") << mismatch << runtime(0) << u"Login mismatch"_s
					<< u"Login mode does not match the selected platform."_s;
	OutputTarget reconnect = target(false);
	// A negative retry limit makes the reconnect settings invalid.
	reconnect.reconnectMaxRetries = -1;
	QTest::newRow("reconnect") << reconnect << runtime(0) << u"Reconnect issue"_s
				   << u"Reconnect settings are invalid."_s;
	OutputTarget noLogin = target(true);
	// YouTubeOAuth with no client id, secret or refresh token counts as not logged in.
	noLogin.authMode = AuthMode::YouTubeOAuth;
	QTest::newRow("youtube without login") << noLogin << runtime(0) << u"Needs login"_s
					       << u"Connect YouTube login to enable automatic YouTube Live start."_s;
	// At its default auth mode, a YouTube target is ready for RTMP. The tooltip says that
	// automatic broadcast start needs Studio or a login.
	QTest::newRow("youtube manual") << target(true) << runtime(0) << u"RTMP ready"_s
					<< u"Ready to send RTMP signal. YouTube Studio or YouTube login is needed for "
					   "automatic broadcast start."_s;
}

void TargetStatePresentationTest::badgeAndTooltipTrustOnlyARunningSession()
{
	QFETCH(OutputTarget, target);
	QFETCH(TargetRuntimeStatus, status);
	QFETCH(QString, badge);
	QFETCH(QString, tooltip);
	QCOMPARE(targetBadgeText(target, status), badge);
	QCOMPARE(targetStatusTooltip(target, status), tooltip);
}

void TargetStatePresentationTest::liveWarningLabelsByMessage_data()
{
	QTest::addColumn<QString>("message");
	QTest::addColumn<QString>("label");
	// Each message picks its label by its wording. Reasons match in any case (Invalid_Grant,
	// QUOTA). A lower-case prefix and an empty message both fall to the generic API warning.
	const QList<std::pair<QString, QString>> rows = {
		{u"YouTube archive rotation failed: quota"_s, u"YouTube Live - retrying"_s},
		{u"YouTube token refresh failed: Invalid_Grant"_s, u"RTMP only - login expired"_s},
		{u"YouTube token refresh failed: timeout"_s, u"Live - YouTube login warning"_s},
		{u"YouTube API start failed: QUOTA exceeded"_s, u"Live - YouTube API quota warning"_s},
		{u"YouTube API start failed: timeout"_s, u"Live signal - API did not confirm live"_s},
		{u"YouTube broadcast lookup blocked: 9 pages"_s, u"Live signal - broadcast list too large"_s},
		{u"YouTube broadcast lookup found no broadcasts."_s, u"Live signal - no broadcast found"_s},
		{u"YouTube broadcast lookup found no reusable completed broadcast."_s,
		 u"No reusable previous broadcast"_s},
		{u"YouTube previous broadcast reuse failed: 500"_s, u"Previous broadcast reuse failed"_s},
		{u"YouTube broadcast lookup found no bound stream."_s, u"Live signal - no bound stream"_s},
		{u"YouTube broadcast start blocked: no active broadcast matched the key."_s,
		 u"Live signal - stream key mismatch"_s},
		{u"YouTube broadcast start blocked: selected broadcast unavailable."_s,
		 u"Live signal - selected broadcast unavailable"_s},
		{u"YouTube broadcast start blocked: multiple active broadcasts."_s,
		 u"Live signal - multiple broadcasts"_s},
		{u"youtube api start failed"_s, u"Live - YouTube API warning"_s},
		{QString(), u"Live - YouTube API warning"_s},
	};
	for (const auto &[message, label] : rows) {
		// Row tags come from the message itself. The empty message is tagged "empty" so that its
		// row still has a name.
		QTest::newRow(qPrintable(message.isEmpty() ? u"empty"_s : message)) << message << label;
	}
}

void TargetStatePresentationTest::liveWarningLabelsByMessage()
{
	QFETCH(QString, message);
	QFETCH(QString, label);
	QCOMPARE(youtubeLiveWarningLabel(message), label);
}

void TargetStatePresentationTest::youtubeLoginAndWarningTests_data()
{
	QTest::addColumn<OutputTarget>("target");
	QTest::addColumn<bool>("login");
	QTest::addColumn<bool>("warning");
	QTest::addColumn<bool>("tokenFailure");

	OutputTarget login = target(true);
	// A complete login needs YouTubeOAuth plus a client id, a secret and a refresh token.
	login.authMode = AuthMode::YouTubeOAuth;
	login.oauthClientId = u"client"_s;
	login.oauthClientSecret = u"secret"_s;
	login.oauthRefreshToken = u"token"_s;
	QTest::newRow("complete login") << login << true << false << false;
	OutputTarget byReference = login;
	// A whitespace-only token still counts when a token reference is set. The next row shows that
	// without the reference it does not.
	byReference.oauthRefreshToken = u"  "_s;
	byReference.oauthRefreshTokenRef = u"ref"_s;
	QTest::newRow("token by reference") << byReference << true << false << false;
	OutputTarget blankToken = login;
	blankToken.oauthRefreshToken = u"  "_s;
	QTest::newRow("blank token") << blankToken << false << false << false;
	OutputTarget manual = login;
	// ManualRtmp turns the login off even with every credential filled.
	manual.authMode = AuthMode::ManualRtmp;
	QTest::newRow("manual mode") << manual << false << false << false;
	OutputTarget failed = login;
	// The message is trimmed before the token-failure check. A token failure also counts as an API
	// warning.
	failed.statusMessage = u"  "_s + kTokenFailure;
	QTest::newRow("token failure, trimmed") << failed << true << true << true;
	OutputTarget other = login;
	other.statusMessage = u"Connection refused"_s;
	QTest::newRow("other message") << other << true << false << false;
	// None of the three hold on a non-YouTube target, even with the token-failure message.
	OutputTarget onTwitch = target(false, TargetStatus::Stopped, kTokenFailure);
	QTest::newRow("not youtube") << onTwitch << false << false << false;
}

void TargetStatePresentationTest::youtubeLoginAndWarningTests()
{
	QFETCH(OutputTarget, target);
	QFETCH(bool, login);
	QFETCH(bool, warning);
	QFETCH(bool, tokenFailure);
	QCOMPARE(hasYouTubeLogin(target), login);
	QCOMPARE(hasYouTubeApiWarning(target), warning);
	QCOMPARE(hasYouTubeTokenRefreshFailure(target), tokenFailure);
}

void TargetStatePresentationTest::statusColours_data()
{
	// Here status is a plain int, not a TargetStatus. The expected colours come from the row
	// names: error, warning, live, starting, stopping and idle.
	QTest::addColumn<int>("status");
	QTest::addColumn<bool>("enabled");
	QTest::addColumn<bool>("error");
	QTest::addColumn<bool>("warning");
	QTest::addColumn<QColor>("colour");
	// The error flag wins over the warning flag.
	QTest::newRow("error flag") << 2 << true << true << true << QColor(224, 80, 80);
	// Status 4 gives the error colour even with both flags false and the target disabled.
	QTest::newRow("error status") << 4 << false << false << true << QColor(224, 80, 80);
	// The warning flag overrides the colour status 2 has in the "live" row.
	QTest::newRow("warning") << 2 << true << false << true << QColor(214, 166, 64);
	QTest::newRow("live") << 2 << false << false << false << QColor(72, 186, 105);
	// Statuses 1 and 3 share the warning colour.
	QTest::newRow("starting") << 1 << true << false << false << QColor(214, 166, 64);
	QTest::newRow("stopping") << 3 << true << false << false << QColor(214, 166, 64);
	// For status 0, enabled picks the lighter of the two greys.
	QTest::newRow("enabled") << 0 << true << false << false << QColor(190, 190, 190);
	QTest::newRow("not enabled") << 0 << false << false << false << QColor(145, 145, 145);
}

void TargetStatePresentationTest::statusColours()
{
	QFETCH(int, status);
	QFETCH(bool, enabled);
	QFETCH(bool, error);
	QFETCH(bool, warning);
	QFETCH(QColor, colour);
	const QColor made = targetStatusColor(status, enabled, error, warning);
	QCOMPARE(made, colour);
	QCOMPARE(made.alpha(), 255);
}

void TargetStatePresentationTest::stateNamesBusyAndFlags()
{
	// Each index is the OutputState value. States 2 and 3 share a name, and 7 reads Unknown. The
	// -1 check below shows out-of-range values also read Unknown.
	const QStringList names = {u"Idle"_s,         u"Starting"_s, u"RTMP sending"_s, u"RTMP sending"_s,
				   u"Reconnecting"_s, u"Stopping"_s, u"Failed"_s,       u"Unknown"_s};
	for (int state = 0; state < names.size(); ++state) {
		QCOMPARE(runtimeStateName(OutputState(state)), names.at(state));
	}
	QCOMPARE(runtimeStateName(OutputState(-1)), u"Unknown"_s);

	// Busy holds for output states 1 to 5, or for a target status of Starting, Live or Stopping.
	// Idle, and failed with an Error status, are not busy.
	QVERIFY(!isTargetBusy(target(false), runtime(0)));
	QVERIFY(!isTargetBusy(target(false, TargetStatus::Error), runtime(6)));
	for (int state = 1; state <= 5; ++state) {
		QVERIFY2(isTargetBusy(target(false), runtime(state)), qPrintable(QString::number(state)));
	}
	for (const TargetStatus status : {TargetStatus::Starting, TargetStatus::Live, TargetStatus::Stopping}) {
		QVERIFY(isTargetBusy(target(false, status), runtime(0)));
	}

	// Input is trimmed and case is ignored; only 1, true and on count as true. "yes", "2", "off"
	// and a word merely starting with "true" are false.
	for (const char *yes : {"1", "true", " TRUE ", "On", "on\n"}) {
		QVERIFY2(parseBoolFlag(yes), yes);
	}
	for (const char *no : {"", "0", "yes", "2", "off", "truely"}) {
		QVERIFY2(!parseBoolFlag(no), no);
	}
}

QTEST_GUILESS_MAIN(TargetStatePresentationTest)
#include "tst_TargetStatePresentation.moc"
