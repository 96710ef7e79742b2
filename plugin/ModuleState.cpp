#include "ModuleState.hpp"

#include <QObject>
#include <QPointer>

namespace vrx {

namespace {

QPointer<QObject> contextObject;

} // namespace

ModuleState &moduleState()
{
	static ModuleState state;
	return state;
}

QObject *moduleContext()
{
	if (!contextObject) {
		contextObject = new QObject();
	}
	return contextObject;
}

void deleteModuleContext()
{
	delete contextObject.data();
}

bool moduleMayAct()
{
	const ModuleState &state = moduleState();
	return !state.exitSeen && !state.exitShutdownDone;
}

void handleFrontendEvent(obs_frontend_event event, void *)
{
	ModuleState &state = moduleState();
	switch (event) {
	case OBS_FRONTEND_EVENT_FINISHED_LOADING:
		state.finishedLoading = true;
		break;
	case OBS_FRONTEND_EVENT_EXIT:
		state.exitSeen = true;
		state.exitShutdownDone = true;
		state.dockShellsRemoved = true;
		break;
	default:
		break;
	}
}

} // namespace vrx
