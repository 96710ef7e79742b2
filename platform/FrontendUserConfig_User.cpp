/*
 * Returns the configuration the host frontend keeps for its user, borrowed.
 */
#include "FrontendUserConfig.hpp"

#include <obs-frontend-api.h>

namespace vrx {

config_t *frontendUserConfig()
{
	return obs_frontend_get_user_config();
}

} // namespace vrx
