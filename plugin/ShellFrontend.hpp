#pragma once

#include <comments/CommentsFrontend.hpp>

#include <obs-frontend-api.h>
#include <obs.hpp>

#include <memory>

namespace vrx {

class OutputManager;

// What the plug-in shell asks of the host application, the comment viewer bridge's calls included. The real calls
// live in ShellFrontend_Obs.cpp and nowhere else, so that tests can drive dock registration, events and unload
// without the host. Used on the host's user-interface thread only.
class ShellFrontend : public CommentsFrontend {
public:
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
