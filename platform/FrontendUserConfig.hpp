#pragma once

#include <util/config-file.h>

namespace vrx {

// The host's configuration of the user (window state, docks); borrowed from the host's frontend. Hosts before
// OBS Studio 31 keep it in their global configuration.
config_t *frontendUserConfig();

} // namespace vrx
