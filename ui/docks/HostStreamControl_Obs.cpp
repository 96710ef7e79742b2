/*
 * Implements the host stream control on the OBS frontend API. Three methods forward to the
 * matching `obs_frontend_*` call, and the service comes from `acquireHostStreamingService`, so the
 * class keeps no state of its own.
 */
#include "HostStreamControl.hpp"

#include <engine/HostFrontend.hpp>

#include <obs-frontend-api.h>

namespace vrx {

namespace {

class ObsHostStreamControl final : public HostStreamControl {
public:
	bool streamingActive() const override { return obs_frontend_streaming_active(); }
	OBSServiceAutoRelease acquireStreamingService() const override { return acquireHostStreamingService(); }
	void startStreaming() override { obs_frontend_streaming_start(); }
	void stopStreaming() override { obs_frontend_streaming_stop(); }
};

} // namespace

std::unique_ptr<HostStreamControl> createObsHostStreamControl()
{
	return std::make_unique<ObsHostStreamControl>();
}

} // namespace vrx
