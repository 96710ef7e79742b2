#pragma once

#include <comments/BrowserPanel.hpp>
#include <comments/CommentsFrontend.hpp>
#include <core/Clock.hpp>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QAction;
class QMainWindow;

namespace vrx {

class HttpClient;
struct HttpResponse;

namespace testing {
class CommentViewerIntegrationTestAccess;
}

// What a valid reply of the viewer's integration interface tells. Plain record.
struct CommentViewerProbeInfo {
	QString appVersion;
	QUrl dockUrl; // the chat page for docks, on the address that was probed
	bool canSendComments = false;
};

// The loopback ports the viewer's profiles listen on.
QList<int> commentViewerPorts();
// Only 127.0.0.1 on one of the ports, over plain http, with no path beyond "/", query, fragment or user info.
bool isAllowedCommentViewerBaseUrl(const QUrl &url, const QList<int> &ports = commentViewerPorts());
// The chat page for the dock, served from "localhost"; empty when the address is not the viewer's dock page.
QUrl commentViewerDockPageUrl(const QUrl &pageUrl, const QList<int> &ports = commentViewerPorts());

// The module's link to the local comment viewer: the Tools menu action that starts it, the comments dock, and the
// probe of its integration interface that shows the viewer's chat page in the dock once it answers. When the viewer
// is silent its server script is started once and the probe repeats for a bounded time. The viewer process itself
// is never stopped. Lives on the host's user-interface thread; stale completions and timers are recognised by the
// probe generation.
class CommentViewerIntegration : public QObject {
	Q_OBJECT

public:
	// The frontend is borrowed and must outlive the integration.
	explicit CommentViewerIntegration(CommentsFrontend &frontend, QObject *parent = nullptr);
	~CommentViewerIntegration() override;

	bool isEnabled() const;
	// At post-load: the comments dock shell, when the viewer is installed.
	void registerDockShellIfInstalled();
	// Once the host has finished loading: the Tools action and the first probe.
	void start();
	// Once; later calls do nothing.
	void shutdown();
	void setEnabled(bool on);

	// MARK: - Comments dock
	bool ensureDockShell();
	void removeCommentsDock();
	// Copies of the comments dock left by earlier runs or by the host's own browser docks.
	bool hideStaleCommentsDocks();
	bool removeStaleExtraBrowserDock();

private Q_SLOTS:
	void onBrowserUrlChanged(const QString &url);
	void onBrowserTitleChanged(const QString &title);

private:
	friend class testing::CommentViewerIntegrationTestAccess;

	enum class AttachResult {
		Failed,
		Attached,
		// Waiting for the browser plug-in to initialise; a poll finishes the attachment later.
		Pending,
	};

	struct ProbeCapture {
		quint64 generation = 0;
		bool launched = false;
		int attempt = 0;
		QUrl baseUrl;
	};

	// MARK: - Probe
	void ensureToolsAction();
	void openViewer();
	void restartProbe();
	quint64 nextProbeGeneration();
	void scheduleProbe(quint64 generation, bool launched, int attempt);
	void handleProbeResponse(const ProbeCapture &capture, const HttpResponse &response);
	std::optional<CommentViewerProbeInfo> parseProbeReply(const QByteArray &body, const QUrl &baseUrl) const;
	QUrl probeBaseUrl() const;

	// The host's main window, asked for once it exists: late in its exit the host may hand out the address of a
	// window that is gone, so from then on only the guarded pointer tells whether it still exists.
	QMainWindow *mainWindow();

	// MARK: - Browser
	AttachResult attachBrowser(const QUrl &pageUrl);
	void pollBrowserInitialization();
	void endBrowserWait();
	void logConnected(const QString &appVersion);

	CommentsFrontend &frontend_;
	std::unique_ptr<HttpClient> http_;
	std::unique_ptr<BrowserPlugin> browserPlugin_;
	std::unique_ptr<BrowserPanel> browserPanel_;
	QPointer<QAction> toolsAction_;
	QPointer<QMainWindow> mainWindow_;
	bool mainWindowKnown_ = false;
	QPointer<QWidget> dockHost_;
	QPointer<QWidget> placeholder_;
	QPointer<QWidget> browser_;
	bool enabled_ = false;
	bool stopping_ = false;
	quint64 generation_ = 0;

	// The one wait for the browser plug-in, alive while a poll is armed; deleting it cancels the poll. The wait
	// always carries the newest page and the version to report once the page is shown.
	QPointer<QObject> browserPoll_;
	qint64 browserWaitDeadlineMs_ = 0; // 0 while not waiting
	QUrl pendingPageUrl_;
	QString pendingAppVersion_;

	// Replaced only by tests: when and where the probe runs.
	Clock clock_ = &systemClockMs;
	QUrl baseUrlOverride_;
	QList<int> allowedPorts_ = commentViewerPorts();
};

} // namespace vrx
