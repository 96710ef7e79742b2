// What it costs to scale a target's picture on the CPU, as the engine has its encoders do when a target's size
// differs from the video it streams: libobs at 1920 x 1080 and 30 fps shows a picture that changes every frame,
// and N connections to its video each take every frame scaled to a target's size (the connection an encoder with a
// scaled size and no GPU scaling gets, without the encoder). The scaling runs on libobs's video output thread, whose
// CPU time is read from the kernel apart from the renderer's; printed per size and count, with the cost of one
// connection at the video's own size (no scaling) first, and the milliseconds each scaled frame costs beyond it.
#include <QtTest>

#include <tests/bench/BenchSupport.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace vrx;
using namespace vrx::testing;

namespace {

constexpr ObsVideo kHostVideo{1920, 1080, 30};
constexpr int kMeasureSeconds = 10;

// The CPU seconds of this process's threads whose name begins with libobs's video output thread's.
double videoOutputThreadCpuSeconds()
{
	double seconds = 0;
	const QStringList threads =
		QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
	for (const QString &thread : threads) {
		QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(thread));
		QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
		if (!name.open(QIODevice::ReadOnly) || !name.readAll().startsWith("video-io") ||
		    !stat.open(QIODevice::ReadOnly)) {
			continue;
		}
		// After the name in parentheses: utime and stime are the 12th and 13th fields.
		const QByteArray line = stat.readAll();
		const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
		seconds += double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
			   double(sysconf(_SC_CLK_TCK));
	}
	return seconds;
}

void countFrame(void *param, video_data *)
{
	static_cast<std::atomic<quint64> *>(param)->fetch_add(1);
}

struct Run {
	double cpuPerSecond = 0;
	quint64 frames = 0;
};

// The video output thread's CPU seconds per second while `count` connections take frames of that size.
Run measure(int count, uint32_t width, uint32_t height)
{
	const video_output_info *info = video_output_get_info(obs_get_video());
	video_scale_info conversion = {};
	conversion.format = info->format;
	conversion.width = width;
	conversion.height = height;
	conversion.range = info->range;
	conversion.colorspace = info->colorspace;
	// libobs takes one connection per callback and parameter: each has a counter of its own.
	std::vector<std::unique_ptr<std::atomic<quint64>>> counters;
	const auto total = [&] {
		quint64 frames = 0;
		for (const auto &counter : counters) {
			frames += counter->load();
		}
		return frames;
	};
	for (int i = 0; i < count; ++i) {
		counters.push_back(std::make_unique<std::atomic<quint64>>(0));
		obs_add_raw_video_callback(&conversion, countFrame, counters.back().get());
	}
	// Past the first frames, which make the scalers.
	QTest::qWait(1000);
	const quint64 framesBefore = total();
	QElapsedTimer wall;
	wall.start();
	const double cpuBefore = videoOutputThreadCpuSeconds();
	QTest::qWait(kMeasureSeconds * 1000);
	Run run;
	run.cpuPerSecond = (videoOutputThreadCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
	run.frames = total() - framesBefore;
	for (const auto &counter : counters) {
		obs_remove_raw_video_callback(countFrame, counter.get());
	}
	return run;
}

} // namespace

int main(int argc, char **argv)
{
	QCoreApplication application(argc, argv);
	const std::unique_ptr<BenchStage> stage =
		startBenchStage(kHostVideo, [] { return OBSSourceAutoRelease(acquireMovingSource(kHostVideo)); });
	if (!stage) {
		return 1;
	}
	const Run unscaled = measure(1, kHostVideo.width, kHostVideo.height);
	std::printf("one connection at %ux%u, not scaled: %.3f cpu s per s\n", kHostVideo.width, kHostVideo.height,
		    unscaled.cpuPerSecond);
	std::printf("%-10s %11s %16s %13s %18s\n", "size", "connections", "extra cpu s/s", "frames/s each",
		    "cpu ms per frame");
	const struct {
		uint32_t width;
		uint32_t height;
	} sizes[] = {{1280, 720}, {852, 480}, {640, 360}};
	for (const auto &size : sizes) {
		for (const int count : {1, 4}) {
			const Run run = measure(count, size.width, size.height);
			const double extra = run.cpuPerSecond - unscaled.cpuPerSecond;
			const double framesPerSecond = double(run.frames) / count / kMeasureSeconds;
			const double msPerFrame =
				run.frames > 0 ? extra * kMeasureSeconds * 1000 / double(run.frames) : 0;
			std::printf("%4ux%-5u %11d %16.3f %13.1f %18.2f\n", size.width, size.height, count, extra,
				    framesPerSecond, msPerFrame);
			std::fflush(stdout);
		}
	}
	return 0;
}
