// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/ObsFixtureStream.hpp>
#include <tests/fixtures/RtmpRelay.hpp>
#include <tests/fixtures/RtmpServer.hpp>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vrx::testing;

namespace {

constexpr ObsVideo kVideo{640, 360, 30};
// Generous: every wait is for something the host or the server does, which can take long on a loaded machine.
constexpr int kWaitMilliseconds = 60000;
// OBS Studio 30.2.3 loses an attempt that comes before it has finished ending the dropped connection, and a failed
// stream's end took up to 13 s under AddressSanitizer with every core busy (measured: twelve copies of this test
// beside 24 spin loops), so the attempt comes well after that.
constexpr int kComebackDelaySeconds = 30;
// The delay, then the attempt itself; a failure names the signals the output raised.
constexpr int kReconnectWaitMilliseconds = kComebackDelaySeconds * 1000 + kWaitMilliseconds;
// A call that does not wait for the network, on a loaded machine.
constexpr qint64 kReturnsAtOnceMilliseconds = 1000;

} // namespace

// Servers that fail a publisher: one that dies and comes back on the same port, and a relay that stops reading,
// which keeps a stopped output active until the relay closes.
class ServerFailureFixturesTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();

	void killedServerMakesTheOutputReconnectUntilItIsBack();
	void frozenRelayKeepsTheStoppedOutputActiveUntilItCloses();

private:
	std::unique_ptr<ObsInstance> obs_;
	OBSSourceAutoRelease picture_;
};

void ServerFailureFixturesTest::initTestCase()
{
	obs_ = std::make_unique<ObsInstance>(kVideo);
	QVERIFY2(obs_->started(), qPrintable(obs_->startError() + u'\n' + obs_->logLines().join(u'\n')));
	// A picture that changes every frame: a still one costs x264 next to no bytes whatever its bitrate, so a
	// publisher on a starved machine would take far longer to fill its socket than the relay's peer waits.
	picture_ = acquireMovingSource(kVideo);
	QVERIFY(picture_);
	obs_set_output_source(0, picture_);
}

void ServerFailureFixturesTest::cleanupTestCase()
{
	obs_set_output_source(0, nullptr);
	picture_ = nullptr;
	obs_->shutdown();
	// Not compared: the host's RTMP output loses one packet buffer to every reconnection it makes.
	qInfo("The host's leak counter after shutdown: %ld", obs_->leaksAtShutdown());
}

void ServerFailureFixturesTest::killedServerMakesTheOutputReconnectUntilItIsBack()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	const QString key = QStringLiteral("comeback-key");
	PlainRtmpStream stream(server.serverUrl(), key);
	obs_output_set_reconnect_settings(stream.output, 20, kComebackDelaySeconds);
	QVERIFY(obs_output_start(stream.output));
	QVERIFY2(server.waitForStream(key, kWaitMilliseconds), qPrintable(server.error()));
	// The server lists the publisher once it has connected, which can be seconds before the host sends its first
	// frame on a loaded machine; the host notices a dead server only when it next sends.
	QTRY_VERIFY_WITH_TIMEOUT(obs_output_get_total_frames(stream.output) > 0, kWaitMilliseconds);

	server.kill();
	QVERIFY(!server.running());
	QVERIFY2(stream.signalLog->waitFor(u"reconnect"_s, kWaitMilliseconds),
		 qPrintable(stream.signalLog->events().join(u',')));
	QVERIFY(obs_output_reconnecting(stream.output));

	QVERIFY2(server.start(), qPrintable(server.error()));
	QVERIFY2(stream.signalLog->waitFor(u"reconnect_success"_s, kReconnectWaitMilliseconds),
		 qPrintable(stream.signalLog->events().join(u',')));
	QVERIFY2(server.waitForStream(key, kWaitMilliseconds), qPrintable(server.error()));
	QCOMPARE(stream.signalLog->events().first(), u"start"_s);
	QVERIFY(!stream.signalLog->events().join(u',').contains(u"stop"));

	obs_output_stop(stream.output);
	QVERIFY(server.waitForStreamGone(key, kWaitMilliseconds));
}

void ServerFailureFixturesTest::frozenRelayKeepsTheStoppedOutputActiveUntilItCloses()
{
	RtmpServer server;
	QVERIFY2(server.start(), qPrintable(server.error()));
	RtmpRelay relay(server.rtmpPort());
	QVERIFY2(relay.listening(), qPrintable(relay.error()));
	const QString key = QStringLiteral("frozen-key");
	// A high bitrate of a moving picture fills the publisher's socket in a few frames.
	PlainRtmpStream stream(relay.serverUrl(), key, 6000);
	QVERIFY(obs_output_start(stream.output));
	QVERIFY2(server.waitForStream(key, kWaitMilliseconds), qPrintable(server.error()));

	QElapsedTimer clock;
	clock.start();
	relay.freeze();
	QVERIFY2(relay.waitUntilPublishersBlocked(20000), qPrintable(relay.describe()));
	const qint64 blockedAfter = clock.elapsed();
	const QString relayAtStop = relay.describe();
	// What a failure needs to explain itself: how long the output held on, what the relay and the kernel saw
	// when it was stopped and when it let go, and what the host's output said.
	const auto explain = [&](const QString &what) {
		QStringList ownLines;
		for (const QString &line : obs_->logLines()) {
			if (line.contains(u"vrx-test-output")) {
				ownLines.append(line);
			}
		}
		return QStringLiteral("%1 %2 ms after the stop (the send blocked %3 ms after the freeze); signals: %4\n"
				      "At the stop: %5\nNow: %6\nThe output's log:\n%7")
			.arg(what)
			.arg(clock.elapsed())
			.arg(blockedAfter)
			.arg(stream.signalLog->events().join(u','), relayAtStop, relay.describe(),
			     ownLines.join(u'\n'));
	};
	// Polled rather than slept through, so that a failure shows the relay's state as the output let go.
	const auto staysActiveFor = [&](int milliseconds) {
		const QDeadlineTimer deadline(milliseconds);
		while (!deadline.hasExpired()) {
			if (!obs_output_active(stream.output)) {
				return false;
			}
			QTest::qWait(20);
		}
		return obs_output_active(stream.output);
	};
	clock.restart();
	obs_output_stop(stream.output);
	// Neither stop waits for the blocked send: the calling thread goes on at once.
	QVERIFY2(clock.elapsed() < kReturnsAtOnceMilliseconds, qPrintable(explain(u"The stop returned"_s)));
	QVERIFY2(staysActiveFor(3000), qPrintable(explain(u"The stopped output was no longer active"_s)));
	// Forcing the stop cannot interrupt the blocked send either.
	const qint64 forcedAt = clock.elapsed();
	obs_output_force_stop(stream.output);
	QVERIFY2(clock.elapsed() - forcedAt < kReturnsAtOnceMilliseconds,
		 qPrintable(explain(u"The forced stop returned"_s)));
	QVERIFY2(staysActiveFor(1000), qPrintable(explain(u"The force-stopped output was no longer active"_s)));
	QVERIFY2(stream.signalLog->events() == QStringList{u"start"_s}, qPrintable(explain(u"Signals raised"_s)));

	relay.close();
	QVERIFY(stream.signalLog->waitFor(u"stop"_s, kWaitMilliseconds));
	QTRY_VERIFY_WITH_TIMEOUT(!obs_output_active(stream.output), kWaitMilliseconds);
}

QTEST_GUILESS_MAIN(ServerFailureFixturesTest)
#include "tst_ServerFailureFixtures.moc"
