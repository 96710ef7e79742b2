#pragma once

#include <obs-module.h>

// Entry points the host looks up by name; obs-module.h declares the others.
extern "C" {
MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module);
MODULE_EXPORT uint32_t obs_module_ver(void);
}
