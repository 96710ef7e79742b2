#pragma once

#include <plugin/MainWindowCloseFilter.hpp>
#include <plugin/VerticalLayoutDockHost.hpp>

#include <ui/docks/MainDock.hpp>

#include <comments/CommentViewerIntegration.hpp>
#include <core/Clock.hpp>
#include <engine/OutputManager.hpp>

#include <obs-frontend-api.h>

#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include <memory>

class QObject;

namespace vrx {

// Module-level state of the shell. Touched on the host's user-interface thread only. The dock widgets belong to
// the host's docks: the shell only watches them.
struct ModuleState {
	bool callbackRegistered = false;
	bool finishedLoading = false;
	bool exitSeen = false;
	bool exitShutdownDone = false;
	bool dockShellsRemoved = false;

	// The shell's delayed steps wait on it; tests hand in a clock that moves only when they move it.
	Clock clock{&systemClockMs};

	// Created when the host has finished loading, deleted on unload.
	std::unique_ptr<OutputManager> outputManager;
	// Created at post-load (or when the host has finished loading, if post-load could not), deleted on unload.
	std::unique_ptr<CommentViewerIntegration> commentViewer;

	QPointer<QWidget> streamingHost;
	// The streaming controls inside the streaming shell, once they are made.
	QPointer<MainDock> mainDock;
	QPointer<VerticalLayoutDockHost> verticalHost;
	QPointer<VerticalLayoutDockHost> horizontalHost;
	// The context of the pending delayed load of the layout editors, null when none is pending: deleting it
	// cancels the load.
	QPointer<QObject> editorLoad;
	QPointer<MainWindowCloseFilter> closeFilter;
	// The window the close filter watches. A host may hand out a dangling main window late in its exit, so only
	// this guarded pointer tells whether the window still exists.
	QPointer<QMainWindow> mainWindow;
};

ModuleState &moduleState();

// The parent of every module-level timer: deleting it on unload drops them all. Created on first use.
QObject *moduleContext();
void deleteModuleContext();

// False once the host's exit is under way; every deferred shell step asks first.
bool moduleMayAct();

// The host's frontend events, routed to the module's parts.
void handleFrontendEvent(obs_frontend_event event, void *privateData);

// The once-only steps of the host's exit; unload runs them itself when the host sent no EXIT.
void handleExitShutdown();
void removeDockShells();
// Before the host unloads a scene collection: nothing may keep the old collection's scenes.
void handleSceneCollectionCleanup();
// The body of obs_module_unload.
void unloadModule();

} // namespace vrx
