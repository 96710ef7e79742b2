/*
 * Holds the module's single state object and a lazily created context object, and answers whether
 * deferred steps may still run once the host's exit has begun.
 */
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

} // namespace vrx
