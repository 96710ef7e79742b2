/*
 * Drives the target editor dialog through Qt Test the way a user would. Each test builds a fresh
 * dialog over a catalogue that init reloads, then loads a record with setTarget or setNewTarget.
 * It changes widgets found by form label or object name, then checks what writeTarget produces,
 * what Save and validateForm refuse, and what status text the dialog shows. Login tests point the
 * dialog's own OAuthConnector at local fake servers and a fake browser. Save goes through a
 * polling timer that answers the modal warning box, because a refused form blocks in that box's
 * nested event loop. cleanup unsets the scene routing switch so rows that set it do not reach
 * later tests.
 */
#include <auth/OAuthConnector.hpp>
#include <core/CredentialStore.hpp>
#include <core/PlatformCatalog.hpp>
#include <core/TargetValidation.hpp>
#include <tests/auth/AuthTestSupport.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <ui/target-editor/TargetEditDialog.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

// Registering the record and login-mode types lets QTest data columns and QFETCH carry them inside
// QVariant values.
Q_DECLARE_METATYPE(vrx::OutputTarget)
Q_DECLARE_METATYPE(vrx::AuthMode)

using namespace vrx;
using namespace vrx::testing;

namespace {

// The widget of a form row, found by the row's label as the user reads it; for a row holding a box, the box's
// first widget.
QWidget *fieldFor(QWidget *dialog, const QString &labelText)
{
	// Every form layout under the dialog is searched, so a label is found whichever panel holds
	// it; the first row whose label text matches exactly wins.
	for (QFormLayout *form : dialog->findChildren<QFormLayout *>()) {
		for (int row = 0; row < form->rowCount(); ++row) {
			QLayoutItem *label = form->itemAt(row, QFormLayout::LabelRole);
			// A row with no label item, or whose label item is not a QLabel widget, yields null
			// here and is skipped.
			auto *labelWidget = label ? qobject_cast<QLabel *>(label->widget()) : nullptr;
			if (!labelWidget || labelWidget->text() != labelText) {
				continue;
			}
			// The field item is taken from the same row index as the matched label.
			QLayoutItem *field = form->itemAt(row, QFormLayout::FieldRole);
			if (field->widget()) {
				return field->widget();
			}
			// When the field role holds a layout rather than a widget, the layout's first item is
			// used, so a row that groups several widgets resolves to its leading one.
			return field->layout()->itemAt(0)->widget();
		}
	}
	// No match gives null; field() turns that into a fatal stop instead of letting a caller
	// dereference it.
	return nullptr;
}

// Looks up a row by its label and casts it to T; qFatal ends the whole run when the row is absent
// or holds another widget type, so a renamed label fails loudly.
template<typename T> T *field(QWidget *dialog, const char *labelText)
{
	auto *widget = qobject_cast<T *>(fieldFor(dialog, QString::fromUtf8(labelText)));
	if (!widget) {
		qFatal("no form row %s", labelText);
	}
	return widget;
}

// Finds a descendant by object name and type; like field(), a miss aborts the run with qFatal.
template<typename T> T *named(QWidget *dialog, const char *objectName)
{
	auto *widget = dialog->findChild<T *>(QString::fromUtf8(objectName));
	if (!widget) {
		qFatal("no widget %s", objectName);
	}
	return widget;
}

// Finds a check box by its visible text, for boxes the tests reach by what the user reads rather
// than by object name.
QCheckBox *checkNamed(QWidget *dialog, const char *text)
{
	for (QCheckBox *check : dialog->findChildren<QCheckBox *>()) {
		if (check->text() == QString::fromUtf8(text)) {
			return check;
		}
	}
	qFatal("no check box %s", text);
	// qFatal ends the process, so this return only gives every path a value of the declared type.
	return nullptr;
}

// What pressSave saw: the warning box's title and text, with shown still false when no modal
// message box appeared during Save.
struct Warning {
	QString title;
	QString text;
	bool shown = false;
};

// Presses Save and answers the warning box that a refused form opens (a nested event loop).
Warning pressSave(TargetEditDialog &dialog)
{
	Warning warning;
	// The timer fires inside the warning box's nested event loop, so it can find and close the
	// box; without it, accept would block until someone answered by hand.
	QTimer poll;
	poll.setInterval(10);
	QObject::connect(&poll, &QTimer::timeout, [&] {
		// Only a modal QMessageBox is answered; ticks that find no box, or another kind of modal
		// widget, leave warning unchanged.
		if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
			warning = {box->windowTitle(), box->text(), true};
			// Accepting closes the box and ends its nested loop, which lets dialog.accept return;
			// if several boxes appeared, the last one seen is reported.
			box->accept();
		}
	});
	poll.start();
	// accept runs the dialog's own checks. A refused form opens the warning and stays open, while
	// an accepted one ends with result Accepted, as savesAValidForm checks.
	dialog.accept();
	// The timer is a local, so it stops and is destroyed on return and no polling outlives the
	// call.
	return warning;
}

// Baseline manual target on the custom platform that the dialog saves without a warning (see
// savesAValidForm); tests copy it and change one field per case.
OutputTarget manualTarget()
{
	OutputTarget target;
	target.id = QStringLiteral("id-1");
	target.name = QStringLiteral("Main");
	target.platformId = QStringLiteral("custom");
	target.serverUrl = QStringLiteral("rtmp://ingest.example.net/live");
	target.streamKey = QStringLiteral("key-1");
	return target;
}

// A login outcome with only the mode, stored as an int, and the account name set; each test adds a
// server, key, streams, token or error as its case needs.
OAuthConnectionResult loginResult(AuthMode mode, const QString &account)
{
	OAuthConnectionResult result;
	result.loginMode = int(mode);
	result.accountName = account;
	return result;
}

YouTubeStream youtubeStream(const QString &key)
{
	YouTubeStream stream;
	stream.id = key + QStringLiteral("-id");
	stream.title = key;
	stream.serverUrl = QStringLiteral("rtmps://a.rtmps.youtube.com/live2/") + key;
	stream.streamName = key;
	return stream;
}

// Pictures of the dialog go to the test tree's artifact folder, beside the other tests' pictures.
QString pictureFolder()
{
	// VRX_BINARY_DIR is joined to the literal at compile time; mkpath creates any missing parents
	// and also succeeds when the folder already exists.
	const QString folder = QStringLiteral(VRX_BINARY_DIR "/artifacts/target-editor");
	QDir().mkpath(folder);
	return folder;
}

} // namespace

// Qt Test runs each private slot with init before it and cleanup after it; each _data slot
// supplies the rows for the slot of the same name without the suffix.
class TargetEditDialogTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void init();
	void cleanup();

	void roundTripsRecords_data();
	void roundTripsRecords();
	void startsANewTargetOnTwitch();
	void spinBoxesOfferExactlyWhatValidationAccepts();
	void showsAndSavesClampedNumbers();
	void showsTheSceneRowsOfATargetThatUsesAScene();
	void showsTheSceneRowsWhenSceneRoutingIsOn_data();
	void showsTheSceneRowsWhenSceneRoutingIsOn();
	void dropsTheSceneUuidWhenTheSceneNameChanges();

	void followsPlatformPresets();
	void offersTheLoginsOfEachPlatform_data();
	void offersTheLoginsOfEachPlatform();
	void hintsAtTheCustomPlatform();

	void refusesAnInvalidFormWithItsMessage_data();
	void refusesAnInvalidFormWithItsMessage();
	void savesAValidForm_data();
	void savesAValidForm();

	void fillsTheFormFromALogin_data();
	void fillsTheFormFromALogin();
	void keepsTheConnectionWhenALoginFailsOrIsStale();
	void showsServiceTextsAsPlainText();
	void aManualKeyIsNoAccountConnection_data();
	void aManualKeyIsNoAccountConnection();
	void disconnectsAnAccount();
	void pointsYouTubeLoginsAtTheUsersOwnClient_data();
	void pointsYouTubeLoginsAtTheUsersOwnClient();
	void freesTheDialogWhenTheRelayCannotBeReached_data();
	void freesTheDialogWhenTheRelayCannotBeReached();
	void refusesCustomClientsItCannotUse_data();
	void refusesCustomClientsItCannotUse();
	void dropsAYouTubeAuthorizationOfAnotherClient();
	void connectsThroughTheServicesEndToEnd_data();
	void connectsThroughTheServicesEndToEnd();

	void keepsAScreenshotOfEachPlatform();

private:
	// Fresh dialog with no parent over the shared catalogue; the unique_ptr deletes it at the end
	// of each test, together with its child connector.
	std::unique_ptr<TargetEditDialog> makeDialog();

	// Reloaded by init before every test, so no test sees the catalogue state another test left
	// behind.
	PlatformCatalog catalog_;
};

void TargetEditDialogTest::init()
{
	// Reloading here gives every test the same platform list, presets and names.
	loadPlatformCatalog(catalog_);
	// Emptying the capture lets tests that search the log, such as the validation and secret-size
	// tests, match only lines from their own run.
	clearCapturedLog();
}

void TargetEditDialogTest::cleanup()
{
	// Only the scene routing rows set this switch; unsetting it returns later tests to the
	// default, where the scene rows stay hidden.
	qunsetenv("VRX_EXPERIMENTAL_SCENE_ROUTING");
}

std::unique_ptr<TargetEditDialog> TargetEditDialogTest::makeDialog()
{
	// A null parent keeps the dialog top-level, so shown dialogs get their own window for
	// qWaitForWindowExposed and grab.
	return std::make_unique<TargetEditDialog>(catalog_, nullptr);
}

// MARK: - Loading and writing

void TargetEditDialogTest::roundTripsRecords_data()
{
	// Each row pairs the record given to setTarget with the record writeTarget must produce; when
	// the two are equal, the dialog keeps every field unchanged.
	QTest::addColumn<OutputTarget>("loaded");
	QTest::addColumn<OutputTarget>("written");

	OutputTarget full = manualTarget();
	full.encoderGroup = EncoderGroup::Vertical;
	full.useSharedEncoder = false;
	full.autoStartWithObs = true;
	full.autoStopWithObs = false;
	full.reconnectEnabled = false;
	full.reconnectMaxRetries = 7;
	full.reconnectDelaySeconds = 9;
	full.videoBitrateKbps = 4500;
	full.audioBitrateKbps = 192;
	// Zero is the bottom of the keyframe box's range, so this row shows that an in-range zero is
	// written back as zero.
	full.keyframeSeconds = 0;
	full.videoEncoderId = QStringLiteral("obs_x264");
	full.audioEncoderId = QStringLiteral("ffmpeg_aac");
	full.sceneMode = SceneMode::FixedScene;
	full.sceneName = QStringLiteral("Game");
	full.sceneUuid = QStringLiteral("uuid-game");
	full.sceneRoutes = {{QStringLiteral("A"), QStringLiteral("ua"), QStringLiteral("B"), QStringLiteral("ub")}};
	full.enabled = false;
	full.startWithAll = false;
	// Status and its message have nothing to do with editing, yet the row expects both back
	// unchanged after a pass through the form.
	full.status = TargetStatus::Error;
	full.statusMessage = QStringLiteral("last failure");
	QTest::newRow("every field of a manual target") << full << full;

	OutputTarget unknownPlatform = manualTarget();
	// A platform id that the catalogue does not list is written back as custom, and every other
	// field stays.
	unknownPlatform.platformId = QStringLiteral("tiktok");
	OutputTarget asCustom = unknownPlatform;
	asCustom.platformId = QStringLiteral("custom");
	QTest::newRow("unknown platform becomes custom") << unknownPlatform << asCustom;

	OutputTarget unknownEncoder = manualTarget();
	// An encoder id absent from the combo's known entries survives the round trip;
	// roundTripsRecords also checks that it is shown as a Custom entry.
	unknownEncoder.videoEncoderId = QStringLiteral("vendor_av1");
	QTest::newRow("unknown encoder is kept") << unknownEncoder << unknownEncoder;

	OutputTarget unnamed = manualTarget();
	// A name of spaces only counts as empty, and writeTarget fills in the name the row title calls
	// the platform's, here "Manual RTMP".
	unnamed.name = QStringLiteral("   ");
	OutputTarget named = unnamed;
	named.name = QStringLiteral("Manual RTMP");
	QTest::newRow("empty name becomes the platform's") << unnamed << named;

	OutputTarget twitch = manualTarget();
	twitch.platformId = QStringLiteral("twitch");
	twitch.authMode = AuthMode::TwitchOAuth;
	twitch.authAccountName = QStringLiteral("VrxTester");
	twitch.authCredentialRef = QStringLiteral("VRX Ruzerevorov/stream-key/id-1");
	// A login target holds its key behind a credential reference, so the stream key itself is
	// empty.
	twitch.streamKey.clear();
	twitch.serverUrl = QStringLiteral("rtmp://live.twitch.tv/app");
	OutputTarget twitchWithClient = twitch;
	// A refresh-token reference has no place on a Twitch login: the second row loads it and
	// expects it gone from the written record.
	twitchWithClient.oauthRefreshTokenRef = QStringLiteral("VRX Ruzerevorov/oauth-refresh-token/id-1");
	QTest::newRow("twitch login keeps its saved key") << twitch << twitch;
	QTest::newRow("twitch login drops client fields") << twitchWithClient << twitch;

	OutputTarget kick = twitch;
	kick.platformId = QStringLiteral("kick");
	kick.authMode = AuthMode::KickOAuth;
	// The same login shape on Kick, with its own server string taken exactly as given.
	kick.serverUrl = QStringLiteral("rtmps://fa723fc1b171.global-contribute.live-video.net/app");
	QTest::newRow("kick login") << kick << kick;

	OutputTarget youtube = manualTarget();
	youtube.platformId = QStringLiteral("youtube");
	youtube.authMode = AuthMode::YouTubeOAuth;
	// A YouTube login with its own client keeps archive rotation, the client id, and both the
	// secret and refresh-token references.
	youtube.youtubeBroadcastMode = YouTubeBroadcastMode::ArchiveRotation;
	youtube.authAccountName = QStringLiteral("YouTube");
	youtube.oauthClientId = QStringLiteral("own.apps.googleusercontent.com");
	youtube.oauthClientSecretRef = QStringLiteral("VRX Ruzerevorov/oauth-client-secret/id-1");
	youtube.oauthRefreshTokenRef = QStringLiteral("VRX Ruzerevorov/oauth-refresh-token/id-1");
	youtube.serverUrl = QStringLiteral("rtmp://a.rtmp.youtube.com/live2");
	youtube.streamKey.clear();
	QTest::newRow("youtube login with its own client") << youtube << youtube;

	// Without client id and secret the same login uses the built-in client; the normal broadcast
	// mode and the token reference are kept.
	OutputTarget builtIn = youtube;
	builtIn.oauthClientId.clear();
	builtIn.oauthClientSecretRef.clear();
	builtIn.youtubeBroadcastMode = YouTubeBroadcastMode::Normal;
	QTest::newRow("youtube login with the built-in client") << builtIn << builtIn;

	OutputTarget youtubeManual = youtube;
	// Switching the connection to manual keeps the typed key and server but clears the account,
	// client and token fields, and resets the broadcast mode to Normal.
	youtubeManual.authMode = AuthMode::ManualRtmp;
	youtubeManual.streamKey = QStringLiteral("yt-key");
	OutputTarget youtubeManualWritten = youtubeManual;
	youtubeManualWritten.youtubeBroadcastMode = YouTubeBroadcastMode::Normal;
	youtubeManualWritten.authAccountName.clear();
	youtubeManualWritten.oauthClientId.clear();
	youtubeManualWritten.oauthClientSecretRef.clear();
	youtubeManualWritten.oauthRefreshTokenRef.clear();
	QTest::newRow("manual key on youtube clears the login") << youtubeManual << youtubeManualWritten;
}

void TargetEditDialogTest::roundTripsRecords()
{
	QFETCH(OutputTarget, loaded);
	QFETCH(OutputTarget, written);

	auto dialog = makeDialog();
	dialog->setTarget(loaded);
	OutputTarget result;
	// The left-over secret checks that writeTarget sets fields the form does not show: it must end
	// equal to the expected record's default, empty secret.
	result.oauthClientSecret = QStringLiteral("left over");
	dialog->writeTarget(result);
	QCOMPARE(result, written);
	// obs_x264 is excluded because the combo lists it by name; the other id set in these rows,
	// vendor_av1, must appear as "Custom: vendor_av1".
	if (!loaded.videoEncoderId.isEmpty() && loaded.videoEncoderId != QLatin1StringView("obs_x264")) {
		QCOMPARE(named<QComboBox>(dialog.get(), "vrxTargetVideoEncoder")->currentText(),
			 QStringLiteral("Custom: %1").arg(loaded.videoEncoderId));
	}
}

void TargetEditDialogTest::startsANewTargetOnTwitch()
{
	auto dialog = makeDialog();
	// A new record starts on twitch with twitch's preset server and the name "New Target", with
	// every other field at its default, as the full comparison shows.
	dialog->setNewTarget(QStringLiteral("new-id"));
	QCOMPARE(named<QComboBox>(dialog.get(), "vrxTargetPlatform")->currentData().toString(),
		 QStringLiteral("twitch"));
	OutputTarget result;
	dialog->writeTarget(result);
	OutputTarget expected;
	expected.id = QStringLiteral("new-id");
	expected.name = QStringLiteral("New Target");
	expected.platformId = QStringLiteral("twitch");
	expected.serverUrl = QStringLiteral("rtmp://live.twitch.tv/app");
	QCOMPARE(result, expected);
	// Manual RTMP is the starting connection, so the status label shows the manual help, which
	// also covers YouTube's manual case.
	QCOMPARE(named<QLabel>(dialog.get(), "vrxTargetAuthStatus")->text(),
		 QStringLiteral(
			 "Manual RTMP uses the server URL and stream key entered below. YouTube manual RTMP sends "
			 "signal only; start the broadcast in YouTube Studio or switch to Login with YouTube."));
}

void TargetEditDialogTest::spinBoxesOfferExactlyWhatValidationAccepts()
{
	auto dialog = makeDialog();
	dialog->setNewTarget(QStringLiteral("id"));
	// Each row's spin box limits must equal the validation constants, so the form can neither
	// offer a value that validation refuses nor refuse one it accepts.
	const struct {
		const char *label;
		int minimum;
		int maximum;
	} ranges[] = {
		{"Reconnect retries", 0, kMaxReconnectRetries},
		{"Reconnect delay", kMinReconnectDelaySeconds, kMaxReconnectDelaySeconds},
		{"Video bitrate", 0, kMaxVideoBitrateKbps},
		{"Audio bitrate", 0, kMaxAudioBitrateKbps},
		{"Keyframe interval", 0, kMaxKeyframeSeconds},
	};
	for (const auto &range : ranges) {
		auto *spin = field<QSpinBox>(dialog.get(), range.label);
		QCOMPARE(spin->minimum(), range.minimum);
		QCOMPARE(spin->maximum(), range.maximum);
	}

	// Both ends of every box pass validation.
	named<QLineEdit>(dialog.get(), "vrxTargetStreamKey")->setText(QStringLiteral("key"));
	// The first pass sets every box to its minimum and the second to its maximum, and both states
	// must validate.
	for (bool top : {false, true}) {
		for (const auto &range : ranges) {
			field<QSpinBox>(dialog.get(), range.label)->setValue(top ? range.maximum : range.minimum);
		}
		QString message;
		QVERIFY2(dialog->validateForm(&message), qPrintable(message));
	}
	// One step past the retry maximum must fail, showing that the maximum is the real edge of what
	// validation accepts.
	QVERIFY(!validateTarget(
		[] {
			OutputTarget t = manualTarget();
			t.reconnectMaxRetries = kMaxReconnectRetries + 1;
			return t;
		}(),
		nullptr, false));
}

void TargetEditDialogTest::showsAndSavesClampedNumbers()
{
	OutputTarget loaded = manualTarget();
	// Every number is out of range. The boxes clamp on load: 5000 retries show as the maximum, a
	// delay of 0 rises to the minimum, -5 audio becomes 0, and 300000 video and 99 keyframe drop
	// to their maxima.
	loaded.reconnectMaxRetries = 5000;
	loaded.reconnectDelaySeconds = 0;
	loaded.videoBitrateKbps = 300000;
	loaded.audioBitrateKbps = -5;
	loaded.keyframeSeconds = 99;

	auto dialog = makeDialog();
	dialog->setTarget(loaded);
	QCOMPARE(field<QSpinBox>(dialog.get(), "Reconnect retries")->value(), kMaxReconnectRetries);
	OutputTarget written;
	// writeTarget reads the clamped box values, so the saved record is in range and then passes
	// validateForm.
	dialog->writeTarget(written);
	QCOMPARE(written.reconnectMaxRetries, kMaxReconnectRetries);
	QCOMPARE(written.reconnectDelaySeconds, kMinReconnectDelaySeconds);
	QCOMPARE(written.videoBitrateKbps, kMaxVideoBitrateKbps);
	QCOMPARE(written.audioBitrateKbps, 0);
	QCOMPARE(written.keyframeSeconds, kMaxKeyframeSeconds);
	QString message;
	QVERIFY2(dialog->validateForm(&message), qPrintable(message));
}

void TargetEditDialogTest::showsTheSceneRowsOfATargetThatUsesAScene()
{
	OutputTarget fixed = manualTarget();
	fixed.sceneMode = SceneMode::FixedScene;

	auto dialog = makeDialog();
	// The dialog is shown first so that isVisible reports the real state rather than false for a
	// window that was never shown.
	dialog->show();
	QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
	dialog->setTarget(manualTarget());
	auto *sceneEdit = field<QLineEdit>(dialog.get(), "Scene");
	auto *advanced = named<QToolButton>(dialog.get(), "vrxAdvancedSettingsToggle");
	advanced->setChecked(true);
	// With the routing switch unset, the scene row stays hidden even when the advanced panel is
	// open and the target is not in fixed-scene mode.
	QVERIFY(!sceneEdit->isVisible());
	advanced->setChecked(false);

	// A target in fixed-scene mode without a scene can be mended: the refusal opens the panel at the field.
	dialog->setTarget(fixed);
	// Save refuses a fixed-scene target with no scene, and the refusal must reveal the otherwise
	// hidden scene row.
	const Warning warning = pressSave(*dialog);
	QCOMPARE(warning.text, QStringLiteral("Select an OBS scene when using Fixed scene mode."));
	QVERIFY(sceneEdit->isVisible());
	// QTRY_COMPARE retries because focus moves through the event loop, after the warning box has
	// closed.
	QTRY_COMPARE(dialog->focusWidget(), sceneEdit);
	sceneEdit->setText(QStringLiteral("Game"));
	// With a scene name filled in, the second Save opens no warning and the dialog ends accepted.
	QVERIFY(!pressSave(*dialog).shown);
	QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

void TargetEditDialogTest::showsTheSceneRowsWhenSceneRoutingIsOn_data()
{
	QTest::addColumn<QByteArray>("value");
	QTest::addColumn<bool>("visible");

	// Values are compared after trimming and ignoring case, so " True " counts; only 1, true and
	// on switch the rows on, while yes and 0 keep them hidden.
	QTest::newRow("1") << QByteArray("1") << true;
	QTest::newRow("true, padded and capitalised") << QByteArray(" True ") << true;
	QTest::newRow("on") << QByteArray("on") << true;
	QTest::newRow("yes is not a switch") << QByteArray("yes") << false;
	QTest::newRow("0") << QByteArray("0") << false;
}

void TargetEditDialogTest::showsTheSceneRowsWhenSceneRoutingIsOn()
{
	QFETCH(QByteArray, value);
	QFETCH(bool, visible);

	// The switch is set before the dialog is built and is unset again by cleanup after the row.
	qputenv("VRX_EXPERIMENTAL_SCENE_ROUTING", value);
	auto dialog = makeDialog();
	dialog->setTarget(manualTarget());
	// The advanced panel is opened so that visibility depends only on the switch and not on a
	// collapsed panel.
	named<QToolButton>(dialog.get(), "vrxAdvancedSettingsToggle")->setChecked(true);
	dialog->show();
	QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
	QCOMPARE(field<QLineEdit>(dialog.get(), "Scene")->isVisible(), visible);
	QCOMPARE(field<QComboBox>(dialog.get(), "Scene routing")->isVisible(), visible);
}

void TargetEditDialogTest::dropsTheSceneUuidWhenTheSceneNameChanges()
{
	OutputTarget fixed = manualTarget();
	fixed.sceneMode = SceneMode::FixedScene;
	// Loading a padded name and writing without any edit keeps the uuid; the first check looks
	// only at the uuid.
	fixed.sceneName = QStringLiteral(" Game ");
	fixed.sceneUuid = QStringLiteral("uuid-game");

	auto dialog = makeDialog();
	dialog->setTarget(fixed);
	auto *sceneEdit = field<QLineEdit>(dialog.get(), "Scene");
	OutputTarget written;
	dialog->writeTarget(written);
	QCOMPARE(written.sceneUuid, QStringLiteral("uuid-game"));

	// Any change of the name drops the uuid, so a stored id cannot point at a scene other than the
	// one now named.
	sceneEdit->setText(QStringLiteral("Chat"));
	dialog->writeTarget(written);
	QCOMPARE(written.sceneName, QStringLiteral("Chat"));
	QVERIFY(written.sceneUuid.isEmpty());
}

// MARK: - Platform rules

void TargetEditDialogTest::followsPlatformPresets()
{
	auto dialog = makeDialog();
	dialog->setNewTarget(QStringLiteral("id"));
	auto *platform = named<QComboBox>(dialog.get(), "vrxTargetPlatform");
	auto *server = named<QLineEdit>(dialog.get(), "vrxTargetServer");

	// Choosing youtube fills in its preset server; custom has no preset, so the youtube preset
	// still in the field is replaced with empty text.
	platform->setCurrentIndex(platform->findData(QStringLiteral("youtube")));
	QCOMPARE(server->text(), QStringLiteral("rtmp://a.rtmp.youtube.com/live2"));
	platform->setCurrentIndex(platform->findData(QStringLiteral("custom")));
	QVERIFY(server->text().isEmpty());

	// The user's own server stays; a cleared field is filled again.
	QTest::keyClicks(server, QStringLiteral("rtmp://own.example/app"));
	platform->setCurrentIndex(platform->findData(QStringLiteral("kick")));
	QCOMPARE(server->text(), QStringLiteral("rtmp://own.example/app"));
	// Once the user clears the field, the next platform's preset is filled in again.
	server->selectAll();
	QTest::keyClick(server, Qt::Key_Backspace);
	platform->setCurrentIndex(platform->findData(QStringLiteral("twitch")));
	QCOMPARE(server->text(), QStringLiteral("rtmp://live.twitch.tv/app"));

	QTest::keyClicks(server, QStringLiteral("x"));
	// The preset button puts twitch's server back over the edited text "…/appx".
	named<QPushButton>(dialog.get(), "vrxUsePresetServer")->click();
	QCOMPARE(server->text(), QStringLiteral("rtmp://live.twitch.tv/app"));
}

void TargetEditDialogTest::offersTheLoginsOfEachPlatform_data()
{
	QTest::addColumn<QString>("platformId");
	QTest::addColumn<QString>("login");

	// Each platform's login id offered besides manual-rtmp; custom offers manual only, shown by
	// the empty string.
	QTest::newRow("twitch") << QStringLiteral("twitch") << QStringLiteral("twitch-oauth");
	QTest::newRow("youtube") << QStringLiteral("youtube") << QStringLiteral("youtube-oauth");
	QTest::newRow("kick") << QStringLiteral("kick") << QStringLiteral("kick-oauth");
	QTest::newRow("custom") << QStringLiteral("custom") << QString();
}

void TargetEditDialogTest::offersTheLoginsOfEachPlatform()
{
	QFETCH(QString, platformId);
	QFETCH(QString, login);

	auto dialog = makeDialog();
	dialog->setNewTarget(QStringLiteral("id"));
	dialog->show();
	QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
	auto *platform = named<QComboBox>(dialog.get(), "vrxTargetPlatform");
	auto *loginCombo = field<QComboBox>(dialog.get(), "Connection");
	auto *connect = named<QPushButton>(dialog.get(), "vrxConnectOAuth");
	auto *broadcast = named<QComboBox>(dialog.get(), "vrxYouTubeBroadcastMode");

	// Start from another platform's login, which a change of platform must not carry over.
	platform->setCurrentIndex(platform->findData(QStringLiteral("youtube")));
	loginCombo->setCurrentIndex(loginCombo->findData(QStringLiteral("youtube-oauth")));
	QVERIFY(broadcast->isVisible());
	platform->setCurrentIndex(platform->findData(platformId));

	// Entries are read by item data, the mode strings the combo stores, in combo order, so
	// manual-rtmp must come first.
	QStringList offered;
	for (int i = 0; i < loginCombo->count(); ++i) {
		offered.append(loginCombo->itemData(i).toString());
	}
	QStringList expected{QStringLiteral("manual-rtmp")};
	if (!login.isEmpty()) {
		expected.append(login);
	}
	QCOMPARE(offered, expected);
	const QString kept = platformId == QLatin1StringView("youtube") ? login : QStringLiteral("manual-rtmp");
	QCOMPARE(loginCombo->currentData().toString(), kept);
	// Connect is enabled only for a login mode, and the broadcast combo and the legal links show
	// only while youtube-oauth is kept.
	QVERIFY(connect->isEnabled() == (kept != QLatin1StringView("manual-rtmp")));
	QCOMPARE(broadcast->isVisible(), kept == QLatin1StringView("youtube-oauth"));
	QCOMPARE(named<QLabel>(dialog.get(), "vrxYouTubeLegalLinks")->isVisible(),
		 kept == QLatin1StringView("youtube-oauth"));
}

void TargetEditDialogTest::hintsAtTheCustomPlatform()
{
	auto dialog = makeDialog();
	dialog->setTarget(manualTarget());
	QCOMPARE(named<QLabel>(dialog.get(), "vrxPlatformHint")->text(),
		 QStringLiteral("Paste the RTMP or RTMPS server URL supplied by the platform. Recommended: OBS Main at "
				"6000 kbps. Paste the RTMP URL and stream key issued by the streaming service."));
	// The custom platform has no preset server, so the preset button is disabled and its tooltip
	// says why.
	auto *usePreset = named<QPushButton>(dialog.get(), "vrxUsePresetServer");
	QVERIFY(!usePreset->isEnabled());
	QCOMPARE(usePreset->toolTip(), QStringLiteral("This platform does not have a safe built-in server URL."));
}

// MARK: - Validation

void TargetEditDialogTest::refusesAnInvalidFormWithItsMessage_data()
{
	QTest::addColumn<OutputTarget>("target");
	QTest::addColumn<QString>("message");
	QTest::addColumn<QString>("focused");

	// t carries through the three server rows, each replacing the previous URL; it is reset before
	// the key and scene rows so that each row has exactly one wrong field.
	OutputTarget t = manualTarget();
	t.serverUrl.clear();
	QTest::newRow("empty server") << t << QStringLiteral("Enter a server URL.")
				      << QStringLiteral("vrxTargetServer");
	t.serverUrl = QStringLiteral("http://example.net/live");
	QTest::newRow("http server") << t << QStringLiteral("The server URL must start with rtmp:// or rtmps://.")
				     << QStringLiteral("vrxTargetServer");
	t.serverUrl = QStringLiteral("rtmp:///live");
	QTest::newRow("no host") << t << QStringLiteral("The server URL does not contain a host name.")
				 << QStringLiteral("vrxTargetServer");
	t = manualTarget();
	t.streamKey.clear();
	QTest::newRow("no key") << t << QStringLiteral("Enter a stream key.") << QStringLiteral("vrxTargetStreamKey");
	t = manualTarget();
	t.sceneMode = SceneMode::FixedScene;
	// "scene" is resolved through the Scene form label rather than by object name, as the other
	// focus targets are.
	QTest::newRow("fixed scene without scene")
		<< t << QStringLiteral("Select an OBS scene when using Fixed scene mode.") << QStringLiteral("scene");
}

void TargetEditDialogTest::refusesAnInvalidFormWithItsMessage()
{
	QFETCH(OutputTarget, target);
	QFETCH(QString, message);
	QFETCH(QString, focused);

	auto dialog = makeDialog();
	dialog->setTarget(target);
	dialog->show();
	QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
	// All five rows share one title; the row's message must be the text, and the dialog must still
	// be open afterwards.
	const Warning warning = pressSave(*dialog);
	QVERIFY(warning.shown);
	QCOMPARE(warning.title, QStringLiteral("Check destination settings"));
	QCOMPARE(warning.text, message);
	QVERIFY(dialog->isVisible());
	// The expected focus widget is looked up the same way the data row names it, by label for the
	// scene row and by object name for the others.
	QWidget *expected = focused == QLatin1StringView("scene") ? field<QLineEdit>(dialog.get(), "Scene")
								  : named<QLineEdit>(dialog.get(), qPrintable(focused));
	QTRY_COMPARE(dialog->focusWidget(), expected);
	// The refusal must also leave a warning line with the fixed prefix in the log capture that
	// init emptied.
	const QList<LogLine> log = capturedLog();
	QVERIFY(std::any_of(log.begin(), log.end(), [](const LogLine &line) {
		return line.level == LogLevel::Warning &&
		       line.message.startsWith(QStringLiteral("Target edit validation failed: "));
	}));
}

void TargetEditDialogTest::savesAValidForm_data()
{
	QTest::addColumn<OutputTarget>("target");

	// Rows that must save: a YouTube login with no key, a Twitch login whose key sits behind a
	// credential reference, and a disabled target.
	QTest::newRow("manual target") << manualTarget();
	OutputTarget youtube = manualTarget();
	youtube.platformId = QStringLiteral("youtube");
	youtube.authMode = AuthMode::YouTubeOAuth;
	youtube.streamKey.clear();
	QTest::newRow("youtube login without key") << youtube;
	OutputTarget twitch = manualTarget();
	twitch.platformId = QStringLiteral("twitch");
	twitch.authMode = AuthMode::TwitchOAuth;
	twitch.streamKey.clear();
	twitch.authCredentialRef = QStringLiteral("VRX Ruzerevorov/stream-key/id-1");
	QTest::newRow("twitch login with a saved key") << twitch;
	OutputTarget disabled = manualTarget();
	disabled.enabled = false;
	QTest::newRow("without bulk starts") << disabled;
}

void TargetEditDialogTest::savesAValidForm()
{
	QFETCH(OutputTarget, target);

	auto dialog = makeDialog();
	dialog->setTarget(target);
	// No warning, an accepted result and the info line together show that Save ran all the way to
	// its end.
	QVERIFY(!pressSave(*dialog).shown);
	QCOMPARE(dialog->result(), int(QDialog::Accepted));
	QVERIFY(logContains(LogLevel::Info, QStringLiteral("Target edit accept end")));
}

// MARK: - Account connection

void TargetEditDialogTest::fillsTheFormFromALogin_data()
{
	QTest::addColumn<OAuthConnectionResult>("result");
	QTest::addColumn<QString>("typedKey");
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("server");
	QTest::addColumn<QString>("key");
	// streamIndex is the stream combo index expected after the login, where 0 is the manual-key
	// entry; typedKey is put into the key field before the result arrives.
	QTest::addColumn<int>("streamIndex");
	QTest::addColumn<QString>("status");

	OAuthConnectionResult twitch = loginResult(AuthMode::TwitchOAuth, QStringLiteral("VrxTester"));
	twitch.server = QStringLiteral("rtmp://live.twitch.tv/app");
	twitch.streamKey = QStringLiteral("live_1");
	QTest::newRow("twitch") << twitch << QString() << QStringLiteral("VrxTester")
				<< QStringLiteral("rtmp://live.twitch.tv/app") << QStringLiteral("live_1") << 0
				<< QStringLiteral("Connected as VrxTester. Review the settings, then press Save.");

	// A YouTube result with a token but no streams leaves the key empty and tells the user to type
	// one.
	OAuthConnectionResult youtube = loginResult(AuthMode::YouTubeOAuth, QStringLiteral("YouTube"));
	youtube.server = QStringLiteral("rtmp://a.rtmp.youtube.com/live2");
	youtube.refreshToken = QStringLiteral("refresh");
	QTest::newRow("youtube without streams")
		<< youtube << QString() << QStringLiteral("YouTube")
		<< QStringLiteral("rtmp://a.rtmp.youtube.com/live2") << QString() << 0
		<< QStringLiteral(
			   "Connected as YouTube. No reusable RTMP streams were returned; enter a YouTube stream "
			   "key manually, then Save.");

	// Three streams k1 to k3 from youtubeStream; with no typed key the first stream, at combo
	// index 1, is chosen, and its server and key fill the form.
	youtube.streams = {youtubeStream(QStringLiteral("k1")), youtubeStream(QStringLiteral("k2")),
			   youtubeStream(QStringLiteral("k3"))};
	QTest::newRow("youtube streams, the first is chosen")
		<< youtube << QString() << QStringLiteral("YouTube")
		<< QStringLiteral("rtmps://a.rtmps.youtube.com/live2/k1") << QStringLiteral("k1") << 1
		<< QStringLiteral(
			   "Connected as YouTube. 3 reusable YouTube stream(s) loaded; review the selection, then "
			   "press Save.");
	// A typed key that matches a stream's name selects that stream instead: k2 at index 2, with
	// server "…/live2/k2".
	QTest::newRow("youtube streams, the typed key's is chosen")
		<< youtube << QStringLiteral("k2") << QStringLiteral("YouTube")
		<< QStringLiteral("rtmps://a.rtmps.youtube.com/live2/k2") << QStringLiteral("k2") << 2
		<< QStringLiteral(
			   "Connected as YouTube. 3 reusable YouTube stream(s) loaded; review the selection, then "
			   "press Save.");
	// A typed key that matches no stream stays, with the preset server and index 0, and the
	// result's warning is appended to the status text.
	youtube.warning = QStringLiteral("Only the first page was read.");
	QTest::newRow("youtube streams, another typed key stays")
		<< youtube << QStringLiteral("other") << QStringLiteral("YouTube")
		<< QStringLiteral("rtmp://a.rtmp.youtube.com/live2") << QStringLiteral("other") << 0
		<< QStringLiteral(
			   "Connected as YouTube. 3 reusable YouTube stream(s) loaded; review the selection, then "
			   "press Save. Only the first page was read.");
}

void TargetEditDialogTest::fillsTheFormFromALogin()
{
	QFETCH(OAuthConnectionResult, result);
	QFETCH(QString, typedKey);
	QFETCH(QString, name);
	QFETCH(QString, server);
	QFETCH(QString, key);
	QFETCH(int, streamIndex);
	QFETCH(QString, status);

	const AuthMode mode = AuthMode(result.loginMode);
	auto dialog = makeDialog();
	dialog->setNewTarget(QStringLiteral("id"));
	auto *platform = named<QComboBox>(dialog.get(), "vrxTargetPlatform");
	// Only twitch and youtube rows exist, so the platform follows from the mode.
	platform->setCurrentIndex(platform->findData(mode == AuthMode::TwitchOAuth ? QStringLiteral("twitch")
										   : QStringLiteral("youtube")));
	auto *login = field<QComboBox>(dialog.get(), "Connection");
	login->setCurrentIndex(login->findData(authModeToString(mode)));
	auto *keyEdit = named<QLineEdit>(dialog.get(), "vrxTargetStreamKey");
	keyEdit->setText(typedKey);
	// Start All is switched off beforehand; the written record must still have startWithAll set
	// once the login has been handled.
	checkNamed(dialog.get(), "Include in Start All")->setChecked(false);

	// The result is handed straight to the dialog, so no connector, browser or network is involved
	// in this test.
	dialog->handleOAuthFinished(result);
	QCOMPARE(field<QLineEdit>(dialog.get(), "Destination name")->text(), name);
	QCOMPARE(named<QLineEdit>(dialog.get(), "vrxTargetServer")->text(), server);
	QCOMPARE(keyEdit->text(), key);
	QCOMPARE(named<QComboBox>(dialog.get(), "vrxYouTubeStream")->currentIndex(), streamIndex);
	QCOMPARE(named<QLabel>(dialog.get(), "vrxTargetAuthStatus")->text(), status);
	// Once connected, the connect button offers Disconnect.
	QCOMPARE(named<QPushButton>(dialog.get(), "vrxConnectOAuth")->text(), QStringLiteral("Disconnect"));

	OutputTarget written;
	dialog->writeTarget(written);
	QCOMPARE(written.authMode, mode);
	QCOMPARE(written.authAccountName, result.accountName);
	QCOMPARE(written.oauthRefreshToken, result.refreshToken);
	QVERIFY(written.startWithAll);
	QVERIFY(written.enabled);

	// Typing a key after choosing a stream goes back to the manual key and leaves the server.
	if (streamIndex > 0) {
		QTest::keyClicks(keyEdit, QStringLiteral("x"));
		QCOMPARE(named<QComboBox>(dialog.get(), "vrxYouTubeStream")->currentIndex(), 0);
		QCOMPARE(named<QLineEdit>(dialog.get(), "vrxTargetServer")->text(), server);
	}
}

void TargetEditDialogTest::keepsTheConnectionWhenALoginFailsOrIsStale()
{
	OutputTarget twitch = manualTarget();
	twitch.platformId = QStringLiteral("twitch");
	twitch.authMode = AuthMode::TwitchOAuth;
	twitch.authAccountName = QStringLiteral("VrxTester");
	twitch.authCredentialRef = QStringLiteral("VRX Ruzerevorov/stream-key/id-1");

	auto dialog = makeDialog();
	dialog->setTarget(twitch);
	auto *status = named<QLabel>(dialog.get(), "vrxTargetAuthStatus");

	OAuthConnectionResult failed = loginResult(AuthMode::TwitchOAuth, QString());
	failed.error = QStringLiteral("Twitch refused the login.");
	// A failed login on a target that already has a connection leaves that connection and says so
	// before the service's own error.
	dialog->handleOAuthFinished(failed);
	QCOMPARE(status->text(),
		 QStringLiteral("Reconnect failed; the saved connection was not changed. Twitch refused the login."));

	OAuthConnectionResult stale = loginResult(AuthMode::KickOAuth, QStringLiteral("someone"));
	stale.streamKey = QStringLiteral("other");
	// A kick result arrives while twitch is selected; it is ignored with its own message rather
	// than applied.
	dialog->handleOAuthFinished(stale);
	QCOMPARE(status->text(),
		 QStringLiteral("An OAuth result was ignored because the selected platform or login mode changed."));

	OutputTarget written;
	dialog->writeTarget(written);
	// After both results the written record equals the loaded one, so neither result changed any
	// field.
	QCOMPARE(written, twitch);

	// Without a saved connection the error stands alone.
	dialog->setNewTarget(QStringLiteral("id"));
	// On a new target, index 1 of Connection is twitch's login, because new targets start on
	// twitch.
	field<QComboBox>(dialog.get(), "Connection")->setCurrentIndex(1);
	dialog->handleOAuthFinished(failed);
	QCOMPARE(status->text(), QStringLiteral("Twitch refused the login."));
}

void TargetEditDialogTest::showsServiceTextsAsPlainText()
{
	auto dialog = makeDialog();
	dialog->setNewTarget(QStringLiteral("id"));
	field<QComboBox>(dialog.get(), "Connection")->setCurrentIndex(1);
	// An account name that holds markup must appear literally; plain-text format keeps the label
	// from turning service text into a live link.
	OAuthConnectionResult result = loginResult(AuthMode::TwitchOAuth, QStringLiteral("<a href=\"x\">me</a>"));
	result.streamKey = QStringLiteral("k");
	dialog->handleOAuthFinished(result);
	auto *status = named<QLabel>(dialog.get(), "vrxTargetAuthStatus");
	QCOMPARE(status->textFormat(), Qt::PlainText);
	QVERIFY(status->text().contains(QStringLiteral("<a href=\"x\">me</a>")));
	QCOMPARE(named<QLabel>(dialog.get(), "vrxPlatformHint")->textFormat(), Qt::PlainText);
}

void TargetEditDialogTest::aManualKeyIsNoAccountConnection_data()
{
	QTest::addColumn<QString>("platformId");
	QTest::addColumn<AuthMode>("mode");
	QTest::addColumn<QString>("help");

	QTest::newRow("twitch")
		<< QStringLiteral("twitch") << AuthMode::TwitchOAuth
		<< QStringLiteral("Connect needs the VRX publisher's login relay, which this build cannot vouch "
				  "for. Where the relay answers, it signs you in to Twitch and VRX retrieves this "
				  "account's stream key; where it cannot be reached, the login stops with a "
				  "message. A stream key pasted with Manual RTMP always works.");
	QTest::newRow("kick")
		<< QStringLiteral("kick") << AuthMode::KickOAuth
		<< QStringLiteral("Connect needs the VRX publisher's login relay, which this build cannot vouch for. "
				  "Where the relay answers, it signs you in to Kick and VRX retrieves this account's "
				  "stream URL and key; where it cannot be reached, the login stops with a message. A "
				  "server URL and stream key pasted with Manual RTMP always work.");
}

void TargetEditDialogTest::aManualKeyIsNoAccountConnection()
{
	QFETCH(QString, platformId);
	QFETCH(AuthMode, mode);
	QFETCH(QString, help);

	// A saved manual target: its key lives in the credential store, so it has a key reference.
	OutputTarget manual = manualTarget();
	manual.platformId = platformId;
	manual.streamKey.clear();
	manual.authCredentialRef = QStringLiteral("VRX Ruzerevorov/stream-key/id-1");

	auto dialog = makeDialog();
	dialog->setTarget(manual);
	auto *login = field<QComboBox>(dialog.get(), "Connection");
	// Choosing the login mode on a manual target only shows help: a key reference alone does not
	// make it connected, so the button still says Connect.
	login->setCurrentIndex(login->findData(authModeToString(mode)));
	QCOMPARE(named<QLabel>(dialog.get(), "vrxTargetAuthStatus")->text(), help);
	QCOMPARE(named<QPushButton>(dialog.get(), "vrxConnectOAuth")->text(), QStringLiteral("Connect"));

	// Connect starts a login rather than wiping the key.
	auto *connector = dialog->findChild<OAuthConnector *>();
	connector->setEndpoints(OAuthEndpoints());
	connector->setCallbackPort(0);
	FakeBrowser browser(FakeBrowser::Behaviour::OnlyRecord);
	named<QPushButton>(dialog.get(), "vrxConnectOAuth")->click();
	QVERIFY(connector->isLoginInProgress());
	// While waiting, the button reads "Waiting..." and both it and the platform combo are
	// disabled, so the platform cannot change under a running login.
	QCOMPARE(named<QPushButton>(dialog.get(), "vrxConnectOAuth")->text(), QStringLiteral("Waiting..."));
	QVERIFY(!named<QPushButton>(dialog.get(), "vrxConnectOAuth")->isEnabled());
	QVERIFY(!named<QComboBox>(dialog.get(), "vrxTargetPlatform")->isEnabled());
	OutputTarget written;
	dialog->writeTarget(written);
	// The key reference survives the started login, and no account name is written because no
	// login has finished.
	QCOMPARE(written.authCredentialRef, manual.authCredentialRef);
	QVERIFY(written.authAccountName.isEmpty());
}

void TargetEditDialogTest::disconnectsAnAccount()
{
	OutputTarget twitch = manualTarget();
	twitch.platformId = QStringLiteral("twitch");
	twitch.authMode = AuthMode::TwitchOAuth;
	twitch.authAccountName = QStringLiteral("VrxTester");
	twitch.authCredentialRef = QStringLiteral("VRX Ruzerevorov/stream-key/id-1");
	twitch.streamKey.clear();

	auto dialog = makeDialog();
	dialog->setTarget(twitch);
	auto *connect = named<QPushButton>(dialog.get(), "vrxConnectOAuth");
	QCOMPARE(named<QLabel>(dialog.get(), "vrxTargetAuthStatus")->text(),
		 QStringLiteral("Connected as VrxTester. Use Disconnect to remove this connection."));
	QCOMPARE(connect->text(), QStringLiteral("Disconnect"));
	auto *keyEdit = named<QLineEdit>(dialog.get(), "vrxTargetStreamKey");
	// The placeholder tells the user that leaving the field empty keeps the saved key.
	QCOMPARE(keyEdit->placeholderText(), QStringLiteral("Saved stream key exists - leave blank to keep"));
	// Disconnect clears the account and the credential reference in the written record, so the
	// next Save asks for a key because none is left.
	connect->click();
	QCOMPARE(keyEdit->placeholderText(), QStringLiteral("Enter stream key"));
	QCOMPARE(named<QLabel>(dialog.get(), "vrxTargetAuthStatus")->text(),
		 QStringLiteral("Twitch was disconnected in this editor. Press Save to remove the saved key, or Cancel "
				"to keep it."));
	QCOMPARE(connect->text(), QStringLiteral("Connect"));
	OutputTarget written;
	dialog->writeTarget(written);
	QVERIFY(written.authAccountName.isEmpty());
	QVERIFY(written.authCredentialRef.isEmpty());
	QCOMPARE(pressSave(*dialog).text, QStringLiteral("Enter a stream key."));

	// YouTube keeps a manually entered key.
	OutputTarget youtube = manualTarget();
	youtube.platformId = QStringLiteral("youtube");
	youtube.authMode = AuthMode::YouTubeOAuth;
	youtube.authAccountName = QStringLiteral("YouTube");
	youtube.oauthRefreshTokenRef = QStringLiteral("VRX Ruzerevorov/oauth-refresh-token/id-1");
	// The same dialog is reused; setTarget replaces the twitch record completely before the
	// YouTube case runs.
	dialog->setTarget(youtube);
	connect->click();
	dialog->writeTarget(written);
	QVERIFY(written.oauthRefreshTokenRef.isEmpty());
	QVERIFY(written.authAccountName.isEmpty());
	// On YouTube, disconnecting drops the token reference and the account but keeps the key that
	// manualTarget supplied.
	QCOMPARE(written.streamKey, youtube.streamKey);
}

void TargetEditDialogTest::pointsYouTubeLoginsAtTheUsersOwnClient_data()
{
	QTest::addColumn<bool>("ownClient");
	QTest::addColumn<QString>("help");

	// The built-in client's help names the check box and the Advanced settings panel, whose
	// visible texts the test also checks; the own-client help gives the fixed redirect URI.
	QTest::newRow("built-in client")
		<< false
		<< QStringLiteral(
			   "Connect uses the Google OAuth client built into VRX; this build cannot vouch that "
			   "Google accepts it. The way known to work is your own Google OAuth client: check Use "
			   "custom Google OAuth app under Advanced settings and paste the client's JSON. After the "
			   "login VRX retrieves reusable saved streams for selection; single-use streams can still "
			   "be entered manually.");
	QTest::newRow("own client")
		<< true
		<< QStringLiteral("Enter a Google OAuth Client ID and Client Secret, then press Connect. VRX "
				  "retrieves reusable saved streams and uses this login to start YouTube "
				  "Live. Redirect URI: http://localhost:17371/callback");
}

void TargetEditDialogTest::pointsYouTubeLoginsAtTheUsersOwnClient()
{
	QFETCH(bool, ownClient);
	QFETCH(QString, help);

	auto dialog = makeDialog();
	dialog->setNewTarget(QStringLiteral("id"));
	auto *platform = named<QComboBox>(dialog.get(), "vrxTargetPlatform");
	platform->setCurrentIndex(platform->findData(QStringLiteral("youtube")));
	auto *login = field<QComboBox>(dialog.get(), "Connection");
	login->setCurrentIndex(login->findData(QStringLiteral("youtube-oauth")));
	// setChecked switches the help text at once, with no click or event loop in between.
	named<QCheckBox>(dialog.get(), "vrxUseCustomOAuthApp")->setChecked(ownClient);
	QCOMPARE(named<QLabel>(dialog.get(), "vrxTargetAuthStatus")->text(), help);
	// The hint names the check box and the panel as the user finds them.
	QCOMPARE(named<QCheckBox>(dialog.get(), "vrxUseCustomOAuthApp")->text(),
		 QStringLiteral("Use custom Google OAuth app"));
	QCOMPARE(named<QToolButton>(dialog.get(), "vrxAdvancedSettingsToggle")->text(),
		 QStringLiteral("Advanced settings"));
}

void TargetEditDialogTest::freesTheDialogWhenTheRelayCannotBeReached_data()
{
	QTest::addColumn<QString>("platformId");
	QTest::addColumn<AuthMode>("mode");
	QTest::addColumn<bool>("refusing");
	// 0: nothing answers; else the status the relay's server answers with.
	QTest::addColumn<int>("relayStatus");

	// relayStatus chooses the relay: the listening fake answering 502 or 503, a bound port that
	// refuses connections, or a name under the reserved .invalid domain that never resolves.
	QTest::newRow("twitch, relay refuses") << QStringLiteral("twitch") << AuthMode::TwitchOAuth << true << 0;
	QTest::newRow("kick, relay name does not resolve")
		<< QStringLiteral("kick") << AuthMode::KickOAuth << false << 0;
	QTest::newRow("twitch, relay answers 502") << QStringLiteral("twitch") << AuthMode::TwitchOAuth << false << 502;
	QTest::newRow("kick, relay answers 503") << QStringLiteral("kick") << AuthMode::KickOAuth << false << 503;
}

void TargetEditDialogTest::freesTheDialogWhenTheRelayCannotBeReached()
{
	QFETCH(QString, platformId);
	QFETCH(AuthMode, mode);
	QFETCH(bool, refusing);
	QFETCH(int, relayStatus);

	// Both helpers are created for every row, although each row points the connector at only one
	// of them.
	RefusingPort refusingPort;
	QVERIFY2(refusingPort.isBound(), qPrintable(refusingPort.errorString()));
	FakeWebServer relay;
	QVERIFY2(relay.listen(), qPrintable(relay.errorString()));
	relay.route("GET", QStringLiteral("/"),
		    FakeReply::text(relayStatus, "<html><body>Service unavailable</body></html>"));
	OAuthEndpoints endpoints;
	// A nonzero status takes priority over refusing, so those rows always use the fake relay's
	// base URL.
	endpoints.relayBaseUrl = relayStatus != 0 ? relay.url(QString())
				 : refusing       ? refusingPort.url()
						  : QUrl(QStringLiteral("https://relay.vrx-test.invalid"));
	// The browser only records; an empty list at the end shows that no sign-in page was opened
	// once the relay failed.
	FakeBrowser browser(FakeBrowser::Behaviour::OnlyRecord);

	auto dialog = makeDialog();
	dialog->setNewTarget(QStringLiteral("id"));
	dialog->show();
	QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
	auto *connector = dialog->findChild<OAuthConnector *>();
	connector->setEndpoints(endpoints);
	connector->setCallbackPort(0);
	auto *platform = named<QComboBox>(dialog.get(), "vrxTargetPlatform");
	platform->setCurrentIndex(platform->findData(platformId));
	auto *login = field<QComboBox>(dialog.get(), "Connection");
	login->setCurrentIndex(login->findData(authModeToString(mode)));
	auto *connect = named<QPushButton>(dialog.get(), "vrxConnectOAuth");
	connect->click();
	QVERIFY(connector->isLoginInProgress());
	QVERIFY(!platform->isEnabled());

	// Not held on Waiting until the login's 15-minute time-out.
	QTRY_VERIFY_WITH_TIMEOUT(!connector->isLoginInProgress(), kLoginDeadlineMs);
	const QString status = named<QLabel>(dialog.get(), "vrxTargetAuthStatus")->text();
	QVERIFY2(status.startsWith(QStringLiteral("Could not reach the VRX login relay (")), qPrintable(status));
	// Only a relay that answered adds its status, for example "(HTTP 502)" in the 502 row.
	if (relayStatus != 0) {
		QVERIFY2(status.contains(QStringLiteral("(HTTP %1)").arg(relayStatus)), qPrintable(status));
	}
	// Every control that Connect locked is usable again, and the button is back to Connect.
	QVERIFY(platform->isEnabled());
	QVERIFY(login->isEnabled());
	QVERIFY(connect->isEnabled());
	QCOMPARE(connect->text(), QStringLiteral("Connect"));
	QVERIFY(browser.openedUrls().isEmpty());

	// The file name joins platform and outcome, for example twitch-relay-502.png or
	// kick-relay-unreachable.png; the refusing twitch row also saves as
	// twitch-relay-unreachable.png.
	const QString path =
		pictureFolder() + QStringLiteral("/%1-relay-%2.png")
					  .arg(platformId, relayStatus != 0 ? QString::number(relayStatus)
									    : QStringLiteral("unreachable"));
	QVERIFY2(dialog->grab().toImage().save(path), qPrintable(path));
}

void TargetEditDialogTest::refusesCustomClientsItCannotUse_data()
{
	QTest::addColumn<QString>("clientId");
	QTest::addColumn<QString>("clientSecret");
	QTest::addColumn<QString>("status");
	QTest::addColumn<QString>("focused");

	// Each row makes one half of the client unusable; the last column names the field that must
	// receive focus.
	QTest::newRow("no id") << QString() << QStringLiteral("secret")
			       << QStringLiteral(
					  "Google Client ID and Client Secret are both required for a custom OAuth "
					  "app. Redirect URI: http://localhost:17371/callback.")
			       << QStringLiteral("vrxOAuthClientId");
	QTest::newRow("no secret") << QStringLiteral("id") << QString()
				   << QStringLiteral(
					      "Google Client ID and Client Secret are both required for a custom "
					      "OAuth app. Redirect URI: http://localhost:17371/callback.")
				   << QStringLiteral("vrxOAuthClientSecret");
	QTest::newRow("secret too large")
		<< QStringLiteral("id") << QString(maxCredentialBlobBytes() + 1, u's')
		<< QStringLiteral("OAuth Client Secret is too large. Paste only the client_secret value, or paste the "
				  "Google OAuth JSON so VRX can extract it.")
		<< QStringLiteral("vrxOAuthClientSecret");
}

void TargetEditDialogTest::refusesCustomClientsItCannotUse()
{
	QFETCH(QString, clientId);
	QFETCH(QString, clientSecret);
	QFETCH(QString, status);
	QFETCH(QString, focused);

	auto dialog = makeDialog();
	dialog->setNewTarget(QStringLiteral("id"));
	dialog->show();
	QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
	auto *platform = named<QComboBox>(dialog.get(), "vrxTargetPlatform");
	platform->setCurrentIndex(platform->findData(QStringLiteral("youtube")));
	// Index 1 of Connection is youtube-oauth once youtube is selected.
	field<QComboBox>(dialog.get(), "Connection")->setCurrentIndex(1);
	named<QCheckBox>(dialog.get(), "vrxUseCustomOAuthApp")->setChecked(true);
	named<QLineEdit>(dialog.get(), "vrxOAuthClientId")->setText(clientId);
	named<QLineEdit>(dialog.get(), "vrxOAuthClientSecret")->setText(clientSecret);
	named<QPushButton>(dialog.get(), "vrxConnectOAuth")->click();

	// The click is refused before any login starts, so nothing is waiting and the status shows the
	// row's message.
	QVERIFY(!dialog->findChild<OAuthConnector *>()->isLoginInProgress());
	QCOMPARE(named<QLabel>(dialog.get(), "vrxTargetAuthStatus")->text(), status);
	QTRY_COMPARE(dialog->focusWidget(), named<QLineEdit>(dialog.get(), qPrintable(focused)));

	// Saved as typed, except a secret the credential store could not hold.
	OutputTarget written;
	dialog->writeTarget(written);
	QCOMPARE(written.oauthClientId, clientId);
	// Only the over-large secret is dropped, with a warning log line; an empty id or secret is
	// written exactly as typed.
	const bool tooLarge = clientSecret.toUtf8().size() > maxCredentialBlobBytes();
	QCOMPARE(written.oauthClientSecret, tooLarge ? QString() : clientSecret);
	QCOMPARE(logContains(LogLevel::Warning,
			     QStringLiteral("OAuth Client Secret was too large for Windows Credential Manager; not "
					    "saving it.")),
		 tooLarge);
}

void TargetEditDialogTest::dropsAYouTubeAuthorizationOfAnotherClient()
{
	OutputTarget youtube = manualTarget();
	youtube.platformId = QStringLiteral("youtube");
	youtube.authMode = AuthMode::YouTubeOAuth;
	youtube.authAccountName = QStringLiteral("YouTube");
	youtube.oauthRefreshTokenRef = QStringLiteral("VRX Ruzerevorov/oauth-refresh-token/id-1");

	auto dialog = makeDialog();
	dialog->setTarget(youtube);
	auto *status = named<QLabel>(dialog.get(), "vrxTargetAuthStatus");
	const QString hint = QStringLiteral("This YouTube authorization belongs to another OAuth client. Press Connect "
					    "to log in with this client; on Save without a new login the "
					    "authorization is removed.");

	// The loaded authorization was made with the built-in client.
	named<QCheckBox>(dialog.get(), "vrxUseCustomOAuthApp")->setChecked(true);
	// Naming a custom client when the loaded authorization used the built-in one makes the status
	// warn that Save will drop it.
	named<QLineEdit>(dialog.get(), "vrxOAuthClientId")->setText(QStringLiteral("own-id"));
	named<QLineEdit>(dialog.get(), "vrxOAuthClientSecret")->setText(QStringLiteral("own-secret"));
	QCOMPARE(status->text(), hint);
	OutputTarget written;
	dialog->writeTarget(written);
	// writeTarget already drops the token reference and the account while the other client is
	// named.
	QVERIFY(written.oauthRefreshTokenRef.isEmpty());
	QVERIFY(written.authAccountName.isEmpty());

	// Back on the loaded client, the authorization stays.
	named<QCheckBox>(dialog.get(), "vrxUseCustomOAuthApp")->setChecked(false);
	QCOMPARE(status->text(), QStringLiteral("Connected as YouTube. Use Disconnect to remove this connection."));
	dialog->writeTarget(written);
	QCOMPARE(written.oauthRefreshTokenRef, youtube.oauthRefreshTokenRef);
}

void TargetEditDialogTest::connectsThroughTheServicesEndToEnd_data()
{
	QTest::addColumn<QString>("platformId");
	QTest::addColumn<AuthMode>("mode");

	QTest::newRow("twitch") << QStringLiteral("twitch") << AuthMode::TwitchOAuth;
	QTest::newRow("kick") << QStringLiteral("kick") << AuthMode::KickOAuth;
	QTest::newRow("youtube") << QStringLiteral("youtube") << AuthMode::YouTubeOAuth;
}

void TargetEditDialogTest::connectsThroughTheServicesEndToEnd()
{
	QFETCH(QString, platformId);
	QFETCH(AuthMode, mode);

	// One local server plays all three platforms; the Google side is given this client's id and
	// secret, and the YouTube side lists one stream with key "key-a".
	FakeOAuthServices services;
	QVERIFY2(services.server.listen(), qPrintable(services.server.errorString()));
	const QString clientId = QStringLiteral("own.apps.googleusercontent.com");
	const QString clientSecret = QStringLiteral("GOCSPX-own");
	services.google.setClient(clientId, clientSecret);
	services.youtube.setLiveStreams(
		{FakeYouTube::liveStream(QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("key-a"))});
	// This browser uses the default behaviour rather than OnlyRecord; its failure text is printed
	// if the status does not report a connection.
	FakeBrowser browser;

	auto dialog = makeDialog();
	dialog->setNewTarget(QStringLiteral("id"));
	auto *connector = dialog->findChild<OAuthConnector *>();
	connector->setEndpoints(services.endpoints());
	connector->setCallbackPort(0);
	auto *platform = named<QComboBox>(dialog.get(), "vrxTargetPlatform");
	platform->setCurrentIndex(platform->findData(platformId));
	auto *login = field<QComboBox>(dialog.get(), "Connection");
	login->setCurrentIndex(login->findData(authModeToString(mode)));
	// Only YouTube uses a client; the JSON pasted into the id field is expected to be split into
	// id and secret, as the later checks show.
	if (mode == AuthMode::YouTubeOAuth) {
		// The whole client download pasted into the id field.
		named<QCheckBox>(dialog.get(), "vrxUseCustomOAuthApp")->setChecked(true);
		named<QLineEdit>(dialog.get(), "vrxOAuthClientId")
			->setText(QStringLiteral(R"json({"installed":{"client_id":"%1","client_secret":"%2"}})json")
					  .arg(clientId, clientSecret));
	}
	auto *status = named<QLabel>(dialog.get(), "vrxTargetAuthStatus");
	named<QPushButton>(dialog.get(), "vrxConnectOAuth")->click();
	// The status text is printed if no login started, because a refusal is reported there.
	QVERIFY2(connector->isLoginInProgress(), qPrintable(status->text()));
	QTRY_VERIFY_WITH_TIMEOUT(!connector->isLoginInProgress(), kLoginDeadlineMs);
	QVERIFY2(status->text().startsWith(QStringLiteral("Connected as ")),
		 qPrintable(status->text() + u' ' + browser.failure()));

	OutputTarget written;
	dialog->writeTarget(written);
	QCOMPARE(written.authMode, mode);
	QVERIFY(!written.authAccountName.isEmpty());
	QString message;
	// A record written after a completed login must pass validation.
	QVERIFY2(validateTarget(written, &message, true), qPrintable(message));
	// Twitch and Kick end here once a key has been retrieved; only YouTube goes on to the client
	// checks.
	if (mode != AuthMode::YouTubeOAuth) {
		QVERIFY(!written.streamKey.isEmpty());
		return;
	}
	// After the login the id field holds the bare id taken out of the pasted JSON, and the secret
	// was taken from the same JSON.
	QCOMPARE(named<QLineEdit>(dialog.get(), "vrxOAuthClientId")->text(), clientId);
	QCOMPARE(written.oauthClientId, clientId);
	QCOMPARE(written.oauthClientSecret, clientSecret);
	QCOMPARE(written.oauthRefreshToken, services.google.refreshToken());
	QCOMPARE(written.streamKey, QStringLiteral("key-a"));

	// The token belongs to the client it was issued to: another client id drops it, and says so.
	named<QLineEdit>(dialog.get(), "vrxOAuthClientId")->setText(QStringLiteral("other.apps.googleusercontent.com"));
	QVERIFY(status->text().startsWith(
		QStringLiteral("This YouTube authorization belongs to another OAuth client.")));
	dialog->writeTarget(written);
	QVERIFY(written.oauthRefreshToken.isEmpty());
	QVERIFY(written.authAccountName.isEmpty());
	// Putting the original id back restores the token, so naming another client only withholds it
	// while that client is named.
	named<QLineEdit>(dialog.get(), "vrxOAuthClientId")->setText(clientId);
	dialog->writeTarget(written);
	QCOMPARE(written.oauthRefreshToken, services.google.refreshToken());
}

// MARK: - Screenshots

void TargetEditDialogTest::keepsAScreenshotOfEachPlatform()
{
	const QString folder = pictureFolder();
	// One dialog per catalogue platform, with that platform's preset server when it has one and a
	// login mode for twitch, youtube and kick; each picture is saved under the platform id.
	for (const PlatformPreset &preset : catalog_.platforms()) {
		auto dialog = makeDialog();
		OutputTarget target = manualTarget();
		target.platformId = preset.id;
		target.serverUrl = preset.defaultServer.isEmpty() ? target.serverUrl : preset.defaultServer;
		if (preset.id == QLatin1StringView("twitch")) {
			target.authMode = AuthMode::TwitchOAuth;
			// Only twitch is given an account name; the other platforms are shown without one.
			target.authAccountName = QStringLiteral("VrxTester");
		} else if (preset.id == QLatin1StringView("youtube")) {
			target.authMode = AuthMode::YouTubeOAuth;
		} else if (preset.id == QLatin1StringView("kick")) {
			target.authMode = AuthMode::KickOAuth;
		}
		// The preset's own name is used, so each picture shows the platform name in the name
		// field.
		target.name = preset.name;
		dialog->setTarget(target);
		dialog->show();
		QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
		const QImage picture = dialog->grab().toImage();
		QVERIFY(!picture.isNull());
		const QString path = folder + QStringLiteral("/%1.png").arg(preset.id);
		QVERIFY2(picture.save(path), qPrintable(path));
	}
}

// QTEST_MAIN creates the QApplication that the widgets need and runs the slots; the moc include
// supplies the meta-object for this file's Q_OBJECT class.
QTEST_MAIN(TargetEditDialogTest)
#include "tst_TargetEditDialog.moc"
