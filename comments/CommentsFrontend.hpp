#pragma once

#include <util/config-file.h>

class QAction;
class QMainWindow;
class QString;
class QWidget;

namespace vrx {

// What the comment viewer bridge asks of the host application. The plug-in shell's frontend implements it with
// the host's calls; tests give their own. Used on the host's user-interface thread only.
class CommentsFrontend {
public:
	virtual ~CommentsFrontend() = default;

	// The host's main window, borrowed; null while there is none.
	virtual QMainWindow *mainWindow() const = 0;
	// The host wraps the widget in a dock of its own and takes it; false when it refuses (the widget stays
	// the caller's).
	virtual bool addDock(const char *id, const char *title, QWidget *widget) = 0;
	// Deletes the dock and the widget in it at once.
	virtual void removeDock(const char *id) = 0;
	// A new entry of the host's Tools menu, owned by the menu; the caller may delete it. Null when refused.
	virtual QAction *addToolsMenuAction(const QString &text) = 0;
	// The host's configuration of the user (window state, extra browser docks), borrowed; null when none.
	virtual config_t *userConfig() const = 0;
};

} // namespace vrx
