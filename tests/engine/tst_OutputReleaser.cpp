// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/CanvasTestFixture.hpp>
#include <tests/fixtures/RtmpRelay.hpp>
#include <tests/fixtures/SilentPort.hpp>

#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

constexpr int kWaitMs = StreamingManager::kWaitMs;
// A loaded machine may take long to stream and to fill a frozen connection.
constexpr int kHoldWaitMs = 30000;
const QString kStuck = u"stuck"_s;

// How long libobs holds whoever releases the output while its server stays stuck: a connection attempt ends after
// 30 s; a send blocked by a frozen relay ends when the host's RTMP socket gives up on the connection, 15 s after the
// relay's window closed (see tests/fixtures/README.md).
constexpr qint64 kConnectingStuckMs = 30000;
constexpr qint64 kFrozenStuckMs = 15000;

QSize videoSize(const canvas::Canvas *held)
{
	const std::optional<obs_video_info> info = canvas::videoInfo(held);
	return info ? QSize(int(info->base_width), int(info->base_height)) : QSize();
}

bool encoderExists(const QByteArray &name)
{
	const OBSEncoderAutoRelease encoder = obs_get_encoder_by_name(name.constData());
	return encoder != nullptr;
}

void markStopping(void *stopping, calldata_t *)
{
	static_cast<std::atomic<bool> *>(stopping)->store(true);
}

// A server that holds an output: one that never answers its connection, or a relay that stops reading while it
// streams. unstick() lets the output go, from any thread.
class StuckServer {
public:
	StuckServer(bool frozenRelay, const RtmpServer &server) : relay_(server.rtmpPort()), frozenRelay_(frozenRelay)
	{
	}

	// False, with the reason in error, when a port could not be opened.
	bool ready(QString *error) const
	{
		*error = !relay_.listening() ? relay_.error() : silent_.error();
		return relay_.listening() && silent_.listening();
	}
	QString serverUrl() const { return frozenRelay_ ? relay_.serverUrl() : silent_.serverUrl(); }
	qint64 stuckMs() const { return frozenRelay_ ? kFrozenStuckMs : kConnectingStuckMs; }

	// Once the output has started: waits until it connects, or until it streams and its sends block; what did
	// not happen in error.
	bool holdOutput(RtmpServer &server, const QString &streamKey, QString *error)
	{
		if (!frozenRelay_) {
			*error = u"The output did not connect."_s;
			return silent_.waitForConnection(kHoldWaitMs);
		}
		if (!server.waitForStream(streamKey, kHoldWaitMs)) {
			*error = u"The output did not stream through the relay."_s;
			return false;
		}
		relay_.freeze();
		*error = u"The output's sends did not block."_s;
		return relay_.waitUntilPublishersBlocked(kHoldWaitMs);
	}
	void unstick()
	{
		relay_.close();
		silent_.close();
	}

private:
	RtmpRelay relay_;
	SilentPort silent_;
	bool frozenRelay_;
};

} // namespace

// Outputs whose release libobs would block, because they still connect or their server stopped reading, are
// released on threads of their own: the host's window never waits for them, and the host's exit waits for them,
// for a bounded time, before libobs goes.
class OutputReleaserTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void contextChangeNeverWaitsForAStuckOutput_data();
	void contextChangeNeverWaitsForAStuckOutput();
	void profileSwitchKeepsTheVerticalCanvasAReleaseHolds_data();
	void profileSwitchKeepsTheVerticalCanvasAReleaseHolds();
	void shutdownWaitsForReleasesUnderWay_data();
	void shutdownWaitsForReleasesUnderWay();
	void shutdownStopsWaitingAtItsBound();

private:
	// Starts the target "stuck" on the server and waits until the server holds it; the name of its video encoder,
	// or empty with the reason in error.
	QByteArray startStuck(StuckServer &stuck, EncoderGroup group, QString *error);
	// The server lets go only once the release has begun to stop the output. Letting go while that stop begins
	// races the host's RTMP output: its stop joins the connect thread, which, seeing no stop yet as its attempt
	// fails, may detach itself and end first; joining it then is undefined, and AddressSanitizer aborts.
	// False if the release never began its stop (the server lets go all the same).
	bool unstickOnceStopping(StuckServer &stuck);
	bool releaseStopping() const { return stopping_; }

	CanvasTestFixture fixture_;
	OutputManager *manager_ = nullptr;
	// Whether the stuck output raised "stopping", on the releasing thread. The output's signals go with the
	// output, and this test outlives every output.
	std::atomic<bool> stopping_ = false;
};

void OutputReleaserTest::initTestCase()
{
	QString error;
	QVERIFY2(fixture_.start({}, &error), qPrintable(error));
}

void OutputReleaserTest::cleanupTestCase()
{
	// Not compared: the host's RTMP output loses a queued packet whenever a connection breaks under it.
	fixture_.stop();
}

void OutputReleaserTest::init()
{
	fixture_.beginTest();
	manager_ = &fixture_.manager();
	stopping_ = false;
	manager_->canvasLayout(EncoderGroup::Vertical).setLayout(flatLayout({180, 320}, u"red"_s));
}

void OutputReleaserTest::cleanup()
{
	manager_ = nullptr;
	fixture_.endTest();
}

QByteArray OutputReleaserTest::startStuck(StuckServer &stuck, EncoderGroup group, QString *error)
{
	OutputTarget target = manualTarget(kStuck, stuck.serverUrl(), u"key-stuck"_s);
	target.encoderGroup = group;
	// Enough data to fill a frozen connection's socket within seconds.
	target.videoBitrateKbps = 6000;
	target.keyframeSeconds = 1;
	fixture_.streaming->add(target);
	if (!stuck.ready(error)) {
		return QByteArray();
	}
	if (!manager_->startTarget(kStuck)) {
		*error = u"The start was refused."_s;
		return QByteArray();
	}
	if (!stuck.holdOutput(*fixture_.server, target.streamKey, error)) {
		return QByteArray();
	}
	const OutputRuntime *runtime = manager_->findRuntime(kStuck);
	if (!runtime) {
		*error = u"The output has no runtime."_s;
		return QByteArray();
	}
	signal_handler_connect(obs_output_get_signal_handler(runtime->output), "stopping", markStopping, &stopping_);
	return QByteArray(obs_encoder_get_name(obs_output_get_video_encoder(runtime->output)));
}

bool OutputReleaserTest::unstickOnceStopping(StuckServer &stuck)
{
	const bool stopping = waitUntil([this] { return releaseStopping(); }, kWaitMs);
	stuck.unstick();
	return stopping;
}

void OutputReleaserTest::contextChangeNeverWaitsForAStuckOutput_data()
{
	QTest::addColumn<bool>("profileSwitch");
	QTest::addColumn<bool>("frozenRelay");
	QTest::newRow("profile switch, output connecting") << true << false;
	QTest::newRow("profile switch, output blocked sending") << true << true;
	QTest::newRow("scene collection change, output connecting") << false << false;
	QTest::newRow("scene collection change, output blocked sending") << false << true;
}

void OutputReleaserTest::contextChangeNeverWaitsForAStuckOutput()
{
	QFETCH(bool, profileSwitch);
	QFETCH(bool, frozenRelay);
	// The other profile has the same target, which shows how it stands after the switch.
	QTemporaryDir otherProfile;
	{
		StreamingManager other(otherProfile.path());
		QVERIFY(other.manager.addTarget(manualTarget(kStuck, kUnreachableServer, u"key-stuck"_s)));
	}
	StuckServer stuck(frozenRelay, *fixture_.server);
	QString error;
	const QByteArray encoder = startStuck(stuck, EncoderGroup::Vertical, &error);
	QVERIFY2(!encoder.isEmpty(), qPrintable(error));
	const CanvasRef vertical = manager_->moduleCanvas(EncoderGroup::Vertical);
	QVERIFY(vertical);
	if (profileSwitch) {
		fixture_.streaming->host->setProfileFolder(otherProfile.path());
	}

	QElapsedTimer clock;
	clock.start();
	if (profileSwitch) {
		manager_->reloadSettingsForProfile();
	} else {
		manager_->prepareSceneCollectionChange();
	}
	const qint64 elapsedMs = clock.elapsed();

	// Releasing the output here would have held this thread for as long as the server holds the output.
	QVERIFY2(elapsedMs < stuck.stuckMs() / 2, qPrintable(QString::number(elapsedMs)));
	QVERIFY(!manager_->findRuntime(kStuck));
	QCOMPARE(manager_->findTarget(kStuck)->status, TargetStatus::Stopped);
	QCOMPARE(manager_->runtimeStatus(kStuck).outputState, OutputState::Idle);
	// The output is still held: its release goes on elsewhere, with the encoders and the canvas it uses.
	QCOMPARE(OutputManagerTestAccess::releasingTargets(*manager_), QStringList{kStuck});
	QVERIFY(encoderExists(encoder));
	QCOMPARE(OutputManagerTestAccess::canvasHeldForRelease(*manager_, kStuck), vertical.Get());

	QVERIFY(unstickOnceStopping(stuck));
	QVERIFY(waitUntil([&] { return OutputManagerTestAccess::releasingTargets(*manager_).isEmpty(); }, kWaitMs));
	QVERIFY(!encoderExists(encoder));
	QVERIFY(!OutputManagerTestAccess::canvasHeldForRelease(*manager_, kStuck));
}

void OutputReleaserTest::profileSwitchKeepsTheVerticalCanvasAReleaseHolds_data()
{
	QTest::addColumn<bool>("frozenRelay");
	QTest::newRow("output connecting") << false;
	QTest::newRow("output blocked sending") << true;
}

void OutputReleaserTest::profileSwitchKeepsTheVerticalCanvasAReleaseHolds()
{
	QFETCH(bool, frozenRelay);
	// The other profile's vertical layout has another size: the canvas must change.
	const QSize otherSize(240, 400);
	QTemporaryDir otherProfile;
	{
		StreamingManager other(otherProfile.path());
		other.manager.canvasLayout(EncoderGroup::Vertical).setLayout(flatLayout(otherSize, u"blue"_s));
		QVERIFY(other.manager.addTarget(serverTarget(u"other"_s, *fixture_.server, EncoderGroup::Vertical)));
	}
	StuckServer stuck(frozenRelay, *fixture_.server);
	QString error;
	QVERIFY2(!startStuck(stuck, EncoderGroup::Vertical, &error).isEmpty(), qPrintable(error));
	const CanvasRef vertical = manager_->moduleCanvas(EncoderGroup::Vertical);
	const QString uuid = manager_->verticalCanvasUuid();
	const QSize before = videoSize(vertical);
	fixture_.streaming->host->setProfileFolder(otherProfile.path());

	manager_->reloadSettingsForProfile();
	// As the module does once the host has switched its profile.
	QVERIFY(!manager_->ensureVerticalCanvas(&error));

	QCOMPARE(error, u"VRX Vertical canvas %1 is held by an output being released; it takes its new size once "
			"that output has let go."_s.arg(uuid));
	QCOMPARE(manager_->moduleCanvas(EncoderGroup::Vertical), vertical.Get());
	QVERIFY(!canvas::isRemoved(vertical));
	QCOMPARE(videoSize(vertical), before);
	QCOMPARE(OutputManagerTestAccess::canvasHeldForRelease(*manager_, kStuck), vertical.Get());

	// Once the output has let go, the same canvas takes the other profile's size.
	QVERIFY(unstickOnceStopping(stuck));
	QVERIFY(waitUntil([&] { return videoSize(vertical) == otherSize; }, kWaitMs));
	QCOMPARE(manager_->moduleCanvas(EncoderGroup::Vertical), vertical.Get());
	QCOMPARE(manager_->verticalCanvasUuid(), uuid);
	QVERIFY(logContains(LogLevel::Info, u"Reset the VRX Vertical canvas %1 to 240x400."_s.arg(uuid)));
	QVERIFY(manager_->startTarget(u"other"_s) && fixture_.streaming->waitForLive(u"other"_s));
	QVERIFY2(fixture_.streamShows(u"key-other"_s, otherSize, kBlue, &error), qPrintable(error));
}

void OutputReleaserTest::shutdownWaitsForReleasesUnderWay_data()
{
	QTest::addColumn<bool>("frozenRelay");
	QTest::newRow("output connecting") << false;
	QTest::newRow("output blocked sending") << true;
}

void OutputReleaserTest::shutdownWaitsForReleasesUnderWay()
{
	QFETCH(bool, frozenRelay);
	StuckServer stuck(frozenRelay, *fixture_.server);
	QString error;
	const QByteArray encoder = startStuck(stuck, EncoderGroup::Horizontal, &error);
	QVERIFY2(!encoder.isEmpty(), qPrintable(error));
	OutputManagerTestAccess::setReleaseWaitAtShutdown(*manager_, std::chrono::seconds(60));
	const QString waiting = u"Waiting up to 60000 ms for the release of the outputs of stuck."_s;

	// The server lets go a while after shutdown has said what it waits for; shutdown cannot return before.
	constexpr qint64 kHeldAfterShutdownMs = 500;
	std::thread server([&] {
		const QDeadlineTimer deadline(kWaitMs);
		while (!(logContains(LogLevel::Info, waiting) && releaseStopping()) && !deadline.hasExpired()) {
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(kHeldAfterShutdownMs));
		stuck.unstick();
	});
	QElapsedTimer clock;
	clock.start();
	manager_->shutdown();
	const qint64 elapsedMs = clock.elapsed();
	server.join();

	QVERIFY(logContains(LogLevel::Info, waiting));
	QVERIFY(releaseStopping());
	QVERIFY2(elapsedMs >= kHeldAfterShutdownMs, qPrintable(QString::number(elapsedMs)));
	QVERIFY(OutputManagerTestAccess::releasingTargets(*manager_).isEmpty());
	QVERIFY(!encoderExists(encoder));
}

void OutputReleaserTest::shutdownStopsWaitingAtItsBound()
{
	StuckServer stuck(false, *fixture_.server);
	QString error;
	const QByteArray encoder = startStuck(stuck, EncoderGroup::Horizontal, &error);
	QVERIFY2(!encoder.isEmpty(), qPrintable(error));
	OutputManagerTestAccess::setReleaseWaitAtShutdown(*manager_, std::chrono::milliseconds(300));

	QElapsedTimer clock;
	clock.start();
	manager_->shutdown();
	const qint64 elapsedMs = clock.elapsed();

	QVERIFY2(elapsedMs < stuck.stuckMs() / 2, qPrintable(QString::number(elapsedMs)));
	QVERIFY(logContains(LogLevel::Warning,
			    u"Stopped waiting after 300 ms for the release of the outputs of stuck."_s));
	QCOMPARE(OutputManagerTestAccess::releasingTargets(*manager_), QStringList{kStuck});
	QVERIFY(encoderExists(encoder));
	// The release it left goes on and ends once the server lets go.
	QVERIFY(unstickOnceStopping(stuck));
	QVERIFY(waitUntil([&] { return OutputManagerTestAccess::releasingTargets(*manager_).isEmpty(); }, kWaitMs));
	QVERIFY(!encoderExists(encoder));
}

QTEST_GUILESS_MAIN(OutputReleaserTest)
#include "tst_OutputReleaser.moc"
