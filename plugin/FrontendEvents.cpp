// The host's frontend events, and the module's shut-down on exit and unload.
#include <core/Log.hpp>
#include <plugin/DockShells.hpp>
#include <plugin/ModuleState.hpp>
#include <plugin/ShellFrontend.hpp>

#include <platform/Canvas.hpp>

namespace vrx {

namespace {

// The layout shells that exist, the vertical one first.
template<typename Step> void forEachLayoutHost(Step step)
{
	ModuleState &state = moduleState();
	for (VerticalLayoutDockHost *host : {state.verticalHost.data(), state.horizontalHost.data()}) {
		if (host) {
			step(*host);
		}
	}
}

void reloadLayoutEditors()
{
	forEachLayoutHost([](VerticalLayoutDockHost &host) { host.reloadEditor(); });
}

// Before the host's scenes go: no editor may keep showing them.
void detachLayoutEditors()
{
	forEachLayoutHost([](VerticalLayoutDockHost &host) { host.detachEditor(); });
}

} // namespace

// The output manager hears every event it handles for as long as it exists, also after EXIT: the host still
// stops its stream and changes scenes while it shuts down. The shell's own steps ask moduleMayAct themselves.
void handleFrontendEvent(obs_frontend_event event, void *)
{
	ModuleState &state = moduleState();
	OutputManager *manager = state.outputManager.get();
	switch (event) {
	case OBS_FRONTEND_EVENT_STREAMING_STARTED:
		if (manager) {
			manager->handleObsStreamingStarted();
		}
		if (state.mainDock) {
			state.mainDock->setObsNativeStreamingActive(true);
		}
		break;
	case OBS_FRONTEND_EVENT_STREAMING_STOPPED:
		if (manager) {
			manager->handleObsStreamingStopped();
		}
		if (state.mainDock) {
			state.mainDock->setObsNativeStreamingActive(false);
		}
		break;
	case OBS_FRONTEND_EVENT_SCENE_CHANGED:
		if (manager) {
			manager->applySceneLinks();
		}
		if (state.mainDock) {
			state.mainDock->handleObsSceneChanged();
		}
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
		if (manager) {
			manager->migrateObsSceneIdentities();
			manager->applySceneLinks();
			prepareVerticalCanvas();
		}
		reloadLayoutEditors();
		scheduleLayoutEditorLoad(0);
		break;
	case OBS_FRONTEND_EVENT_PROFILE_CHANGED:
		if (manager) {
			manager->reloadSettingsForProfile();
			prepareVerticalCanvas();
		}
		break;
	case OBS_FRONTEND_EVENT_EXIT:
		state.exitSeen = true;
		handleExitShutdown();
		removeDockShells();
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP:
	case OBS_FRONTEND_EVENT_SCRIPTING_SHUTDOWN:
		handleSceneCollectionCleanup();
		break;
	case OBS_FRONTEND_EVENT_FINISHED_LOADING:
		onFrontendFinishedLoading();
		deselectPreviewSceneItems();
		break;
	case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING:
		detachLayoutEditors();
		if (manager) {
			manager->prepareSceneCollectionChange();
		}
		break;
	default:
		break;
	}
}

void handleSceneCollectionCleanup()
{
	cancelLayoutEditorLoad();
	detachLayoutEditors();
	if (OutputManager *manager = moduleState().outputManager.get()) {
		manager->releaseVerticalCanvas();
	}
}

// The manager object itself stays until unload: the host still sends it events.
void handleExitShutdown()
{
	ModuleState &state = moduleState();
	if (state.exitShutdownDone) {
		return;
	}
	state.exitShutdownDone = true;
	cancelLayoutEditorLoad();
	if (state.commentViewer) {
		state.commentViewer->shutdown();
	}
	if (state.outputManager) {
		state.outputManager->shutdown();
	}
}

// The host removes a dock at once; the event loop may never run again after EXIT, so nothing here is deferred.
void removeDockShells()
{
	ModuleState &state = moduleState();
	if (state.dockShellsRemoved) {
		return;
	}
	state.dockShellsRemoved = true;
	cancelLayoutEditorLoad();
	// The integration removes the comments dock itself; a second shutdown does nothing.
	if (state.commentViewer) {
		state.commentViewer->shutdown();
	}
	ShellFrontend &frontend = shellFrontend();
	// Each editor lets go of its preview's display while its dock still exists.
	if (state.verticalHost) {
		state.verticalHost->detachEditor();
		frontend.removeDock(kVerticalDockId);
		state.verticalHost.clear();
	}
	if (state.horizontalHost) {
		state.horizontalHost->detachEditor();
		frontend.removeDock(kHorizontalDockId);
		state.horizontalHost.clear();
	}
	if (state.streamingHost) {
		frontend.removeDock(kStreamingDockId);
		state.streamingHost.clear();
		state.mainDock.clear();
	}
}

void unloadModule()
{
	logInfo(QStringLiteral("Unloading"));
	ModuleState &state = moduleState();
	if (state.callbackRegistered) {
		shellFrontend().removeEventCallback(handleFrontendEvent);
		state.callbackRegistered = false;
	}
	cancelLayoutEditorLoad();
	if (state.closeFilter) {
		if (state.mainWindow) {
			state.mainWindow->removeEventFilter(state.closeFilter);
		}
		delete state.closeFilter.data();
		state.closeFilter.clear();
	}
	handleExitShutdown();
	removeDockShells();
	state.commentViewer.reset();
	deleteModuleContext();
	state.outputManager.reset();
	// The canvases outlive the manager in the frontend registry; libobs must not see them at its own shut-down.
	canvas::shutdown();
}

} // namespace vrx
