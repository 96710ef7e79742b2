// What encoder sharing saves: N targets with equal settings stream the host's program to the local RTMP server
// for a while, once sharing one encoder pair and once with encoders of their own. Prints, per run, the encoders
// created, the process's CPU seconds per stream second and the frames dropped; the last line is the cost of 8
// shared targets over the cost of 1.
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
	bool complete = false;
};

Run streamTargets(RtmpServer &server, int count, bool shared)
{
	Run run;
	StreamingManager streaming;
	QStringList ids;
	for (int i = 0; i < count; ++i) {
		const QString id = QStringLiteral("%1-%2").arg(shared ? u"shared" : u"own").arg(i);
		OutputTarget target = manualTarget(id, server.serverUrl(), QStringLiteral("key-%1").arg(id));
		target.useSharedEncoder = shared;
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
	QTest::qWait(kStreamSeconds * 1000);
	run.cpuPerStreamSecond = (processCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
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
	const std::unique_ptr<BenchStage> stage = startBenchStage(QColor(40, 90, 200));
	if (!stage) {
		return 1;
	}
	RtmpServer &server = stage->server;

	std::printf("%-8s %7s %9s %16s %8s\n", "encoders", "targets", "created", "cpu s/stream s", "dropped");
	// Cost per stream second of 1 and of 8 targets, shared and own.
	double cost[2][2] = {};
	for (const bool shared : {true, false}) {
		for (const int count : {1, 2, 4, 8}) {
			const Run run = streamTargets(server, count, shared);
			if (!run.complete) {
				std::fprintf(stderr, "The run with %d targets did not stream.\n", count);
				return 1;
			}
			std::printf("%-8s %7d %9d %16.3f %8llu\n", shared ? "shared" : "own", count, run.encoders,
				    run.cpuPerStreamSecond, static_cast<unsigned long long>(run.droppedFrames));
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
