// Whether starting and stopping outputs ever blocks the user-interface thread: 8 targets start (through the
// manager's start of a whole set, as the start-all control starts them) and stop while a 5 ms heartbeat timer
// runs on that thread, one of them behind a relay that hangs so that its output never stops by itself. Then one
// start is taken apart: each of its steps is made and timed alone, with the manager's own functions, for 8
// targets like those; a single target's start takes them all on that thread, a start of a set opens the encoders
// on a thread of their own. Then the host's profile and its scene collection change while libobs
// holds two outputs. The last line is the longest gap between two heartbeats beyond their interval.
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
#include <vector>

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

double elapsedMs(const QElapsedTimer &clock)
{
	return double(clock.nsecsElapsed()) / 1e6;
}

// The targets of every phase: the first streams through the relay that will hang.
OutputTarget benchTarget(int index, const QString &prefix, const QString &serverUrl)
{
	const QString id = QStringLiteral("%1%2").arg(prefix).arg(index);
	OutputTarget target = manualTarget(id, serverUrl, QStringLiteral("key-%1").arg(id));
	target.useSharedEncoder = index % 2 == 0;
	if (index == 0) {
		// Enough data to fill the hung connection's socket within seconds.
		target.videoBitrateKbps = 6000;
	}
	return target;
}

// The steps of one start on the user-interface thread, in milliseconds, in the order startTargetOutput takes
// them. obs_output_start includes the encoders' initialisation, which libobs does inside it.
struct StartSteps {
	QString targetId;
	bool shared = false;
	double service = 0;
	double output = 0;
	double encoders = 0;
	double encoderInit = 0;
	double outputStart = 0;
};

// What one measured start holds until it is released.
struct MeasuredOutput {
	OBSEncoderAutoRelease ownVideoEncoder;
	OBSEncoderAutoRelease ownAudioEncoder;
	OBSServiceAutoRelease service;
	OBSOutputAutoRelease output;
	QString encoderKey;
};

// Makes and starts the target's output step by step as startTargetOutput does, timing each step.
bool measureStart(OutputManager &manager, const OutputTarget &target, quint64 session, StartSteps *steps,
		  MeasuredOutput *made)
{
	using Access = OutputManagerTestAccess;
	steps->targetId = target.id;
	steps->shared = target.useSharedEncoder;
	const EncoderGroupSettings settings = manager.targetEncoderSettings(target);
	QString error;
	video_t *video = manager.videoForTarget(target, settings, &error);
	if (!video) {
		return fail("No video for a measured start.");
	}
	QElapsedTimer clock;
	clock.start();
	made->service = Access::acquireService(manager, target);
	steps->service = elapsedMs(clock);
	clock.restart();
	made->output = Access::acquireOutput(manager, target, made->service, session);
	steps->output = elapsedMs(clock);
	if (!made->service || !made->output) {
		return fail("A measured start made no service or output.");
	}
	clock.restart();
	if (target.useSharedEncoder) {
		SharedEncoderSet *set = Access::acquireSharedEncoders(manager, target, settings, video);
		if (!set) {
			return fail("A measured start made no shared encoders.");
		}
		made->encoderKey = set->key;
		obs_output_set_video_encoder(made->output, set->video);
		obs_output_set_audio_encoder(made->output, set->audio, 0);
	} else {
		made->ownVideoEncoder = Access::acquireVideoEncoder(manager, target, settings, video);
		made->ownAudioEncoder = Access::acquireAudioEncoder(manager, target, settings);
		if (!made->ownVideoEncoder || !made->ownAudioEncoder) {
			return fail("A measured start made no encoders.");
		}
		obs_encoder_set_audio(made->ownAudioEncoder, obs_get_audio());
		obs_output_set_video_encoder(made->output, made->ownVideoEncoder);
		obs_output_set_audio_encoder(made->output, made->ownAudioEncoder, 0);
	}
	steps->encoders = elapsedMs(clock);
	// The output initialises its encoders first thing in its start; done here first, it is timed apart, and
	// the start finds them ready.
	clock.restart();
	const bool initialised = obs_output_initialize_encoders(made->output, 0);
	steps->encoderInit = elapsedMs(clock);
	clock.restart();
	const bool started = initialised && obs_output_start(made->output);
	steps->outputStart = steps->encoderInit + elapsedMs(clock);
	return started || fail("A measured start was refused.");
}

// Stops the measured outputs, waits until they are inactive and releases them as the manager does.
bool releaseMeasured(OutputManager &manager, std::vector<MeasuredOutput> &made)
{
	// An output still connecting is not active yet, and its connect thread starts the encoders later: stopped and
	// released then, its encoders would go while the host still feeds them (the manager waits out "connecting"
	// for the same reason). A local server takes every one of them within the wait.
	const bool connected = waitFor(
		[&] {
			return std::all_of(made.begin(), made.end(),
					   [](const MeasuredOutput &one) { return obs_output_active(one.output); });
		},
		kWaitMs);
	for (MeasuredOutput &one : made) {
		obs_output_stop(one.output);
	}
	const bool stopped = waitFor(
		[&] {
			return std::none_of(made.begin(), made.end(),
					    [](const MeasuredOutput &one) { return obs_output_active(one.output); });
		},
		kWaitMs);
	for (MeasuredOutput &one : made) {
		if (!stopped) {
			obs_output_force_stop(one.output);
		}
		one.output = nullptr;
		one.service = nullptr;
		one.ownVideoEncoder = nullptr;
		one.ownAudioEncoder = nullptr;
		OutputManagerTestAccess::releaseSharedEncoders(manager, one.encoderKey);
	}
	made.clear();
	return (connected || fail("A measured output did not connect.")) &&
	       (stopped || fail("A measured output did not stop."));
}

void printSteps(const std::vector<StartSteps> &all)
{
	std::printf("one start, step by step (ms); a start of a set opens the encoders on a thread of their own:\n");
	std::printf("%-7s %-8s %8s %8s %9s %17s %18s\n", "target", "encoders", "service", "output", "encoders",
		    "obs_output_start", "(of it: enc. init)");
	StartSteps longest;
	for (const StartSteps &steps : all) {
		std::printf("%-7s %-8s %8.2f %8.2f %9.2f %17.2f %18.2f\n", qPrintable(steps.targetId),
			    steps.shared ? "shared" : "own", steps.service, steps.output, steps.encoders,
			    steps.outputStart, steps.encoderInit);
		longest.service = std::max(longest.service, steps.service);
		longest.output = std::max(longest.output, steps.output);
		longest.encoders = std::max(longest.encoders, steps.encoders);
		longest.outputStart = std::max(longest.outputStart, steps.outputStart);
		longest.encoderInit = std::max(longest.encoderInit, steps.encoderInit);
	}
	std::printf("%-16s %8.2f %8.2f %9.2f %17.2f %18.2f\n", "longest", longest.service, longest.output,
		    longest.encoders, longest.outputStart, longest.encoderInit);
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
	std::vector<StartSteps> steps;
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
			const OutputTarget target =
				benchTarget(i, QStringLiteral("t"), i == 0 ? relay.serverUrl() : server.serverUrl());
			streaming.add(target);
			ids.append(target.id);
		}

		// For comparison: the same thread while only libobs renders, and while everything streams.
		heartbeat.start();
		spin(3000);
		idleStall = heartbeat.stallMs();

		heartbeat.start();
		QStringList refused;
		bool finished = false;
		QObject::connect(&manager, &OutputManager::targetsStartFinished, &manager,
				 [&](const QStringList &, const QStringList &refusedIds) {
					 refused = refusedIds;
					 finished = true;
				 });
		manager.startTargets(ids);
		ok = ok && waitFor([&] { return finished; }, kWaitMs) &&
		     (refused.isEmpty() || fail("A start was refused."));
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
		ok = ok && (waitFor(
				    [&] {
					    return !manager.findRuntime(ids.first()) &&
						   OutputManagerTestAccess::releasingTargets(manager).isEmpty();
				    },
				    kWaitMs) ||
			    fail("The hung target was not released."));
		stopStall = std::max(stopStall, heartbeat.stallMs());

		// One start taken apart, on outputs of their own that stream straight to the server. Last, so that the
		// phases above start as a user's first start does, before libobs has opened any encoder.
		std::vector<MeasuredOutput> measured(kTargets);
		for (int i = 0; i < kTargets && ok; ++i) {
			steps.emplace_back();
			ok = measureStart(manager, benchTarget(i, QStringLiteral("s"), server.serverUrl()),
					  quint64(1000 + i), &steps.back(), &measured[size_t(i)]);
		}
		ok = ok && releaseMeasured(manager, measured);
	}
	const qint64 profileStall = ok ? contextChangeStall(heartbeat, server, ContextChange::Profile) : -1;
	const qint64 collectionStall = ok ? contextChangeStall(heartbeat, server, ContextChange::SceneCollection) : -1;
	if (!ok || profileStall < 0 || collectionStall < 0) {
		return 1;
	}
	printSteps(steps);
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
		    static_cast<long long>(std::max(
			    {idleStall, startStall, streamingStall, stopStall, profileStall, collectionStall})));
	return 0;
}
