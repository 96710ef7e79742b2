/*
 * Checks the `OutputTarget` record and its helpers: default field values, conversion of
 * enumeration values to ids and labels with their fallbacks, fresh target ids, secret masking,
 * which login mode fits which platform, clearing of relay OAuth fields, and scene route
 * completeness. Several data-driven slots share one `kind` column that picks which enumeration's
 * functions a row calls. Values are cast through `int` so that rows can feed values outside the
 * named members and check the fallbacks.
 */
#include <core/OutputTarget.hpp>

#include <QRegularExpression>
#include <QtTest>

using namespace vrx;

class OutputTargetTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void defaultRecordHasDocumentedValues();
	void enumIdsRoundTripAndFallBack_data();
	void enumIdsRoundTripAndFallBack();
	void labels_data();
	void labels();
	void newTargetIdIsBracelessUuid();
	void maskSecret_data();
	void maskSecret();
	void authModeMatchesPlatform_data();
	void authModeMatchesPlatform();
	void clearRelayOAuthFields_data();
	void clearRelayOAuthFields();
	void routeCompleteness_data();
	void routeCompleteness();
};

void OutputTargetTest::defaultRecordHasDocumentedValues()
{
	// A default-constructed target must carry these values; anything that creates a target without
	// setting fields relies on them.
	const OutputTarget target;
	QVERIFY(target.id.isEmpty() && target.name.isEmpty() && target.platformId.isEmpty());
	QCOMPARE(target.authMode, AuthMode::ManualRtmp);
	QCOMPARE(target.youtubeBroadcastMode, YouTubeBroadcastMode::Normal);
	QCOMPARE(target.encoderGroup, EncoderGroup::Horizontal);
	QVERIFY(target.useSharedEncoder);
	QVERIFY(!target.autoStartWithObs);
	QVERIFY(target.autoStopWithObs);
	QVERIFY(target.reconnectEnabled);
	// Defaults of 20 reconnect retries with 2 seconds between them, zero audio and video bitrates,
	// and 2-second keyframes.
	QCOMPARE(target.reconnectMaxRetries, 20);
	QCOMPARE(target.reconnectDelaySeconds, 2);
	QCOMPARE(target.videoBitrateKbps, 0);
	QCOMPARE(target.audioBitrateKbps, 0);
	QCOMPARE(target.keyframeSeconds, 2);
	QCOMPARE(target.sceneMode, SceneMode::FollowObs);
	QVERIFY(target.sceneRoutes.isEmpty());
	QVERIFY(target.enabled);
	QVERIFY(target.startWithAll);
	QCOMPARE(target.status, TargetStatus::Stopped);
	QVERIFY(target.statusMessage.isEmpty());
}

// Each row: the enumeration, the text read, the value it reads as, and the id written back for that value.
void OutputTargetTest::enumIdsRoundTripAndFallBack_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<QString>("id");
	QTest::addColumn<int>("value");
	QTest::addColumn<QString>("written");

	// Ids must match exactly. A text in the wrong case, padded or empty reads as value 0, and the
	// written id is then value 0's id, so a stray text is saved back as the default.
	QTest::newRow("group horizontal") << "group" << "vrx-horizontal" << 0 << "vrx-horizontal";
	QTest::newRow("group vertical") << "group" << "vrx-vertical" << 1 << "vrx-vertical";
	QTest::newRow("group canvas") << "group" << "vrx-horizontal-canvas" << 2 << "vrx-horizontal-canvas";
	QTest::newRow("group ids are case-sensitive") << "group" << "VRX-VERTICAL" << 0 << "vrx-horizontal";
	QTest::newRow("group empty") << "group" << "" << 0 << "vrx-horizontal";
	QTest::newRow("auth manual") << "auth" << "manual-rtmp" << 0 << "manual-rtmp";
	QTest::newRow("auth twitch") << "auth" << "twitch-oauth" << 1 << "twitch-oauth";
	QTest::newRow("auth youtube") << "auth" << "youtube-oauth" << 2 << "youtube-oauth";
	QTest::newRow("auth kick") << "auth" << "kick-oauth" << 3 << "kick-oauth";
	QTest::newRow("auth unknown") << "auth" << "Twitch-OAuth" << 0 << "manual-rtmp";
	QTest::newRow("scene follow") << "scene" << "follow-obs" << 0 << "follow-obs";
	QTest::newRow("scene fixed") << "scene" << "fixed-scene" << 1 << "fixed-scene";
	QTest::newRow("scene linked") << "scene" << "linked-scene" << 2 << "linked-scene";
	QTest::newRow("scene padded") << "scene" << " fixed-scene" << 0 << "follow-obs";
	QTest::newRow("broadcast normal") << "broadcast" << "normal" << 0 << "normal";
	QTest::newRow("broadcast rotation") << "broadcast" << "archive-rotation" << 1 << "archive-rotation";
	QTest::newRow("broadcast unknown") << "broadcast" << "rotation" << 0 << "normal";
}

void OutputTargetTest::enumIdsRoundTripAndFallBack()
{
	QFETCH(QString, kind);
	QFETCH(QString, id);
	QFETCH(int, value);
	QFETCH(QString, written);

	// Any kind other than group, auth or scene falls through to the broadcast functions.
	if (kind == u"group") {
		QCOMPARE(int(encoderGroupFromString(id)), value);
		QCOMPARE(encoderGroupToString(EncoderGroup(value)), written);
	} else if (kind == u"auth") {
		QCOMPARE(int(authModeFromString(id)), value);
		QCOMPARE(authModeToString(AuthMode(value)), written);
	} else if (kind == u"scene") {
		QCOMPARE(int(sceneModeFromString(id)), value);
		QCOMPARE(sceneModeToString(SceneMode(value)), written);
	} else {
		QCOMPARE(int(youtubeBroadcastModeFromString(id)), value);
		QCOMPARE(youtubeBroadcastModeToString(YouTubeBroadcastMode(value)), written);
	}
}

void OutputTargetTest::labels_data()
{
	QTest::addColumn<QString>("kind");
	QTest::addColumn<int>("value");
	QTest::addColumn<QString>("label");

	// Out-of-range values, negative ones included, get the label of value 0 rather than an empty
	// text.
	QTest::newRow("auth 0") << "auth" << 0 << "Manual RTMP key";
	QTest::newRow("auth 1") << "auth" << 1 << "Login with Twitch";
	QTest::newRow("auth 2") << "auth" << 2 << "Login with YouTube";
	QTest::newRow("auth 3") << "auth" << 3 << "Login with Kick";
	QTest::newRow("auth out of range") << "auth" << 7 << "Manual RTMP key";
	QTest::newRow("scene 0") << "scene" << 0 << "Follow OBS Program";
	QTest::newRow("scene 1") << "scene" << 1 << "Fixed OBS Scene";
	QTest::newRow("scene 2") << "scene" << 2 << "Linked OBS Scene";
	QTest::newRow("scene out of range") << "scene" << -3 << "Follow OBS Program";
	QTest::newRow("broadcast 0") << "broadcast" << 0 << "Normal - keep one YouTube broadcast";
	QTest::newRow("broadcast 1") << "broadcast" << 1 << "Archive rotation";
	QTest::newRow("broadcast out of range") << "broadcast" << 2 << "Normal - keep one YouTube broadcast";
	QTest::newRow("status 0") << "status" << 0 << "Stopped";
	QTest::newRow("status 1") << "status" << 1 << "Starting";
	QTest::newRow("status 2") << "status" << 2 << "Live";
	QTest::newRow("status 3") << "status" << 3 << "Stopping";
	QTest::newRow("status 4") << "status" << 4 << "Error";
	QTest::newRow("status -1") << "status" << -1 << "Stopped";
	QTest::newRow("status 5") << "status" << 5 << "Stopped";
}

void OutputTargetTest::labels()
{
	QFETCH(QString, kind);
	QFETCH(int, value);
	QFETCH(QString, label);

	if (kind == u"auth") {
		QCOMPARE(authModeLabel(AuthMode(value)), label);
	} else if (kind == u"scene") {
		QCOMPARE(sceneModeLabel(SceneMode(value)), label);
	} else if (kind == u"broadcast") {
		QCOMPARE(youtubeBroadcastModeLabel(YouTubeBroadcastMode(value)), label);
	} else {
		// The last branch takes every remaining kind, so the status rows end here.
		QCOMPARE(targetStatusLabel(TargetStatus(value)), label);
	}
}

void OutputTargetTest::newTargetIdIsBracelessUuid()
{
	// A lowercase hex UUID with hyphens and no braces: 32 hex digits plus 4 hyphens give the 36
	// characters checked below.
	static const QRegularExpression pattern(
		QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
	const QString first = newTargetId();
	const QString second = newTargetId();
	QVERIFY2(pattern.match(first).hasMatch(), qPrintable(first));
	QCOMPARE(first.size(), 36);
	// Two calls in a row must differ, so ids cannot come from a fixed or reused value.
	QVERIFY(first != second);
}

void OutputTargetTest::maskSecret_data()
{
	QTest::addColumn<QString>("value");
	QTest::addColumn<QString>("masked");
	// Only an empty value stays empty. Any other value, even a single blank, masks to the same
	// eight asterisks, so the mask never reveals the length.
	QTest::newRow("empty") << "" << "";
	QTest::newRow("one blank") << " " << "********";
	QTest::newRow("short") << "k" << "********";
	QTest::newRow("long") << QString(300, u'x') << "********";
}

void OutputTargetTest::maskSecret()
{
	QFETCH(QString, value);
	QFETCH(QString, masked);
	QCOMPARE(vrx::maskSecret(value), masked);
}

void OutputTargetTest::authModeMatchesPlatform_data()
{
	QTest::addColumn<QString>("platform");
	QTest::addColumn<int>("mode");
	QTest::addColumn<bool>("allowed");
	// A manual key fits any platform, an empty one included. Each login mode fits only its exact
	// lowercase platform id, and modes outside the named ones fit none.
	QTest::newRow("manual on custom") << "custom" << 0 << true;
	QTest::newRow("manual on tiktok") << "tiktok" << 0 << true;
	QTest::newRow("manual on empty platform") << "" << 0 << true;
	QTest::newRow("twitch login on twitch") << "twitch" << 1 << true;
	QTest::newRow("twitch login on Twitch") << "Twitch" << 1 << false;
	QTest::newRow("twitch login on kick") << "kick" << 1 << false;
	QTest::newRow("youtube login on youtube") << "youtube" << 2 << true;
	QTest::newRow("youtube login on custom") << "custom" << 2 << false;
	QTest::newRow("kick login on kick") << "kick" << 3 << true;
	QTest::newRow("kick login on youtube") << "youtube" << 3 << false;
	QTest::newRow("unknown mode") << "twitch" << 4 << false;
	QTest::newRow("negative mode") << "custom" << -1 << false;
}

void OutputTargetTest::authModeMatchesPlatform()
{
	QFETCH(QString, platform);
	QFETCH(int, mode);
	QFETCH(bool, allowed);
	QCOMPARE(vrx::authModeMatchesPlatform(platform, AuthMode(mode)), allowed);
}

void OutputTargetTest::clearRelayOAuthFields_data()
{
	QTest::addColumn<int>("mode");
	QTest::addColumn<bool>("filled");
	QTest::addColumn<bool>("changed");
	QTest::addColumn<bool>("cleared");
	// Only the Twitch and Kick modes are cleared. The return value is true only when a field
	// actually changed, so an already empty Kick target gives false.
	QTest::newRow("twitch with fields") << 1 << true << true << true;
	QTest::newRow("kick with fields") << 3 << true << true << true;
	QTest::newRow("kick already empty") << 3 << false << false << true;
	// YouTube and manual targets keep all five fields and must compare equal to their copy.
	QTest::newRow("youtube keeps its client") << 2 << true << false << false;
	QTest::newRow("manual keeps its fields") << 0 << true << false << false;
}

void OutputTargetTest::clearRelayOAuthFields()
{
	QFETCH(int, mode);
	QFETCH(bool, filled);
	QFETCH(bool, changed);
	QFETCH(bool, cleared);

	OutputTarget target;
	target.authMode = AuthMode(mode);
	// The name and the credential reference are set so the comparison below proves that unrelated
	// fields survive the clearing.
	target.name = QStringLiteral("kept");
	target.authCredentialRef = QStringLiteral("kept-ref");
	if (filled) {
		target.oauthClientId = QStringLiteral("id");
		target.oauthClientSecret = QStringLiteral("secret");
		target.oauthClientSecretRef = QStringLiteral("secret-ref");
		target.oauthRefreshToken = QStringLiteral("token");
		target.oauthRefreshTokenRef = QStringLiteral("token-ref");
	}
	// The copy is taken before the call so both branches can compare the whole record with its
	// earlier state.
	const OutputTarget before = target;

	QCOMPARE(vrx::clearRelayOAuthFields(target), changed);
	if (cleared) {
		QVERIFY(target.oauthClientId.isEmpty() && target.oauthClientSecret.isEmpty() &&
			target.oauthClientSecretRef.isEmpty() && target.oauthRefreshToken.isEmpty() &&
			target.oauthRefreshTokenRef.isEmpty());
		// Blanking just the five OAuth fields in the copy and requiring full equality proves that
		// nothing else in the target was touched.
		OutputTarget rest = before;
		rest.oauthClientId = rest.oauthClientSecret = rest.oauthClientSecretRef = QString();
		rest.oauthRefreshToken = rest.oauthRefreshTokenRef = QString();
		QCOMPARE(target, rest);
	} else {
		QCOMPARE(target, before);
	}
}

void OutputTargetTest::routeCompleteness_data()
{
	QTest::addColumn<QString>("obsScene");
	QTest::addColumn<QString>("outputScene");
	QTest::addColumn<bool>("complete");
	// A route is complete only when both scene names are non-blank after trimming; tabs count as
	// blank.
	QTest::newRow("both names") << "Game" << "Game Vertical" << true;
	QTest::newRow("blank output") << "Game" << "  " << false;
	QTest::newRow("blank host scene") << "\t" << "Game" << false;
}

void OutputTargetTest::routeCompleteness()
{
	QFETCH(QString, obsScene);
	QFETCH(QString, outputScene);
	QFETCH(bool, complete);
	SceneRoute route;
	route.obsSceneName = obsScene;
	route.outputSceneName = outputScene;
	// A UUID is set on every row to show that it never stands in for a blank scene name.
	route.obsSceneUuid = QStringLiteral("uuid-only-does-not-count");
	QCOMPARE(route.isComplete(), complete);
}

QTEST_GUILESS_MAIN(OutputTargetTest)
#include "tst_OutputTarget.moc"
