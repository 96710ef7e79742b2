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

// A new reference to a private FFmpeg source playing its moving test pattern at the video's size and rate, under
// a light noise that changes every pixel of every frame, as a camera's sensor does: a picture that is mostly
// still would let the encoders skip most of it.
inline OBSSourceAutoRelease acquireMovingSource(const ObsVideo &video)
{
	OBSDataAutoRelease settings = obs_data_create();
	obs_data_set_bool(settings, "is_local_file", false);
	obs_data_set_string(settings, "input_format", "lavfi");
	const QByteArray input = QStringLiteral("testsrc2=size=%1x%2:rate=%3,noise=alls=10:allf=t+u")
					 .arg(video.width)
					 .arg(video.height)
					 .arg(video.fps)
					 .toUtf8();
	obs_data_set_string(settings, "input", input.constData());
	obs_data_set_bool(settings, "hw_decode", false);
	obs_data_set_bool(settings, "close_when_inactive", false);
	return obs_source_create_private("ffmpeg_source", "bench moving picture", settings);
}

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
