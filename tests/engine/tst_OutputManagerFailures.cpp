// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/RtmpRelay.hpp>
#include <tests/fixtures/RtmpServer.hpp>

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
	void shutdownWhileReconnectingReleasesEverything();

private:
	std::unique_ptr<ObsInstance> obs_;
};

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
	QVERIFY(manager.findRuntime(QStringLiteral("stuck")));
	QCOMPARE(streaming.status(QStringLiteral("stuck")), TargetStatus::Stopping);

	// While the old output holds on, a new start is refused.
	QVERIFY(!manager.startTarget(QStringLiteral("stuck")));
	QCOMPARE(manager.findTarget(QStringLiteral("stuck"))->statusMessage,
		 QStringLiteral("Output is still stopping. Try again in a moment."));
	QCOMPARE(OutputManagerTestAccess::runtimeCount(manager), 1);

	relay.close();
	QVERIFY(streaming.waitForReleased(QStringLiteral("stuck")));
	QCOMPARE(streaming.status(QStringLiteral("stuck")), TargetStatus::Stopped);
	QCOMPARE(manager.sharedEncoderSetCount(), 0);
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
	QElapsedTimer clock;
	clock.start();
	qint64 longestGapMs = 0;
	while (clock.elapsed() < 2500) {
		QElapsedTimer gap;
		gap.start();
		QTest::qWait(10);
		longestGapMs = std::max(longestGapMs, gap.elapsed());
	}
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

QTEST_GUILESS_MAIN(OutputManagerFailuresTest)
#include "tst_OutputManagerFailures.moc"
