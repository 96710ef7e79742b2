#pragma once

#include <obs-frontend-api.h>

class QObject;

namespace vrx {

// Module-level state of the shell. Touched on the host's user-interface thread only.
struct ModuleState {
	bool callbackRegistered = false;
	bool finishedLoading = false;
	bool exitSeen = false;
	bool exitShutdownDone = false;
	bool dockShellsRemoved = false;
};

ModuleState &moduleState();

// The parent of every module-level timer: deleting it on unload drops them all. Created on first use.
QObject *moduleContext();
void deleteModuleContext();

// False once the host's exit is under way; every deferred shell step asks first.
bool moduleMayAct();

// The host's frontend events, routed to the module's parts.
void handleFrontendEvent(obs_frontend_event event, void *privateData);

} // namespace vrx
