/*
 * Points core's credential store at this system's backend singleton and its curl initialisation at
 * curlGlobalInitResult.
 */
#include "PlatformServices.hpp"

#include <core/CredentialStore.hpp>
#include <core/CurlGlobalInit.hpp>
#include <platform/CredentialBackend.hpp>
#include <platform/CurlGlobalInit.hpp>

namespace vrx {

void installPlatformServices()
{
	setCredentialBackend(&platformCredentialBackend());
	setCurlGlobalInit(&curlGlobalInitResult);
}

} // namespace vrx
