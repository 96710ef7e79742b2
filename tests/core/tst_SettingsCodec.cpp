/*
 * Checks the JSON codec for output targets, vertical layouts, vertical scenes and scene links.
 * Reading is lenient: a missing key or a value of the wrong JSON type gives that field's default,
 * so the target tests write each expectation as sampleTarget() altered by one TargetEdit. A target
 * has two written forms. targetToJson writes every key, secrets included. targetToSettingsJson
 * writes the three secret keys as empty strings and leaves out optional keys that are empty.
 * Layout and scene readers take a default canvas size from the caller, and sceneFromJson also
 * passes its layout through normalizeLayout. The toString overloads make QCOMPARE failures print
 * records as compact JSON.
 */
#include <core/SettingsCodec.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <QUuid>

#include <functional>

using vrx::OutputTarget;
using vrx::SceneLink;
using vrx::SceneRoute;
using vrx::VerticalLayout;
using vrx::VerticalLayoutItem;
using vrx::VerticalScene;

using TargetEdit = std::function<void(OutputTarget &)>;
// Registering these types lets a std::function edit and a whole VerticalLayout serve as QTest data
// columns.
Q_DECLARE_METATYPE(TargetEdit)
Q_DECLARE_METATYPE(vrx::VerticalLayout)

namespace vrx {

// Failure messages show records in their JSON form.
char *toString(const OutputTarget &target)
{
	// QTest releases the returned text with delete[], so it must be copied with qstrdup rather
	// than pointing into the temporary QByteArray.
	return qstrdup(QJsonDocument(targetToJson(target)).toJson(QJsonDocument::Compact).constData());
}

char *toString(const VerticalLayout &layout)
{
	return qstrdup(QJsonDocument(layoutToJson(layout)).toJson(QJsonDocument::Compact).constData());
}

} // namespace vrx

namespace {

// Every field differs from what reading a missing key gives.
OutputTarget sampleTarget()
{
	OutputTarget target;
	target.id = QStringLiteral("target-1");
	target.name = QStringLiteral("Main");
	target.platformId = QStringLiteral("youtube");
	target.authMode = vrx::AuthMode::YouTubeOAuth;
	target.youtubeBroadcastMode = vrx::YouTubeBroadcastMode::ArchiveRotation;
	target.authAccountName = QStringLiteral("Channel");
	target.authCredentialRef = QStringLiteral("VRX Ruzerevorov/stream-key/target-1");
	target.oauthClientId = QStringLiteral("client");
	target.oauthClientSecret = QStringLiteral("client secret");
	target.oauthClientSecretRef = QStringLiteral("VRX Ruzerevorov/oauth-client-secret/target-1");
	target.oauthRefreshToken = QStringLiteral("refresh token");
	target.oauthRefreshTokenRef = QStringLiteral("VRX Ruzerevorov/oauth-refresh-token/target-1");
	target.serverUrl = QStringLiteral("rtmp://example.invalid/live");
	target.streamKey = QStringLiteral("stream key");
	target.encoderGroup = vrx::EncoderGroup::HorizontalCanvas;
	target.useSharedEncoder = false;
	target.autoStartWithObs = true;
	target.autoStopWithObs = false;
	target.reconnectEnabled = false;
	target.reconnectMaxRetries = 7;
	target.reconnectDelaySeconds = 9;
	target.videoBitrateKbps = 6000;
	target.audioBitrateKbps = 160;
	target.keyframeSeconds = 4;
	target.videoEncoderId = QStringLiteral("obs_x264");
	target.audioEncoderId = QStringLiteral("ffmpeg_aac");
	target.sceneMode = vrx::SceneMode::LinkedScene;
	target.sceneName = QStringLiteral("Game");
	target.sceneUuid = QStringLiteral("uuid-game");
	// The one route has all four fields non-blank, in the order obs scene name, obs scene uuid,
	// output scene name, output scene uuid, so writing keeps it.
	target.sceneRoutes = {{QStringLiteral("Game"), QStringLiteral("uuid-game"), QStringLiteral("Game Vertical"),
			       QStringLiteral("uuid-game-vertical")}};
	target.enabled = false;
	target.startWithAll = false;
	return target;
}

VerticalLayout sampleLayout()
{
	VerticalLayout layout;
	layout.width = 720;
	layout.height = 1280;
	layout.templateId = QStringLiteral("camera-first");
	VerticalLayoutItem first;
	first.id = QStringLiteral("item-1");
	first.sourceName = QStringLiteral("Game Capture");
	first.rect = QRectF(-12.5, 33.25, 640.75, 360.5);
	// The crop holds left, top, right and bottom in the x, y, width and height slots; the values
	// are fractional so that exact round-tripping of doubles is checked.
	first.crop = QRectF(1.5, 2, 3.25, 4);
	first.fitMode = vrx::FitMode::Stretch;
	first.visible = false;
	VerticalLayoutItem second;
	second.id = QStringLiteral("item-2");
	second.sourceName = QStringLiteral("Camera");
	// The second item keeps the default rect and crop, so layouts with both filled and empty
	// geometry are covered.
	second.fitMode = vrx::FitMode::Fit;
	layout.items = {first, second};
	return layout;
}

QJsonObject parse(const char *json)
{
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
	// qFatal ends the whole run, so a typo in test JSON is never taken as input that the lenient
	// reader accepted.
	if (error.error != QJsonParseError::NoError) {
		qFatal("test JSON does not parse: %s", qPrintable(error.errorString()));
	}
	return document.object();
}

bool isFreshId(const QString &id)
{
	// 36 characters is the hyphenated QUuid text without braces, for example 8-4-4-4-12 hex
	// digits; a null uuid is rejected so an all-zero id does not count as fresh.
	return id.size() == 36 && !QUuid::fromString(id).isNull();
}

// The settings form drops these keys when their value is empty, while the plain form always writes
// them.
const QStringList kOptionalTargetKeys{
	QStringLiteral("authAccountName"),      QStringLiteral("authCredentialRef"),
	QStringLiteral("oauthClientId"),        QStringLiteral("oauthClientSecretRef"),
	QStringLiteral("oauthRefreshTokenRef"), QStringLiteral("videoEncoderId"),
	QStringLiteral("audioEncoderId"),
};
// The settings form writes these keys as empty strings, and the plain form writes their real
// values.
const QStringList kSecretTargetKeys{QStringLiteral("streamKey"), QStringLiteral("oauthClientSecret"),
				    QStringLiteral("oauthRefreshToken")};

} // namespace

class SettingsCodecTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void targetReadsDefaultForMissingOrMistypedValue_data();
	void targetReadsDefaultForMissingOrMistypedValue();
	void targetWithoutIdGetsAFreshIdOnEveryRead();
	void targetRoundTripsThroughThePlainForm();
	void readingReplacesRoutesAndKeepsRunTimeState();
	void routesAreTrimmedAndIncompleteOnesDropped();
	void bothFormsWriteOnlyCompleteRoutesTrimmed_data();
	void bothFormsWriteOnlyCompleteRoutesTrimmed();
	void settingsFormOmitsEmptyOptionalKeys_data();
	void settingsFormOmitsEmptyOptionalKeys();
	void settingsFormNeverHoldsASecret();

	void layoutReadsDefaultsForMissingOrMistypedValues_data();
	void layoutReadsDefaultsForMissingOrMistypedValues();
	void layoutItemWithoutIdGetsAFreshId();
	void layoutRoundTripsWithItsDoublesAndCrop();
	void sceneReadsNameDefaultAndNormalisesItsLayout_data();
	void sceneReadsNameDefaultAndNormalisesItsLayout();
	void sceneRoundTrips();
	void sceneLinkReadsTheLegacyPresetButNeverWritesIt_data();
	void sceneLinkReadsTheLegacyPresetButNeverWritesIt();
};

void SettingsCodecTest::targetReadsDefaultForMissingOrMistypedValue_data()
{
	QTest::addColumn<QString>("key");
	QTest::addColumn<QJsonValue>("value");
	QTest::addColumn<TargetEdit>("expectedChange");
	// An Undefined value stands for removing the key from the object.
	const QJsonValue missing(QJsonValue::Undefined);
	const QJsonValue null(QJsonValue::Null);

	// The "Untitled" default applies only when the key is absent; an empty string is a valid
	// string and is kept.
	QTest::newRow("name missing") << QStringLiteral("name") << missing
				      << TargetEdit([](OutputTarget &t) { t.name = QStringLiteral("Untitled"); });
	QTest::newRow("name empty is a string") << QStringLiteral("name") << QJsonValue(QString())
						<< TargetEdit([](OutputTarget &t) { t.name.clear(); });
	QTest::newRow("platform null") << QStringLiteral("platformId") << null
				       << TargetEdit([](OutputTarget &t) { t.platformId = QStringLiteral("custom"); });
	QTest::newRow("server number") << QStringLiteral("serverUrl") << QJsonValue(5)
				       << TargetEdit([](OutputTarget &t) { t.serverUrl.clear(); });
	// Text fields are read verbatim, so surrounding spaces survive.
	QTest::newRow("text not trimmed")
		<< QStringLiteral("sceneName") << QJsonValue(QStringLiteral(" Game "))
		<< TargetEdit([](OutputTarget &t) { t.sceneName = QStringLiteral(" Game "); });
	// Enumeration ids are matched case-sensitively; an unknown id gives ManualRtmp rather than the
	// closest match.
	QTest::newRow("login mode in capitals")
		<< QStringLiteral("authMode") << QJsonValue(QStringLiteral("YOUTUBE-OAUTH"))
		<< TargetEdit([](OutputTarget &t) { t.authMode = vrx::AuthMode::ManualRtmp; });
	QTest::newRow("login mode known") << QStringLiteral("authMode") << QJsonValue(QStringLiteral("kick-oauth"))
					  << TargetEdit([](OutputTarget &t) { t.authMode = vrx::AuthMode::KickOAuth; });
	// Enumerations are read only from their string ids, so a number gives the default, Horizontal,
	// instead of the sample's HorizontalCanvas.
	QTest::newRow("encoder group as number")
		<< QStringLiteral("encoderGroup") << QJsonValue(1)
		<< TargetEdit([](OutputTarget &t) { t.encoderGroup = vrx::EncoderGroup::Horizontal; });
	QTest::newRow("broadcast mode bool")
		<< QStringLiteral("youtubeBroadcastMode") << QJsonValue(true)
		<< TargetEdit([](OutputTarget &t) { t.youtubeBroadcastMode = vrx::YouTubeBroadcastMode::Normal; });
	QTest::newRow("scene mode missing")
		<< QStringLiteral("sceneMode") << missing
		<< TargetEdit([](OutputTarget &t) { t.sceneMode = vrx::SceneMode::FollowObs; });
	// Integer fields accept only whole numbers inside int32: 2.5, 2^31 and 1e10 all give the
	// default of 20 retries, and the text "3" gives the delay default of 2.
	QTest::newRow("retries fraction") << QStringLiteral("reconnectMaxRetries") << QJsonValue(2.5)
					  << TargetEdit([](OutputTarget &t) { t.reconnectMaxRetries = 20; });
	QTest::newRow("retries beyond int32") << QStringLiteral("reconnectMaxRetries") << QJsonValue(2147483648.0)
					      << TargetEdit([](OutputTarget &t) { t.reconnectMaxRetries = 20; });
	QTest::newRow("retries 1e10") << QStringLiteral("reconnectMaxRetries") << QJsonValue(1e10)
				      << TargetEdit([](OutputTarget &t) { t.reconnectMaxRetries = 20; });
	QTest::newRow("delay as text") << QStringLiteral("reconnectDelaySeconds") << QJsonValue(QStringLiteral("3"))
				       << TargetEdit([](OutputTarget &t) { t.reconnectDelaySeconds = 2; });
	// -2^31 is inside int32 and is kept; it is spelled as -2147483647 - 1 so the literal stays an
	// int.
	QTest::newRow("smallest int32") << QStringLiteral("videoBitrateKbps") << QJsonValue(-2147483648.0)
					<< TargetEdit([](OutputTarget &t) { t.videoBitrateKbps = -2147483647 - 1; });
	QTest::newRow("whole double") << QStringLiteral("keyframeSeconds") << QJsonValue(6.0)
				      << TargetEdit([](OutputTarget &t) { t.keyframeSeconds = 6; });
	QTest::newRow("bitrate missing") << QStringLiteral("audioBitrateKbps") << missing
					 << TargetEdit([](OutputTarget &t) { t.audioBitrateKbps = 0; });
	// Bools come only from JSON bools: the text "false", 1 and 0 give the defaults true, false and
	// true.
	QTest::newRow("enabled as text") << QStringLiteral("enabled") << QJsonValue(QStringLiteral("false"))
					 << TargetEdit([](OutputTarget &t) { t.enabled = true; });
	QTest::newRow("auto start as 1") << QStringLiteral("autoStartWithObs") << QJsonValue(1)
					 << TargetEdit([](OutputTarget &t) { t.autoStartWithObs = false; });
	QTest::newRow("auto stop as 0") << QStringLiteral("autoStopWithObs") << QJsonValue(0)
					<< TargetEdit([](OutputTarget &t) { t.autoStopWithObs = true; });
	// A non-array value for the routes gives an empty list.
	QTest::newRow("routes as object") << QStringLiteral("sceneRoutes") << QJsonValue(QJsonObject())
					  << TargetEdit([](OutputTarget &t) { t.sceneRoutes.clear(); });
}

void SettingsCodecTest::targetReadsDefaultForMissingOrMistypedValue()
{
	QFETCH(QString, key);
	QFETCH(QJsonValue, value);
	QFETCH(TargetEdit, expectedChange);
	QJsonObject object = vrx::targetToJson(sampleTarget());
	// Requiring the key to exist in the plain form keeps a misspelt row key from passing without
	// testing anything.
	QVERIFY(object.contains(key));
	if (value.isUndefined()) {
		object.remove(key);
	} else {
		object.insert(key, value);
	}
	OutputTarget expected = sampleTarget();
	expectedChange(expected);

	QCOMPARE(vrx::targetFromJson(object), expected);
}

// A missing id, and likewise a non-string one such as 42, gets a new uuid on each read, so two
// reads of the same object differ; an empty string is a real id and is kept.
void SettingsCodecTest::targetWithoutIdGetsAFreshIdOnEveryRead()
{
	QJsonObject object = vrx::targetToJson(sampleTarget());
	object.remove(QStringLiteral("id"));
	const QString first = vrx::targetFromJson(object).id;
	const QString second = vrx::targetFromJson(object).id;
	QVERIFY2(isFreshId(first), qPrintable(first));
	QVERIFY2(isFreshId(second), qPrintable(second));
	QVERIFY(first != second);

	object.insert(QStringLiteral("id"), 42);
	QVERIFY(isFreshId(vrx::targetFromJson(object).id));
	object.insert(QStringLiteral("id"), QString());
	QCOMPARE(vrx::targetFromJson(object).id, QString());
}

void SettingsCodecTest::targetRoundTripsThroughThePlainForm()
{
	const OutputTarget target = sampleTarget();
	const QJsonObject object = vrx::targetToJson(target);
	QCOMPARE(vrx::targetFromJson(object), target);
	// Every key, and nothing of the run-time state.
	QStringList keys{QStringLiteral("id"),
			 QStringLiteral("name"),
			 QStringLiteral("platformId"),
			 QStringLiteral("authMode"),
			 QStringLiteral("youtubeBroadcastMode"),
			 QStringLiteral("serverUrl"),
			 QStringLiteral("encoderGroup"),
			 QStringLiteral("useSharedEncoder"),
			 QStringLiteral("autoStartWithObs"),
			 QStringLiteral("autoStopWithObs"),
			 QStringLiteral("reconnectEnabled"),
			 QStringLiteral("reconnectMaxRetries"),
			 QStringLiteral("reconnectDelaySeconds"),
			 QStringLiteral("videoBitrateKbps"),
			 QStringLiteral("audioBitrateKbps"),
			 QStringLiteral("keyframeSeconds"),
			 QStringLiteral("sceneMode"),
			 QStringLiteral("sceneName"),
			 QStringLiteral("sceneUuid"),
			 QStringLiteral("sceneRoutes"),
			 QStringLiteral("enabled"),
			 QStringLiteral("startWithAll")};
	// The plain form always writes the optional and secret keys, so together with the fixed keys
	// they make up the whole set; keys() returns them sorted.
	keys += kOptionalTargetKeys + kSecretTargetKeys;
	keys.sort();
	QCOMPARE(object.keys(), keys);
	// The stored ids, not the enumeration values.
	QCOMPARE(object.value(QStringLiteral("encoderGroup")).toString(), QStringLiteral("vrx-horizontal-canvas"));
	QCOMPARE(object.value(QStringLiteral("authMode")).toString(), QStringLiteral("youtube-oauth"));
}

// readTargetJson writes into an existing record: every persisted field, including the routes and
// the stream key, takes the read or default value, while status and statusMessage are left
// untouched.
void SettingsCodecTest::readingReplacesRoutesAndKeepsRunTimeState()
{
	OutputTarget target;
	target.sceneRoutes = {{QStringLiteral("Old"), QString(), QStringLiteral("Old Out"), QString()}};
	target.status = vrx::TargetStatus::Live;
	target.statusMessage = QStringLiteral("streaming");
	target.streamKey = QStringLiteral("old key");

	vrx::readTargetJson(parse(R"({"id": "x"})"), target);

	QVERIFY(target.sceneRoutes.isEmpty());
	QVERIFY(target.streamKey.isEmpty());
	QCOMPARE(target.status, vrx::TargetStatus::Live);
	QCOMPARE(target.statusMessage, QStringLiteral("streaming"));
	// Status keys in the JSON are ignored, so a freshly read target is Stopped whatever the object
	// says.
	QCOMPARE(vrx::targetFromJson(parse(R"({"status": 2, "statusMessage": "x"})")).status,
		 vrx::TargetStatus::Stopped);
}

// Trace: the first route is dropped for a blank obs name, the second for a blank output name, the
// string is skipped, the fourth is kept trimmed with its blank uuid emptied, the fifth is kept
// with the numeric uuid read as empty, and the sixth is dropped for a non-string name.
void SettingsCodecTest::routesAreTrimmedAndIncompleteOnesDropped()
{
	const QJsonObject object = parse(R"({"sceneRoutes": [
		{"obsSceneName": "  ", "obsSceneUuid": "u1", "outputSceneName": "Out", "outputSceneUuid": "u2"},
		{"obsSceneName": "Game", "outputSceneName": " \t"},
		"not an object",
		{"obsSceneName": " Game ", "obsSceneUuid": "  ", "outputSceneName": " Vertical ", "outputSceneUuid": " u3 "},
		{"obsSceneName": "Chat", "obsSceneUuid": 7, "outputSceneName": "Chat Out"},
		{"obsSceneName": 5, "outputSceneName": "Out"}
	]})");
	const QList<SceneRoute> expected{
		{QStringLiteral("Game"), QString(), QStringLiteral("Vertical"), QStringLiteral("u3")},
		{QStringLiteral("Chat"), QString(), QStringLiteral("Chat Out"), QString()},
	};
	QCOMPARE(vrx::targetFromJson(object).sceneRoutes, expected);
}

void SettingsCodecTest::bothFormsWriteOnlyCompleteRoutesTrimmed_data()
{
	QTest::addColumn<bool>("settingsForm");
	QTest::newRow("plain") << false;
	QTest::newRow("settings file") << true;
}

void SettingsCodecTest::bothFormsWriteOnlyCompleteRoutesTrimmed()
{
	QFETCH(bool, settingsForm);
	OutputTarget target = sampleTarget();
	// Trace: the first route is trimmed and kept with an empty output uuid, the second is dropped
	// for a blank obs name, and the third is dropped for an empty output name.
	target.sceneRoutes = {
		{QStringLiteral(" Game "), QStringLiteral(" u1 "), QStringLiteral(" Out "), QString()},
		{QStringLiteral("   "), QStringLiteral("u2"), QStringLiteral("Out"), QStringLiteral("u3")},
		{QStringLiteral("Chat"), QString(), QString(), QStringLiteral("u4")},
	};
	const QJsonObject object = settingsForm ? vrx::targetToSettingsJson(target) : vrx::targetToJson(target);
	// An empty output uuid is still written as an empty string, not left out.
	const QJsonArray expected{QJsonObject{
		{QStringLiteral("obsSceneName"), QStringLiteral("Game")},
		{QStringLiteral("obsSceneUuid"), QStringLiteral("u1")},
		{QStringLiteral("outputSceneName"), QStringLiteral("Out")},
		{QStringLiteral("outputSceneUuid"), QString()},
	}};
	QCOMPARE(object.value(QStringLiteral("sceneRoutes")).toArray(), expected);
}

void SettingsCodecTest::settingsFormOmitsEmptyOptionalKeys_data()
{
	QTest::addColumn<QString>("key");
	QTest::addColumn<bool>("optional");
	for (const QString &key : kOptionalTargetKeys) {
		QTest::newRow(qPrintable(key)) << key << true;
	}
	for (const char *key : {"name", "platformId", "serverUrl", "sceneName", "sceneUuid", "id"}) {
		QTest::newRow(key) << QString::fromLatin1(key) << false;
	}
}

void SettingsCodecTest::settingsFormOmitsEmptyOptionalKeys()
{
	QFETCH(QString, key);
	QFETCH(bool, optional);
	QJsonObject source = vrx::targetToJson(sampleTarget());
	// The empty value goes through a read first, so the record really holds it; for "id" this also
	// shows an empty id survives reading.
	source.insert(key, QString());
	const OutputTarget target = vrx::targetFromJson(source);

	const QJsonObject plain = vrx::targetToJson(target);
	const QJsonObject stored = vrx::targetToSettingsJson(target);

	QCOMPARE(plain.value(key), QJsonValue(QString()));
	// Only optional keys vanish from the settings form; required ones such as id or name stay
	// there as empty strings.
	QCOMPARE(stored.contains(key), !optional);
	if (!optional) {
		QCOMPARE(stored.value(key), QJsonValue(QString()));
	}
	// The count shows that exactly one key, and only for optional fields, is missing compared with
	// the plain form.
	QCOMPARE(stored.size(), plain.size() - (optional ? 1 : 0));
}

void SettingsCodecTest::settingsFormNeverHoldsASecret()
{
	const OutputTarget target = sampleTarget();
	const QJsonObject plain = vrx::targetToJson(target);
	const QJsonObject stored = vrx::targetToSettingsJson(target);
	for (const QString &key : kSecretTargetKeys) {
		QVERIFY(!plain.value(key).toString().isEmpty());
		QCOMPARE(stored.value(key), QJsonValue(QString()));
	}
	// The references are written as the record holds them; every other key matches the plain form.
	for (auto it = plain.constBegin(); it != plain.constEnd(); ++it) {
		if (!kSecretTargetKeys.contains(it.key())) {
			QCOMPARE(stored.value(it.key()), it.value());
		}
	}
	OutputTarget expected = target;
	expected.streamKey.clear();
	expected.oauthClientSecret.clear();
	expected.oauthRefreshToken.clear();
	// Reading the settings form back gives the record with only the three secrets cleared.
	QCOMPARE(vrx::targetFromJson(stored), expected);
}

void SettingsCodecTest::layoutReadsDefaultsForMissingOrMistypedValues_data()
{
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<VerticalLayout>("expected");

	const auto layoutOf = [](int width, int height, const QString &templateId,
				 const QList<VerticalLayoutItem> &items) {
		VerticalLayout layout;
		layout.width = width;
		layout.height = height;
		layout.templateId = templateId;
		layout.items = items;
		return layout;
	};
	// itemOf fixes the id to "i" so expected items match the ids given in the JSON rows.
	const auto itemOf = [](const QRectF &rect, const QRectF &crop, vrx::FitMode fitMode, bool visible,
			       const QString &sourceName) {
		VerticalLayoutItem item;
		item.id = QStringLiteral("i");
		item.sourceName = sourceName;
		item.rect = rect;
		item.crop = crop;
		item.fitMode = fitMode;
		item.visible = visible;
		return item;
	};
	const QString fullScreen = QStringLiteral("full-screen");
	const auto fill = vrx::FitMode::Fill;

	// The defaults given by the caller are 1000 x 2000.
	QTest::newRow("empty object") << QByteArray("{}") << layoutOf(1000, 2000, fullScreen, {});
	// A missing rect covers the canvas size as read, here 720 wide from the JSON and 2000 high
	// from the caller default, rather than the caller defaults alone.
	QTest::newRow("item without rect covers the canvas as read")
		<< QByteArray(R"({"width": 720, "items": [{"id": "i"}]})")
		<< layoutOf(720, 2000, fullScreen, {itemOf(QRectF(0, 0, 720, 2000), QRectF(), fill, true, {})});
	// 720.5 is not whole and "1280" is text, so both dimensions take the defaults, and the item's
	// rect follows with 1000 x 2000.
	QTest::newRow("fractional width takes the default")
		<< QByteArray(R"({"width": 720.5, "height": "1280", "items": [{"id": "i"}]})")
		<< layoutOf(1000, 2000, fullScreen, {itemOf(QRectF(0, 0, 1000, 2000), QRectF(), fill, true, {})});
	// layoutFromJson does no normalising, so an unusable size such as 10 x 99999 is kept as read.
	QTest::newRow("not normalised") << QByteArray(R"({"width": 10, "height": 99999, "templateId": "x"})")
					<< layoutOf(10, 99999, QStringLiteral("x"), {});
	QTest::newRow("template id not a string")
		<< QByteArray(R"({"templateId": 3})") << layoutOf(1000, 2000, fullScreen, {});
	QTest::newRow("items not an array")
		<< QByteArray(R"({"items": {"id": "i"}})") << layoutOf(1000, 2000, fullScreen, {});
	QTest::newRow("non-object items skipped")
		<< QByteArray(R"({"items": [1, "two", null, [], {"id": "i", "sourceName": "Cam"}]})")
		<< layoutOf(1000, 2000, fullScreen,
			    {itemOf(QRectF(0, 0, 1000, 2000), QRectF(), fill, true, QStringLiteral("Cam"))});
	// Each rect and crop field is read on its own: x 5.5 is kept, the text y gives 0, the missing
	// width gives the canvas width 1000 and h -4 is kept; in the crop, left 1 and bottom 2.5 are
	// kept while the bool top and missing right give 0.
	QTest::newRow("partial geometry")
		<< QByteArray(R"({"items": [{"id": "i", "rect": {"x": 5.5, "y": "3", "h": -4},
			"crop": {"left": 1, "bottom": 2.5, "top": true}}]})")
		<< layoutOf(1000, 2000, fullScreen,
			    {itemOf(QRectF(5.5, 0, 1000, -4), QRectF(1, 0, 0, 2.5), fill, true, {})});
	// A rect or crop that is not an object gives the full-canvas rect and an empty crop.
	QTest::newRow("geometry not objects")
		<< QByteArray(R"({"items": [{"id": "i", "rect": [1, 2], "crop": 4}]})")
		<< layoutOf(1000, 2000, fullScreen, {itemOf(QRectF(0, 0, 1000, 2000), QRectF(), fill, true, {})});
	// Fit modes match lowercase ids only, so "Fit" and 0 give Fill while "stretch" is read;
	// visibility comes only from a JSON bool.
	QTest::newRow("fit mode and visibility")
		<< QByteArray(R"({"items": [{"id": "i", "fitMode": "Fit", "visible": "false"},
			{"id": "i", "fitMode": "stretch", "visible": false}, {"id": "i", "fitMode": 0, "visible": 0}]})")
		<< layoutOf(1000, 2000, fullScreen,
			    {itemOf(QRectF(0, 0, 1000, 2000), QRectF(), fill, true, {}),
			     itemOf(QRectF(0, 0, 1000, 2000), QRectF(), vrx::FitMode::Stretch, false, {}),
			     itemOf(QRectF(0, 0, 1000, 2000), QRectF(), fill, true, {})});
}

void SettingsCodecTest::layoutReadsDefaultsForMissingOrMistypedValues()
{
	QFETCH(QByteArray, json);
	QFETCH(VerticalLayout, expected);
	QCOMPARE(vrx::layoutFromJson(parse(json.constData()), 1000, 2000), expected);
}

void SettingsCodecTest::layoutItemWithoutIdGetsAFreshId()
{
	// Item ids follow the target rule: missing or non-string ids get distinct new uuids and an
	// empty string is kept.
	const VerticalLayout layout = vrx::layoutFromJson(parse(R"({"items": [{}, {"id": 5}, {"id": ""}]})"), 1, 1);
	QCOMPARE(layout.items.size(), 3);
	QVERIFY(isFreshId(layout.items.at(0).id));
	QVERIFY(isFreshId(layout.items.at(1).id));
	QVERIFY(layout.items.at(0).id != layout.items.at(1).id);
	QCOMPARE(layout.items.at(2).id, QString());
}

void SettingsCodecTest::layoutRoundTripsWithItsDoublesAndCrop()
{
	const VerticalLayout layout = sampleLayout();
	const QJsonObject object = vrx::layoutToJson(layout);
	const VerticalLayout read = vrx::layoutFromJson(object, 1080, 1920);
	QCOMPARE(read, layout);
	// Exactly, not within the fuzzy equality of QRectF.
	QCOMPARE(read.items.constFirst().rect.width(), 640.75);
	QCOMPARE(read.items.constFirst().rect.y(), 33.25);

	// The crop's slots are written as the edges they hold.
	const QJsonObject crop = object.value(QStringLiteral("items"))
					 .toArray()
					 .at(0)
					 .toObject()
					 .value(QStringLiteral("crop"))
					 .toObject();
	QCOMPARE(crop, (QJsonObject{{QStringLiteral("left"), 1.5},
				    {QStringLiteral("top"), 2},
				    {QStringLiteral("right"), 3.25},
				    {QStringLiteral("bottom"), 4}}));
	// Fit modes are written as lowercase ids, so Fit appears as "fit".
	QCOMPARE(object.value(QStringLiteral("items")).toArray().at(1).toObject().value(QStringLiteral("fitMode")),
		 QJsonValue(QStringLiteral("fit")));
}

void SettingsCodecTest::sceneReadsNameDefaultAndNormalisesItsLayout_data()
{
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<QSize>("defaults");
	QTest::addColumn<QString>("expectedName");
	QTest::addColumn<QSize>("expectedSize");
	const QSize vertical(1080, 1920);
	const QSize horizontal(1920, 1080);
	// A missing name gives "Vertical Scene", and a missing layout takes the caller's canvas size
	// whichever orientation it has.
	QTest::newRow("no name, vertical")
		<< QByteArray("{}") << vertical << QStringLiteral("Vertical Scene") << vertical;
	QTest::newRow("no name, horizontal")
		<< QByteArray("{}") << horizontal << QStringLiteral("Vertical Scene") << horizontal;
	// Normalising replaces a width of 10 with the default size, while 720 x 720 survives it
	// unchanged.
	QTest::newRow("width 10 corrected") << QByteArray(R"({"name": "Intro", "layout": {"width": 10}})") << horizontal
					    << QStringLiteral("Intro") << horizontal;
	QTest::newRow("size kept") << QByteArray(R"({"name": "", "layout": {"width": 720, "height": 720}})") << vertical
				   << QString() << QSize(720, 720);
	// A non-string name and a non-object layout are both treated as missing.
	QTest::newRow("layout not an object") << QByteArray(R"({"name": 4, "layout": [720]})") << horizontal
					      << QStringLiteral("Vertical Scene") << horizontal;
}

void SettingsCodecTest::sceneReadsNameDefaultAndNormalisesItsLayout()
{
	QFETCH(QByteArray, json);
	QFETCH(QSize, defaults);
	QFETCH(QString, expectedName);
	QFETCH(QSize, expectedSize);
	const QJsonObject object = parse(json.constData());
	const VerticalScene scene = vrx::sceneFromJson(object, defaults.width(), defaults.height());
	QCOMPARE(scene.name, expectedName);
	QCOMPARE(QSize(scene.layout.width, scene.layout.height), expectedSize);
	// The expected layout is built by reading and then normalising, which shows that sceneFromJson
	// does exactly these two steps.
	VerticalLayout expectedLayout = vrx::layoutFromJson(object.value(QStringLiteral("layout")).toObject(),
							    defaults.width(), defaults.height());
	vrx::normalizeLayout(expectedLayout, defaults.width(), defaults.height());
	QCOMPARE(scene.layout, expectedLayout);
	// The JSON here never holds an id, so every scene read in this test must get a new uuid.
	QVERIFY2(isFreshId(scene.id), qPrintable(scene.id));
}

void SettingsCodecTest::sceneRoundTrips()
{
	// The aggregate fields are the id, the name and the layout, in that order.
	VerticalScene scene{QStringLiteral("scene-1"), QStringLiteral("Intro"), sampleLayout()};
	// A layout item with a blank source stays in a scene.
	scene.layout.items.first().sourceName = QStringLiteral("  ");
	const QJsonObject object = vrx::sceneToJson(scene);
	// A scene is written with exactly these three keys, sorted by keys().
	QCOMPARE(object.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("layout"), QStringLiteral("name")}));
	QCOMPARE(vrx::sceneFromJson(object, 1080, 1920), scene);
}

void SettingsCodecTest::sceneLinkReadsTheLegacyPresetButNeverWritesIt_data()
{
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<QStringList>("expectedFields");
	// A legacy link carries only a name and a template id; the template id is still read into
	// templateId.
	QTest::newRow("legacy link") << QByteArray(R"({"sceneName": "Game", "templateId": "game-camera"})")
				     << QStringList{QStringLiteral("Game"), QString(), QString(),
						    QStringLiteral("game-camera")};
	// The scene name is not trimmed, and unknown keys such as "extra" are ignored.
	QTest::newRow("current link")
		<< QByteArray(R"({"sceneName": " Game ", "sceneUuid": "u", "verticalSceneId": "s", "extra": 1})")
		<< QStringList{QStringLiteral(" Game "), QStringLiteral("u"), QStringLiteral("s"), QString()};
	QTest::newRow("wrong types") << QByteArray(R"({"sceneName": 1, "sceneUuid": null, "verticalSceneId": []})")
				     << QStringList{QString(), QString(), QString(), QString()};
}

void SettingsCodecTest::sceneLinkReadsTheLegacyPresetButNeverWritesIt()
{
	QFETCH(QByteArray, json);
	QFETCH(QStringList, expectedFields);
	const SceneLink link = vrx::sceneLinkFromJson(parse(json.constData()));
	QCOMPARE((QStringList{link.sceneName, link.sceneUuid, link.verticalSceneId, link.templateId}), expectedFields);

	const QJsonObject written = vrx::sceneLinkToJson(link);
	// templateId is never written, so only the three current keys appear, however the link was
	// read.
	QCOMPARE(written, (QJsonObject{{QStringLiteral("sceneName"), link.sceneName},
				       {QStringLiteral("sceneUuid"), link.sceneUuid},
				       {QStringLiteral("verticalSceneId"), link.verticalSceneId}}));
	SceneLink expected = link;
	expected.templateId.clear();
	// Reading the written form back gives the same link with only templateId cleared.
	QCOMPARE(vrx::sceneLinkFromJson(written), expected);
}

QTEST_GUILESS_MAIN(SettingsCodecTest)
#include "tst_SettingsCodec.moc"
