// The comments dock: its stable shell, the browser page inside it, and the removal of the dock and its stale copies.
#include "CommentViewerIntegration.hpp"

#include <core/Log.hpp>

#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QVBoxLayout>

namespace vrx {

namespace {

// The same id registers the dock and, as the uuid, marks stale copies in the window and in the
// browser-dock config.
constexpr char kDockId[] = "vrxcommentsviewer";
// With a 250 ms poll, the plug-in gets about 40 checks before the 10-second deadline.
constexpr int kBrowserPollMs = 250;
// A browser that is not ready after this long is not coming; the dock keeps its placeholder.
constexpr qint64 kBrowserWaitMs = 10000;

} // namespace

QUrl commentViewerDockPageUrl(const QUrl &pageUrl, const QList<int> &ports)
{
	// The page must be exactly the viewer's dock path on an allowed origin; any other path or
	// query is refused.
	const QUrl origin = pageUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
	if (!isAllowedCommentViewerBaseUrl(origin, ports) ||
	    pageUrl != origin.resolved(QUrl(QStringLiteral("/viewer?dock=chat&send=1")))) {
		return QUrl();
	}
	QUrl dockUrl = pageUrl;
	dockUrl.setHost(QStringLiteral("localhost"));
	return dockUrl;
}

QMainWindow *CommentViewerIntegration::mainWindow()
{
	if (!mainWindowKnown_) {
		mainWindow_ = frontend_.mainWindow();
		mainWindowKnown_ = !mainWindow_.isNull();
	}
	return mainWindow_;
}

bool CommentViewerIntegration::ensureDockShell()
{
	if (stopping_ || !enabled_) {
		return false;
	}
	// An existing shell is reused; stale copies are cleaned only before the first shell is made.
	if (dockHost_) {
		return true;
	}
	hideStaleCommentsDocks();
	removeStaleExtraBrowserDock();
	QMainWindow *window = mainWindow();
	if (!window) {
		logWarning(QStringLiteral(
			"OBS main window is unavailable; the VRX Comments dock shell was not registered."));
		return false;
	}
	// The host is parented to the main window. If registration is refused it is deleted below, and
	// the placeholder goes with it as its child.
	auto *host = new QWidget(window);
	host->setObjectName(QStringLiteral("vrxCommentsHost"));
	auto *layout = new QVBoxLayout(host);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(0);
	auto *placeholder = new QWidget(host);
	placeholder->setObjectName(QStringLiteral("vrxCommentsPlaceholder"));
	layout->addWidget(placeholder, 0);
	if (!frontend_.addDock(kDockId, "VRX Comments", host)) {
		delete host;
		logWarning(QStringLiteral("OBS refused to register the VRX Comments dock shell."));
		return false;
	}
	dockHost_ = host;
	placeholder_ = placeholder;
	logInfo(QStringLiteral("Registered the stable VRX Comments dock shell before browser discovery."));
	return true;
}

CommentViewerIntegration::AttachResult CommentViewerIntegration::attachBrowser(const QUrl &pageUrl)
{
	const QUrl dockUrl = commentViewerDockPageUrl(pageUrl, allowedPorts_);
	if (dockUrl.isEmpty()) {
		logWarning(QStringLiteral("Refused an unexpected VRX Comment Viewer dock URL."));
		return AttachResult::Failed;
	}
	if (!dockHost_ && !ensureDockShell()) {
		return AttachResult::Failed;
	}
	const QByteArray encodedUrl = dockUrl.toEncoded(QUrl::FullyEncoded);
	// With a live page, only the URL is replaced and no new widget is made.
	if (browser_ && browserPanel_) {
		browserPanel_->setUrl(browser_, encodedUrl);
		return AttachResult::Attached;
	}
	if (browserPlugin_->version() <= 0) {
		logWarning(QStringLiteral("OBS Browser is unavailable; the VRX Comments dock page was not created."));
		return AttachResult::Failed;
	}
	if (!browserPanel_) {
		browserPanel_ = browserPlugin_->createPanel();
	}
	if (!browserPanel_) {
		logWarning(
			QStringLiteral("Could not load the OBS Browser panel API; VRX Comments dock was not created."));
		return AttachResult::Failed;
	}
	// initBrowser is tried only when the browser is not yet initialized. If either call returns
	// true, the code goes on to create the widget.
	if (!browserPanel_->initialized() && !browserPanel_->initBrowser()) {
		// One wait at a time, never blocking the user-interface thread; a later probe only updates its page.
		pendingPageUrl_ = pageUrl;
		// Only the first Pending attempt sets the deadline, however many probes refresh the page
		// meanwhile. For example, a first wait at 1000 ms gives up at or after 11000 ms.
		if (browserWaitDeadlineMs_ == 0) {
			browserWaitDeadlineMs_ = clock_() + kBrowserWaitMs;
			logInfo(QStringLiteral(
				"Waiting for OBS Browser initialization without blocking the OBS UI thread."));
		} else if (clock_() >= browserWaitDeadlineMs_) {
			endBrowserWait();
			logWarning(QStringLiteral(
				"OBS Browser did not finish initializing within 10 seconds; the VRX Comments "
				"dock page was not created."));
			return AttachResult::Failed;
		}
		// A poll is armed only when none is, which keeps a single poll chain even while probes
		// keep calling in.
		if (!browserPoll_) {
			browserPoll_ = new QObject(this);
			clock_.singleShot(browserPoll_, kBrowserPollMs, [this] { pollBrowserInitialization(); });
		}
		return AttachResult::Pending;
	}
	// Ready: the wait and its pending page are cleared before the widget is made.
	endBrowserWait();
	// This expects the QVBoxLayout made by ensureDockShell; a host whose layout was replaced is
	// refused.
	auto *layout = qobject_cast<QVBoxLayout *>(dockHost_->layout());
	if (!layout) {
		logWarning(QStringLiteral("The VRX Comments dock shell has no compatible layout."));
		return AttachResult::Failed;
	}
	QWidget *browser = browserPanel_->createWidget(dockHost_, encodedUrl);
	if (!browser) {
		logWarning(QStringLiteral("OBS Browser could not create the VRX Comments page."));
		return AttachResult::Failed;
	}
	// The widget's class belongs to the browser plug-in, so its signals are known only by signature.
	connect(browser, SIGNAL(urlChanged(QString)), this, SLOT(onBrowserUrlChanged(QString)));
	connect(browser, SIGNAL(titleChanged(QString)), this, SLOT(onBrowserTitleChanged(QString)));
	browser->setObjectName(QStringLiteral("vrxCommentsBrowser"));
	// The placeholder goes only once a page actually exists, so every failure above leaves the
	// dock showing it.
	if (placeholder_) {
		layout->removeWidget(placeholder_);
		placeholder_->deleteLater();
		placeholder_.clear();
	}
	layout->addWidget(browser, 0);
	browser_ = browser;
	logInfo(QStringLiteral("Attached the VRX Comments browser using an isolated connection pool: %1")
			.arg(QString::fromUtf8(encodedUrl)));
	return AttachResult::Attached;
}

void CommentViewerIntegration::pollBrowserInitialization()
{
	// The poll object has fired its one shot. It is released first so attachBrowser may arm a new
	// one.
	browserPoll_->deleteLater();
	browserPoll_.clear();
	if (!enabled_ || stopping_) {
		endBrowserWait();
		return;
	}
	// Copied because a successful attach calls endBrowserWait, which clears both fields.
	const QUrl pageUrl = pendingPageUrl_;
	const QString appVersion = pendingAppVersion_;
	if (attachBrowser(pageUrl) == AttachResult::Attached) {
		logConnected(appVersion);
	}
}

void CommentViewerIntegration::endBrowserWait()
{
	delete browserPoll_.data();
	browserPoll_.clear();
	browserWaitDeadlineMs_ = 0;
	pendingPageUrl_.clear();
	pendingAppVersion_.clear();
}

void CommentViewerIntegration::onBrowserUrlChanged(const QString &url)
{
	logInfo(QStringLiteral("VRX Comments browser navigated to: %1").arg(url));
}

void CommentViewerIntegration::onBrowserTitleChanged(const QString &title)
{
	logInfo(QStringLiteral("VRX Comments browser title changed to: %1").arg(title));
}

void CommentViewerIntegration::removeCommentsDock()
{
	// Recorded before clearing, so the log line below also covers a dock this object had
	// registered.
	const bool hostWasAlive = dockHost_;
	endBrowserWait();
	if (browser_ && browserPanel_) {
		// The browser is closed through the plug-in before the dock is removed from the host.
		browserPanel_->closeBrowser(browser_);
	}
	if (dockHost_) {
		frontend_.removeDock(kDockId);
	}
	browser_.clear();
	placeholder_.clear();
	dockHost_.clear();
	// The panel is released too, so a later attach asks the plug-in for a fresh one.
	browserPanel_.reset();
	const bool hidden = hideStaleCommentsDocks();
	const bool configChanged = removeStaleExtraBrowserDock();
	if (hostWasAlive || hidden || configChanged) {
		logInfo(QStringLiteral("Removed only the VRX Comments dock owned by VRX Ruzerevorov."));
	}
}

bool CommentViewerIntegration::hideStaleCommentsDocks()
{
	QMainWindow *window = mainWindow();
	if (!window) {
		return false;
	}
	bool hidden = false;
	for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
		// Docks are matched by the uuid property, so copies restored from earlier runs are found.
		// They are hidden along with their menu toggle, not deleted.
		if (dock->property("uuid").toString() == QLatin1String(kDockId)) {
			dock->hide();
			dock->toggleViewAction()->setVisible(false);
			hidden = true;
		}
	}
	return hidden;
}

bool CommentViewerIntegration::removeStaleExtraBrowserDock()
{
	config_t *config = frontend_.userConfig();
	if (!config) {
		return false;
	}
	// A missing key yields empty text, which is treated like an empty list.
	const QByteArray text = QByteArray(config_get_string(config, "BasicWindow", "ExtraBrowserDocks"));
	if (text.trimmed().isEmpty()) {
		return false;
	}
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(text, &error);
	if (error.error != QJsonParseError::NoError || !document.isArray()) {
		logWarning(QStringLiteral(
			"OBS ExtraBrowserDocks is not valid JSON. VRX left it unchanged to protect existing docks."));
		return false;
	}
	QJsonArray kept;
	for (const QJsonValue &entry : document.array()) {
		if (entry.isObject() &&
		    entry.toObject().value(QStringLiteral("uuid")).toString() == QLatin1String(kDockId)) {
			continue;
		}
		kept.append(entry);
	}
	// An unchanged count means no entry had the id, so the config is not written.
	if (kept.size() == document.array().size()) {
		return false;
	}
	config_set_string(config, "BasicWindow", "ExtraBrowserDocks",
			  QJsonDocument(kept).toJson(QJsonDocument::Compact).constData());
	// Saved through a temporary file, keeping a backup.
	config_save_safe(config, "tmp", "bak");
	return true;
}

} // namespace vrx
