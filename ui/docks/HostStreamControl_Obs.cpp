#include "HostStreamControl.hpp"

#include <obs-frontend-api.h>

namespace vrx {

namespace {

class ObsHostStreamControl final : public HostStreamControl {
public:
	bool streamingActive() const override { return obs_frontend_streaming_active(); }
	OBSServiceAutoRelease acquireStreamingService() const override
	{
		// The frontend lends its service; the caller gets a reference of its own.
		obs_service_t *service = obs_frontend_get_streaming_service();
		return service ? obs_service_get_ref(service) : nullptr;
	}
	void startStreaming() override { obs_frontend_streaming_start(); }
	void stopStreaming() override { obs_frontend_streaming_stop(); }
};

} // namespace

std::unique_ptr<HostStreamControl> createObsHostStreamControl()
{
	return std::make_unique<ObsHostStreamControl>();
}

} // namespace vrx
