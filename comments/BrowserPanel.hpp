#pragma once

#include <QByteArray>

#include <memory>

class QWidget;

namespace vrx {

// One browser interface object of the host's browser plug-in. Its widgets live on the user-interface thread and
// belong to the parent they were made for; they emit urlChanged(QString) and titleChanged(QString).
class BrowserPanel {
public:
	virtual ~BrowserPanel() = default;

	// Asks the browser to start; true once it is ready.
	virtual bool initBrowser() = 0;
	virtual bool initialized() = 0;
	// A new browser widget showing the address (encoded, UTF-8); null when none could be made.
	virtual QWidget *createWidget(QWidget *parent, const QByteArray &url) = 0;
	// Operations on a widget this object made.
	virtual void setUrl(QWidget *widget, const QByteArray &url) = 0;
	virtual void closeBrowser(QWidget *widget) = 0;
};

// The host's browser plug-in, reached only through the two functions it exports, looked up at run time.
class BrowserPlugin {
public:
	virtual ~BrowserPlugin() = default;

	// What the plug-in's version export answers; 0 when the plug-in or the export is missing.
	virtual int version() = 0;
	// A new interface object from the plug-in's factory export; null when there is none.
	virtual std::unique_ptr<BrowserPanel> createPanel() = 0;
};

// The plug-in loaded in the host, if any.
std::unique_ptr<BrowserPlugin> hostBrowserPlugin();

} // namespace vrx
