/*
 * Implements the shell frontend on the host's frontend API and keeps the one installed frontend.
 * When nothing is installed, shellFrontend creates the host-backed implementation on first use. A
 * test that calls setShellFrontend before the shell's first use therefore replaces it. Passing
 * null makes the next shellFrontend call build the host's implementation again.
 */
#include "ShellFrontend.hpp"

#include <engine/OutputManager.hpp>
#include <platform/FrontendUserConfig.hpp>

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QAction>
#include <QMainWindow>

namespace vrx {

namespace {

class ObsShellFrontend final : public ShellFrontend {
public:
	QMainWindow *mainWindow() const override { return static_cast<QMainWindow *>(obs_frontend_get_main_window()); }

	bool addDock(const char *id, const char *title, QWidget *widget) override
	{
		return obs_frontend_add_dock_by_id(id, title, widget);
	}

	void removeDock(const char *id) override { obs_frontend_remove_dock(id); }

	QAction *addToolsMenuAction(const QString &text) override
	{
		return static_cast<QAction *>(obs_frontend_add_tools_menu_qaction(text.toUtf8().constData()));
	}

	config_t *userConfig() const override { return frontendUserConfig(); }

	void addEventCallback(obs_frontend_event_cb callback) override
	{
		obs_frontend_add_event_callback(callback, nullptr);
	}

	void removeEventCallback(obs_frontend_event_cb callback) override
	{
		obs_frontend_remove_event_callback(callback, nullptr);
	}

	OBSSourceAutoRelease acquireCurrentPreviewScene() const override
	{
		return obs_frontend_get_current_preview_scene();
	}

	OBSSourceAutoRelease acquireCurrentScene() const override { return obs_frontend_get_current_scene(); }

	// Passes the pointer that obs_module_set_pointer stored, so the manager must not be created
	// before the host has set it.
	std::unique_ptr<OutputManager> createOutputManager() const override
	{
		return std::make_unique<OutputManager>(obs_current_module());
	}
};

// Owns the installed frontend until program exit. A reference that shellFrontend handed out stays
// valid only until setShellFrontend replaces the frontend it points to.
std::unique_ptr<ShellFrontend> &installedFrontend()
{
	static std::unique_ptr<ShellFrontend> frontend;
	return frontend;
}

} // namespace

ShellFrontend &shellFrontend()
{
	std::unique_ptr<ShellFrontend> &frontend = installedFrontend();
	if (!frontend) {
		frontend = std::make_unique<ObsShellFrontend>();
	}
	return *frontend;
}

void setShellFrontend(std::unique_ptr<ShellFrontend> frontend)
{
	installedFrontend() = std::move(frontend);
}

} // namespace vrx
