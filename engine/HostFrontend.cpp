/*
 * Reads the service name from the host stream's settings, along with the service's type and id,
 * and leaves the decision to isBuiltInTwitchService; without a service the answer is false, and
 * without settings the name is empty.
 */
#include "HostFrontend.hpp"
#include "TargetPredicates.hpp"

namespace vrx {

bool isHostStreamingToTwitch(const HostFrontend &frontend)
{
	const OBSServiceAutoRelease service = frontend.acquireStreamingService();
	if (!service) {
		return false;
	}
	const OBSDataAutoRelease settings = obs_service_get_settings(service);
	const QString name = settings ? QString::fromUtf8(obs_data_get_string(settings, "service")) : QString();
	return isBuiltInTwitchService(name, QString::fromUtf8(obs_service_get_type(service)),
				      QString::fromUtf8(obs_service_get_id(service)));
}

} // namespace vrx
