#pragma once

#include <obs.hpp>

#include <QString>

#include <memory>
#include <vector>

struct config_data;

namespace vrx {

// What the output engine asks of the host application, as opposed to libobs. Everything goes through this one
// seam so that the engine runs without the host's frontend (its functions return null there and log an error on
// every call). Called on the user-interface thread only.
class HostFrontend {
public:
	virtual ~HostFrontend() = default;

	// A new reference to the host's current program scene; null when there is none.
	virtual OBSSourceAutoRelease acquireCurrentScene() const = 0;
	// New references to the host's scenes, in the host's order.
	virtual std::vector<OBSSourceAutoRelease> acquireScenes() const = 0;
	// The current profile's configuration (its basic.ini as the host holds it), borrowed; null without one.
	virtual config_data *profileConfig() const = 0;
	// The current profile's folder; empty when the host gives none.
	virtual QString profileFolder() const = 0;
	// The path of a file in the module's configuration folder; empty when the host gives none.
	virtual QString moduleConfigPath(const QString &fileName) const = 0;
	// A new reference to the service of the host's own stream; null when there is none.
	virtual OBSServiceAutoRelease acquireStreamingService() const = 0;
	// Whether the host's own stream is running.
	virtual bool streamingActive() const = 0;
};

// The seam on the host's frontend API. The module's configuration folder is found through `module`, the handle
// the host gave the module at load (it follows the module's file name, whatever that is); with null there is
// none.
std::unique_ptr<HostFrontend> createObsHostFrontend(obs_module_t *module);

// A new reference to the service of the host's own stream, straight from the host's frontend; null when there is
// none. Whatever else asks the host for it (the docks' stream controls) asks here.
OBSServiceAutoRelease acquireHostStreamingService();

// The host's own stream goes to its built-in Twitch service.
bool isHostStreamingToTwitch(const HostFrontend &frontend);

} // namespace vrx
