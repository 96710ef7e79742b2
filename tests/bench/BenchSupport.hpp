#pragma once

// Include after <QtTest>: libobs's SIMD aliases must come after the compiler's intrinsics.
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/fixtures/RtmpServer.hpp>

#include <cstdio>
#include <memory>

namespace vrx::testing {

// What every benchmark streams from and to: libobs showing one colour, and the local RTMP server.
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

// Null, after saying why on the error output, when either part does not start.
inline std::unique_ptr<BenchStage> startBenchStage(const QColor &colour)
{
	auto stage = std::make_unique<BenchStage>();
	stage->obs = startObsShowing(colour);
	if (!stage->obs->started()) {
		std::fprintf(stderr, "libobs did not start: %s\n", qPrintable(stage->obs->startError()));
		return nullptr;
	}
	if (!stage->server.start()) {
		std::fprintf(stderr, "The RTMP server did not start: %s\n", qPrintable(stage->server.error()));
		return nullptr;
	}
	return stage;
}

} // namespace vrx::testing
