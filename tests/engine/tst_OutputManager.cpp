// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/ObsFixture.hpp>

#include <core/TargetValidation.hpp>

#include <QTemporaryDir>

#include <memory>

using namespace vrx;
using namespace vrx::testing;

namespace {

} // namespace

// The manager's records, lookups, start refusals, encoder choice and the host-stream suppression windows.
class OutputManagerTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void readsDefaultsForUnknownTargetsAndGroups();
	void warnsOfArchiveRotationOverrideAtConstruction_data();
	void warnsOfArchiveRotationOverrideAtConstruction();
	void stateWritersApplyOnlyToTheCurrentSession();
	void failedStartsLeaveNothingBehind_data();
	void failedStartsLeaveNothingBehind();
	void stoppingATargetThatNeverStartedResetsIt();
	void nothingStartsAfterShutdown();
	void suppressionWindowsCloseOnTimeAndOnHostStop_data();
	void suppressionWindowsCloseOnTimeAndOnHostStop();
	void encoderSettingsAndSharingKeysFollowTheTarget_data();
	void encoderSettingsAndSharingKeysFollowTheTarget();
	void profileEncoderResolvesToAnAvailableH264Encoder_data();
	void profileEncoderResolvesToAnAvailableH264Encoder();
	void outputsTakeTheProfileStreamDelay_data();
	void outputsTakeTheProfileStreamDelay();
	void sessionNumbersAndStopTextsReadBack_data();
	void sessionNumbersAndStopTextsReadBack();
	void twitchTargetsAreRecognised_data();
	void twitchTargetsAreRecognised();
	void twitchDualFormatIsClassified_data();
	void twitchDualFormatIsClassified();
	void hostStreamingServiceDecidesTheDualFormatState_data();
	void hostStreamingServiceDecidesTheDualFormatState();

private:
	// One libobs instance serves every test function: it is started once in initTestCase and shut
	// down once in cleanupTestCase.
	std::unique_ptr<ObsInstance> obs_;
	// Fake time handed to each manager through clock_.function(); tests advance nowMs by hand to
	// reach deadlines and to check update stamps.
	FakeClock clock_;
	// Non-owning view of the host that the current manager owns. It is valid only between init and
	// cleanup and is used to set the profile and the streaming service.
	FakeHostFrontend *host_ = nullptr;
	// Rebuilt for every test function, so targets, runtimes and suppression windows never carry
	// over between tests.
	std::unique_ptr<OutputManager> manager_;
};

void OutputManagerTest::initTestCase()
{
	// A small 320x180 canvas at 30 fps is enough for the outputs made here. A failed start reports
	// libobs's error and log lines, so the cause shows in the test failure.
	obs_ = std::make_unique<ObsInstance>(ObsVideo{320, 180, 30});
	QVERIFY2(obs_->started(), qPrintable(obs_->startError() + u'\n' + obs_->logLines().join(u'\n')));
}

void OutputManagerTest::cleanupTestCase()
{
	// Shut down after all test functions. Any scene, service or output left alive makes the leak
	// count non-zero and fails the whole case, which is why tests remove their scenes and wait out
	// stops.
	obs_->shutdown();
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

void OutputManagerTest::init()
{
	// host_ is taken before the move: once the pointer is moved into the manager, the local
	// unique_ptr is null.
	auto host = std::make_unique<FakeHostFrontend>();
	host_ = host.get();
	// The manager takes ownership of the host and reads time only through the fake clock.
	manager_ = std::make_unique<OutputManager>(std::move(host), clock_.function());
	OutputManagerTestAccess::closeCommentViewer(*manager_);
	// Cleared after construction and setup, so each test's log checks see only lines written by
	// its own steps.
	clearCapturedLog();
}

void OutputManagerTest::cleanup()
{
	// The manager owns the host, so host_ dangles after this reset and is nulled next.
	manager_.reset();
	host_ = nullptr;
}

void OutputManagerTest::readsDefaultsForUnknownTargetsAndGroups()
{
	// An unknown id still yields a status carrying that id, with idle, first-phase and
	// zero-session defaults, rather than a failure.
	const TargetRuntimeStatus status = manager_->runtimeStatus(QStringLiteral("nobody"));
	QCOMPARE(status.targetId, QStringLiteral("nobody"));
	QCOMPARE(status.outputState, OutputState::Idle);
	QCOMPARE(status.phase, YouTubePhase::CheckingBeforeRtmp);
	QCOMPARE(status.session, quint64(0));
	// An out-of-range group index such as 7 falls back to the horizontal defaults.
	QCOMPARE(manager_->encoderGroupSettings(7), defaultEncoderGroupSettings(EncoderGroup::Horizontal));
	// Index 1 reads a portrait size: 1080 wide, 1920 high.
	QCOMPARE(manager_->encoderGroupSettings(1).width, 1080);
	QCOMPARE(manager_->encoderGroupSettings(1).height, 1920);
	// Statistics for an unknown id are zeroed.
	QCOMPARE(manager_->outputStatistics(QStringLiteral("nobody")).totalBytes, quint64(0));
	// Starting an id with no stored target is refused.
	QVERIFY(!manager_->startTarget(QStringLiteral("nobody")));
}

void OutputManagerTest::warnsOfArchiveRotationOverrideAtConstruction_data()
{
	QTest::addColumn<QByteArray>("minutes"); // null: unset
	QTest::addColumn<QString>("warning");    // empty: none
	QTest::newRow("unset") << QByteArray() << QString();
	// A value inside the accepted range is announced once, with its minute count in the text.
	QTest::newRow("five") << QByteArray("5")
			      << QStringLiteral("YouTube archive rotation development override enabled: 5 minute(s).");
	// 690 is the default rotation, so setting it exactly changes nothing and logs nothing.
	QTest::newRow("default value") << QByteArray("690") << QString();
	// 691 lies past the accepted range, so it is ignored without a warning.
	QTest::newRow("out of range") << QByteArray("691") << QString();
}

void OutputManagerTest::warnsOfArchiveRotationOverrideAtConstruction()
{
	QFETCH(QByteArray, minutes);
	QFETCH(QString, warning);
	if (!minutes.isNull()) {
		// The variable is only set for non-null rows; the "unset" row checks the plain
		// construction.
		qputenv("VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES", minutes);
	}
	clearCapturedLog();
	// Built after the variable is set because the override is read and warned about at
	// construction.
	OutputManager manager(std::make_unique<FakeHostFrontend>(), clock_.function());
	// Unset right away, before any check can return, so managers built by later init calls never
	// see the override.
	qunsetenv("VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES");
	bool warned = false;
	for (const LogLine &line : capturedLog()) {
		// A prefix match catches any wording of the warning, so rows that expect silence fail on
		// every variant, not just on the exact text.
		warned = warned || line.message.startsWith(u"YouTube archive rotation development override");
	}
	QCOMPARE(warned, !warning.isEmpty());
	if (!warning.isEmpty()) {
		QVERIFY(logContains(LogLevel::Warning, warning));
	}
}

void OutputManagerTest::stateWritersApplyOnlyToTheCurrentSession()
{
	OutputManagerTestAccess::appendTarget(
		*manager_, manualTarget(QStringLiteral("t"), kUnreachableServer, QStringLiteral("key")));
	QSignalSpy changes(manager_.get(), &OutputManager::targetRuntimeChanged);
	// Session 42 is not the target's current session (0, since it never started), so both writes
	// are dropped: no signal fires and the state stays Idle.
	manager_->setRuntimeState(QStringLiteral("t"), 42, OutputState::Sending, QStringLiteral("RTMP sending"), 0);
	manager_->setRuntimePhase(QStringLiteral("t"), 42, YouTubePhase::Testing, QStringLiteral("phase"),
				  QStringLiteral("detail"));
	QCOMPARE(changes.count(), 0);
	QCOMPARE(manager_->runtimeStatus(QStringLiteral("t")).outputState, OutputState::Idle);

	// Advanced so that updatedAtMs can be shown to be the clock time of the accepted writes.
	clock_.nowMs += 1234;
	// Session 0 matches, so this write and the next two are applied, each emitting one change.
	manager_->setRuntimeState(QStringLiteral("t"), 0, OutputState::Reconnecting, QStringLiteral("Reconnecting"), 3);
	// The blank text does not replace "Reconnecting", but the reconnect count still updates, from
	// 3 to 2.
	manager_->setRuntimeState(QStringLiteral("t"), 0, OutputState::Reconnecting, QStringLiteral("  "), 2);
	// The phase text also becomes lastMessage; the blank detail leaves detail empty.
	manager_->setRuntimePhase(QStringLiteral("t"), 0, YouTubePhase::Preparing, QStringLiteral("Phase text"),
				  QStringLiteral(" "));
	QCOMPARE(changes.count(), 3);
	const TargetRuntimeStatus status = manager_->runtimeStatus(QStringLiteral("t"));
	QCOMPARE(status.outputState, OutputState::Reconnecting);
	QCOMPARE(status.reconnectSeconds, 2);
	QCOMPARE(status.stateText, QStringLiteral("Reconnecting"));
	QCOMPARE(status.phase, YouTubePhase::Preparing);
	QCOMPARE(status.phaseText, QStringLiteral("Phase text"));
	QCOMPARE(status.lastMessage, QStringLiteral("Phase text"));
	QVERIFY(status.detail.isEmpty());
	QCOMPARE(status.updatedAtMs, clock_.nowMs);
}

void OutputManagerTest::failedStartsLeaveNothingBehind_data()
{
	QTest::addColumn<OutputTarget>("target");
	QTest::addColumn<QString>("message");

	// An unreachable server with a key; each row changes one field so that exactly one refusal
	// applies.
	const OutputTarget base = manualTarget(QStringLiteral("t"), kUnreachableServer, QStringLiteral("key"));
	OutputTarget target = base;
	target.sceneMode = SceneMode::FixedScene;
	target.sceneName = QStringLiteral("No such scene");
	QTest::newRow("chosen scene missing") << target << QStringLiteral("OBS scene not found: No such scene");
	target.sceneName = QStringLiteral(" ");
	// A blank scene name counts as no scene at all, not as a scene named " ".
	QTest::newRow("no scene chosen") << target << QStringLiteral("Fixed scene mode needs an OBS scene.");
	target.sceneMode = SceneMode::LinkedScene;
	// Linked mode with a single route for a scene the host is not showing; the expected text shows
	// that no fallback scene is found either.
	target.sceneRoutes = {{QStringLiteral("Other host scene"), QString(), QStringLiteral("Any"), QString()}};
	QTest::newRow("no route for the host's scene")
		<< target
		<< QStringLiteral("Linked scene mode has no route for the current OBS scene and no fallback scene.");
	target = base;
	target.serverUrl = QStringLiteral("http://example.invalid/live");
	QString invalid;
	// The expected message is taken from validateTarget itself, so the row follows its wording for
	// the http URL.
	validateTarget(target, &invalid, false);
	QTest::newRow("invalid target") << target << invalid;
	// libobs would make an encoder of an id it does not know and refuse it only at the output's start; the
	// manager refuses it before making anything.
	const QString unknown = QStringLiteral("OBS has no encoder named vrx_no_such_encoder.");
	target = base;
	target.videoEncoderId = QStringLiteral("vrx_no_such_encoder");
	QTest::newRow("unknown shared video encoder") << target << unknown;
	target = base;
	target.audioEncoderId = QStringLiteral("vrx_no_such_encoder");
	// With sharing off, the target's own audio encoder id is the one that gets checked.
	target.useSharedEncoder = false;
	QTest::newRow("unknown own audio encoder") << target << unknown;
	// Refused before the chosen scene's canvas is made: the host's canvas list stays empty.
	target = base;
	target.sceneMode = SceneMode::FixedScene;
	// Names the scene that the test function creates, so only the encoder check can refuse this
	// row.
	target.sceneName = QStringLiteral("Existing host scene");
	target.videoEncoderId = QStringLiteral("vrx_no_such_encoder");
	QTest::newRow("chosen scene with an unknown encoder") << target << unknown;
}

void OutputManagerTest::failedStartsLeaveNothingBehind()
{
	QFETCH(OutputTarget, target);
	QFETCH(QString, message);
	OutputManagerTestAccess::appendTarget(*manager_, target);
	QSignalSpy messages(manager_.get(), &OutputManager::statusMessage);
	// Created for every row. Only the last row names it; the others must fail regardless of its
	// presence.
	const OBSSceneAutoRelease hostScene = obs_scene_create("Existing host scene");

	QVERIFY(!manager_->startTarget(target.id));

	// The stored target records the refusal as an Error with the row's message.
	const OutputTarget *stored = manager_->findTarget(target.id);
	QCOMPARE(stored->status, TargetStatus::Error);
	QCOMPARE(stored->statusMessage, message);
	const TargetRuntimeStatus status = manager_->runtimeStatus(target.id);
	QCOMPARE(status.outputState, OutputState::Failed);
	// Session stays 0: a refused start never opens a session.
	QCOMPARE(status.session, quint64(0));
	QCOMPARE(status.lastMessage, message);
	QCOMPARE(status.detail, message);
	// The dock-facing text is prefixed with the target's name, and the same text is logged as a
	// warning.
	QCOMPARE(messages.last().value(0).toString(), QStringLiteral("%1: %2").arg(target.name, message));
	QVERIFY(logContains(LogLevel::Warning, QStringLiteral("%1: %2").arg(target.name, message)));
	// Nothing built for the attempt survives: no runtime, no shared encoder set and no frontend
	// canvas.
	QVERIFY(!manager_->findRuntime(target.id));
	QCOMPARE(manager_->sharedEncoderSetCount(), 0);
	QVERIFY(canvas::acquireFrontendCanvases().empty());
	// Removed so that it does not outlive the row and count as a leak at shutdown.
	obs_source_remove(obs_scene_get_source(hostScene));
}

void OutputManagerTest::stoppingATargetThatNeverStartedResetsIt()
{
	OutputTarget target = manualTarget(QStringLiteral("t"), kUnreachableServer, QStringLiteral("key"));
	// Fixed-scene mode with no scene name, so the start below is refused and leaves the target in
	// Error.
	target.sceneMode = SceneMode::FixedScene;
	OutputManagerTestAccess::appendTarget(*manager_, target);
	QVERIFY(!manager_->startTarget(QStringLiteral("t")));
	// Attached after the failed start, so only the stop's signals are counted.
	QSignalSpy changes(manager_.get(), &OutputManager::targetsChanged);

	// Stopping a target that holds only an Error record clears it to Stopped with an empty message
	// and an idle runtime status.
	manager_->stopTarget(QStringLiteral("t"));

	QCOMPARE(manager_->findTarget(QStringLiteral("t"))->status, TargetStatus::Stopped);
	QVERIFY(manager_->findTarget(QStringLiteral("t"))->statusMessage.isEmpty());
	QCOMPARE(manager_->runtimeStatus(QStringLiteral("t")).outputState, OutputState::Idle);
	QVERIFY(logContains(LogLevel::Info, QStringLiteral("Stopped Target t")));
	QVERIFY(changes.count() > 0);

	// Stopped already: nothing more happens.
	changes.clear();
	manager_->stopTarget(QStringLiteral("t"));
	QCOMPARE(changes.count(), 0);
}

void OutputManagerTest::nothingStartsAfterShutdown()
{
	OutputManagerTestAccess::appendTarget(
		*manager_, manualTarget(QStringLiteral("t"), kUnreachableServer, QStringLiteral("key")));
	// Attached before shutdown so that any signal from shutdown or from the later start would be
	// counted.
	QSignalSpy changes(manager_.get(), &OutputManager::targetsChanged);
	manager_->shutdown();
	// A second shutdown must be harmless.
	manager_->shutdown();

	QVERIFY(!manager_->startTarget(QStringLiteral("t")));
	QVERIFY(!manager_->findRuntime(QStringLiteral("t")));
	// The target keeps its Stopped status; shutdown does not mark it otherwise.
	QCOMPARE(manager_->findTarget(QStringLiteral("t"))->status, TargetStatus::Stopped);
	// Its listeners were let go: nothing more reaches them.
	QCOMPARE(changes.count(), 0);
}

void OutputManagerTest::suppressionWindowsCloseOnTimeAndOnHostStop_data()
{
	QTest::addColumn<QString>("window");
	QTest::addColumn<qint64>("elapsedMs");
	QTest::addColumn<QString>("between");
	QTest::addColumn<bool>("inForce");

	// The start window lasts 60000 ms and its deadline is exclusive: 59999 ms is still inside,
	// 60000 ms is not.
	QTest::newRow("start within its minute") << QStringLiteral("start") << qint64(59999) << QString() << true;
	QTest::newRow("start at its deadline") << QStringLiteral("start") << qint64(60000) << QString() << false;
	QTest::newRow("start after a failed host start")
		<< QStringLiteral("start") << qint64(3 * 3600 * 1000) << QString() << false;
	QTest::newRow("start ended by a host stop")
		<< QStringLiteral("start") << qint64(1000) << QStringLiteral("host stop") << false;
	QTest::newRow("start cleared by the dock")
		<< QStringLiteral("start") << qint64(1000) << QStringLiteral("clear") << false;
	// The stop window lasts 5000 ms, with the same exclusive deadline: 4999 ms is inside, 5000 ms
	// is not.
	QTest::newRow("stop within its window") << QStringLiteral("stop") << qint64(4999) << QString() << true;
	QTest::newRow("stop at its deadline") << QStringLiteral("stop") << qint64(5000) << QString() << false;
	QTest::newRow("stop cleared by the dock")
		<< QStringLiteral("stop") << qint64(10) << QStringLiteral("clear") << false;
}

void OutputManagerTest::suppressionWindowsCloseOnTimeAndOnHostStop()
{
	QFETCH(QString, window);
	QFETCH(qint64, elapsedMs);
	QFETCH(QString, between);
	QFETCH(bool, inForce);
	const bool start = window == u"start";
	// Opens exactly one window, start or stop, at the current fake time.
	start ? manager_->suppressObsStartHandling() : manager_->suppressObsStopHandling();
	clock_.nowMs += elapsedMs;
	if (between == u"host stop") {
		// Only a start window is open, so the stop consume reports false, yet it must still close
		// the start window.
		QVERIFY(!manager_->consumeObsStopSuppression());
	} else if (between == u"clear") {
		// The dock's clear closes the window before any host event consumes it.
		start ? manager_->clearObsStartSuppression() : manager_->clearObsStopSuppression();
	}
	const auto consume = [&] {
		return start ? manager_->consumeObsStartSuppression() : manager_->consumeObsStopSuppression();
	};
	// A consume reports whether the window was still open at the current fake time.
	QCOMPARE(consume(), inForce);
	// Consuming closes the window either way.
	QVERIFY(!consume());
}

void OutputManagerTest::encoderSettingsAndSharingKeysFollowTheTarget_data()
{
	QTest::addColumn<OutputTarget>("target");
	QTest::addColumn<EncoderGroupSettings>("expected");

	const OutputTarget base = manualTarget(QStringLiteral("t"), kUnreachableServer, QStringLiteral("key"));
	// The profile's encoder resolves to obs_x264 on this host, so every expected block carries
	// that id.
	EncoderGroupSettings main = defaultEncoderGroupSettings(EncoderGroup::Horizontal);
	main.videoEncoderId = QStringLiteral("obs_x264");

	OutputTarget target = base;
	// Zero bitrates and keyframe interval mean "not set", so the group's values are used.
	target.videoBitrateKbps = 0;
	target.audioBitrateKbps = 0;
	target.keyframeSeconds = 0;
	QTest::newRow("group block") << target << main;

	target = base;
	target.videoBitrateKbps = 2500;
	target.audioBitrateKbps = 96;
	target.keyframeSeconds = 4;
	// Surrounding spaces are trimmed from both encoder ids.
	target.videoEncoderId = QStringLiteral("  obs_x264 ");
	target.audioEncoderId = QStringLiteral(" ffmpeg_opus ");
	EncoderGroupSettings own = main;
	own.videoBitrateKbps = 2500;
	own.audioBitrateKbps = 96;
	own.keyframeSeconds = 4;
	own.audioEncoderId = QStringLiteral("ffmpeg_opus");
	QTest::newRow("target's own values") << target << own;

	target = base;
	// For canvas groups the expected width and height are filled from the manager's canvas layout
	// in the test function.
	target.encoderGroup = EncoderGroup::Vertical;
	EncoderGroupSettings vertical = defaultEncoderGroupSettings(EncoderGroup::Vertical);
	vertical.videoEncoderId = QStringLiteral("obs_x264");
	QTest::newRow("vertical canvas size") << target << vertical;

	target.encoderGroup = EncoderGroup::HorizontalCanvas;
	EncoderGroupSettings horizontal = defaultEncoderGroupSettings(EncoderGroup::HorizontalCanvas);
	horizontal.videoEncoderId = QStringLiteral("obs_x264");
	QTest::newRow("horizontal canvas size") << target << horizontal;
}

void OutputManagerTest::encoderSettingsAndSharingKeysFollowTheTarget()
{
	QFETCH(OutputTarget, target);
	QFETCH(EncoderGroupSettings, expected);
	const CanvasLayoutModel &canvas = manager_->canvasLayout(target.encoderGroup);
	// Only the horizontal group keeps its default size; other groups take the size of their canvas
	// layout.
	if (target.encoderGroup != EncoderGroup::Horizontal) {
		expected.width = canvas.layout().width;
		expected.height = canvas.layout().height;
	}
	const EncoderGroupSettings settings = manager_->targetEncoderSettings(target);
	QCOMPARE(settings, expected);

	// Equal settings share; a different bitrate, group or scene canvas does not.
	OutputTarget twin = target;
	// Differs only in id, so it must produce the same key and share the encoder.
	twin.id = QStringLiteral("twin");
	QCOMPARE(OutputManager::sharedEncoderKey(twin, manager_->targetEncoderSettings(twin)),
		 OutputManager::sharedEncoderKey(target, settings));
	// One more kbps is enough to give a different key.
	twin.videoBitrateKbps = settings.videoBitrateKbps + 1;
	QVERIFY(OutputManager::sharedEncoderKey(twin, manager_->targetEncoderSettings(twin)) !=
		OutputManager::sharedEncoderKey(target, settings));
	twin = target;
	// Flips the group between index 0 and 1 while reusing the same settings, so only the group
	// changes the key.
	twin.encoderGroup = EncoderGroup(qint32(target.encoderGroup) == 0 ? 1 : 0);
	QVERIFY(OutputManager::sharedEncoderKey(twin, settings) != OutputManager::sharedEncoderKey(target, settings));
	OutputTarget sceneA = target;
	sceneA.encoderGroup = EncoderGroup::Horizontal;
	sceneA.sceneMode = SceneMode::FixedScene;
	OutputTarget sceneB = sceneA;
	sceneB.id = QStringLiteral("twin");
	// These two differ only in id and share settings and scene name, yet in fixed-scene mode their
	// keys differ, unlike the twin above.
	QVERIFY(OutputManager::sharedEncoderKey(sceneA, settings) != OutputManager::sharedEncoderKey(sceneB, settings));
}

void OutputManagerTest::profileEncoderResolvesToAnAvailableH264Encoder_data()
{
	QTest::addColumn<QByteArray>("basicIni");
	QTest::addColumn<QString>("encoder");

	// The only H.264 encoder of this host is x264: NVENC, AMF and QSV names fall back to it, and so do an audio
	// encoder and a video encoder of another codec (software AV1).
	QTest::newRow("no profile configuration") << QByteArray() << QStringLiteral("obs_x264");
	// A profile without output keys falls back the same way as no profile.
	QTest::newRow("simple without keys") << QByteArray("[General]\nName=p\n") << QStringLiteral("obs_x264");
	QTest::newRow("simple nvenc") << QByteArray("[SimpleOutput]\nStreamEncoder=nvenc\n")
				      << QStringLiteral("obs_x264");
	QTest::newRow("simple amd") << QByteArray("[SimpleOutput]\nStreamEncoder=amd\n") << QStringLiteral("obs_x264");
	// The mode value is matched regardless of case.
	QTest::newRow("advanced in lower case")
		<< QByteArray(
			   "[Output]\nMode=advanced\n[AdvOut]\nEncoder=obs_qsv11\n[SimpleOutput]\nStreamEncoder=nvenc\n")
		<< QStringLiteral("obs_x264");
	QTest::newRow("advanced audio encoder")
		<< QByteArray("[Output]\nMode=Advanced\n[AdvOut]\nEncoder=ffmpeg_aac\n") << QStringLiteral("obs_x264");
	QTest::newRow("advanced software av1")
		<< QByteArray("[Output]\nMode=Advanced\n[AdvOut]\nEncoder=ffmpeg_svt_av1\n")
		<< QStringLiteral("obs_x264");
	// Spaces around the encoder id are trimmed.
	QTest::newRow("advanced x264") << QByteArray("[Output]\nMode=Advanced\n[AdvOut]\nEncoder= obs_x264 \n")
				       << QStringLiteral("obs_x264");
}

void OutputManagerTest::profileEncoderResolvesToAnAvailableH264Encoder()
{
	QFETCH(QByteArray, basicIni);
	QFETCH(QString, encoder);
	// An empty row leaves the host with no profile configuration.
	if (!basicIni.isEmpty()) {
		QVERIFY(host_->setProfileConfig(basicIni));
	}
	// Whatever the profile names, the result must be available and must be an H.264 encoder.
	QCOMPARE(manager_->profileStreamEncoderId(), encoder);
	QVERIFY(OutputManager::isVideoEncoderAvailable(encoder));
	QCOMPARE(QString::fromUtf8(obs_get_encoder_codec(encoder.toUtf8().constData())), QStringLiteral("h264"));
	// An audio encoder is never an available video encoder.
	QVERIFY(!OutputManager::isVideoEncoderAvailable(QStringLiteral("ffmpeg_aac")));
	// Only its codec keeps the AV1 encoder out.
	QVERIFY(OutputManager::isVideoEncoderAvailable(QStringLiteral("ffmpeg_svt_av1")));
	QCOMPARE(QString::fromUtf8(obs_get_encoder_codec("ffmpeg_svt_av1")), QStringLiteral("av1"));
	// A blank id is not available.
	QVERIFY(!OutputManager::isVideoEncoderAvailable(QStringLiteral(" ")));
}

void OutputManagerTest::outputsTakeTheProfileStreamDelay_data()
{
	QTest::addColumn<QByteArray>("profile");
	QTest::addColumn<int>("delay");

	QTest::newRow("no profile") << QByteArray() << 0;
	// Delay is applied only when DelayEnable is true; the off row keeps DelaySec=2 to show that
	// the seconds are ignored.
	QTest::newRow("delay on") << QByteArray("[Output]\nDelayEnable=true\nDelaySec=2\nDelayPreserve=true\n") << 2;
	QTest::newRow("delay off") << QByteArray("[Output]\nDelayEnable=false\nDelaySec=2\n") << 0;
}

void OutputManagerTest::outputsTakeTheProfileStreamDelay()
{
	QFETCH(QByteArray, profile);
	QFETCH(int, delay);
	if (!profile.isEmpty()) {
		QVERIFY(host_->setProfileConfig(profile));
	}
	OutputManagerTestAccess::appendTarget(
		*manager_, manualTarget(QStringLiteral("t"), kUnreachableServer, QStringLiteral("key")));
	// The start succeeds although the server is unreachable; the output exists even before any
	// connection.
	QVERIFY(manager_->startTarget(QStringLiteral("t")));
	const OutputRuntime *runtime = manager_->findRuntime(QStringLiteral("t"));
	QVERIFY(runtime);
	// The delay is read back from the libobs output itself, not from the manager.
	QCOMPARE(int(obs_output_get_delay(runtime->output)), delay);
	manager_->stopTarget(QStringLiteral("t"));
	// Generous: a delayed output's stop waits out its delay, and the manager's re-checks run late on a loaded machine.
	QVERIFY(waitUntil(
		[&] {
			return !manager_->findRuntime(QStringLiteral("t")) &&
			       OutputManagerTestAccess::releasingTargets(*manager_).isEmpty();
		},
		60000));
}

void OutputManagerTest::sessionNumbersAndStopTextsReadBack_data()
{
	QTest::addColumn<QString>("outputName");
	QTest::addColumn<quint64>("session");
	QTest::addColumn<int>("code");
	QTest::addColumn<QString>("lastError");
	QTest::addColumn<QString>("stopText");

	// The number after the last "_session_" marker is the session; 17 here.
	QTest::newRow("plain") << QStringLiteral("vrx_output_abc_session_17") << quint64(17) << 0 << QString()
			       << QStringLiteral("Stopped.");
	// With two markers, the last one wins, giving 3. The error text is trimmed and appended after
	// the code's own sentence.
	QTest::newRow("marker inside the id")
		<< QStringLiteral("vrx_output_a_session_b_session_3") << quint64(3) << int(OBS_OUTPUT_INVALID_STREAM)
		<< QStringLiteral("  rejected  ")
		<< QStringLiteral("Invalid stream. Check the stream key and platform ingest server. "
				  "rejected");
	// Without a marker the session is 0; a blank error text adds nothing to the code's sentence.
	QTest::newRow("no marker") << QStringLiteral("vrx_output_abc") << quint64(0) << int(OBS_OUTPUT_INVALID_STREAM)
				   << QStringLiteral("   ")
				   << QStringLiteral(
					      "Invalid stream. Check the stream key and platform ingest server.");
	// A non-numeric tail gives session 0. Code 3 reads back as the generic sentence carrying its
	// number.
	QTest::newRow("not a number") << QStringLiteral("vrx_output_abc_session_x1") << quint64(0) << 3 << QString()
				      << QStringLiteral("Output stopped with code 3.");
	// An empty tail after the marker also gives 0.
	QTest::newRow("empty tail") << QStringLiteral("vrx_output_abc_session_") << quint64(0)
				    << int(OBS_OUTPUT_DISCONNECTED) << QStringLiteral("socket closed")
				    << QStringLiteral("Disconnected. socket closed");
}

void OutputManagerTest::sessionNumbersAndStopTextsReadBack()
{
	QFETCH(QString, outputName);
	QFETCH(quint64, session);
	QFETCH(int, code);
	QFETCH(QString, lastError);
	QFETCH(QString, stopText);
	QCOMPARE(OutputManager::outputSessionFromName(outputName), session);
	QCOMPARE(OutputManager::stopFailureText(code, lastError), stopText);
}

void OutputManagerTest::twitchTargetsAreRecognised_data()
{
	QTest::addColumn<QString>("platform");
	QTest::addColumn<AuthMode>("authMode");
	QTest::addColumn<QString>("server");
	QTest::addColumn<bool>("twitch");

	// The platform id is trimmed and matched regardless of case.
	QTest::newRow("twitch platform") << QStringLiteral(" Twitch ") << AuthMode::ManualRtmp << QString() << true;
	// A Twitch login marks the target as Twitch even when the platform is custom.
	QTest::newRow("twitch login") << QStringLiteral("custom") << AuthMode::TwitchOAuth << QString() << true;
	// A subdomain of the ingest domain counts as Twitch.
	QTest::newRow("custom on an ingest subdomain")
		<< QStringLiteral("custom") << AuthMode::ManualRtmp
		<< QStringLiteral("rtmp://fra.contribute.live-video.net/app") << true;
	// The host name is matched regardless of case.
	QTest::newRow("no platform on the web domain")
		<< QString() << AuthMode::ManualRtmp << QStringLiteral("rtmps://ingest.TWITCH.tv/app") << true;
	// A Kick login outweighs the Twitch ingest host.
	QTest::newRow("ingest host with a kick login")
		<< QStringLiteral("custom") << AuthMode::KickOAuth
		<< QStringLiteral("rtmp://fra.contribute.live-video.net/app") << false;
	// A domain that merely ends in the same letters, with no dot boundary, is not Twitch.
	QTest::newRow("lookalike domain") << QStringLiteral("custom") << AuthMode::ManualRtmp
					  << QStringLiteral("rtmp://nottwitch.tv/app") << false;
	// A YouTube platform outweighs a Twitch server URL.
	QTest::newRow("youtube platform") << QStringLiteral("youtube") << AuthMode::ManualRtmp
					  << QStringLiteral("rtmp://live.twitch.tv/app") << false;
}

void OutputManagerTest::twitchTargetsAreRecognised()
{
	QFETCH(QString, platform);
	QFETCH(AuthMode, authMode);
	QFETCH(QString, server);
	QFETCH(bool, twitch);
	// Only the three fields that the check reads are set; everything else keeps its defaults.
	OutputTarget target;
	target.platformId = platform;
	target.authMode = authMode;
	target.serverUrl = server;
	QCOMPARE(isTwitchTarget(target), twitch);
}

void OutputManagerTest::twitchDualFormatIsClassified_data()
{
	QTest::addColumn<QString>("platform");
	QTest::addColumn<bool>("multitrack");
	QTest::addColumn<QString>("extraCanvas");
	QTest::addColumn<QString>("verticalCanvas");
	QTest::addColumn<TwitchDualFormatState>("state");

	// A non-Twitch platform gives NotTwitchStream even when every other input would match.
	QTest::newRow("not twitch") << QStringLiteral("custom") << true << QStringLiteral("c1") << QStringLiteral("c1")
				    << TwitchDualFormatState::NotTwitchStream;
	// A blank vertical canvas name counts as missing.
	QTest::newRow("no vertical canvas") << QStringLiteral(" Twitch ") << true << QStringLiteral("c1")
					    << QStringLiteral(" ") << TwitchDualFormatState::VerticalCanvasMissing;
	QTest::newRow("multitrack off") << QStringLiteral("twitch") << false << QStringLiteral("c1")
					<< QStringLiteral("c1") << TwitchDualFormatState::MultitrackVideoOff;
	// An empty extra canvas is treated like a different one.
	QTest::newRow("no extra canvas") << QStringLiteral("twitch") << true << QString() << QStringLiteral("c1")
					 << TwitchDualFormatState::OtherExtraCanvas;
	QTest::newRow("another extra canvas") << QStringLiteral("twitch") << true << QStringLiteral("c2")
					      << QStringLiteral("c1") << TwitchDualFormatState::OtherExtraCanvas;
	// The names match after trimming and case folding: " AB-c1 " equals "ab-C1".
	QTest::newRow("our vertical canvas") << QStringLiteral("twitch") << true << QStringLiteral(" AB-c1 ")
					     << QStringLiteral("ab-C1") << TwitchDualFormatState::UsesVerticalCanvas;
}

void OutputManagerTest::twitchDualFormatIsClassified()
{
	QFETCH(QString, platform);
	QFETCH(bool, multitrack);
	QFETCH(QString, extraCanvas);
	QFETCH(QString, verticalCanvas);
	QFETCH(TwitchDualFormatState, state);
	QCOMPARE(classifyTwitchDualFormat(platform, multitrack, extraCanvas, verticalCanvas), state);
}

void OutputManagerTest::hostStreamingServiceDecidesTheDualFormatState_data()
{
	QTest::addColumn<QByteArray>("type");
	QTest::addColumn<QByteArray>("service");
	QTest::addColumn<TwitchDualFormatState>("state");

	// The module has no vertical canvas yet: a Twitch stream of the host goes no further than that.
	QTest::newRow("host streams to Twitch")
		<< QByteArray("rtmp_common") << QByteArray("Twitch") << TwitchDualFormatState::VerticalCanvasMissing;
	// The service name must be Twitch; another common service is not.
	QTest::newRow("host streams elsewhere")
		<< QByteArray("rtmp_common") << QByteArray("YouTube - RTMPS") << TwitchDualFormatState::NotTwitchStream;
	// Only the common-service type is looked at; a custom server merely named Twitch does not
	// count.
	QTest::newRow("custom server named Twitch")
		<< QByteArray("rtmp_custom") << QByteArray("Twitch") << TwitchDualFormatState::NotTwitchStream;
	QTest::newRow("no host service") << QByteArray() << QByteArray() << TwitchDualFormatState::NotTwitchStream;
}

void OutputManagerTest::hostStreamingServiceDecidesTheDualFormatState()
{
	QFETCH(QByteArray, type);
	QFETCH(QByteArray, service);
	QFETCH(TwitchDualFormatState, state);
	// Stays empty for the row with no type, so the host keeps no streaming service.
	OBSServiceAutoRelease hostService;
	if (!type.isEmpty()) {
		OBSDataAutoRelease settings = obs_data_create();
		obs_data_set_string(settings, "service", service.constData());
		// A private service, so it is not listed among the host's public sources.
		hostService = obs_service_create_private(type.constData(), "host-service", settings);
		QVERIFY(hostService);
		host_->setStreamingService(hostService);
	}
	// Multitrack is on in every row, so the outcome rests on the service alone.
	QVERIFY(host_->setProfileConfig("[Stream1]\nEnableMultitrackVideo=true\n"));
	QCOMPARE(manager_->twitchDualFormatState(), state);
	// Detached from the host before the auto-release drops the service at scope end.
	host_->setStreamingService(nullptr);
}

// Runs with a QCoreApplication, since these tests need an event loop but no widgets.
QTEST_GUILESS_MAIN(OutputManagerTest)
#include "tst_OutputManager.moc"
