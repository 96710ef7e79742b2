// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/RtmpServer.hpp>

#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

// The canvas libobs is started with, once, in initTestCase; every test streams this same picture.
constexpr ObsVideo kVideo{640, 360, 30};
// Taken from the fixture, so the test's own waits and StreamingManager's waits give up after the
// same time.
constexpr int kWaitMs = StreamingManager::kWaitMs;

// One that streams, one that fails its check, an id that names no target, one with encoders of its own and the
// first again; the registry gets the three that exist.
const QStringList kMixedSet{QStringLiteral("live"), QStringLiteral("broken"), QStringLiteral("missing"),
			    QStringLiteral("own"), QStringLiteral("live")};

// Registers the three ids of kMixedSet that exist, so "missing" finds no target. Both managers of
// the last test get the same registry from this, which is why their starts can be compared.
void addMixedSet(StreamingManager &streaming, const RtmpServer &server)
{
	streaming.add(manualTarget(QStringLiteral("live"), server.serverUrl(), QStringLiteral("key-live")));
	// The empty server URL is what makes this target fail its check before any output is made.
	streaming.add(manualTarget(QStringLiteral("broken"), QString(), QStringLiteral("key-broken")));
	OutputTarget own = manualTarget(QStringLiteral("own"), server.serverUrl(), QStringLiteral("key-own"));
	// Turned off, so this target opens encoders of its own instead of joining the pair "live"
	// uses.
	own.useSharedEncoder = false;
	streaming.add(own);
}

// What a start leaves to be seen: the outcomes, the messages, and the failed target's state.
struct StartReport {
	// Ids that started, in the order asked; a duplicate id shows up once for each request.
	QStringList started;
	QStringList refused;
	// Every statusMessage text, in the order emitted.
	QStringList messages;
	TargetStatus brokenStatus = TargetStatus::Stopped;
	QString brokenMessage;
	// The runtime status of "broken", read after the start. Its time stamp is cleared by
	// readBroken.
	TargetRuntimeStatus brokenRuntime;
};

// findTarget is dereferenced without a check, so "broken" must be registered; addMixedSet makes
// sure of that.
void readBroken(const OutputManager &manager, StartReport &report)
{
	report.brokenStatus = manager.findTarget(QStringLiteral("broken"))->status;
	report.brokenMessage = manager.findTarget(QStringLiteral("broken"))->statusMessage;
	report.brokenRuntime = manager.runtimeStatus(QStringLiteral("broken"));
	// The clock moved between the two starts.
	report.brokenRuntime.updatedAtMs = 0;
}

// Takes the first argument of each recorded emission as text, keeping emission order.
QStringList messagesOf(const QSignalSpy &spy)
{
	QStringList messages;
	for (const QList<QVariant> &arguments : spy) {
		messages.append(arguments.value(0).toString());
	}
	return messages;
}

} // namespace

// Targets stream for real from libobs to a local RTMP server.
class OutputManagerStreamingTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void startsGoesLiveStopsAndReleases();
	void equalTargetsShareOneEncoderPairAndOthersOwnTheirs();
	void refusedPublishFailsWithTheStopText();
	void signalsOfOtherSessionsAreIgnored_data();
	void signalsOfOtherSessionsAreIgnored();
	void repeatedStopOfOneSessionIsHandledOnce();
	void startOfASetStartsEachTargetInATurnOfItsOwn();
	void stopOfAllEndsASetStartInProgress();
	void targetGoneWhileItsEncodersOpenIsNeverStarted_data();
	void targetGoneWhileItsEncodersOpenIsNeverStarted();
	void startOfASetReportsEachTargetAsItsOwnStartDoes();

private:
	// Lives through the whole test case: libobs starts once in initTestCase and stops once in
	// cleanupTestCase.
	std::unique_ptr<ObsInstance> obs_;
	// Made again for each test function in init, so no target, runtime or encoder set is carried
	// from one test to the next.
	std::unique_ptr<StreamingManager> streaming_;
	// Points into streaming_ and owns nothing. It is valid only between init and cleanup.
	OutputManager *manager_ = nullptr;
};

void OutputManagerStreamingTest::initTestCase()
{
	// If libobs did not start, QVERIFY2 fails the whole test case with the start error as its
	// text.
	obs_ = startObsShowing(QColor(30, 140, 60), kVideo);
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
}

void OutputManagerStreamingTest::cleanupTestCase()
{
	stopObs(*obs_);
	// A nonzero count means some test left a libobs object unreleased.
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

void OutputManagerStreamingTest::init()
{
	streaming_ = std::make_unique<StreamingManager>();
	manager_ = &streaming_->manager;
	// Cleared so that logContains sees only the lines of the test that runs now.
	clearCapturedLog();
}

void OutputManagerStreamingTest::cleanup()
{
	// Cleared before the manager it points into is destroyed, so no test can reach a stale
	// pointer.
	manager_ = nullptr;
	streaming_.reset();
}

void OutputManagerStreamingTest::startsGoesLiveStopsAndReleases()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	streaming_->add(manualTarget(QStringLiteral("one"), server.serverUrl(), QStringLiteral("key-one")));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	// startTarget returns true at once while the output is still Connecting. Going live comes
	// later, on its own.
	QVERIFY(manager_->startTarget(QStringLiteral("one")));
	QCOMPARE(manager_->runtimeStatus(QStringLiteral("one")).outputState, OutputState::Connecting);
	QCOMPARE(messages.value(0).value(0).toString(), QStringLiteral("Starting Target one"));
	// waitForLive is needed before any stream can be expected at the server.
	QVERIFY(streaming_->waitForLive(QStringLiteral("one")));
	const std::optional<PublishedStream> published = server.waitForStream(QStringLiteral("key-one"), kWaitMs);
	QVERIFY2(published, qPrintable(server.error()));
	// The server's report of the stream must match the first encoder group's size, not kVideo.
	QCOMPARE(published->width, manager_->encoderGroupSettings(0).width);
	QCOMPARE(published->height, manager_->encoderGroupSettings(0).height);

	const TargetRuntimeStatus live = manager_->runtimeStatus(QStringLiteral("one"));
	QVERIFY(isRunningStatus(live));
	QCOMPARE(live.stateText, QStringLiteral("RTMP sending"));
	// The session in the reported status is the one the runtime holds. The signal handlers check
	// against this value.
	QCOMPARE(live.session, manager_->findRuntime(QStringLiteral("one"))->session);
	// Bytes are counted only once data flows, so this is polled until the wait times out.
	QVERIFY(waitUntil([&] { return manager_->outputStatistics(QStringLiteral("one")).totalBytes > 0; }, kWaitMs));
	QVERIFY(manager_->outputStatistics(QStringLiteral("one")).active);

	// A second start of a running target changes nothing.
	OutputRuntime *runtime = manager_->findRuntime(QStringLiteral("one"));
	// Still true, but no second runtime is made: the count stays 1 and the runtime is the same
	// object.
	QVERIFY(manager_->startTarget(QStringLiteral("one")));
	QCOMPARE(OutputManagerTestAccess::runtimeCount(*manager_), 1);
	QCOMPARE(manager_->findRuntime(QStringLiteral("one")), runtime);

	manager_->stopTarget(QStringLiteral("one"));
	// Stopping is asynchronous: right after the call the target is Stopping, and it is Stopped
	// only after release.
	QCOMPARE(manager_->findTarget(QStringLiteral("one"))->status, TargetStatus::Stopping);
	QVERIFY(streaming_->waitForReleased(QStringLiteral("one")));
	QCOMPARE(manager_->findTarget(QStringLiteral("one"))->status, TargetStatus::Stopped);
	const TargetRuntimeStatus stopped = manager_->runtimeStatus(QStringLiteral("one"));
	QCOMPARE(stopped.outputState, OutputState::Idle);
	// After release the session is 0, the shared encoder set is gone and the statistics are back
	// to zero.
	QCOMPARE(stopped.session, quint64(0));
	QCOMPARE(manager_->sharedEncoderSetCount(), 0);
	QCOMPARE(manager_->outputStatistics(QStringLiteral("one")).totalBytes, quint64(0));
	QVERIFY(server.waitForStreamGone(QStringLiteral("key-one"), kWaitMs));
	QVERIFY(logContains(LogLevel::Info, QStringLiteral("Releasing output resources for one")));
}

void OutputManagerStreamingTest::equalTargetsShareOneEncoderPairAndOthersOwnTheirs()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	streaming_->add(manualTarget(QStringLiteral("a"), server.serverUrl(), QStringLiteral("key-a")));
	streaming_->add(manualTarget(QStringLiteral("b"), server.serverUrl(), QStringLiteral("key-b")));
	OutputTarget own = manualTarget(QStringLiteral("c"), server.serverUrl(), QStringLiteral("key-c"));
	own.useSharedEncoder = false;
	streaming_->add(own);

	// The id is the failure text, so a failed start names its target.
	for (const char *id : {"a", "b", "c"}) {
		QVERIFY2(manager_->startTarget(QString::fromLatin1(id)), id);
	}
	for (const char *key : {"key-a", "key-b", "key-c"}) {
		QVERIFY2(server.waitForStream(QString::fromLatin1(key), kWaitMs), key);
	}
	// Computed from a's target and encoder settings. b is made the same way, so it yields this
	// key, while c asked for no sharing.
	const QString key = OutputManager::sharedEncoderKey(
		*manager_->findTarget(QStringLiteral("a")),
		manager_->targetEncoderSettings(*manager_->findTarget(QStringLiteral("a"))));
	QCOMPARE(manager_->sharedEncoderSetCount(), 1);
	// Two references, one each for a and b; c holds none.
	QCOMPARE(manager_->sharedEncoderSet(key)->refs, 2);
	obs_output_t *outputA = manager_->findRuntime(QStringLiteral("a"))->output;
	obs_output_t *outputB = manager_->findRuntime(QStringLiteral("b"))->output;
	obs_output_t *outputC = manager_->findRuntime(QStringLiteral("c"))->output;
	// Each output of the pair uses the shared set's encoder itself, not a copy; c's encoder is a
	// different one.
	QCOMPARE(obs_output_get_video_encoder(outputA), manager_->sharedEncoderSet(key)->video.Get());
	QCOMPARE(obs_output_get_video_encoder(outputB), obs_output_get_video_encoder(outputA));
	QCOMPARE(obs_output_get_audio_encoder(outputB, 0), obs_output_get_audio_encoder(outputA, 0));
	QVERIFY(obs_output_get_video_encoder(outputC) != obs_output_get_video_encoder(outputA));
	QVERIFY(manager_->findRuntime(QStringLiteral("a"))->encoderKey == key);
	// An empty encoderKey marks a runtime with encoders of its own.
	QVERIFY(manager_->findRuntime(QStringLiteral("c"))->encoderKey.isEmpty());

	// Releasing one user keeps the pair alive for the other, which goes on streaming.
	manager_->stopTarget(QStringLiteral("a"));
	QVERIFY(streaming_->waitForReleased(QStringLiteral("a")));
	// Releasing a drops one reference, and the set stays because b still holds it.
	QCOMPARE(manager_->sharedEncoderSet(key)->refs, 1);
	// b's byte count must grow after a is gone. This shows the shared encoders keep encoding for
	// the user that is left.
	const qint64 bytesBefore = qint64(manager_->outputStatistics(QStringLiteral("b")).totalBytes);
	QVERIFY(waitUntil(
		[&] { return qint64(manager_->outputStatistics(QStringLiteral("b")).totalBytes) > bytesBefore; },
		kWaitMs));
	QCOMPARE(manager_->findTarget(QStringLiteral("b"))->status, TargetStatus::Live);

	// One call stops both b and c. Once the last reference is released, the shared set count falls
	// to zero.
	manager_->stopAllTargets();
	QVERIFY(streaming_->waitForReleased(QStringLiteral("b")));
	QVERIFY(streaming_->waitForReleased(QStringLiteral("c")));
	QCOMPARE(manager_->sharedEncoderSetCount(), 0);
	QCOMPARE(manager_->findTarget(QStringLiteral("c"))->status, TargetStatus::Stopped);
}

void OutputManagerStreamingTest::refusedPublishFailsWithTheStopText()
{
	// This server refuses the publish, so the output fails after it has started connecting.
	RtmpServer server(RtmpServerBehaviour::RefusePublish);
	QVERIFY2(server.start(), qPrintable(server.error()));
	streaming_->add(manualTarget(QStringLiteral("refused"), server.serverUrl(), QStringLiteral("bad-key")));
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	QVERIFY(manager_->startTarget(QStringLiteral("refused")));
	// A failed output is released too; waiting for release waits for the failure to be handled.
	QVERIFY(streaming_->waitForReleased(QStringLiteral("refused")));
	const OutputTarget *target = manager_->findTarget(QStringLiteral("refused"));
	const TargetRuntimeStatus status = manager_->runtimeStatus(QStringLiteral("refused"));
	// The runtime keeps the Failed state, while the target itself goes back to Stopped.
	QCOMPARE(status.outputState, OutputState::Failed);
	QCOMPARE(target->status, TargetStatus::Stopped);
	QVERIFY(!target->statusMessage.isEmpty());
	// The one stop text shows up as the target's message, the runtime's last message and its
	// detail.
	QCOMPARE(status.lastMessage, target->statusMessage);
	QCOMPARE(status.detail, target->statusMessage);
	// The last message carries the same text with the target's name before it.
	QCOMPARE(messages.last().value(0).toString(),
		 QStringLiteral("Target refused failed: %1").arg(target->statusMessage));
	QCOMPARE(manager_->sharedEncoderSetCount(), 0);
	// A failed target starts again.
	QVERIFY(manager_->startTarget(QStringLiteral("refused")));
}

// Three ways an output signal can belong to something other than the running session. Each row
// must leave everything untouched.
void OutputManagerStreamingTest::signalsOfOtherSessionsAreIgnored_data()
{
	QTest::addColumn<bool>("sameOutput");
	QTest::addColumn<int>("sessionOffset");
	QTest::addColumn<bool>("noSession");
	// Same output, but a session number 1000 past the current one, so the numbers differ.
	QTest::newRow("other session of the current output") << true << 1000 << false;
	// The current session number, but from an output the manager never made.
	QTest::newRow("current session of another output") << false << 0 << false;
	// Session 0 on the current output stands for "no session", which a running runtime never has.
	QTest::newRow("no session") << true << 0 << true;
}

void OutputManagerStreamingTest::signalsOfOtherSessionsAreIgnored()
{
	QFETCH(bool, sameOutput);
	QFETCH(int, sessionOffset);
	QFETCH(bool, noSession);
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	streaming_->add(manualTarget(QStringLiteral("current"), server.serverUrl(), QStringLiteral("key-current")));
	QVERIFY(manager_->startTarget(QStringLiteral("current")));
	QVERIFY(streaming_->waitForLive(QStringLiteral("current")));
	const OutputRuntime *runtime = manager_->findRuntime(QStringLiteral("current"));
	// Made but never started; it serves only as an output pointer the manager does not know. It is
	// released when the test function returns.
	OBSOutputAutoRelease other = obs_output_create("rtmp_output", "vrx_output_current_session_1", nullptr, nullptr);
	const obs_output_t *output = sameOutput ? runtime->output.Get() : other.Get();
	// With a running session of, say, 7, the first row passes 1007, the second 7 and the third 0.
	const quint64 session = noSession ? 0 : runtime->session + quint64(sessionOffset);
	const TargetRuntimeStatus before = manager_->runtimeStatus(QStringLiteral("current"));
	QSignalSpy changes(manager_, &OutputManager::targetRuntimeChanged);
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	// Even a stop with a disconnect code must be dropped when the session does not match.
	manager_->handleOutputSignal(output, session, OutputSignal::Stopping, 0);
	manager_->handleOutputSignal(output, session, OutputSignal::Reconnect, 5);
	manager_->handleOutputStopped(output, session, OBS_OUTPUT_DISCONNECTED, QString());

	// Ignoring means no signal at all: no runtime change, no message, the same status, still Live
	// and the same runtime.
	QCOMPARE(changes.count(), 0);
	QCOMPARE(messages.count(), 0);
	QCOMPARE(manager_->runtimeStatus(QStringLiteral("current")), before);
	QCOMPARE(manager_->findTarget(QStringLiteral("current"))->status, TargetStatus::Live);
	QCOMPARE(manager_->findRuntime(QStringLiteral("current")), runtime);
}

void OutputManagerStreamingTest::repeatedStopOfOneSessionIsHandledOnce()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	streaming_->add(manualTarget(QStringLiteral("twice"), server.serverUrl(), QStringLiteral("key-twice")));
	QVERIFY(manager_->startTarget(QStringLiteral("twice")));
	QVERIFY(streaming_->waitForLive(QStringLiteral("twice")));
	const OutputRuntime *runtime = manager_->findRuntime(QStringLiteral("twice"));
	const obs_output_t *output = runtime->output;
	const quint64 session = runtime->session;
	QSignalSpy messages(manager_, &OutputManager::statusMessage);

	// The output still runs: the first "stop" leaves the runtime waiting for it, the second finds it again.
	manager_->handleOutputStopped(output, session, OBS_OUTPUT_DISCONNECTED, QStringLiteral("first"));
	manager_->handleOutputStopped(output, session, OBS_OUTPUT_ENCODE_ERROR, QStringLiteral("second"));
	// Only the first stop is handled. The second, with another code and text, adds no message and
	// changes no text.
	QCOMPARE(messages.count(), 1);
	// The expected text is built from the first stop's code and text, so the second's "second"
	// must not appear.
	const QString text = OutputManager::stopFailureText(OBS_OUTPUT_DISCONNECTED, QStringLiteral("first"));
	QCOMPARE(manager_->runtimeStatus(QStringLiteral("twice")).lastMessage, text);
	QCOMPARE(manager_->findTarget(QStringLiteral("twice"))->statusMessage, text);

	// The real stop still works after the repeated stop signals, and the target ends Stopped.
	manager_->stopTarget(QStringLiteral("twice"));
	QVERIFY(streaming_->waitForReleased(QStringLiteral("twice")));
	QCOMPARE(manager_->findTarget(QStringLiteral("twice"))->status, TargetStatus::Stopped);
}

void OutputManagerStreamingTest::startOfASetStartsEachTargetInATurnOfItsOwn()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
	for (const QString &id : ids) {
		streaming_->add(manualTarget(id, server.serverUrl(), QStringLiteral("key-%1").arg(id)));
	}
	// Counts targets of the set whose status has left Stopped, whether they are starting or live.
	const auto startedCount = [&] {
		return int(std::count_if(ids.begin(), ids.end(), [&](const QString &id) {
			return streaming_->status(id) != TargetStatus::Stopped;
		}));
	};
	QSignalSpy finished(manager_, &OutputManager::targetsStartFinished);

	// startTargets returns before any start has run, so the count is still zero here.
	manager_->startTargets(ids);
	QCOMPARE(startedCount(), 0);
	// Posted now, this look runs after the first start and posts itself again each time: with every start in a
	// turn of its own, it sees one more start each time.
	QList<int> seen;
	// It holds a reference to itself and posts itself again until targetsStartFinished has been
	// emitted.
	std::function<void()> look = [&] {
		seen.append(startedCount());
		if (finished.isEmpty()) {
			QMetaObject::invokeMethod(manager_, look, Qt::QueuedConnection);
		}
	};
	QMetaObject::invokeMethod(manager_, look, Qt::QueuedConnection);
	QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
	// The look that follows the third start must also have run before the steps are checked.
	QTRY_VERIFY_WITH_TIMEOUT(seen.contains(int(ids.size())), kWaitMs);
	// A start spans several turns while its encoders open, and no turn holds two of them: the count never
	// grows by more than one between two looks.
	QCOMPARE(seen.first(), 1);
	QCOMPARE(seen.last(), 3);
	// Each step between two looks is 0 or 1; a step of 2 would mean two starts in one turn.
	for (qsizetype i = 1; i < seen.size(); ++i) {
		QVERIFY2(seen[i] - seen[i - 1] == 0 || seen[i] - seen[i - 1] == 1,
			 qPrintable(u"%1 after %2"_s.arg(seen[i]).arg(seen[i - 1])));
	}

	// The first argument lists the started ids in the order asked; the second lists the refused
	// ids, empty here.
	QCOMPARE(finished.first().value(0).toStringList(), ids);
	QVERIFY(finished.first().value(1).toStringList().isEmpty());
	for (const QString &id : ids) {
		QVERIFY2(server.waitForStream(QStringLiteral("key-%1").arg(id), kWaitMs), qPrintable(id));
	}
	manager_->stopAllTargets();
	for (const QString &id : ids) {
		QVERIFY(streaming_->waitForReleased(id));
	}
}

void OutputManagerStreamingTest::stopOfAllEndsASetStartInProgress()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
	for (const QString &id : ids) {
		streaming_->add(manualTarget(id, server.serverUrl(), QStringLiteral("key-%1").arg(id)));
	}
	QSignalSpy finished(manager_, &OutputManager::targetsStartFinished);

	manager_->startTargets(ids);
	// Posted after the call: it runs once the first target's start has begun and before its encoders have
	// opened on their thread (their outcome is posted later), as a user's Stop All would then.
	QMetaObject::invokeMethod(manager_, [this] { manager_->stopAllTargets(); }, Qt::QueuedConnection);
	QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
	// None started and all three are refused: b and c never began, and a's start was cut off.
	QVERIFY(finished.first().value(0).toStringList().isEmpty());
	QCOMPARE(finished.first().value(1).toStringList(), ids);
	// Only a had a runtime to release; b and c never got one.
	QVERIFY(streaming_->waitForReleased(QStringLiteral("a")));
	for (const QString &id : ids) {
		QCOMPARE(streaming_->status(id), TargetStatus::Stopped);
		QVERIFY(!manager_->findRuntime(id));
	}
	// Its output was let go without ever starting.
	const std::optional<QList<PublishedStream>> streams = server.streams();
	QVERIFY2(streams, qPrintable(server.error()));
	// The server saw no publish at all, so a's output was released before it connected.
	QVERIFY(streams->isEmpty());
}

void OutputManagerStreamingTest::targetGoneWhileItsEncodersOpenIsNeverStarted_data()
{
	// Two ways a's runtime can go while its encoders open: a removal request, or a switch to an
	// empty profile.
	QTest::addColumn<bool>("profileSwitch");
	QTest::newRow("target removed") << false;
	QTest::newRow("profile switched") << true;
}

// The encoder thread's work on an output whose runtime went meanwhile ends without a start, and the set goes on.
void OutputManagerStreamingTest::targetGoneWhileItsEncodersOpenIsNeverStarted()
{
	QFETCH(bool, profileSwitch);
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	// A profile of its own, for the switch to leave.
	QTemporaryDir profile;
	// A manager of its own, with its own profile folder, rather than streaming_.
	StreamingManager streaming(profile.path());
	OutputManager &manager = streaming.manager;
	const QStringList ids{QStringLiteral("a"), QStringLiteral("b")};
	for (const QString &id : ids) {
		OutputTarget target = manualTarget(id, server.serverUrl(), QStringLiteral("key-%1").arg(id));
		// With no sharing, each target's start opens its own encoders, so a's start has its own
		// encoder work.
		target.useSharedEncoder = false;
		streaming.add(target);
	}
	QTemporaryDir otherProfile;
	QSignalSpy finished(&manager, &OutputManager::targetsStartFinished);

	manager.startTargets(ids);
	// Runs while the first target's encoders open, as in the test above.
	QMetaObject::invokeMethod(
		&manager,
		[&] {
			// A runtime for a must already exist, which shows its start had begun when this ran.
			QVERIFY(manager.findRuntime(QStringLiteral("a")));
			if (profileSwitch) {
				// The host is pointed at an empty folder, and the reload then drops the targets of
				// the first profile.
				streaming.host->setProfileFolder(otherProfile.path());
				manager.reloadSettingsForProfile();
			} else {
				manager.requestTargetRemoval(QStringLiteral("a"));
			}
		},
		Qt::QueuedConnection);
	QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
	const QStringList started = finished.first().value(0).toStringList();
	const QStringList refused = finished.first().value(1).toStringList();
	// a must not be among the started ids and must head the refused ones. The failure text shows
	// both lists.
	QVERIFY2(!started.contains(QStringLiteral("a")) && refused.startsWith(QStringLiteral("a")),
		 qPrintable(started.join(u' ') + u" / "_s + refused.join(u' ')));
	// a's runtime goes only after its encoder work ends, so this is polled.
	QTRY_VERIFY_WITH_TIMEOUT(!manager.findRuntime(QStringLiteral("a")), kWaitMs);
	// Removed, or kept as stopped where the fixture cannot save the removal; gone with the other profile.
	const OutputTarget *first = manager.findTarget(QStringLiteral("a"));
	QVERIFY(!first || first->status == TargetStatus::Stopped);
	// Nothing may still be releasing once the set has finished.
	QTRY_VERIFY_WITH_TIMEOUT(OutputManagerTestAccess::releasingTargets(manager).isEmpty(), kWaitMs);
	// The other profile has no targets; the one that stays streams.
	if (profileSwitch) {
		// With no targets in the new profile, b is refused as well.
		QCOMPARE(refused, ids);
	} else {
		// After the removal the set goes on, and b starts and streams.
		QCOMPARE(started, QStringList{QStringLiteral("b")});
		QVERIFY(server.waitForStream(QStringLiteral("key-b"), kWaitMs));
	}
	const std::optional<QList<PublishedStream>> streams = server.streams();
	QVERIFY2(streams, qPrintable(server.error()));
	// No stream with a's key ever reached the server, in either row.
	QVERIFY(std::none_of(streams->begin(), streams->end(),
			     [](const PublishedStream &stream) { return stream.key == u"key-a"; }));
	manager.stopAllTargets();
	QTRY_VERIFY_WITH_TIMEOUT(!manager.findRuntime(QStringLiteral("b")), kWaitMs);
}

void OutputManagerStreamingTest::startOfASetReportsEachTargetAsItsOwnStartDoes()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));

	// The registry gets live, broken and own; missing stays unknown.
	addMixedSet(*streaming_, server);
	// A manager reports where its settings could not be kept on its first turn of the event loop, which the server's
	// start may or may not have run: that report belongs to no start.
	QCoreApplication::processEvents();
	StartReport ofSet;
	{
		QSignalSpy messages(manager_, &OutputManager::statusMessage);
		QSignalSpy finished(manager_, &OutputManager::targetsStartFinished);
		// The set holds a duplicate and an unknown id, asked in one call.
		manager_->startTargets(kMixedSet);
		QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
		ofSet.started = finished.first().value(0).toStringList();
		ofSet.refused = finished.first().value(1).toStringList();
		ofSet.messages = messagesOf(messages);
		readBroken(*manager_, ofSet);
	}
	QVERIFY(server.waitForStream(QStringLiteral("key-live"), kWaitMs));
	QVERIFY(server.waitForStream(QStringLiteral("key-own"), kWaitMs));
	manager_->stopAllTargets();
	QVERIFY(streaming_->waitForReleased(QStringLiteral("live")));
	QVERIFY(streaming_->waitForReleased(QStringLiteral("own")));

	// A second manager, so the one-by-one walk starts from the same registry and not from a set
	// that was stopped.
	StreamingManager single;
	addMixedSet(single, server);
	QCoreApplication::processEvents();
	StartReport oneByOne;
	{
		QSignalSpy messages(&single.manager, &OutputManager::statusMessage);
		// Each id's result sorts it into started or refused, in kMixedSet order with the duplicate
		// included.
		for (const QString &id : kMixedSet) {
			(single.manager.startTarget(id) ? oneByOne.started : oneByOne.refused).append(id);
		}
		oneByOne.messages = messagesOf(messages);
		readBroken(single.manager, oneByOne);
	}

	// A set start must give the same outcomes, the same messages and the same state for broken as
	// single starts do.
	QCOMPARE(ofSet.started, oneByOne.started);
	QCOMPARE(ofSet.refused, oneByOne.refused);
	// Joined, so that a difference shows both lists and not only their sizes.
	QCOMPARE(ofSet.messages.join(u'\n'), oneByOne.messages.join(u'\n'));
	QCOMPARE(ofSet.brokenStatus, oneByOne.brokenStatus);
	QCOMPARE(ofSet.brokenMessage, oneByOne.brokenMessage);
	QCOMPARE(ofSet.brokenRuntime, oneByOne.brokenRuntime);
	// Both walks did what the set asks: the same comparison would also hold for two walks that did nothing.
	QCOMPARE(ofSet.started, QStringList({QStringLiteral("live"), QStringLiteral("own"), QStringLiteral("live")}));
	QCOMPARE(ofSet.refused, QStringList({QStringLiteral("broken"), QStringLiteral("missing")}));
	// A failed check leaves broken in Error, unlike a refused publish, which ends Stopped.
	QCOMPARE(ofSet.brokenStatus, TargetStatus::Error);
	QVERIFY(!ofSet.brokenMessage.isEmpty());
	// own's start is announced even though it opens encoders of its own.
	QVERIFY(ofSet.messages.contains(QStringLiteral("Starting Target own")));

	single.manager.stopAllTargets();
	QVERIFY(single.waitForReleased(QStringLiteral("live")));
	QVERIFY(single.waitForReleased(QStringLiteral("own")));
}

// This needs no GUI but runs a Qt event loop, which the queued calls and the QTRY waits depend on.
QTEST_GUILESS_MAIN(OutputManagerStreamingTest)
#include "tst_OutputManagerStreaming.moc"
