#include "HostFrontend.hpp"

#include <obs-frontend-api.h>
#include <util/bmem.h>

namespace vrx {

namespace {

class ObsHostFrontend final : public HostFrontend {
public:
	OBSSourceAutoRelease acquireCurrentScene() const override { return obs_frontend_get_current_scene(); }

	config_data *profileConfig() const override { return obs_frontend_get_profile_config(); }

	QString profileFolder() const override
	{
		char *path = obs_frontend_get_current_profile_path();
		const QString folder = path ? QString::fromUtf8(path) : QString();
		bfree(path);
		return folder;
	}

	OBSServiceAutoRelease acquireStreamingService() const override
	{
		// The frontend hands out a borrowed pointer; the seam's callers own what they get.
		obs_service_t *service = obs_frontend_get_streaming_service();
		return service ? obs_service_get_ref(service) : nullptr;
	}

	bool streamingActive() const override { return obs_frontend_streaming_active(); }
};

} // namespace

std::unique_ptr<HostFrontend> createObsHostFrontend()
{
	return std::make_unique<ObsHostFrontend>();
}

} // namespace vrx
