// The module's face towards the host: the exported entry points and the locale lookup.
#include "ModuleEntry.hpp"

#include <core/Log.hpp>
#include <plugin/DockShells.hpp>
#include <plugin/ModuleState.hpp>
#include <plugin/ShellFrontend.hpp>

#include <platform/PlatformServices.hpp>

#include <ui/docks/PlatformLogos.hpp>

#include <obs-module.h>
#include <util/text-lookup.h>

namespace {

obs_module_t *modulePointer = nullptr;
lookup_t *localeLookup = nullptr;

} // namespace

extern "C" {

MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module)
{
	modulePointer = module;
}

obs_module_t *obs_current_module(void)
{
	return modulePointer;
}

// Claims the API version of the headers we were built against: a host refuses a module newer than itself.
MODULE_EXPORT uint32_t obs_module_ver(void)
{
	return LIBOBS_API_VER;
}

MODULE_EXPORT void obs_module_set_locale(const char *locale)
{
	if (localeLookup) {
		text_lookup_destroy(localeLookup);
	}
	localeLookup = obs_module_load_locale(modulePointer, "en-US", locale);
}

MODULE_EXPORT void obs_module_free_locale(void)
{
	text_lookup_destroy(localeLookup);
	localeLookup = nullptr;
}

MODULE_EXPORT bool obs_module_get_string(const char *key, const char **out)
{
	return text_lookup_getstr(localeLookup, key, out);
}

// A key without a translation comes back unchanged, so callers can tell and use their English default.
const char *obs_module_text(const char *key)
{
	const char *answer = key;
	text_lookup_getstr(localeLookup, key, &answer);
	return answer;
}

MODULE_EXPORT const char *obs_module_description(void)
{
	return "VRX Ruzerevorov";
}

MODULE_EXPORT bool obs_module_load(void)
{
	vrx::installPlatformServices();
	vrx::setLogoModule(obs_current_module());
	vrx::shellFrontend().addEventCallback(vrx::handleFrontendEvent);
	vrx::moduleState().callbackRegistered = true;
	vrx::logInfo(QStringLiteral("Loaded"));
	return true;
}

// Before the host restores its window layout, so that it finds our docks by their ids.
MODULE_EXPORT void obs_module_post_load(void)
{
	vrx::registerDockShells();
}

MODULE_EXPORT void obs_module_unload(void)
{
	vrx::unloadModule();
	vrx::releasePlatformLogos();
}

} // extern "C"
