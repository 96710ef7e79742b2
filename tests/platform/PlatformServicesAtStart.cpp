// Linked into the test programs of the areas above core and platform, whose code reads credentials and sends
// requests as the module does: they get the platform's services before main, as the module gets them at load.
#include <platform/PlatformServices.hpp>

namespace {

const bool platformServicesInstalled = [] {
	vrx::installPlatformServices();
	return true;
}();

} // namespace
