// What encoder sharing saves where users stream: N targets with equal settings stream the host's program (a
// 1280 x 720 canvas at 30 fps whose picture changes every frame) to the local RTMP server for a while, at 1280 x
// 720 and 2500 kbps with x264's veryfast preset, once sharing one encoder pair and once with encoders of their
// own. Prints, per run, the encoders created, the process's CPU seconds per stream second and the frames dropped;
// the last two lines are the cost of 8 targets over the cost of 1, own and shared, the shared one last.
#include <QtTest>

#include <tests/bench/BenchSupport.hpp>
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/RtmpServer.hpp>

#include <QCoreApplication>

#include <cstdio>
#include <sys/resource.h>

using namespace vrx;
using namespace vrx::testing;

namespace {

constexpr int kStreamSeconds = 10;
constexpr int kVideoBitrateKbps = 2500;

double processCpuSeconds()
{
	rusage usage = {};
	getrusage(RUSAGE_SELF, &usage);
	const auto seconds = [](const timeval &time) {
		return double(time.tv_sec) + double(time.tv_usec) / 1e6;
	};
	return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Run {
	int encoders = 0;
	double cpuPerStreamSecond = 0;
	quint64 droppedFrames = 0;
	// Frames the encoders could not take in time and frames the renderer missed: a machine that does not keep
	// up shows here, and its CPU figure is then too low.
	quint64 skippedFrames = 0;
	quint64 laggedFrames = 0;
	bool complete = false;
};

Run streamTargets(RtmpServer &server, int count, bool shared)
{
	Run run;
	StreamingManager streaming;
	EncoderGroupSettings settings = defaultEncoderGroupSettings(EncoderGroup::Horizontal);
	settings.width = int(kUserCanvas.width);
	settings.height = int(kUserCanvas.height);
	settings.fpsNumerator = int(kUserCanvas.fps);
	settings.videoBitrateKbps = kVideoBitrateKbps;
	streaming.manager.setEncoderGroupSettings(settings);
	QStringList ids;
	for (int i = 0; i < count; ++i) {
		const QString id = QStringLiteral("%1-%2").arg(shared ? u"shared" : u"own").arg(i);
		OutputTarget target = manualTarget(id, server.serverUrl(), QStringLiteral("key-%1").arg(id));
		target.useSharedEncoder = shared;
		// x264 is what a machine without a hardware encoder streams with; its preset is veryfast.
		target.videoEncoderId = QStringLiteral("obs_x264");
		streaming.add(target);
		ids.append(id);
		if (!streaming.manager.startTarget(id)) {
			return run;
		}
	}
	for (const QString &id : ids) {
		if (!streaming.waitForLive(id) || !server.waitForStream(QStringLiteral("key-%1").arg(id), 15000)) {
			return run;
		}
	}
	run.encoders = shared ? 2 * streaming.manager.sharedEncoderSetCount() : 2 * count;
	QElapsedTimer wall;
	wall.start();
	const double cpuBefore = processCpuSeconds();
	const quint64 skippedBefore = video_output_get_skipped_frames(obs_get_video());
	const quint64 laggedBefore = obs_get_lagged_frames();
	QTest::qWait(kStreamSeconds * 1000);
	run.cpuPerStreamSecond = (processCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
	run.skippedFrames = video_output_get_skipped_frames(obs_get_video()) - skippedBefore;
	run.laggedFrames = obs_get_lagged_frames() - laggedBefore;
	for (const QString &id : ids) {
		run.droppedFrames += streaming.manager.outputStatistics(id).droppedFrames;
	}
	streaming.manager.stopAllTargets();
	for (const QString &id : ids) {
		streaming.waitForReleased(id);
	}
	run.complete = true;
	return run;
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication application(argc, argv);
	const std::unique_ptr<BenchStage> stage =
		startBenchStage(kUserCanvas, [] { return OBSSourceAutoRelease(acquireMovingSource(kUserCanvas)); });
	if (!stage) {
		return 1;
	}
	RtmpServer &server = stage->server;

	std::printf("%-8s %7s %9s %16s %8s %8s %7s\n", "encoders", "targets", "created", "cpu s/stream s", "dropped",
		    "skipped", "lagged");
	// Cost per stream second of 1 and of 8 targets, shared and own.
	double cost[2][2] = {};
	for (const bool shared : {true, false}) {
		for (const int count : {1, 2, 4, 8}) {
			const Run run = streamTargets(server, count, shared);
			if (!run.complete) {
				std::fprintf(stderr, "The run with %d targets did not stream.\n", count);
				return 1;
			}
			std::printf("%-8s %7d %9d %16.3f %8llu %8llu %7llu\n", shared ? "shared" : "own", count,
				    run.encoders, run.cpuPerStreamSecond,
				    static_cast<unsigned long long>(run.droppedFrames),
				    static_cast<unsigned long long>(run.skippedFrames),
				    static_cast<unsigned long long>(run.laggedFrames));
			std::fflush(stdout);
			if (count == 1 || count == 8) {
				cost[shared ? 0 : 1][count == 1 ? 0 : 1] = run.cpuPerStreamSecond;
			}
		}
	}
	const auto ratio = [&](int kind) {
		return cost[kind][0] > 0 ? cost[kind][1] / cost[kind][0] : 0.0;
	};
	std::printf("own encoders: cost ratio 8/1 = %.2f\n", ratio(1));
	std::printf("encoders: cost ratio 8/1 = %.2f\n", ratio(0));
	return 0;
}
