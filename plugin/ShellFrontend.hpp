#pragma once

#include <obs-frontend-api.h>
#include <obs.hpp>

#include <memory>

class QMainWindow;
class QWidget;

namespace vrx {

class OutputManager;

// What the plug-in shell asks of the host application. The real calls live in ShellFrontend_Obs.cpp and nowhere
// else, so that tests can drive dock registration, events and unload without the host. Used on the host's
// user-interface thread only.
class ShellFrontend {
public:
	virtual ~ShellFrontend() = default;

	// The host's main window, borrowed; null while there is none.
	virtual QMainWindow *mainWindow() const = 0;
	// The host wraps the widget in a dock of its own and takes it; false when it refuses (the widget stays
	// the caller's).
	virtual bool addDock(const char *id, const char *title, QWidget *widget) = 0;
	// Deletes the dock and the widget in it at once.
	virtual void removeDock(const char *id) = 0;
	virtual void addEventCallback(obs_frontend_event_cb callback) = 0;
	virtual void removeEventCallback(obs_frontend_event_cb callback) = 0;
	// New references; null when the host has none (the preview scene exists in studio mode only).
	virtual OBSSourceAutoRelease acquireCurrentPreviewScene() const = 0;
	virtual OBSSourceAutoRelease acquireCurrentScene() const = 0;
	// The module's one output manager, on this host.
	virtual std::unique_ptr<OutputManager> createOutputManager() const = 0;
};

// The frontend in use: the host's unless a test installed its own.
ShellFrontend &shellFrontend();
// Installs another frontend; null puts the host's back.
void setShellFrontend(std::unique_ptr<ShellFrontend> frontend);

} // namespace vrx
