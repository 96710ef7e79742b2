/*
 * Drives the comment viewer integration's probe side: the Tools action, enabling, shutdown, and
 * the HTTP probe of the viewer's integration interface. restartProbe bumps the generation and
 * schedules a probe. Each reply goes through parseProbeReply and classifyProbeOutcome, which then
 * attaches the dock page, launches the viewer's server, retries on the clock, or gives up. Every
 * completion and timer carries its generation, and a mismatch with generation_ makes it a no-op,
 * so disabling, shutdown or a restart drops older chains. stopping_ stays set after shutdown and
 * blocks later work.
 */
#include "CommentViewerIntegration.hpp"

#include <comments/CommentViewerLocator.hpp>
#include <core/HttpClient.hpp>
#include <core/Log.hpp>

#include <QAction>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <limits>

namespace vrx {

namespace {

// Each probe waits at most 750 ms and reads at most 16 KiB. After a launch, up to 30 probes run
// 500 ms apart.
constexpr int kProbeTimeoutMs = 750;
constexpr qint64 kProbeMaxBytes = 16384;
constexpr int kProbeAttempts = 30;
constexpr int kAfterLaunchDelayMs = 350;
constexpr int kRetryDelayMs = 500;
constexpr int kAppVersionMaxLength = 128;
const QString kDockViewerPath = QStringLiteral("/viewer?dock=chat&send=1");

enum class ProbeOutcome { Ignore, Connected, Launch, Retry, GiveUp };

// Order matters: a stale or disabled reply is ignored before success is checked. A failure before
// any launch always launches instead of counting an attempt.
ProbeOutcome classifyProbeOutcome(bool enabled, quint64 generation, quint64 currentGeneration, bool succeeded,
				  bool launched, int attempt)
{
	if (!enabled || generation != currentGeneration) {
		return ProbeOutcome::Ignore;
	}
	if (succeeded) {
		return ProbeOutcome::Connected;
	}
	if (!launched) {
		return ProbeOutcome::Launch;
	}
	// Attempts count from 0 after the launch, so attempts 0 to 28 retry and attempt 29 gives up,
	// 30 probes in all. A negative attempt gives up at once.
	if (attempt >= 0 && attempt + 1 < kProbeAttempts) {
		return ProbeOutcome::Retry;
	}
	return ProbeOutcome::GiveUp;
}

} // namespace

QList<int> commentViewerPorts()
{
	return {17321, 17325};
}

bool isAllowedCommentViewerBaseUrl(const QUrl &url, const QList<int> &ports)
{
	// All checks are exact: "localhost", another port, https or a "/x" path are refused. port() is
	// -1 without an explicit port, and no list entry matches that.
	return url.isValid() && url.scheme() == QStringLiteral("http") &&
	       url.host(QUrl::FullyDecoded) == QStringLiteral("127.0.0.1") && ports.contains(url.port()) &&
	       (url.path().isEmpty() || url.path() == QStringLiteral("/")) && !url.hasQuery() &&
	       url.fragment().isEmpty() && url.userInfo().isEmpty();
}

CommentViewerIntegration::CommentViewerIntegration(CommentsFrontend &frontend, QObject *parent)
	: QObject(parent),
	  frontend_(frontend),
	  browserPlugin_(hostBrowserPlugin())
{
}

CommentViewerIntegration::~CommentViewerIntegration()
{
	shutdown();
	browser_.clear();
	placeholder_.clear();
	dockHost_.clear();
	browserPanel_.reset();
	// Cancels what is pending and waits for a running probe; no completion runs after this.
	http_.reset();
}

bool CommentViewerIntegration::isEnabled() const
{
	return enabled_;
}

void CommentViewerIntegration::registerDockShellIfInstalled()
{
	if (stopping_) {
		return;
	}
	// Re-read on every call, so enabled_ follows installation and overrides an earlier setEnabled.
	enabled_ = isCommentViewerInstalled();
	if (enabled_) {
		ensureDockShell();
	}
}

void CommentViewerIntegration::start()
{
	registerDockShellIfInstalled();
	ensureToolsAction();
	if (enabled_) {
		restartProbe();
	} else {
		removeCommentsDock();
	}
}

void CommentViewerIntegration::shutdown()
{
	if (stopping_) {
		return;
	}
	stopping_ = true;
	// Bumping the generation turns every pending completion and timer into a no-op before the
	// requests are cancelled.
	nextProbeGeneration();
	if (http_) {
		http_->cancelAll();
	}
	removeCommentsDock();
	// data() is null when the host has already deleted the action, and deleting null does nothing;
	// otherwise the menu entry goes with it.
	delete toolsAction_.data();
	toolsAction_.clear();
}

void CommentViewerIntegration::setEnabled(bool on)
{
	if (stopping_ || on == enabled_) {
		return;
	}
	enabled_ = on;
	if (on) {
		ensureToolsAction();
		restartProbe();
		return;
	}
	nextProbeGeneration();
	if (http_) {
		http_->cancelAll();
	}
	removeCommentsDock();
	logInfo(QStringLiteral("VRX Comment Viewer integration is off. The Viewer process was left running."));
}

void CommentViewerIntegration::ensureToolsAction()
{
	if (stopping_ || toolsAction_ || !isCommentViewerInstalled()) {
		return;
	}
	QAction *action = frontend_.addToolsMenuAction(QStringLiteral("Open VRX Comment Viewer"));
	if (!action) {
		logWarning(QStringLiteral("OBS refused to create the VRX Comment Viewer Tools action."));
		return;
	}
	toolsAction_ = action;
	connect(action, &QAction::triggered, this, &CommentViewerIntegration::openViewer);
}

void CommentViewerIntegration::openViewer()
{
	if (stopping_) {
		return;
	}
	if (!launchCommentViewer()) {
		QDesktopServices::openUrl(commentViewerPageUrl());
	}
	// The probe restarts with a fresh generation even while one is running, so replies for the
	// older chain are ignored.
	if (enabled_ && !stopping_ && isCommentViewerInstalled()) {
		logInfo(QStringLiteral("Open VRX Comment Viewer requested; restarting the OBS integration probe."));
		restartProbe();
	}
}

void CommentViewerIntegration::restartProbe()
{
	const quint64 generation = nextProbeGeneration();
	if (isCommentViewerInstalled()) {
		scheduleProbe(generation, false, 0);
		return;
	}
	removeCommentsDock();
	logWarning(QStringLiteral(
		"VRX Comment Viewer is not installed; the enabled integration is waiting for installation."));
}

quint64 CommentViewerIntegration::nextProbeGeneration()
{
	++generation_;
	// Zero is skipped on wrap-around. It is the starting value and the ProbeCapture default, so a
	// live generation is never 0.
	if (generation_ == 0) {
		generation_ = 1;
	}
	return generation_;
}

QUrl CommentViewerIntegration::probeBaseUrl() const
{
	return baseUrlOverride_.isValid() ? baseUrlOverride_ : commentViewerBaseUrl();
}

void CommentViewerIntegration::scheduleProbe(quint64 generation, bool launched, int attempt)
{
	// Timers from older chains arrive here with a stale generation and stop. So does a chain whose
	// viewer was uninstalled meanwhile.
	if (stopping_ || !enabled_ || generation != generation_ || !isCommentViewerInstalled()) {
		return;
	}
	if (!http_) {
		http_ = std::make_unique<HttpClient>();
	}
	// The base URL is captured now, so the reply is checked against the address actually asked,
	// even if the override changes meanwhile.
	const ProbeCapture capture{generation, launched, attempt, probeBaseUrl()};
	HttpRequest request;
	request.url = commentViewerIntegrationUrl(capture.baseUrl);
	request.headers = {{"Accept", "application/json"}};
	request.timeoutMs = kProbeTimeoutMs;
	request.maxResponseBytes = kProbeMaxBytes;
	// The callback holds a guarded pointer, so a completion after this object is gone does
	// nothing.
	QPointer<CommentViewerIntegration> self(this);
	http_->send(request, [self, capture](const HttpResponse &response) {
		if (self) {
			self->handleProbeResponse(capture, response);
		}
	});
}

void CommentViewerIntegration::handleProbeResponse(const ProbeCapture &capture, const HttpResponse &response)
{
	const std::optional<CommentViewerProbeInfo> info =
		response.ok() ? parseProbeReply(response.body, capture.baseUrl) : std::nullopt;
	switch (classifyProbeOutcome(enabled_, capture.generation, generation_, info.has_value(), capture.launched,
				     capture.attempt)) {
	case ProbeOutcome::Ignore:
		break;
	case ProbeOutcome::Connected:
		switch (attachBrowser(info->dockUrl)) {
		case AttachResult::Attached:
			logConnected(info->appVersion);
			break;
		case AttachResult::Pending:
			// Pending: the version is kept so pollBrowserInitialization can log the connection
			// once the page appears.
			pendingAppVersion_ = info->appVersion;
			break;
		case AttachResult::Failed:
			break;
		}
		break;
	case ProbeOutcome::Launch:
		logInfo(QStringLiteral(
			"VRX Comment Viewer is not responding; launching the independent Viewer installation."));
		if (!launchCommentViewerServer()) {
			logWarning(QStringLiteral("The installed VRX Comment Viewer could not be launched."));
		}
		// Each chain launches only once. The follow-up probe is marked launched, so later failures
		// retry instead of relaunching; it runs even when the launch failed.
		clock_.singleShot(this, kAfterLaunchDelayMs,
				  [this, generation = capture.generation] { scheduleProbe(generation, true, 0); });
		break;
	case ProbeOutcome::Retry:
		clock_.singleShot(this, kRetryDelayMs,
				  [this, generation = capture.generation, attempt = capture.attempt] {
					  scheduleProbe(generation, true, attempt + 1);
				  });
		break;
	case ProbeOutcome::GiveUp:
		logWarning(QStringLiteral(
			"VRX Comment Viewer is installed but its OBS integration API v1 is unavailable."));
		break;
	}
}

std::optional<CommentViewerProbeInfo> CommentViewerIntegration::parseProbeReply(const QByteArray &body,
										const QUrl &baseUrl) const
{
	// The probed address is checked first, so a reply from any other address never yields a dock
	// URL.
	if (!isAllowedCommentViewerBaseUrl(baseUrl, allowedPorts_)) {
		return std::nullopt;
	}
	QJsonParseError error;
	const QJsonDocument document = QJsonDocument::fromJson(body, &error);
	if (error.error != QJsonParseError::NoError || !document.isObject()) {
		return std::nullopt;
	}
	const QJsonObject reply = document.object();
	const QString appVersion = reply.value(QStringLiteral("appVersion")).toString().trimmed();
	if (!reply.value(QStringLiteral("ok")).toBool() ||
	    reply.value(QStringLiteral("service")).toString() != QStringLiteral("vrx-comment-viewer") ||
	    reply.value(QStringLiteral("schemaVersion")).toInt() != 1 ||
	    reply.value(QStringLiteral("integration")).toString() != QStringLiteral("obs-browser-dock") ||
	    appVersion.isEmpty() || appVersion.size() > kAppVersionMaxLength) {
		return std::nullopt;
	}
	const QJsonObject dock = reply.value(QStringLiteral("obsDock")).toObject();
	const QString viewerPath = dock.value(QStringLiteral("viewerPath")).toString();
	const QJsonValue capabilityList = dock.value(QStringLiteral("capabilities"));
	if (viewerPath != kDockViewerPath || !capabilityList.isArray()) {
		return std::nullopt;
	}
	QSet<QString> capabilities;
	// A single non-string entry rejects the whole reply instead of being skipped.
	for (const QJsonValue &capability : capabilityList.toArray()) {
		if (!capability.isString()) {
			return std::nullopt;
		}
		capabilities.insert(capability.toString());
	}
	if (!capabilities.contains(QStringLiteral("comments.read"))) {
		return std::nullopt;
	}
	return CommentViewerProbeInfo{appVersion, baseUrl.resolved(QUrl(viewerPath)),
				      capabilities.contains(QStringLiteral("comments.send"))};
}

void CommentViewerIntegration::logConnected(const QString &appVersion)
{
	logInfo(QStringLiteral("Connected VRX Comment Viewer %1 through OBS integration API v1.").arg(appVersion));
}

} // namespace vrx
