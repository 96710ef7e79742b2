// The host's browser plug-in ("obs-browser"), found at run time: the module has no link-time dependency on it, and a
// host without it keeps the comments dock's placeholder.
#include "BrowserPanel.hpp"

#include <obs-module.h>
#include <obs.h>
#include <util/platform.h>

#include <QWidget>

#include <string>

namespace vrx {

namespace {

// The plug-in's exported interface, declared here only as far as the module calls it: the virtual operations in
// the plug-in's own order, so that calls go through its tables. Nothing here is ever constructed by the module.
class HostBrowserWidget : public QWidget {
public:
	virtual void setURL(const std::string &url) = 0;
	virtual void setStartupScript(const std::string &script) = 0;
	virtual void allowAllPopups(bool allow) = 0;
	virtual void closeBrowser() = 0;

protected:
	explicit HostBrowserWidget(QWidget *parent) : QWidget(parent) {}
};

struct HostCookieManager;

struct HostBrowser {
	virtual ~HostBrowser() = default;
	virtual bool init_browser() = 0;
	virtual bool initialized() = 0;
	virtual bool wait_for_browser_init() = 0;
	virtual HostBrowserWidget *create_widget(QWidget *parent, const std::string &url,
						 HostCookieManager *cookieManager) = 0;
};

using VersionExport = int (*)();
using CreateExport = HostBrowser *(*)();

class ObsBrowserPanel final : public BrowserPanel {
public:
	explicit ObsBrowserPanel(HostBrowser *browser) : browser_(browser) {}
	~ObsBrowserPanel() override { delete browser_; }

	bool initBrowser() override { return browser_->init_browser(); }
	bool initialized() override { return browser_->initialized(); }
	QWidget *createWidget(QWidget *parent, const QByteArray &url) override
	{
		return browser_->create_widget(parent, url.toStdString(), nullptr);
	}
	void setUrl(QWidget *widget, const QByteArray &url) override
	{
		static_cast<HostBrowserWidget *>(widget)->setURL(url.toStdString());
	}
	void closeBrowser(QWidget *widget) override { static_cast<HostBrowserWidget *>(widget)->closeBrowser(); }

private:
	HostBrowser *browser_;
};

class ObsBrowserPlugin final : public BrowserPlugin {
public:
	int version() override
	{
		auto function = reinterpret_cast<VersionExport>(lookUp("obs_browser_qcef_version_export"));
		return function ? function() : 0;
	}

	std::unique_ptr<BrowserPanel> createPanel() override
	{
		auto function = reinterpret_cast<CreateExport>(lookUp("obs_browser_create_qcef"));
		HostBrowser *browser = function ? function() : nullptr;
		return browser ? std::make_unique<ObsBrowserPanel>(browser) : nullptr;
	}

private:
	static void *lookUp(const char *name)
	{
		// Outside a running host (a test's process) there are no modules to ask.
		if (!obs_initialized()) {
			return nullptr;
		}
		obs_module_t *module = obs_get_module("obs-browser");
		void *library = module ? obs_get_module_lib(module) : nullptr;
		return library ? os_dlsym(library, name) : nullptr;
	}
};

} // namespace

std::unique_ptr<BrowserPlugin> hostBrowserPlugin()
{
	return std::make_unique<ObsBrowserPlugin>();
}

} // namespace vrx
