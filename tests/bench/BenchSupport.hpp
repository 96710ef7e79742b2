#pragma once

// Include after <QtTest>: libobs's SIMD aliases must come after the compiler's intrinsics.
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/RtmpServer.hpp>

#include <obs.hpp>

#include <cstdio>
#include <functional>
#include <memory>

namespace vrx::testing {

// What users stream: a 1280 x 720 canvas at 30 frames per second.
inline constexpr ObsVideo kUserCanvas{1280, 720, 30};

// What every benchmark streams from and to: libobs showing a picture, and the local RTMP server.
struct BenchStage {
	~BenchStage()
	{
		if (obs) {
			stopObs(*obs);
		}
	}

	std::unique_ptr<ObsInstance> obs;
	RtmpServer server;
};

// libobs of that video showing the source that acquirePicture returns once libobs runs. Null, after saying why
// on the error output, when either part does not start.
inline std::unique_ptr<BenchStage> startBenchStage(const ObsVideo &video,
						   const std::function<OBSSourceAutoRelease()> &acquirePicture)
{
	auto stage = std::make_unique<BenchStage>();
	stage->obs = std::make_unique<ObsInstance>(video);
	if (!stage->obs->started()) {
		std::fprintf(stderr, "libobs did not start: %s\n", qPrintable(stage->obs->startError()));
		return nullptr;
	}
	OBSSourceAutoRelease picture = acquirePicture();
	if (!picture) {
		std::fprintf(stderr, "The picture source could not be made.\n");
		return nullptr;
	}
	obs_set_output_source(0, picture);
	if (!stage->server.start()) {
		std::fprintf(stderr, "The RTMP server did not start: %s\n", qPrintable(stage->server.error()));
		return nullptr;
	}
	return stage;
}

// libobs at the tests' small size showing one colour.
inline std::unique_ptr<BenchStage> startBenchStage(const QColor &colour)
{
	const ObsVideo video;
	return startBenchStage(
		video, [&] { return OBSSourceAutoRelease(acquireColourSource(colour, video.width, video.height)); });
}

} // namespace vrx::testing
