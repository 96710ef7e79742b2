// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/RtmpRelay.hpp>
#include <tests/fixtures/RtmpServer.hpp>
#include <tests/fixtures/SilentPort.hpp>

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

using namespace vrx;
using namespace vrx::testing;

// Targets whose RTMP server goes away or hangs while they stream. The host's leak counter is not checked here:
// its RTMP output loses a queued packet whenever a connection breaks under it.
class OutputManagerFailuresTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();

	void serverDyingMidStreamReconnectsOrFails_data();
	void serverDyingMidStreamReconnectsOrFails();
	void outputThatNeverStopsIsForcedAfterFiveWaits();
	void stoppingWhileStillConnectingNeverBlocks();
	void stoppingDuringAReconnectNeverBlocks();
	void shutdownWhileReconnectingReleasesEverything();
	void connectionTheHostLostIsReplacedOrFails_data();
	void connectionTheHostLostIsReplacedOrFails();
	void outputThatSendsIsNeverReplaced();
	void silenceAllowedAfterStartOrReconnect_data();
	void silenceAllowedAfterStartOrReconnect();

private:
	std::unique_ptr<ObsInstance> obs_;
};

namespace {

// The longest time the event loop went without a turn while it ran for the given time.
qint64 longestEventLoopGapMs(qint64 forMs)
{
	QElapsedTimer clock;
	clock.start();
	qint64 longestGapMs = 0;
	while (clock.elapsed() < forMs) {
		QElapsedTimer gap;
		gap.start();
		QTest::qWait(10);
		longestGapMs = std::max(longestGapMs, gap.elapsed());
	}
	return longestGapMs;
}

// The output watch's limits: silent for this long while connected, and the bound of a host's reconnect attempt
// beyond its announced delay.
constexpr qint64 kSilentLimitMs = 25000;
constexpr qint64 kReconnectAttemptMs = 60000;

// What the ingest does once the watch counts a connection as dropped.
enum class Ingest {
	Accepts,
	// Refuses the new output's connection, and accepts again before the next attempt.
	RefusesThenAccepts,
	Gone,
	// Gone until the target is stopped while it waits for its next attempt.
	GoneUntilStopped,
};

int linesContaining(LogLevel level, const QString &text)
{
	int count = 0;
	for (const LogLine &line : capturedLog()) {
		count += line.level == level && line.message.contains(text);
	}
	return count;
}

// The output watch's warnings so far.
int droppedConnectionWarnings()
{
	return linesContaining(LogLevel::Warning, QStringLiteral("counts as dropped"));
}

// New outputs that could not connect so far.
int failedReplacementWarnings()
{
	return linesContaining(LogLevel::Warning, QStringLiteral("The new output could not connect"));
}

} // namespace

void OutputManagerFailuresTest::initTestCase()
{
	obs_ = startObsShowing(QColor(200, 120, 20));
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
}

void OutputManagerFailuresTest::cleanupTestCase()
{
	stopObs(*obs_);
}

void OutputManagerFailuresTest::init()
{
	clearCapturedLog();
}

void OutputManagerFailuresTest::serverDyingMidStreamReconnectsOrFails_data()
{
	QTest::addColumn<bool>("reconnect");
	QTest::newRow("reconnect on") << true;
	QTest::newRow("reconnect off") << false;
}

void OutputManagerFailuresTest::serverDyingMidStreamReconnectsOrFails()
{
	QFETCH(bool, reconnect);
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	StreamingManager streaming;
	OutputManager &manager = streaming.manager;
	OutputTarget target = manualTarget(QStringLiteral("dying"), server.serverUrl(), QStringLiteral("key-dying"));
	target.reconnectEnabled = reconnect;
	target.reconnectDelaySeconds = kReconnectDelaySeconds;
	streaming.add(target);
	QVERIFY(manager.startTarget(QStringLiteral("dying")));
	QVERIFY(server.waitForStream(QStringLiteral("key-dying"), StreamingManager::kWaitMs));
	QVERIFY(streaming.waitForLive(QStringLiteral("dying")));

	server.kill();
	const auto state = [&] {
		return manager.runtimeStatus(QStringLiteral("dying"));
	};
	if (reconnect) {
		QVERIFY(waitUntil([&] { return state().outputState == OutputState::Reconnecting; },
				  StreamingManager::kWaitMs));
		const TargetRuntimeStatus reconnecting = state();
		QCOMPARE(reconnecting.stateText,
			 reconnecting.reconnectSeconds < 1
				 ? QStringLiteral("Reconnecting")
				 : QStringLiteral("Reconnecting in %1 sec").arg(reconnecting.reconnectSeconds));
		QCOMPARE(streaming.status(QStringLiteral("dying")), TargetStatus::Live);
		QVERIFY2(server.start(), qPrintable(server.error()));
		QVERIFY(waitUntil([&] { return state().stateText == QStringLiteral("RTMP reconnected"); },
				  StreamingManager::kWaitMs + kReconnectDelaySeconds * 1000));
		QCOMPARE(state().outputState, OutputState::Sending);
		QVERIFY(server.waitForStream(QStringLiteral("key-dying"), StreamingManager::kWaitMs));
	} else {
		QVERIFY(streaming.waitForReleased(QStringLiteral("dying")));
		QCOMPARE(state().outputState, OutputState::Failed);
		QVERIFY(state().lastMessage.startsWith(OutputManager::stopCodeText(OBS_OUTPUT_DISCONNECTED)));
		QCOMPARE(streaming.status(QStringLiteral("dying")), TargetStatus::Stopped);
	}
}

void OutputManagerFailuresTest::outputThatNeverStopsIsForcedAfterFiveWaits()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	RtmpRelay relay(server.rtmpPort());
	QVERIFY2(relay.listening(), qPrintable(relay.error()));
	StreamingManager streaming;
	OutputManager &manager = streaming.manager;
	OutputTarget stuck = manualTarget(QStringLiteral("stuck"), relay.serverUrl(), QStringLiteral("key-stuck"));
	// Enough data to fill the hung connection's socket within seconds.
	stuck.videoBitrateKbps = 6000;
	streaming.add(stuck);
	QVERIFY(manager.startTarget(QStringLiteral("stuck")));
	QVERIFY(server.waitForStream(QStringLiteral("key-stuck"), StreamingManager::kWaitMs));
	relay.freeze();
	QVERIFY(relay.waitUntilPublishersBlocked(20000));

	QElapsedTimer clock;
	clock.start();
	manager.stopTarget(QStringLiteral("stuck"));
	const QString forced = QStringLiteral("Force stopping output for stuck after delayed release wait.");
	QVERIFY(waitUntil([&] { return logContains(LogLevel::Warning, forced); }, StreamingManager::kWaitMs));
	QVERIFY2(clock.elapsed() >= 4500, qPrintable(QString::number(clock.elapsed())));
	// The forced output went to the releaser, and it still holds it.
	QVERIFY(!manager.findRuntime(QStringLiteral("stuck")));
	QCOMPARE(OutputManagerTestAccess::releasingTargets(manager), QStringList{QStringLiteral("stuck")});
	QCOMPARE(streaming.status(QStringLiteral("stuck")), TargetStatus::Stopping);

	// While the old output holds on, a new start is refused.
	QVERIFY(!manager.startTarget(QStringLiteral("stuck")));
	QCOMPARE(manager.findTarget(QStringLiteral("stuck"))->statusMessage,
		 QStringLiteral("Output is still stopping. Try again in a moment."));
	QCOMPARE(OutputManagerTestAccess::runtimeCount(manager), 0);
	QCOMPARE(streaming.status(QStringLiteral("stuck")), TargetStatus::Stopping);

	// The stop ends, and says so, only once the output is let go.
	const QString stopped = QStringLiteral("Stopped %1").arg(manager.findTarget(QStringLiteral("stuck"))->name);
	QCOMPARE(logCount(LogLevel::Info, stopped), 0);
	QSignalSpy messages(&manager, &OutputManager::statusMessage);
	relay.close();
	QVERIFY(streaming.waitForReleased(QStringLiteral("stuck")));
	QTRY_COMPARE_WITH_TIMEOUT(streaming.status(QStringLiteral("stuck")), TargetStatus::Stopped,
				  StreamingManager::kWaitMs);
	QCOMPARE(logCount(LogLevel::Info, stopped), 1);
	QCOMPARE(messages.count(), 1);
	QCOMPARE(messages.first().first().toString(), stopped);
	QCOMPARE(manager.sharedEncoderSetCount(), 0);
	// And once it has let go, the target starts again.
	QVERIFY(manager.startTarget(QStringLiteral("stuck")));
}

void OutputManagerFailuresTest::stoppingWhileStillConnectingNeverBlocks()
{
	// A server that takes the connection and never answers the RTMP handshake.
	QTcpServer silent;
	QVERIFY(silent.listen(QHostAddress::LocalHost));
	QList<QTcpSocket *> connections;
	connect(&silent, &QTcpServer::newConnection, &silent,
		[&] { connections.append(silent.nextPendingConnection()); });
	StreamingManager streaming;
	OutputManager &manager = streaming.manager;
	const QString url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(silent.serverPort());
	streaming.add(manualTarget(QStringLiteral("connecting"), url, QStringLiteral("key")));
	QVERIFY(manager.startTarget(QStringLiteral("connecting")));
	QVERIFY(waitUntil([&] { return !connections.isEmpty(); }, StreamingManager::kWaitMs));

	manager.stopTarget(QStringLiteral("connecting"));
	// The output cannot be stopped or released while it connects: the manager waits, and its thread goes on.
	// Releasing it would block this thread until the attempt times out, half a minute from now.
	const qint64 longestGapMs = longestEventLoopGapMs(2500);
	QVERIFY2(longestGapMs < 2000, qPrintable(QString::number(longestGapMs)));
	QVERIFY(manager.findRuntime(QStringLiteral("connecting")));
	QCOMPARE(streaming.status(QStringLiteral("connecting")), TargetStatus::Stopping);

	// The attempt ends when the server drops the connection; then the output goes.
	for (QTcpSocket *connection : connections) {
		connection->abort();
	}
	QVERIFY(streaming.waitForReleased(QStringLiteral("connecting")));
	QCOMPARE(streaming.status(QStringLiteral("connecting")), TargetStatus::Stopped);
}

void OutputManagerFailuresTest::stoppingDuringAReconnectNeverBlocks()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	StreamingManager streaming;
	OutputManager &manager = streaming.manager;
	OutputTarget target = manualTarget(QStringLiteral("away"), server.serverUrl(), QStringLiteral("key-away"));
	// Not shorter: the host loses an attempt that comes before it has finished ending the dropped connection.
	target.reconnectDelaySeconds = kReconnectDelaySeconds;
	QVERIFY(streaming.startLive(target));
	QVERIFY(server.waitForStream(QStringLiteral("key-away"), StreamingManager::kWaitMs));
	// The server goes, and a silent one takes its port: the host's next attempt waits in the handshake for half a
	// minute, and stopping the output waits for that attempt.
	server.kill();
	SilentPort silent(server.rtmpPort());
	QVERIFY2(silent.listening(), qPrintable(silent.error()));
	QVERIFY(waitUntil(
		[&] { return manager.runtimeStatus(QStringLiteral("away")).outputState == OutputState::Reconnecting; },
		StreamingManager::kWaitMs));
	QVERIFY(silent.waitForConnection(StreamingManager::kWaitMs + kReconnectDelaySeconds * 1000));

	QElapsedTimer stopClock;
	stopClock.start();
	manager.stopTarget(QStringLiteral("away"));
	const qint64 stopMs = stopClock.elapsed();
	const qint64 longestGapMs = longestEventLoopGapMs(7000);
	QVERIFY2(stopMs < 2000 && longestGapMs < 2000,
		 qPrintable(QStringLiteral("stop %1 ms, longest gap %2 ms").arg(stopMs).arg(longestGapMs)));
	// Until the attempt ends, the target waits for its output.
	QCOMPARE(streaming.status(QStringLiteral("away")), TargetStatus::Stopping);
	QVERIFY(!manager.startTarget(QStringLiteral("away")));

	silent.close();
	QVERIFY(streaming.waitForReleased(QStringLiteral("away")));
	QVERIFY(waitUntil([&] { return streaming.status(QStringLiteral("away")) == TargetStatus::Stopped; },
			  StreamingManager::kWaitMs));
	QCOMPARE(logCount(LogLevel::Info,
			  QStringLiteral("Stopped %1").arg(manager.findTarget(QStringLiteral("away"))->name)),
		 1);
}

void OutputManagerFailuresTest::shutdownWhileReconnectingReleasesEverything()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	auto streaming = std::make_unique<StreamingManager>();
	OutputTarget target = manualTarget(QStringLiteral("away"), server.serverUrl(), QStringLiteral("key-away"));
	target.reconnectDelaySeconds = 1;
	streaming->add(target);
	QVERIFY(streaming->manager.startTarget(QStringLiteral("away")));
	QVERIFY(server.waitForStream(QStringLiteral("key-away"), StreamingManager::kWaitMs));
	server.kill();
	QVERIFY(waitUntil(
		[&] {
			return streaming->manager.runtimeStatus(QStringLiteral("away")).outputState ==
			       OutputState::Reconnecting;
		},
		StreamingManager::kWaitMs));

	clearCapturedLog();
	streaming.reset();
	QVERIFY(logContains(LogLevel::Info,
			    QStringLiteral("Releasing output resources for away during reset or shutdown")));
}

void OutputManagerFailuresTest::connectionTheHostLostIsReplacedOrFails_data()
{
	QTest::addColumn<bool>("silent");
	QTest::addColumn<bool>("reconnect");
	// What the ingest does once the connection counts as dropped.
	QTest::addColumn<Ingest>("ingest");
	// The host calls the output connected, and it sends nothing: its server stopped reading and dropped it.
	QTest::newRow("sends nothing") << true << true << Ingest::Accepts;
	QTest::newRow("sends nothing, reconnect off") << true << false << Ingest::Accepts;
	// The hung server was killed meanwhile, and is started again while the target waits for its next attempt.
	QTest::newRow("sends nothing, refused, then back") << true << true << Ingest::RefusesThenAccepts;
	QTest::newRow("sends nothing, gone for good") << true << true << Ingest::Gone;
	QTest::newRow("sends nothing, stopped while waiting") << true << true << Ingest::GoneUntilStopped;
	// The host announced an attempt and makes none: the watch's time passes the attempt's bound while the host
	// still waits out its delay.
	QTest::newRow("stays reconnecting") << false << true << Ingest::Accepts;
}

void OutputManagerFailuresTest::connectionTheHostLostIsReplacedOrFails()
{
	QFETCH(bool, silent);
	QFETCH(bool, reconnect);
	QFETCH(Ingest, ingest);
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	RtmpRelay relay(server.rtmpPort());
	QVERIFY2(relay.listening(), qPrintable(relay.error()));
	FakeClock watchClock;
	StreamingManager streaming;
	OutputManager &manager = streaming.manager;
	OutputManagerTestAccess::setOutputWatchClock(manager, watchClock.function());
	const QString id = QStringLiteral("watched");
	const QString key = QStringLiteral("key-watched");
	OutputTarget target = manualTarget(id, relay.serverUrl(), key);
	target.reconnectEnabled = reconnect;
	// Enough data to fill a connection's socket within seconds.
	target.videoBitrateKbps = 6000;
	// The host makes no attempt of its own while the test runs.
	const int delaySeconds = 600;
	target.reconnectDelaySeconds = delaySeconds;
	const int retries = 2;
	target.reconnectMaxRetries = retries;
	QVERIFY(streaming.startLive(target));
	QVERIFY(server.waitForStream(key, StreamingManager::kWaitMs));
	QVERIFY(waitUntil([&] { return manager.outputStatistics(id).totalBytes > 0; }, StreamingManager::kWaitMs));
	const quint64 session = manager.findRuntime(id)->session;
	obs_output_t *lost = manager.findRuntime(id)->output;
	const auto state = [&] {
		return manager.runtimeStatus(id);
	};
	// Reconnected, listed by the server, and sending.
	const auto isBack = [&] {
		if (!waitUntil([&] { return state().stateText == QStringLiteral("RTMP reconnected"); },
			       StreamingManager::kWaitMs) ||
		    !server.waitForStream(key, StreamingManager::kWaitMs)) {
			return false;
		}
		const quint64 bytes = manager.outputStatistics(id).totalBytes;
		return waitUntil([&] { return manager.outputStatistics(id).totalBytes > bytes; },
				 StreamingManager::kWaitMs);
	};

	// Moved to one second short of the bound, then past it.
	qint64 boundMs = 0;
	if (silent) {
		relay.stallOpenConnections();
		QVERIFY2(relay.waitUntilPublishersBlocked(20000), qPrintable(relay.describe()));
		QVERIFY(server.waitForStreamGone(key, StreamingManager::kWaitMs));
		QCOMPARE(streaming.status(id), TargetStatus::Live);
		QVERIFY(state().outputState != OutputState::Reconnecting);
		// The first look sees the bytes where they stand.
		boundMs = 1000 + kSilentLimitMs;
	} else {
		server.kill();
		QVERIFY(waitUntil([&] { return state().outputState == OutputState::Reconnecting; },
				  StreamingManager::kWaitMs));
		QVERIFY2(server.start(), qPrintable(server.error()));
		boundMs = delaySeconds * 1000 + kReconnectAttemptMs + 1000;
	}
	if (ingest != Ingest::Accepts) {
		// The relay passes new connections on to nothing: each is reset before the RTMP handshake ends.
		server.kill();
	}
	watchClock.advance(boundMs - 1000);
	const OutputRuntime *beforeBound = manager.findRuntime(id);
	QVERIFY(beforeBound && beforeBound->output.Get() == lost);
	QCOMPARE(droppedConnectionWarnings(), 0);
	watchClock.advance(2000);
	QCOMPARE(droppedConnectionWarnings(), 1);
	// What the target shows once the new output has started: reconnecting throughout, as through the host's own
	// attempts.
	QStringList shown;
	const QMetaObject::Connection recording =
		connect(&manager, &OutputManager::targetRuntimeChanged, this, [&] { shown.append(state().stateText); });
	// Before the list goes, also when a check ends the test early.
	const auto stopRecording = qScopeGuard([&] { disconnect(recording); });
	const auto showsOnlyReconnecting = [&] {
		return !shown.contains(QStringLiteral("Connecting"));
	};

	if (ingest != Ingest::Accepts) {
		// The new output cannot connect: one attempt spent, and the target waits out its delay for the next,
		// shown as the host shows its own reconnect.
		const QString waitingText = QStringLiteral("Reconnecting in %1 sec").arg(delaySeconds);
		QVERIFY(waitUntil(
			[&] { return state().stateText == waitingText || state().outputState == OutputState::Failed; },
			StreamingManager::kWaitMs));
		QCOMPARE(state().stateText, waitingText);
		QVERIFY2(showsOnlyReconnecting(), qPrintable(shown.join(u", ")));
		QCOMPARE(failedReplacementWarnings(), 1);
		QCOMPARE(droppedConnectionWarnings(), 1);
		QCOMPARE(linesContaining(LogLevel::Warning, QStringLiteral("(attempt 2 of %1)").arg(retries)), 1);
		const OutputRuntime *waiting = manager.findRuntime(id);
		QVERIFY(waiting);
		QVERIFY(!waiting->output);
		QCOMPARE(state().outputState, OutputState::Reconnecting);
		QCOMPARE(state().reconnectSeconds, delaySeconds);
		QCOMPARE(streaming.status(id), TargetStatus::Live);
		watchClock.advance(delaySeconds * 1000 - 1000);
		QVERIFY(!manager.findRuntime(id)->output);

		if (ingest == Ingest::RefusesThenAccepts) {
			QVERIFY2(server.start(), qPrintable(server.error()));
			watchClock.advance(2000);
			QCOMPARE(manager.findRuntime(id)->session, session);
			QVERIFY(isBack());
			QCOMPARE(failedReplacementWarnings(), 1);
		} else if (ingest == Ingest::Gone) {
			// The second attempt finds the port closed, and with the retries spent the failure shows.
			relay.close();
			watchClock.advance(2000);
			QVERIFY(waitUntil([&] { return state().outputState == OutputState::Failed; },
					  StreamingManager::kWaitMs));
			QVERIFY(streaming.waitForReleased(id));
			QCOMPARE(streaming.status(id), TargetStatus::Stopped);
			QCOMPARE(manager.findTarget(id)->statusMessage, state().stateText);
			QVERIFY(logContains(
				LogLevel::Warning,
				QStringLiteral("%1 failed: %2").arg(manager.findTarget(id)->name, state().stateText)));
			QCOMPARE(failedReplacementWarnings(), 1);
			QCOMPARE(linesContaining(LogLevel::Warning, QStringLiteral("(attempt 3 of %1)").arg(retries)),
				 0);
		} else {
			relay.close();
			manager.stopTarget(id);
			QVERIFY(streaming.waitForReleased(id));
			QTRY_COMPARE_WITH_TIMEOUT(streaming.status(id), TargetStatus::Stopped,
						  StreamingManager::kWaitMs);
			// The attempt that was due never comes.
			const QString started = QStringLiteral("Started %1").arg(manager.findTarget(id)->name);
			const int starts = linesContaining(LogLevel::Info, started);
			watchClock.advance(delaySeconds * 1000);
			QTest::qWait(200);
			QCOMPARE(OutputManagerTestAccess::runtimeCount(manager), 0);
			QVERIFY(OutputManagerTestAccess::releasingTargets(manager).isEmpty());
			QCOMPARE(streaming.status(id), TargetStatus::Stopped);
			QCOMPARE(linesContaining(LogLevel::Info, started), starts);
		}
	} else if (reconnect) {
		// A new output of the same session, shown as reconnecting until it sends; the old one is let go apart.
		const OutputRuntime *runtime = manager.findRuntime(id);
		QVERIFY(runtime);
		QVERIFY(runtime->output && runtime->output.Get() != lost);
		QCOMPARE(runtime->session, session);
		QCOMPARE(state().outputState, OutputState::Reconnecting);
		QCOMPARE(streaming.status(id), TargetStatus::Live);
		QVERIFY(isBack());
		QVERIFY2(showsOnlyReconnecting(), qPrintable(shown.join(u", ")));
	} else {
		QVERIFY(!manager.findRuntime(id));
		QCOMPARE(state().outputState, OutputState::Failed);
		QCOMPARE(state().stateText, OutputManager::stopCodeText(OBS_OUTPUT_DISCONNECTED));
		QCOMPARE(streaming.status(id), TargetStatus::Stopped);
	}
	QCOMPARE(droppedConnectionWarnings(), 1);

	// Resets the connections: the lost output's blocked send ends, and it is let go.
	relay.close();
	QVERIFY(streaming.stopAndReleaseAll());
}

void OutputManagerFailuresTest::outputThatSendsIsNeverReplaced()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	FakeClock watchClock;
	StreamingManager streaming;
	OutputManager &manager = streaming.manager;
	OutputManagerTestAccess::setOutputWatchClock(manager, watchClock.function());
	const QString id = QStringLiteral("healthy");
	QVERIFY(streaming.startLive(manualTarget(id, server.serverUrl(), QStringLiteral("key-healthy"))));
	QVERIFY(server.waitForStream(QStringLiteral("key-healthy"), StreamingManager::kWaitMs));
	obs_output_t *output = manager.findRuntime(id)->output;

	// Each look of the watch comes a good while after the last, and the bytes have moved in between.
	for (int look = 0; look < 10; ++look) {
		const quint64 bytes = manager.outputStatistics(id).totalBytes;
		QVERIFY(waitUntil([&] { return manager.outputStatistics(id).totalBytes > bytes; },
				  StreamingManager::kWaitMs));
		watchClock.advance(14000);
	}
	QCOMPARE(manager.findRuntime(id)->output.Get(), output);
	QCOMPARE(manager.runtimeStatus(id).outputState, OutputState::Sending);
	QCOMPARE(droppedConnectionWarnings(), 0);
	QVERIFY(streaming.stopAndReleaseAll());
}

void OutputManagerFailuresTest::silenceAllowedAfterStartOrReconnect_data()
{
	QTest::addColumn<bool>("reconnected");
	QTest::addColumn<qint64>("limitMs");
	// New encoders may take long for their first packets.
	QTest::newRow("started") << false << qint64(60000);
	// The host's reconnect restarts encoders that ran before: their packets are due at once.
	QTest::newRow("reconnected by the host") << true << kSilentLimitMs;
}

void OutputManagerFailuresTest::silenceAllowedAfterStartOrReconnect()
{
	QFETCH(bool, reconnected);
	QFETCH(qint64, limitMs);
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	StreamingManager streaming;
	OutputManager &manager = streaming.manager;
	const QString id = QStringLiteral("silent");
	OutputTarget target = manualTarget(id, server.serverUrl(), QStringLiteral("key-silent"));
	target.useSharedEncoder = false;
	QVERIFY(streaming.startLive(target));
	if (reconnected) {
		// What the host raises when it has connected the output again.
		obs_output_t *output = manager.findRuntime(id)->output;
		for (const char *name : {"reconnect", "reconnect_success"}) {
			calldata_t call = {};
			calldata_set_ptr(&call, "output", output);
			calldata_set_int(&call, "timeout_sec", 0);
			signal_handler_signal(obs_output_get_signal_handler(output), name, &call);
			calldata_free(&call);
		}
		QVERIFY(waitUntil(
			[&] { return manager.runtimeStatus(id).stateText == QStringLiteral("RTMP reconnected"); },
			StreamingManager::kWaitMs));
	}
	// The host counts the bytes of each connection from nothing.
	QCOMPARE(OutputManagerTestAccess::silenceLimitMs(manager, id, 0), limitMs);
	// Once the output has sent, the short limit holds either way.
	QCOMPARE(OutputManagerTestAccess::silenceLimitMs(manager, id, 1), kSilentLimitMs);
	QVERIFY(streaming.stopAndReleaseAll());
}

QTEST_GUILESS_MAIN(OutputManagerFailuresTest)
#include "tst_OutputManagerFailures.moc"
