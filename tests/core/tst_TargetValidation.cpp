/*
 * Tests validateTarget, which returns whether an OutputTarget may be used and writes the message
 * of the first rule it breaks. Each row of the rules table starts from validTarget, applies one
 * small change, and gives the expected message; an empty message means the target must pass. The
 * rules test also checks that the target is left untouched and that a prefilled message is
 * overwritten. Two more tests cover a cleared message after success and a call with no message
 * pointer.
 */
#include <core/TargetValidation.hpp>

#include <QtTest>

#include <functional>

using namespace vrx;

namespace {

using Change = std::function<void(OutputTarget &)>;

// A target that passes every rule; each row changes it just enough to hit (or pass) one rule.
OutputTarget validTarget()
{
	// Only id, platform, server and key are set. Every other field keeps its OutputTarget default,
	// and the "valid" row proves those defaults pass every rule even with requireEnabled on.
	OutputTarget target;
	target.id = QStringLiteral("t1");
	target.platformId = QStringLiteral("custom");
	target.serverUrl = QStringLiteral("rtmp://ingest.example.net/live");
	target.streamKey = QStringLiteral("key");
	return target;
}

} // namespace

// Registers the std::function alias so QTest::addColumn and QFETCH can carry it as row data.
Q_DECLARE_METATYPE(Change)

class TargetValidationTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void rules_data();
	void rules();
	void successClearsTheMessage();
	void nullMessageGivesTheSameResult_data();
	void nullMessageGivesTheSameResult();
};

void TargetValidationTest::rules_data()
{
	QTest::addColumn<Change>("change");
	QTest::addColumn<bool>("requireEnabled");
	// requireEnabled goes straight to validateTarget's third argument.
	QTest::addColumn<QString>("message"); // empty: passes

	const QString disabled = QStringLiteral("Target is disabled.");
	const QString mismatch = QStringLiteral("Login mode does not match the selected platform.");
	const QString archive = QStringLiteral("YouTube archive splitting requires Login with YouTube.");
	const QString emptyServer = QStringLiteral("Server URL is empty.");
	const QString scheme = QStringLiteral("Server URL must start with rtmp:// or rtmps://.");
	const QString host = QStringLiteral("Server URL must include a host name.");
	const QString legacy = QStringLiteral(
		"The legacy generic RTMP URL cannot be used. Paste the server URL issued for this stream.");
	const QString emptyKey = QStringLiteral("Stream key is empty.");
	const QString reconnect = QStringLiteral("Reconnect settings are invalid.");
	const QString encoder = QStringLiteral("Encoder settings are outside the supported range.");
	const QString fixedScene = QStringLiteral("Fixed scene mode needs an OBS scene.");
	const QString legacyUrl = QStringLiteral("rtmp://%1/live").arg(QLatin1StringView(kTikTokLegacyPushHost));

	// Keeps each row to a name, a change, a flag and the expected text.
	auto row = [](const char *name, Change change, bool requireEnabled, const QString &message) {
		QTest::newRow(name) << change << requireEnabled << message;
	};

	row("valid", [](OutputTarget &) {}, true, {});
	row("disabled passes without requireEnabled", [](OutputTarget &t) { t.enabled = false; }, false, {});
	// Clearing the server would fail on its own, so getting the disabled message shows the enabled
	// check runs first.
	row(
		"disabled comes before every other rule",
		[](OutputTarget &t) {
			t.enabled = false;
			t.serverUrl.clear();
		},
		true, disabled);
	row("twitch login on custom", [](OutputTarget &t) { t.authMode = AuthMode::TwitchOAuth; }, false, mismatch);
	// The youtube platform with the default auth mode passes the login-mode check and fails only
	// on the archive rule.
	row(
		"archive rotation with manual key fails rule 3 not rule 2",
		[](OutputTarget &t) {
			t.platformId = QStringLiteral("youtube");
			t.youtubeBroadcastMode = YouTubeBroadcastMode::ArchiveRotation;
		},
		false, archive);
	row("archive rotation with youtube login",
	    [](OutputTarget &t) {
		    t.platformId = QStringLiteral("youtube");
		    t.authMode = AuthMode::YouTubeOAuth;
		    t.youtubeBroadcastMode = YouTubeBroadcastMode::ArchiveRotation;
	    },
	    false, {});
	row("blank server", [](OutputTarget &t) { t.serverUrl = QStringLiteral("   "); }, false, emptyServer);
	row(
		"no scheme", [](OutputTarget &t) { t.serverUrl = QStringLiteral("ingest.example.net/live"); }, false,
		scheme);
	row(
		"http scheme", [](OutputTarget &t) { t.serverUrl = QStringLiteral("http://ingest.example.net/"); },
		false, scheme);
	// The scheme match ignores case.
	row("upper-case RTMPS passes",
	    [](OutputTarget &t) { t.serverUrl = QStringLiteral("RTMPS://ingest.example.net/app"); }, false, {});
	row("scheme without host", [](OutputTarget &t) { t.serverUrl = QStringLiteral("rtmp://"); }, false, host);
	row("blanks around a complete address",
	    [](OutputTarget &t) { t.serverUrl = QStringLiteral("  rtmp://ingest.example.net/app  "); }, false, {});
	// The legacy address is built from kTikTokLegacyPushHost and is rejected only on the tiktok
	// platform.
	row(
		"legacy tiktok push address",
		[legacyUrl](OutputTarget &t) {
			t.platformId = QStringLiteral("tiktok");
			t.serverUrl = legacyUrl;
		},
		false, legacy);
	row(
		"legacy tiktok address in other case",
		[legacyUrl](OutputTarget &t) {
			t.platformId = QStringLiteral("tiktok");
			// The whole URL is upper-cased but the scheme is put back in lower case, so this row
			// tests only that the host and path are compared without case.
			t.serverUrl = legacyUrl.toUpper().replace(QStringLiteral("RTMP://"), QStringLiteral("rtmp://"));
		},
		false, legacy);
	// Adding a path makes the address no longer match, so only the exact legacy address is
	// refused.
	row("legacy host with another path",
	    [legacyUrl](OutputTarget &t) {
		    t.platformId = QStringLiteral("tiktok");
		    t.serverUrl = legacyUrl + QStringLiteral("/abc");
	    },
	    false, {});
	row("legacy address on another platform", [legacyUrl](OutputTarget &t) { t.serverUrl = legacyUrl; }, false, {});
	// A key of one space counts as empty.
	row("no key and no reference", [](OutputTarget &t) { t.streamKey = QStringLiteral(" "); }, false, emptyKey);
	// A stored credential reference stands in for a missing key.
	row("stored key reference alone",
	    [](OutputTarget &t) {
		    t.streamKey.clear();
		    t.authCredentialRef = QStringLiteral("VRX Ruzerevorov/stream-key/t1");
	    },
	    false, {});
	row("youtube login needs no key",
	    [](OutputTarget &t) {
		    t.platformId = QStringLiteral("youtube");
		    t.authMode = AuthMode::YouTubeOAuth;
		    t.streamKey.clear();
	    },
	    false, {});
	row(
		"youtube manual key needs a key",
		[](OutputTarget &t) {
			t.platformId = QStringLiteral("youtube");
			t.streamKey.clear();
		},
		false, emptyKey);
	// The upper bounds are inclusive: 1000 retries and a 3600-second delay pass. The rows below
	// show that -1 retries, and delays of 0, -5 or 3601, all fail.
	row("reconnect limits pass",
	    [](OutputTarget &t) {
		    t.reconnectMaxRetries = 1000;
		    t.reconnectDelaySeconds = 3600;
	    },
	    false, {});
	row("reconnect retries 1001", [](OutputTarget &t) { t.reconnectMaxRetries = 1001; }, false, reconnect);
	row("reconnect retries -1", [](OutputTarget &t) { t.reconnectMaxRetries = -1; }, false, reconnect);
	row("reconnect delay 0", [](OutputTarget &t) { t.reconnectDelaySeconds = 0; }, false, reconnect);
	row("reconnect delay 3601", [](OutputTarget &t) { t.reconnectDelaySeconds = 3601; }, false, reconnect);
	row("reconnect delay negative", [](OutputTarget &t) { t.reconnectDelaySeconds = -5; }, false, reconnect);
	// With reconnect disabled, out-of-range retry and delay values are not checked.
	row("reconnect off ignores values",
	    [](OutputTarget &t) {
		    t.reconnectEnabled = false;
		    t.reconnectMaxRetries = 5000;
		    t.reconnectDelaySeconds = 0;
	    },
	    false, {});
	// Inclusive maxima: 200000 kbps video, 2048 kbps audio, 20-second keyframes. One over any of
	// them, or a negative value, fails.
	row("encoder limits pass",
	    [](OutputTarget &t) {
		    t.videoBitrateKbps = 200000;
		    t.audioBitrateKbps = 2048;
		    t.keyframeSeconds = 20;
	    },
	    false, {});
	// A keyframe interval of 0 is accepted.
	row("encoder zeros pass", [](OutputTarget &t) { t.keyframeSeconds = 0; }, false, {});
	row("video 200001", [](OutputTarget &t) { t.videoBitrateKbps = 200001; }, false, encoder);
	row("audio 2049", [](OutputTarget &t) { t.audioBitrateKbps = 2049; }, false, encoder);
	row("keyframe 21", [](OutputTarget &t) { t.keyframeSeconds = 21; }, false, encoder);
	row("negative video", [](OutputTarget &t) { t.videoBitrateKbps = -1; }, false, encoder);
	row("negative keyframe", [](OutputTarget &t) { t.keyframeSeconds = -2; }, false, encoder);
	row(
		"fixed scene without name",
		[](OutputTarget &t) {
			t.sceneMode = SceneMode::FixedScene;
			t.sceneName = QStringLiteral(" ");
		},
		false, fixedScene);
	// On the vertical group, fixed scene mode passes with the default scene name.
	row("fixed scene on the vertical canvas",
	    [](OutputTarget &t) {
		    t.sceneMode = SceneMode::FixedScene;
		    t.encoderGroup = EncoderGroup::Vertical;
	    },
	    false, {});
	row("fixed scene with name",
	    [](OutputTarget &t) {
		    t.sceneMode = SceneMode::FixedScene;
		    t.sceneName = QStringLiteral("Game");
	    },
	    false, {});
}

void TargetValidationTest::rules()
{
	QFETCH(Change, change);
	QFETCH(bool, requireEnabled);
	QFETCH(QString, message);

	OutputTarget target = validTarget();
	change(target);
	// Copied so the final compare can prove validateTarget did not modify the target.
	const OutputTarget before = target;
	// Prefilled so that a passing row, whose expected text is empty, proves the message is cleared
	// rather than left alone.
	QString actual = QStringLiteral("stale");
	QCOMPARE(validateTarget(target, &actual, requireEnabled), message.isEmpty());
	QCOMPARE(actual, message);
	QCOMPARE(target, before);
}

void TargetValidationTest::successClearsTheMessage()
{
	// Same idea as the rules test, with requireEnabled on and no changes at all.
	QString message = QStringLiteral("previous failure");
	QVERIFY(validateTarget(validTarget(), &message, true));
	QVERIFY(message.isEmpty());
}

void TargetValidationTest::nullMessageGivesTheSameResult_data()
{
	QTest::addColumn<bool>("valid");
	QTest::newRow("passing") << true;
	QTest::newRow("failing") << false;
}

void TargetValidationTest::nullMessageGivesTheSameResult()
{
	QFETCH(bool, valid);
	OutputTarget target = validTarget();
	// Clearing the server gives a target that fails.
	if (!valid) {
		target.serverUrl.clear();
	}
	// With no message pointer, the function must still return the same pass or fail result.
	QCOMPARE(validateTarget(target, nullptr, true), valid);
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TargetValidationTest)
#include "tst_TargetValidation.moc"
