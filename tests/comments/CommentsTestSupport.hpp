#pragma once

// Include after <QtTest>: the engine's clock fixture brings libobs's headers.
#include <comments/CommentsFrontend.hpp>
#include <comments/CommentViewerIntegration.hpp>
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/HttpClientTestAccess.hpp>

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QSet>

#include <map>

namespace vrx::testing {

// What a test writes into a comment viewer installation folder.
struct ViewerFiles {
	bool startScript = true;
	bool serverScript = true;
	QByteArray package = R"({"name": "vrx-comment-viewer", "version": "1.4.2"})";
	QByteArray profile; // runtime-profile.json; none when null
};

inline QByteArray runtimeProfile(const QString &instance, const QString &edition, int port)
{
	return QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 1},
					 {QStringLiteral("instance"), instance},
					 {QStringLiteral("edition"), edition},
					 {QStringLiteral("port"), port}})
		.toJson();
}

inline QByteArray alternateProfile()
{
	return runtimeProfile(QStringLiteral("twitch"), QStringLiteral("standard"), 17325);
}

// Writes the folder (made when missing); false when a file could not be written.
inline bool writeViewerInstallation(const QString &directory, const ViewerFiles &files = {})
{
	QDir().mkpath(directory);
	auto write = [&directory](const QString &name, const QByteArray &content) {
		QFile file(QDir(directory).filePath(name));
		return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
	};
	bool ok = true;
	if (files.startScript) {
		ok &= write(QStringLiteral("start-hidden.vbs"), "' starts the viewer and opens its window\n");
	}
	if (files.serverScript) {
		ok &= write(QStringLiteral("start-server-hidden.vbs"), "' starts the viewer's server\n");
	}
	if (!files.package.isNull()) {
		ok &= write(QStringLiteral("package.json"), files.package);
	}
	if (!files.profile.isNull()) {
		ok &= write(QStringLiteral("runtime-profile.json"), files.profile);
	}
	return ok;
}

// A system folder whose System32/wscript.exe is a shell script: it appends its working folder and arguments to
// the record file, one line each run, and leaves the started file behind, which a FakeCommentViewer can wait for.
inline bool writeFakeScriptHost(const QString &systemRoot, const QString &recordFile, const QString &startedFile)
{
	const QString folder = QDir(systemRoot).filePath(QStringLiteral("System32"));
	QDir().mkpath(folder);
	QFile host(QDir(folder).filePath(QStringLiteral("wscript.exe")));
	const QByteArray script = "#!/bin/sh\necho \"$(pwd)|$*\" >> '" + recordFile.toUtf8() + "'\ntouch '" +
				  startedFile.toUtf8() + "'\n";
	return host.open(QIODevice::WriteOnly) && host.write(script) == script.size() &&
	       host.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The recorded runs of the fake script host, one "working folder|arguments" line each.
inline QStringList scriptHostRuns(const QString &recordFile)
{
	QFile file(recordFile);
	if (!file.open(QIODevice::ReadOnly)) {
		return {};
	}
	return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The host's frontend as the comment viewer bridge sees it: docks are wrapped and added to the window as the host
// does, Tools actions belong to the window, and every call is recorded.
class FakeCommentsFrontend final : public CommentsFrontend {
public:
	QMainWindow *window = nullptr;
	config_t *config = nullptr;
	bool refuseDocks = false;
	bool refuseActions = false;
	QStringList addedDocks;   // "id|title"
	QStringList removedDocks; // ids
	QStringList actionTexts;
	std::map<QString, QPointer<QDockWidget>> docks;

	QMainWindow *mainWindow() const override { return window; }

	bool addDock(const char *id, const char *title, QWidget *widget) override
	{
		if (refuseDocks) {
			return false;
		}
		const QString name = QString::fromUtf8(id);
		auto *dock = new QDockWidget(QString::fromUtf8(title), window);
		dock->setObjectName(name);
		dock->setWidget(widget);
		window->addDockWidget(Qt::RightDockWidgetArea, dock);
		docks[name] = dock;
		addedDocks.append(name + u'|' + QString::fromUtf8(title));
		return true;
	}

	void removeDock(const char *id) override
	{
		const QString name = QString::fromUtf8(id);
		removedDocks.append(name);
		delete docks[name].data();
		docks.erase(name);
	}

	QAction *addToolsMenuAction(const QString &text) override
	{
		actionTexts.append(text);
		return refuseActions ? nullptr : new QAction(text, window);
	}

	config_t *userConfig() const override { return config; }
};

// What tests set and call inside the integration.
class CommentViewerIntegrationTestAccess {
public:
	// Probes go to the fake viewer, whose port counts as one of the viewer's own.
	static void useViewerAt(CommentViewerIntegration &integration, const QUrl &baseUrl)
	{
		integration.baseUrlOverride_ = baseUrl;
		integration.allowedPorts_.append(baseUrl.port());
	}
	static void setClock(CommentViewerIntegration &integration, Clock clock)
	{
		integration.clock_ = std::move(clock);
	}
	static void setBrowserPlugin(CommentViewerIntegration &integration, std::unique_ptr<BrowserPlugin> plugin)
	{
		integration.browserPlugin_ = std::move(plugin);
	}
	static void setGeneration(CommentViewerIntegration &integration, quint64 generation)
	{
		integration.generation_ = generation;
	}
	static quint64 nextProbeGeneration(CommentViewerIntegration &integration)
	{
		return integration.nextProbeGeneration();
	}
	static void restartProbe(CommentViewerIntegration &integration) { integration.restartProbe(); }
	// Waits until every probe sent so far has ended, answered or aborted, then hands the integration what they
	// brought: after it no earlier probe can still arrive. False on time-out.
	static bool settleProbes(CommentViewerIntegration &integration, int timeoutMs)
	{
		if (integration.http_ && !HttpClientTestAccess::waitForIdleWorkers(*integration.http_, timeoutMs)) {
			return false;
		}
		QCoreApplication::sendPostedEvents();
		return true;
	}
	// True once the page is shown; false when refused or still waiting for the browser.
	static bool attachBrowser(CommentViewerIntegration &integration, const QUrl &pageUrl)
	{
		return integration.attachBrowser(pageUrl) == CommentViewerIntegration::AttachResult::Attached;
	}
	static std::optional<CommentViewerProbeInfo> parseProbeReply(const CommentViewerIntegration &integration,
								     const QByteArray &body, const QUrl &baseUrl)
	{
		return integration.parseProbeReply(body, baseUrl);
	}
	static QAction *toolsAction(const CommentViewerIntegration &integration) { return integration.toolsAction_; }
	static QWidget *dockHost(const CommentViewerIntegration &integration) { return integration.dockHost_; }
};

} // namespace vrx::testing
