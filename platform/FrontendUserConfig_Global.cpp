/*
 * Returns the host frontend's global configuration as the user's configuration.
 */
#include "FrontendUserConfig.hpp"

#include <obs-frontend-api.h>

namespace vrx {

config_t *frontendUserConfig()
{
	return obs_frontend_get_global_config();
}

} // namespace vrx
