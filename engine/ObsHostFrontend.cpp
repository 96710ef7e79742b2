/*
 * Implements HostFrontend on the host's frontend and module APIs: each method forwards to one
 * call, wraps returned references in auto-release holders and turns owned C strings into QString,
 * with null giving an empty string. createObsHostFrontend builds it, and
 * acquireHostStreamingService is also used outside this class.
 */
#include "HostFrontend.hpp"

#include <obs-frontend-api.h>
#include <obs-module.h>
#include <util/util.hpp>

namespace vrx {

namespace {

class ObsHostFrontend final : public HostFrontend {
public:
	// With a null module, moduleConfigPath always returns an empty string.
	explicit ObsHostFrontend(obs_module_t *module) : module_(module) {}

	OBSSourceAutoRelease acquireCurrentScene() const override { return obs_frontend_get_current_scene(); }

	std::vector<OBSSourceAutoRelease> acquireScenes() const override
	{
		obs_frontend_source_list list = {};
		obs_frontend_get_scenes(&list);
		std::vector<OBSSourceAutoRelease> scenes;
		// The list holds one reference per scene: they move into the result.
		for (size_t i = 0; i < list.sources.num; ++i) {
			scenes.emplace_back(list.sources.array[i]);
		}
		// Frees only the array; the references now belong to the vector and are released by it.
		da_free(list.sources);
		return scenes;
	}

	config_data *profileConfig() const override { return obs_frontend_get_profile_config(); }

	QString profileFolder() const override
	{
		// BPtr frees the returned string when it leaves scope, after it has been copied into the
		// QString.
		BPtr<char> path = obs_frontend_get_current_profile_path();
		return path ? QString::fromUtf8(path.Get()) : QString();
	}

	QString moduleConfigPath(const QString &fileName) const override
	{
		// The UTF-8 temporary stays alive until the call returns, so the pointer passed is valid
		// for the call.
		BPtr<char> path =
			module_ ? obs_module_get_config_path(module_, fileName.toUtf8().constData()) : nullptr;
		return path ? QString::fromUtf8(path.Get()) : QString();
	}

	OBSServiceAutoRelease acquireStreamingService() const override { return acquireHostStreamingService(); }

	// Asked afresh on each call; nothing is cached.
	bool streamingActive() const override { return obs_frontend_streaming_active(); }

private:
	obs_module_t *module_;
};

} // namespace

OBSServiceAutoRelease acquireHostStreamingService()
{
	// The frontend lends its service; the caller gets a reference of its own.
	obs_service_t *service = obs_frontend_get_streaming_service();
	return service ? obs_service_get_ref(service) : nullptr;
}

std::unique_ptr<HostFrontend> createObsHostFrontend(obs_module_t *module)
{
	return std::make_unique<ObsHostFrontend>(module);
}

} // namespace vrx
