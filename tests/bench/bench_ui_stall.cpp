// Whether starting and stopping outputs ever blocks the user-interface thread: 8 targets start and stop while a
// 5 ms heartbeat timer runs on that thread, one of them behind a relay that hangs so that its output never
// stops by itself. Then the host's profile and its scene collection change while libobs holds two outputs. The
// last line is the longest gap between two heartbeats beyond their interval.
#include <QtTest>

#include <tests/bench/BenchSupport.hpp>
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/RtmpRelay.hpp>
#include <tests/fixtures/RtmpServer.hpp>
#include <tests/fixtures/SilentPort.hpp>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace vrx;
using namespace vrx::testing;

namespace {

constexpr int kTargets = 8;
constexpr int kHeartbeatMs = 5;
constexpr int kWaitMs = 20000;

// Measures the longest delay of a repeating timer on the thread it lives on.
class Heartbeat {
public:
	Heartbeat()
	{
		QObject::connect(&timer_, &QTimer::timeout, &timer_,
				 [this] { longestGapMs_ = std::max(longestGapMs_, clock_.restart()); });
		timer_.setTimerType(Qt::PreciseTimer);
	}
	void start()
	{
		longestGapMs_ = 0;
		clock_.start();
		timer_.start(kHeartbeatMs);
	}
	qint64 stallMs() const { return std::max<qint64>(0, longestGapMs_ - kHeartbeatMs); }

private:
	QTimer timer_;
	QElapsedTimer clock_;
	qint64 longestGapMs_ = 0;
};

// Runs the event loop until the condition holds or the time is up. A plain event loop, not QTest::qWait,
// which sleeps between its rounds and would show up as stalls of its own.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
	if (condition()) {
		return true;
	}
	QEventLoop loop;
	QTimer poll;
	QElapsedTimer clock;
	clock.start();
	bool met = false;
	QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
		met = condition();
		if (met || clock.elapsed() > timeoutMs) {
			loop.quit();
		}
	});
	poll.start(10);
	loop.exec();
	return met;
}

void spin(int milliseconds)
{
	QElapsedTimer clock;
	clock.start();
	waitFor([&] { return clock.elapsed() >= milliseconds; }, milliseconds + 1000);
}

bool fail(const char *what)
{
	std::fprintf(stderr, "%s\n", what);
	return false;
}

// MARK: - Context changes while libobs holds outputs

enum class ContextChange { Profile, SceneCollection };

// The longest stall while the host's profile or scene collection changes under two targets of the vertical canvas
// that libobs holds: one connects to a port that never answers, one sends to a relay that stopped reading. Counts
// until both outputs are released; -1 when the phase could not be set up.
qint64 contextChangeStall(Heartbeat &heartbeat, RtmpServer &server, ContextChange change)
{
	QTemporaryDir profile;
	QTemporaryDir otherProfile;
	RtmpRelay relay(server.rtmpPort());
	SilentPort silent;
	if (!relay.listening() || !silent.listening()) {
		fail("The stuck servers did not start.");
		return -1;
	}
	StreamingManager streaming(profile.path());
	OutputManager &manager = streaming.manager;
	VerticalLayout layout;
	layout.width = 180;
	layout.height = 320;
	manager.canvasLayout(EncoderGroup::Vertical).setLayout(layout);
	const QString connecting = QStringLiteral("connecting");
	const QString frozen = QStringLiteral("frozen");
	for (const QString &id : {connecting, frozen}) {
		OutputTarget target = manualTarget(id, id == frozen ? relay.serverUrl() : silent.serverUrl(),
						   QStringLiteral("key-%1").arg(id));
		target.encoderGroup = EncoderGroup::Vertical;
		// Enough data to fill the hung connection's socket within seconds.
		target.videoBitrateKbps = 6000;
		streaming.add(target);
		if (!manager.startTarget(id)) {
			fail("A start was refused.");
			return -1;
		}
	}
	if (!server.waitForStream(QStringLiteral("key-frozen"), kWaitMs) || !silent.waitForConnection(kWaitMs)) {
		fail("The stuck targets did not connect.");
		return -1;
	}
	relay.freeze();
	if (!relay.waitUntilPublishersBlocked(kWaitMs)) {
		fail("The hung connection did not block.");
		return -1;
	}
	if (change == ContextChange::Profile) {
		streaming.host->setProfileFolder(otherProfile.path());
	}

	heartbeat.start();
	if (change == ContextChange::Profile) {
		manager.reloadSettingsForProfile();
	} else {
		manager.prepareSceneCollectionChange();
	}
	spin(1000);
	qint64 stall = heartbeat.stallMs();
	// Letting the servers go joins the relay's thread: the test's own work, left out of the figure.
	relay.close();
	silent.close();
	heartbeat.start();
	if (!waitFor([&] { return OutputManagerTestAccess::releasingTargets(manager).isEmpty(); }, kWaitMs)) {
		fail("The held outputs were not released.");
		return -1;
	}
	return std::max(stall, heartbeat.stallMs());
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication application(argc, argv);
	const std::unique_ptr<BenchStage> stage = startBenchStage(QColor(200, 40, 90));
	if (!stage) {
		return 1;
	}
	RtmpServer &server = stage->server;
	RtmpRelay relay(server.rtmpPort());
	if (!relay.listening()) {
		std::fprintf(stderr, "The relay did not start: %s\n", qPrintable(relay.error()));
		return 1;
	}

	Heartbeat heartbeat;
	bool ok = true;
	bool forced = false;
	qint64 idleStall = 0;
	qint64 streamingStall = 0;
	qint64 startStall = 0;
	qint64 stopStall = 0;
	{
		StreamingManager streaming;
		OutputManager &manager = streaming.manager;
		QStringList ids;
		for (int i = 0; i < kTargets; ++i) {
			const QString id = QStringLiteral("t%1").arg(i);
			// The first one streams through the relay that will hang.
			const QString url = i == 0 ? relay.serverUrl() : server.serverUrl();
			OutputTarget target = manualTarget(id, url, QStringLiteral("key-%1").arg(id));
			target.useSharedEncoder = i % 2 == 0;
			if (i == 0) {
				// Enough data to fill the hung connection's socket within seconds.
				target.videoBitrateKbps = 6000;
			}
			streaming.add(target);
			ids.append(id);
		}

		// For comparison: the same thread while only libobs renders, and while everything streams.
		heartbeat.start();
		spin(3000);
		idleStall = heartbeat.stallMs();

		heartbeat.start();
		for (const QString &id : ids) {
			ok = ok && (manager.startTarget(id) || fail("A start was refused."));
		}
		for (const QString &id : ids) {
			ok = ok && (waitFor([&] { return streaming.status(id) == TargetStatus::Live; }, kWaitMs) ||
				    fail("A target did not go live."));
		}
		startStall = heartbeat.stallMs();
		heartbeat.start();
		spin(3000);
		streamingStall = heartbeat.stallMs();

		relay.freeze();
		ok = ok && (relay.waitUntilPublishersBlocked(kWaitMs) || fail("The hung connection did not block."));

		heartbeat.start();
		manager.stopAllTargets();
		for (const QString &id : ids.mid(1)) {
			ok = ok && (waitFor([&] { return !manager.findRuntime(id); }, kWaitMs) ||
				    fail("A target was not released."));
		}
		const QString forcedLine =
			QStringLiteral("Force stopping output for %1 after delayed release wait.").arg(ids.first());
		forced = waitFor([&] { return logContains(LogLevel::Warning, forcedLine); }, kWaitMs);
		stopStall = heartbeat.stallMs();
		// Closing the relay joins its thread: the test's own work, left out of the figure.
		relay.close();
		heartbeat.start();
		ok = ok && (waitFor([&] { return !manager.findRuntime(ids.first()); }, kWaitMs) ||
			    fail("The hung target was not released."));
		stopStall = std::max(stopStall, heartbeat.stallMs());
	}
	const qint64 profileStall = ok ? contextChangeStall(heartbeat, server, ContextChange::Profile) : -1;
	const qint64 collectionStall = ok ? contextChangeStall(heartbeat, server, ContextChange::SceneCollection) : -1;
	if (!ok || profileStall < 0 || collectionStall < 0) {
		return 1;
	}
	std::printf("libobs rendering, no output: longest stall %lld ms\n", static_cast<long long>(idleStall));
	std::printf("starting %d targets: longest stall %lld ms\n", kTargets, static_cast<long long>(startStall));
	std::printf("%d targets streaming: longest stall %lld ms\n", kTargets, static_cast<long long>(streamingStall));
	std::printf("stopping them, one hung (%s): longest stall %lld ms\n",
		    forced ? "forced to stop after five waits" : "it stopped without force",
		    static_cast<long long>(stopStall));
	std::printf("profile switch, one target connecting and one blocked: longest stall %lld ms\n",
		    static_cast<long long>(profileStall));
	std::printf("scene collection change, one target connecting and one blocked: longest stall %lld ms\n",
		    static_cast<long long>(collectionStall));
	std::printf("ui-stall: longest stall = %lld ms\n",
		    static_cast<long long>(std::max({startStall, stopStall, profileStall, collectionStall})));
	return 0;
}
