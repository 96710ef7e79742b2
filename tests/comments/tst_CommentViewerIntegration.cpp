// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <comments/CommentViewerIntegration.hpp>
#include <comments/CommentViewerLocator.hpp>
#include <tests/comments/CommentsTestSupport.hpp>
#include <tests/fixtures/FakeBrowser.hpp>
#include <tests/fixtures/FakeBrowserPanel.hpp>
#include <tests/fixtures/FakeCommentViewer.hpp>
#include <tests/fixtures/LogCapture.hpp>

#include <QJsonArray>
#include <QTemporaryDir>

#include <limits>

using namespace Qt::StringLiterals;
using vrx::testing::CommentViewerIntegrationTestAccess;
using vrx::testing::logCount;
using vrx::testing::LogLevel;

namespace {

// Real-time bound for every wait on the event loop below; the integration's own retry timers run
// on the fake clock instead, so this only limits how long a failing test hangs.
constexpr int kWaitMs = 10000;
// Logged at Info once a probe reply is accepted; tests count it to tell a first connection from a
// second one.
const QString kConnected = u"Connected VRX Comment Viewer 1.4.2 through OBS integration API v1."_s;
// Logged when the probe found no valid answer and the integration turns to starting the installed
// viewer; it appears once per silent start.
const QString kLaunching = u"VRX Comment Viewer is not responding; launching the independent Viewer installation."_s;
// The Warning that ends the retries after the launched viewer stays silent.
const QString kGiveUp = u"VRX Comment Viewer is installed but its OBS integration API v1 is unavailable."_s;

// Starts from the fake viewer's valid reply and lets the caller change one part, so each data row
// differs from a good reply in exactly what its name says.
QByteArray replyWith(const std::function<void(QJsonObject &)> &change)
{
	QJsonObject reply = vrx::testing::FakeCommentViewer::validProbeReply();
	change(reply);
	return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// QJsonObject::value hands back a copy, so the nested obsDock object is taken out, changed and
// inserted again; editing it in place would leave the reply unchanged.
QByteArray replyWithDock(const QString &key, const QJsonValue &value)
{
	return replyWith([&](QJsonObject &reply) {
		QJsonObject dock = reply.value(u"obsDock"_s).toObject();
		dock.insert(key, value);
		reply.insert(u"obsDock"_s, dock);
	});
}

} // namespace

// Every test gets a fresh temporary folder, window, recording frontend, fake clock, fake browser
// state and a listening fake viewer from init, so no state crosses from one test to the next.
class CommentViewerIntegrationTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void init();
	void cleanup();

	void checksEveryPartOfTheProbeReply_data();
	void checksEveryPartOfTheProbeReply();
	void acceptsOnlyTheViewersOwnBaseAddresses_data();
	void acceptsOnlyTheViewersOwnBaseAddresses();
	void servesTheDockPageFromLocalhost_data();
	void servesTheDockPageFromLocalhost();
	void connectsAndShowsTheDockPage();
	void silentViewerIsStartedOnceThenProbedThirtyTimes();
	void startedViewerConnectsOnTheNextProbe();
	void slowOrOversizedReplyCountsAsSilence_data();
	void slowOrOversizedReplyCountsAsSilence();
	void replyAfterShutdownOrNewerProbeIsDropped_data();
	void replyAfterShutdownOrNewerProbeIsDropped();
	void generationSkipsZero();
	void toolsActionStartsTheViewerAndProbesAgain_data();
	void toolsActionStartsTheViewerAndProbesAgain();
	void notInstalledAtStartLeavesNoDockActionOrProbe();
	void uninstalledViewerRemovesTheDockAndWaits();
	void switchingOffRemovesTheDockAndOnProbesAgain();
	void shutdownRunsOnce();

private:
	// An integration wired to the fakes but not started: probes go to the fake viewer's port,
	// timers are only recorded on the fake clock, and the dock's browser comes from the fake
	// plugin.
	std::unique_ptr<vrx::CommentViewerIntegration> makeIntegration();
	// Installed, started, and showing the viewer's page.
	std::unique_ptr<vrx::CommentViewerIntegration> startConnected();
	// Writes the default installation under "viewer" in the temporary folder and points
	// VRX_COMMENT_VIEWER_DIR at it; without this call the integration sees no installation.
	void install();
	// Puts a recording wscript.exe under "windows" and points SystemRoot at it; each run appends a
	// line to runs.txt and creates "started".
	void useScriptHost();
	QString path(const QString &name) const { return QDir(dir_->path()).filePath(name); }

	std::unique_ptr<QTemporaryDir> dir_;
	std::unique_ptr<QMainWindow> window_;
	// Held by value and reset by assignment in init, so recorded docks and actions start empty per
	// test.
	vrx::testing::FakeCommentsFrontend frontend_;
	// Timers the integration sets are kept here until a test fires them with fireNext, which makes
	// the retry schedule exact and instant.
	vrx::testing::FakeClock clock_;
	std::shared_ptr<vrx::testing::FakeBrowserState> browser_;
	std::unique_ptr<vrx::testing::FakeCommentViewer> viewer_;
};

// The environment variables are cleared first so a real installation or system folder on the
// machine cannot be found; tests set them again through install and useScriptHost.
void CommentViewerIntegrationTest::init()
{
	dir_ = std::make_unique<QTemporaryDir>();
	QVERIFY(dir_->isValid());
	qunsetenv("VRX_COMMENT_VIEWER_DIR");
	qunsetenv("LOCALAPPDATA");
	qunsetenv("SystemRoot");
	window_ = std::make_unique<QMainWindow>();
	frontend_ = {};
	frontend_.window = window_.get();
	clock_ = {};
	browser_ = std::make_shared<vrx::testing::FakeBrowserState>();
	viewer_ = std::make_unique<vrx::testing::FakeCommentViewer>();
	// A fake viewer that cannot listen would make every probe fail as silence, so the test stops
	// here instead.
	QVERIFY2(viewer_->listen(), qPrintable(viewer_->errorString()));
	// logContains and logCount then see only this test's lines.
	vrx::testing::clearCapturedLog();
}

void CommentViewerIntegrationTest::cleanup()
{
	viewer_.reset();
	window_.reset();
	dir_.reset();
}

std::unique_ptr<vrx::CommentViewerIntegration> CommentViewerIntegrationTest::makeIntegration()
{
	auto integration = std::make_unique<vrx::CommentViewerIntegration>(frontend_);
	CommentViewerIntegrationTestAccess::useViewerAt(*integration, viewer_->baseUrl());
	CommentViewerIntegrationTestAccess::setClock(*integration, clock_.function());
	CommentViewerIntegrationTestAccess::setBrowserPlugin(*integration, vrx::testing::fakeBrowserPlugin(browser_));
	return integration;
}

// Returns null when the connected line has not appeared within kWaitMs; callers check the result
// with QVERIFY before using it.
std::unique_ptr<vrx::CommentViewerIntegration> CommentViewerIntegrationTest::startConnected()
{
	install();
	auto integration = makeIntegration();
	integration->start();
	if (!QTest::qWaitFor([] { return vrx::testing::logContains(LogLevel::Info, kConnected); }, kWaitMs)) {
		return nullptr;
	}
	return integration;
}

void CommentViewerIntegrationTest::install()
{
	QVERIFY(vrx::testing::writeViewerInstallation(path(u"viewer"_s)));
	qputenv("VRX_COMMENT_VIEWER_DIR", path(u"viewer"_s).toUtf8());
}

void CommentViewerIntegrationTest::useScriptHost()
{
	QVERIFY(vrx::testing::writeFakeScriptHost(path(u"windows"_s), path(u"runs.txt"_s), path(u"started"_s)));
	qputenv("SystemRoot", path(u"windows"_s).toUtf8());
}

// base is the address the probe was sent to; accepted says whether parsing yields a result and
// canSend whether sending comments is allowed.
void CommentViewerIntegrationTest::checksEveryPartOfTheProbeReply_data()
{
	QTest::addColumn<QByteArray>("body");
	QTest::addColumn<QString>("base");
	QTest::addColumn<bool>("accepted");
	QTest::addColumn<bool>("canSend");

	const QString standard = u"http://127.0.0.1:17321"_s;
	auto set = [](const QString &key, const QJsonValue &value) {
		return replyWith([&](QJsonObject &reply) { reply.insert(key, value); });
	};
	// Removes a key outright, which must fail the same way a wrong value does.
	auto drop = [](const QString &key) {
		return replyWith([&](QJsonObject &reply) { reply.remove(key); });
	};

	QTest::newRow("valid") << replyWith([](QJsonObject &) {}) << standard << true << true;
	QTest::newRow("valid on the alternate port")
		<< replyWith([](QJsonObject &) {}) << u"http://127.0.0.1:17325/"_s << true << true;
	QTest::newRow("ok false") << set(u"ok"_s, false) << standard << false << false;
	QTest::newRow("ok absent") << drop(u"ok"_s) << standard << false << false;
	QTest::newRow("other service") << set(u"service"_s, u"comment-viewer"_s) << standard << false << false;
	QTest::newRow("schema version as text") << set(u"schemaVersion"_s, u"1"_s) << standard << false << false;
	QTest::newRow("schema version 2") << set(u"schemaVersion"_s, 2) << standard << false << false;
	QTest::newRow("other integration") << set(u"integration"_s, u"browser-dock"_s) << standard << false << false;
	QTest::newRow("blank app version") << set(u"appVersion"_s, u"   "_s) << standard << false << false;
	// 129 characters of '9' is rejected while "1.4.2" passes, so the version has a length cap
	// below that.
	QTest::newRow("app version of 129") << set(u"appVersion"_s, QString(129, u'9')) << standard << false << false;
	QTest::newRow("other viewer path")
		<< replyWithDock(u"viewerPath"_s, u"/viewer?dock=chat"_s) << standard << false << false;
	QTest::newRow("capability not text")
		<< replyWithDock(u"capabilities"_s, QJsonArray{u"comments.read"_s, 5}) << standard << false << false;
	// comments.read alone is accepted without sending; comments.send alone is rejected, so reading
	// is required.
	QTest::newRow("read only") << replyWithDock(u"capabilities"_s, QJsonArray{u"comments.read"_s}) << standard
				   << true << false;
	QTest::newRow("send only") << replyWithDock(u"capabilities"_s, QJsonArray{u"comments.send"_s}) << standard
				   << false << false;
	QTest::newRow("capabilities not a list")
		<< replyWithDock(u"capabilities"_s, u"comments.read"_s) << standard << false << false;
	QTest::newRow("not json") << QByteArray("{\"ok\": true") << standard << false << false;
	QTest::newRow("a list") << QByteArray("[]") << standard << false << false;
	// A perfectly valid body still fails when the probed base is not one of the viewer's own
	// addresses.
	QTest::newRow("probed elsewhere")
		<< replyWith([](QJsonObject &) {}) << u"http://127.0.0.1:8080"_s << false << false;
}

// Parsing needs none of the fakes, so a bare integration is enough here.
void CommentViewerIntegrationTest::checksEveryPartOfTheProbeReply()
{
	QFETCH(QByteArray, body);
	QFETCH(QString, base);
	QFETCH(bool, accepted);
	QFETCH(bool, canSend);
	vrx::CommentViewerIntegration integration(frontend_);

	const std::optional<vrx::CommentViewerProbeInfo> info =
		CommentViewerIntegrationTestAccess::parseProbeReply(integration, body, QUrl(base));
	QCOMPARE(info.has_value(), accepted);
	if (info) {
		QCOMPARE(info->appVersion, u"1.4.2"_s);
		QCOMPARE(info->canSendComments, canSend);
		QCOMPARE(info->dockUrl, QUrl(base).resolved(QUrl(u"/viewer?dock=chat&send=1"_s)));
	}
}

void CommentViewerIntegrationTest::acceptsOnlyTheViewersOwnBaseAddresses_data()
{
	QTest::addColumn<QString>("url");
	QTest::addColumn<bool>("allowed");
	QTest::newRow("standard") << u"http://127.0.0.1:17321"_s << true;
	QTest::newRow("alternate with slash") << u"http://127.0.0.1:17325/"_s << true;
	QTest::newRow("https") << u"https://127.0.0.1:17321"_s << false;
	QTest::newRow("localhost") << u"http://localhost:17321"_s << false;
	QTest::newRow("other port") << u"http://127.0.0.1:17322"_s << false;
	QTest::newRow("no port") << u"http://127.0.0.1"_s << false;
	QTest::newRow("path") << u"http://127.0.0.1:17321/api"_s << false;
	QTest::newRow("query") << u"http://127.0.0.1:17321/?a=1"_s << false;
	QTest::newRow("fragment") << u"http://127.0.0.1:17321/#top"_s << false;
	QTest::newRow("user info") << u"http://me@127.0.0.1:17321"_s << false;
}

void CommentViewerIntegrationTest::acceptsOnlyTheViewersOwnBaseAddresses()
{
	QFETCH(QString, url);
	QFETCH(bool, allowed);
	QCOMPARE(vrx::isAllowedCommentViewerBaseUrl(QUrl(url)), allowed);
}

// An empty dock column means the page is refused and the function returns an empty QUrl; accepted
// pages keep port, path and query and swap the host to localhost.
void CommentViewerIntegrationTest::servesTheDockPageFromLocalhost_data()
{
	QTest::addColumn<QString>("page");
	QTest::addColumn<QString>("dock"); // empty: refused
	QTest::newRow("standard") << u"http://127.0.0.1:17321/viewer?dock=chat&send=1"_s
				  << u"http://localhost:17321/viewer?dock=chat&send=1"_s;
	QTest::newRow("alternate") << u"http://127.0.0.1:17325/viewer?dock=chat&send=1"_s
				   << u"http://localhost:17325/viewer?dock=chat&send=1"_s;
	QTest::newRow("without send") << u"http://127.0.0.1:17321/viewer?dock=chat"_s << QString();
	QTest::newRow("other host") << u"http://localhost:17321/viewer?dock=chat&send=1"_s << QString();
	QTest::newRow("other port") << u"http://127.0.0.1:8080/viewer?dock=chat&send=1"_s << QString();
	QTest::newRow("user info") << u"http://me@127.0.0.1:17321/viewer?dock=chat&send=1"_s << QString();
	QTest::newRow("fragment") << u"http://127.0.0.1:17321/viewer?dock=chat&send=1#x"_s << QString();
}

void CommentViewerIntegrationTest::servesTheDockPageFromLocalhost()
{
	QFETCH(QString, page);
	QFETCH(QString, dock);
	QCOMPARE(vrx::commentViewerDockPageUrl(QUrl(page)), QUrl(dock));
}

// The dock shell is registered before start, and start then adds the Tools action and sends the
// first probe.
void CommentViewerIntegrationTest::connectsAndShowsTheDockPage()
{
	install();
	auto integration = makeIntegration();
	integration->registerDockShellIfInstalled();
	QVERIFY(integration->isEnabled());
	QCOMPARE(frontend_.addedDocks, QStringList{u"vrxcommentsviewer|VRX Comments"_s});

	integration->start();
	QCOMPARE(frontend_.actionTexts, QStringList{u"Open VRX Comment Viewer"_s});
	QTRY_VERIFY_WITH_TIMEOUT(vrx::testing::logContains(LogLevel::Info, kConnected), kWaitMs);
	QCOMPARE(viewer_->probeCount(), 1);
	// The page address is built from the fake viewer's port, since makeIntegration points probes
	// at it instead of 17321.
	const QByteArray page =
		"http://localhost:" + QByteArray::number(viewer_->baseUrl().port()) + "/viewer?dock=chat&send=1";
	QCOMPARE(browser_->createdUrls, QList<QByteArray>{page});
	QVERIFY(vrx::testing::logContains(LogLevel::Info,
					  u"Attached the VRX Comments browser using an isolated connection pool: "_s +
						  QString::fromUtf8(page)));
	QCOMPARE(browser_->widget->objectName(), u"vrxCommentsBrowser"_s);
	// The placeholder goes only after the browser is attached, so this is waited for rather than
	// checked at once.
	QTRY_VERIFY(!window_->findChild<QWidget *>(u"vrxCommentsPlaceholder"_s));
	QCOMPARE(logCount(LogLevel::Info, kLaunching), 0);
	// Only one dock, registered once.
	QCOMPARE(frontend_.addedDocks.size(), 1);
}

// The viewer answers only once a file named "never" exists, and nothing creates it, so every probe
// counts as silence.
void CommentViewerIntegrationTest::silentViewerIsStartedOnceThenProbedThirtyTimes()
{
	install();
	useScriptHost();
	// Running never: its start leaves another file.
	viewer_->answerOnlyOnceExists(path(u"never"_s));
	auto integration = makeIntegration();
	integration->start();

	// Up to 40 rounds, more than the 30 retries, so the loop ends through the break once no timer
	// is left after the give-up warning.
	for (int fired = 0; fired < 40; ++fired) {
		QTRY_VERIFY_WITH_TIMEOUT(
			!clock_.timers.empty() || vrx::testing::logContains(LogLevel::Warning, kGiveUp), kWaitMs);
		if (clock_.timers.empty()) {
			break;
		}
		clock_.fireNext();
	}
	// One probe before the launch, then attempts 0 to 29.
	QCOMPARE(viewer_->probeCount(), 31);
	// First retry after 350 ms, then 29 more at 500 ms each, so the fake clock advances 350 + 29 ×
	// 500 = 14850 ms before giving up.
	QList<int> delays{350};
	for (int attempt = 1; attempt < 30; ++attempt) {
		delays.append(500);
	}
	QCOMPARE(clock_.firedDelays, delays);
	QCOMPARE(logCount(LogLevel::Info, kLaunching), 1);
	QCOMPARE(logCount(LogLevel::Warning, kGiveUp), 1);
	QTRY_COMPARE_WITH_TIMEOUT(vrx::testing::scriptHostRuns(path(u"runs.txt"_s)).size(), 1, kWaitMs);
	// A silent start runs the server script, not the script that opens the viewer's window.
	QVERIFY(vrx::testing::scriptHostRuns(path(u"runs.txt"_s)).first().endsWith(u"/start-server-hidden.vbs"_s));
	QVERIFY(browser_->createdUrls.isEmpty());
}

// Here the viewer answers once "started" exists, which the fake script host creates, so the first
// retry after the launch connects.
void CommentViewerIntegrationTest::startedViewerConnectsOnTheNextProbe()
{
	install();
	useScriptHost();
	viewer_->answerOnlyOnceExists(path(u"started"_s));
	auto integration = makeIntegration();
	integration->start();

	QTRY_VERIFY_WITH_TIMEOUT(vrx::testing::logContains(LogLevel::Info, kLaunching), kWaitMs);
	QCOMPARE(clock_.pendingDelays(), QList<int>{350});
	QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path(u"started"_s)), kWaitMs);
	// The recorded working folder equals the installation folder in canonical form, so the
	// expectation is canonicalised too.
	const QString folder = QFileInfo(path(u"viewer"_s)).canonicalFilePath();
	QCOMPARE(vrx::testing::scriptHostRuns(path(u"runs.txt"_s)),
		 QStringList{folder + u'|' + folder + u"/start-server-hidden.vbs"_s});

	clock_.fireNext();
	QTRY_VERIFY_WITH_TIMEOUT(vrx::testing::logContains(LogLevel::Info, kConnected), kWaitMs);
	QCOMPARE(viewer_->probeCount(), 2);
	QCOMPARE(browser_->createdUrls.size(), 1);
	// No timer stays pending once connected, so the retries stop.
	QVERIFY(clock_.timers.empty());
}

void CommentViewerIntegrationTest::slowOrOversizedReplyCountsAsSilence_data()
{
	QTest::addColumn<int>("delayMs");
	QTest::addColumn<int>("padding");
	// 2000 ms is past the 750 ms reply limit the row names.
	QTest::newRow("slower than 750 ms") << 2000 << 0;
	QTest::newRow("larger than 16 KiB") << 0 << 17000;
	// A padding of 15000 plus the rest of the reply stays under 16384 bytes; 17000 crosses it.
	QTest::newRow("just under 16 KiB") << 0 << 15000;
}

void CommentViewerIntegrationTest::slowOrOversizedReplyCountsAsSilence()
{
	QFETCH(int, delayMs);
	QFETCH(int, padding);
	install();
	QJsonObject reply = vrx::testing::FakeCommentViewer::validProbeReply();
	reply.insert(u"padding"_s, QString(padding, u'x'));
	vrx::testing::FakeReply scripted = vrx::testing::FakeReply::json(200, QJsonDocument(reply));
	scripted.delayMs = delayMs;
	viewer_->setProbeReply(scripted);
	auto integration = makeIntegration();
	integration->start();

	// 16000 only separates the rows here; it is not the exact size limit.
	const bool fits = delayMs == 0 && padding < 16000;
	QTRY_VERIFY_WITH_TIMEOUT(vrx::testing::logContains(LogLevel::Info, fits ? kConnected : kLaunching), kWaitMs);
	QCOMPARE(browser_->createdUrls.size(), fits ? 1 : 0);
}

void CommentViewerIntegrationTest::replyAfterShutdownOrNewerProbeIsDropped_data()
{
	QTest::addColumn<bool>("shutDown");
	QTest::newRow("shut down") << true;
	QTest::newRow("newer probe") << false;
}

void CommentViewerIntegrationTest::replyAfterShutdownOrNewerProbeIsDropped()
{
	QFETCH(bool, shutDown);
	install();
	vrx::testing::FakeReply slow =
		vrx::testing::FakeReply::json(200, QJsonDocument(vrx::testing::FakeCommentViewer::validProbeReply()));
	// Both probes answer 400 ms late in real time, so a reply can still be in flight when shutdown
	// or a newer probe comes.
	slow.delayMs = 400;
	viewer_->setProbeReply(slow);
	auto integration = makeIntegration();
	integration->start();
	QTRY_COMPARE_WITH_TIMEOUT(viewer_->probeCount(), 1, kWaitMs);

	if (shutDown) {
		integration->shutdown();
		QCOMPARE(frontend_.removedDocks, QStringList{u"vrxcommentsviewer"_s});
		QVERIFY(!CommentViewerIntegrationTestAccess::toolsAction(*integration));
		// Once the probe has ended, answered or not, nothing of it may arrive.
		QVERIFY(CommentViewerIntegrationTestAccess::settleProbes(*integration, kWaitMs));
		QCOMPARE(logCount(LogLevel::Info, kConnected), 0);
		QVERIFY(browser_->createdUrls.isEmpty());
		QCOMPARE(frontend_.addedDocks.size(), 1);
		return;
	}
	// Starts a second probe while the first reply is still delayed.
	CommentViewerIntegrationTestAccess::restartProbe(*integration);
	QTRY_VERIFY_WITH_TIMEOUT(vrx::testing::logContains(LogLevel::Info, kConnected), kWaitMs);
	QVERIFY(CommentViewerIntegrationTestAccess::settleProbes(*integration, kWaitMs));
	// The older reply attached nothing and did not re-point the page.
	QCOMPARE(viewer_->probeCount(), 2);
	QCOMPARE(logCount(LogLevel::Info, kConnected), 1);
	QCOMPARE(browser_->createdUrls.size(), 1);
	// Unlike the Tools-action test, where a second valid reply re-points the page, the older reply
	// here neither connects again nor calls setUrl.
	QVERIFY(browser_->setUrls.isEmpty());
}

void CommentViewerIntegrationTest::generationSkipsZero()
{
	vrx::CommentViewerIntegration integration(frontend_);
	// From max − 1 the next value is max, then the counter wraps to 1, never handing out 0.
	CommentViewerIntegrationTestAccess::setGeneration(integration, std::numeric_limits<quint64>::max() - 1);
	QCOMPARE(CommentViewerIntegrationTestAccess::nextProbeGeneration(integration),
		 std::numeric_limits<quint64>::max());
	QCOMPARE(CommentViewerIntegrationTestAccess::nextProbeGeneration(integration), quint64(1));
	QCOMPARE(CommentViewerIntegrationTestAccess::nextProbeGeneration(integration), quint64(2));
}

void CommentViewerIntegrationTest::toolsActionStartsTheViewerAndProbesAgain_data()
{
	QTest::addColumn<bool>("scriptHost");
	QTest::newRow("script host") << true;
	QTest::newRow("no script host: the page in the browser") << false;
}

void CommentViewerIntegrationTest::toolsActionStartsTheViewerAndProbesAgain()
{
	QFETCH(bool, scriptHost);
	install();
	if (scriptHost) {
		useScriptHost();
	}
	// Records URLs meant for the system browser instead of opening them.
	vrx::testing::FakeBrowser systemBrowser(vrx::testing::FakeBrowser::Behaviour::OnlyRecord);
	auto integration = makeIntegration();
	integration->start();
	QTRY_VERIFY_WITH_TIMEOUT(vrx::testing::logContains(LogLevel::Info, kConnected), kWaitMs);

	QAction *action = CommentViewerIntegrationTestAccess::toolsAction(*integration);
	QVERIFY(action);
	QCOMPARE(action->text(), u"Open VRX Comment Viewer"_s);
	action->trigger();
	QVERIFY(vrx::testing::logContains(
		LogLevel::Info, u"Open VRX Comment Viewer requested; restarting the OBS integration probe."_s));
	QTRY_COMPARE_WITH_TIMEOUT(viewer_->probeCount(), 2, kWaitMs);
	// The second valid reply only re-points the page that is already shown.
	QTRY_COMPARE_WITH_TIMEOUT(browser_->setUrls.size(), 1, kWaitMs);
	QCOMPARE(browser_->createdUrls.size(), 1);
	if (scriptHost) {
		QTRY_COMPARE_WITH_TIMEOUT(vrx::testing::scriptHostRuns(path(u"runs.txt"_s)).size(), 1, kWaitMs);
		// The Tools action runs the window-opening script, unlike the silent start, which runs the
		// server script.
		QVERIFY(vrx::testing::scriptHostRuns(path(u"runs.txt"_s)).first().endsWith(u"/start-hidden.vbs"_s));
		QVERIFY(systemBrowser.openedUrls().isEmpty());
	} else {
		// Without a script host the standard port 17321 is opened, not the fake viewer's port the
		// probes use.
		QCOMPARE(systemBrowser.openedUrls(), QList<QUrl>{QUrl(u"http://127.0.0.1:17321/viewer"_s)});
	}
}

void CommentViewerIntegrationTest::notInstalledAtStartLeavesNoDockActionOrProbe()
{
	// A comments dock that the host restored from an earlier run.
	auto *stale = new QDockWidget(u"VRX Comments"_s, window_.get());
	stale->setProperty("uuid", u"vrxcommentsviewer"_s);
	window_->addDockWidget(Qt::RightDockWidgetArea, stale);
	// Shown so that the visibility checks below are meaningful.
	window_->show();
	QVERIFY(stale->isVisible());

	auto integration = makeIntegration();
	integration->registerDockShellIfInstalled();
	// Nothing is installed, because init cleared VRX_COMMENT_VIEWER_DIR and LOCALAPPDATA.
	integration->start();
	QVERIFY(!integration->isEnabled());
	QVERIFY(frontend_.addedDocks.isEmpty());
	QVERIFY(frontend_.actionTexts.isEmpty());
	QVERIFY(!stale->isVisible());
	QVERIFY(!stale->toggleViewAction()->isVisible());
	QVERIFY(vrx::testing::logContains(LogLevel::Info,
					  u"Removed only the VRX Comments dock owned by VRX Ruzerevorov."_s));
	// Posted work gets its turn before the probe count is read, so a queued probe would show up.
	QCoreApplication::processEvents();
	QCOMPARE(viewer_->probeCount(), 0);
}

void CommentViewerIntegrationTest::uninstalledViewerRemovesTheDockAndWaits()
{
	auto integration = startConnected();
	QVERIFY(integration);

	QVERIFY(QDir(path(u"viewer"_s)).removeRecursively());
	// Checked right after the call: the installation is looked up before any probe is sent, so the
	// count stays at the first probe's 1.
	CommentViewerIntegrationTestAccess::restartProbe(*integration);
	QCOMPARE(frontend_.removedDocks, QStringList{u"vrxcommentsviewer"_s});
	QCOMPARE(browser_->closeCalls, 1);
	QVERIFY(vrx::testing::logContains(
		LogLevel::Warning,
		u"VRX Comment Viewer is not installed; the enabled integration is waiting for installation."_s));
	QCOMPARE(viewer_->probeCount(), 1);
}

void CommentViewerIntegrationTest::switchingOffRemovesTheDockAndOnProbesAgain()
{
	auto integration = startConnected();
	QVERIFY(integration);

	integration->setEnabled(false);
	QVERIFY(!integration->isEnabled());
	QCOMPARE(frontend_.removedDocks, QStringList{u"vrxcommentsviewer"_s});
	QCOMPARE(browser_->closeCalls, 1);
	// Every browser panel created while connected has been deleted again.
	QCOMPARE(browser_->panelsDeleted, browser_->panelsCreated);
	QVERIFY(vrx::testing::logContains(
		LogLevel::Info, u"VRX Comment Viewer integration is off. The Viewer process was left running."_s));
	// A second switch-off does nothing: the dock is not removed twice.
	integration->setEnabled(false);
	QCOMPARE(frontend_.removedDocks.size(), 1);

	// Switching on again registers a second dock and a second browser and connects anew.
	integration->setEnabled(true);
	QTRY_COMPARE_WITH_TIMEOUT(logCount(LogLevel::Info, kConnected), 2, kWaitMs);
	QCOMPARE(frontend_.addedDocks.size(), 2);
	QCOMPARE(browser_->createdUrls.size(), 2);
}

void CommentViewerIntegrationTest::shutdownRunsOnce()
{
	auto integration = startConnected();
	QVERIFY(integration);
	QPointer<QAction> action = CommentViewerIntegrationTestAccess::toolsAction(*integration);

	integration->shutdown();
	// Shutdown deletes the Tools action; the QPointer turns null.
	QVERIFY(!action);
	QCOMPARE(frontend_.removedDocks, QStringList{u"vrxcommentsviewer"_s});
	// Repeated shutdown, switch-off and start after shutdown leave every recorded count unchanged.
	integration->shutdown();
	integration->setEnabled(false);
	integration->start();
	QCOMPARE(frontend_.removedDocks.size(), 1);
	QCOMPARE(frontend_.addedDocks.size(), 1);
	QCOMPARE(frontend_.actionTexts.size(), 1);
	// Destroying the integration after shutdown removes no dock again.
	integration.reset();
	QCOMPARE(frontend_.removedDocks.size(), 1);
}

QTEST_MAIN(CommentViewerIntegrationTest)
#include "tst_CommentViewerIntegration.moc"
