// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <comments/CommentViewerIntegration.hpp>
#include <tests/comments/CommentsTestSupport.hpp>
#include <tests/fixtures/FakeBrowserPanel.hpp>
#include <tests/fixtures/FakeCommentViewer.hpp>
#include <tests/fixtures/LogCapture.hpp>

#include <util/config-file.h>

#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using vrx::testing::CommentViewerIntegrationTestAccess;
using vrx::testing::logCount;
using vrx::testing::LogLevel;

namespace {

// Upper bound for the QTRY waits on real events such as the fake viewer's probe; browser polling
// runs on the fake clock and never waits on this.
constexpr int kWaitMs = 10000;
// Pages handed to attachBrowser. The two ports are the ones the standard and alternate profiles
// lead to in the own-ports test.
const QUrl kStandardPage(u"http://127.0.0.1:17321/viewer?dock=chat&send=1"_s);
const QUrl kAlternatePage(u"http://127.0.0.1:17325/viewer?dock=chat&send=1"_s);
// The form the fake browser is expected to record for the pages above: the same address with
// localhost in place of 127.0.0.1.
const QByteArray kStandardDockPage = "http://localhost:17321/viewer?dock=chat&send=1";
const QByteArray kAlternateDockPage = "http://localhost:17325/viewer?dock=chat&send=1";
// Logged when a wait for the browser begins; the tests count it to show that one wait logs it only
// once.
const QString kWaiting = u"Waiting for OBS Browser initialization without blocking the OBS UI thread."_s;

// Returns an empty array when the file cannot be opened, so a file that is missing and one that is
// empty compare equal.
QByteArray fileBytes(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Every test gets a fresh viewer installation, main window, frontend, clock and browser state from
// init(), which QtTest runs before each test function and each data row.
class CommentsDockTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void init();
	void cleanup();

	void registersTheShellWithItsPlaceholderOnce();
	void shellThatCannotBeRegisteredLeavesNothing_data();
	void shellThatCannotBeRegisteredLeavesNothing();
	void refusesUnexpectedPageAddresses_data();
	void refusesUnexpectedPageAddresses();
	void missingBrowserKeepsThePlaceholder_data();
	void missingBrowserKeepsThePlaceholder();
	void hostWithoutTheBrowserPluginKeepsThePlaceholder();
	void laterPageOnlyRepointsTheBrowser();
	void browserSignalsAreLogged();
	void waitsForTheBrowserWithOnePollKeepingTheNewestPage();
	void reportsConnectedOnlyOnceThePageExists();
	void stopsWaitingForTheBrowserAfterTenSeconds();
	void removingTheDockStopsTheWait();
	void removesTheDockOnceAndQuietlyWhenNothingIsLeft();
	void hidesOnlyStaleCommentsDocks();
	void touchesNoMainWindowAfterItIsGone();
	void dropsOnlyTheOwnEntryOfTheExtraBrowserDocks_data();
	void dropsOnlyTheOwnEntryOfTheExtraBrowserDocks();

private:
	std::unique_ptr<vrx::CommentViewerIntegration> makeIntegration(bool fakeBrowser = true);

	// Holds the viewer installation and, for the ExtraBrowserDocks test, user.ini; it is removed
	// last in cleanup.
	std::unique_ptr<QTemporaryDir> dir_;
	std::unique_ptr<QMainWindow> window_;
	// Records the docks added and removed and, when refuseDocks is set, refuses to add them;
	// init() resets it whole, so nothing carries over between tests.
	vrx::testing::FakeCommentsFrontend frontend_;
	// Fake timers: pendingDelays lists the timers waiting, fireNext fires the oldest, and advance
	// fires every timer due within the given milliseconds.
	vrx::testing::FakeClock clock_;
	// Shared with the fake plugin, so the test sees every panel, URL and close call the
	// integration makes.
	std::shared_ptr<vrx::testing::FakeBrowserState> browser_;
};

void CommentsDockTest::init()
{
	dir_ = std::make_unique<QTemporaryDir>();
	QVERIFY(dir_->isValid());
	// The installation goes to a "viewer" folder that is named to the integration through
	// VRX_COMMENT_VIEWER_DIR.
	const QString viewer = QDir(dir_->path()).filePath(u"viewer"_s);
	QVERIFY(vrx::testing::writeViewerInstallation(viewer));
	qputenv("VRX_COMMENT_VIEWER_DIR", viewer.toUtf8());
	// Cleared so the tests do not depend on what these variables hold on the machine running them.
	qunsetenv("LOCALAPPDATA");
	qunsetenv("SystemRoot");
	window_ = std::make_unique<QMainWindow>();
	// Resetting the frontend also drops a window pointer that may have been nulled or replaced by
	// the previous test.
	frontend_ = {};
	frontend_.window = window_.get();
	clock_ = {};
	browser_ = std::make_shared<vrx::testing::FakeBrowserState>();
	// Cleared so logContains and logCount see only what this test logs.
	vrx::testing::clearCapturedLog();
}

void CommentsDockTest::cleanup()
{
	// The window goes first because it owns the dock host and the docks; the integration is a
	// local of the test function and is already gone by this point.
	window_.reset();
	// Only the ExtraBrowserDocks test opens a config; the pointer is cleared so no later code
	// holds the closed handle.
	config_close(frontend_.config);
	frontend_.config = nullptr;
	// Removed only after the config is closed, since the config may have user.ini in this folder
	// open.
	dir_.reset();
}

// Enabled and with its shell, as after post-load with the viewer installed.
std::unique_ptr<vrx::CommentViewerIntegration> CommentsDockTest::makeIntegration(bool fakeBrowser)
{
	// The clock goes in before the shell is registered, so every timer the integration starts
	// lands in clock_.
	auto integration = std::make_unique<vrx::CommentViewerIntegration>(frontend_);
	CommentViewerIntegrationTestAccess::setClock(*integration, clock_.function());
	// With fakeBrowser false nothing is injected, and the integration falls back to the host's own
	// browser plugin; hostWithoutTheBrowserPluginKeepsThePlaceholder uses that case.
	if (fakeBrowser) {
		CommentViewerIntegrationTestAccess::setBrowserPlugin(*integration,
								     vrx::testing::fakeBrowserPlugin(browser_));
	}
	// Finds the installation that init() wrote, so the shell registers in every test that uses
	// this helper.
	integration->registerDockShellIfInstalled();
	return integration;
}

void CommentsDockTest::registersTheShellWithItsPlaceholderOnce()
{
	auto integration = makeIntegration();
	QVERIFY(integration->isEnabled());
	// The fake frontend records each dock as its id and title joined by '|'.
	QCOMPARE(frontend_.addedDocks, QStringList{u"vrxcommentsviewer|VRX Comments"_s});
	QVERIFY(vrx::testing::logContains(
		LogLevel::Info, u"Registered the stable VRX Comments dock shell before browser discovery."_s));
	QWidget *host = CommentViewerIntegrationTestAccess::dockHost(*integration);
	QVERIFY(host);
	QCOMPARE(host->objectName(), u"vrxCommentsHost"_s);
	auto *layout = qobject_cast<QVBoxLayout *>(host->layout());
	QVERIFY(layout);
	// No margins and no spacing, so whatever fills the host covers the whole dock.
	QCOMPARE(layout->contentsMargins(), QMargins());
	QCOMPARE(layout->spacing(), 0);
	QCOMPARE(layout->count(), 1);
	QCOMPARE(layout->itemAt(0)->widget()->objectName(), u"vrxCommentsPlaceholder"_s);

	// A second request for the shell reports success without adding a second dock.
	QVERIFY(integration->ensureDockShell());
	QCOMPARE(frontend_.addedDocks.size(), 1);
}

void CommentsDockTest::shellThatCannotBeRegisteredLeavesNothing_data()
{
	QTest::addColumn<bool>("withWindow");
	QTest::addColumn<QString>("warning");
	QTest::newRow("no main window")
		<< false << u"OBS main window is unavailable; the VRX Comments dock shell was not registered."_s;
	QTest::newRow("refused") << true << u"OBS refused to register the VRX Comments dock shell."_s;
}

void CommentsDockTest::shellThatCannotBeRegisteredLeavesNothing()
{
	QFETCH(bool, withWindow);
	QFETCH(QString, warning);
	// Both rows refuse docks. In "no main window" the missing window is reached first, which is
	// why that row expects its own warning.
	frontend_.refuseDocks = true;
	if (!withWindow) {
		frontend_.window = nullptr;
	}
	auto integration = makeIntegration();
	QVERIFY(!integration->ensureDockShell());
	QVERIFY(vrx::testing::logContains(LogLevel::Warning, warning));
	QVERIFY(!CommentViewerIntegrationTestAccess::dockHost(*integration));
	// The host widget is not left under the window either.
	QVERIFY(!window_->findChild<QWidget *>(u"vrxCommentsHost"_s));
	// An attach has nowhere to go either.
	QVERIFY(!CommentViewerIntegrationTestAccess::attachBrowser(*integration, kStandardPage));
	// The attach fails before any page reaches the browser.
	QVERIFY(browser_->createdUrls.isEmpty());
}

void CommentsDockTest::refusesUnexpectedPageAddresses_data()
{
	QTest::addColumn<QString>("page");
	// Each row differs from kStandardPage in exactly one part: host, port, user info, query or
	// scheme.
	QTest::newRow("other host") << u"http://192.168.0.2:17321/viewer?dock=chat&send=1"_s;
	QTest::newRow("other port") << u"http://127.0.0.1:17322/viewer?dock=chat&send=1"_s;
	QTest::newRow("user info") << u"http://me@127.0.0.1:17321/viewer?dock=chat&send=1"_s;
	QTest::newRow("without send") << u"http://127.0.0.1:17321/viewer?dock=chat"_s;
	QTest::newRow("https") << u"https://127.0.0.1:17321/viewer?dock=chat&send=1"_s;
}

void CommentsDockTest::refusesUnexpectedPageAddresses()
{
	QFETCH(QString, page);
	auto integration = makeIntegration();
	QVERIFY(!CommentViewerIntegrationTestAccess::attachBrowser(*integration, QUrl(page)));
	QVERIFY(vrx::testing::logContains(LogLevel::Warning, u"Refused an unexpected VRX Comment Viewer dock URL."_s));
	// The address is refused before the browser is asked for a panel, and the placeholder stays in
	// the dock.
	QCOMPARE(browser_->panelsCreated, 0);
	QVERIFY(window_->findChild<QWidget *>(u"vrxCommentsPlaceholder"_s));
}

void CommentsDockTest::missingBrowserKeepsThePlaceholder_data()
{
	QTest::addColumn<int>("version");
	QTest::addColumn<bool>("hasFactory");
	QTest::addColumn<QString>("warning");
	// A version of 0 and a missing factory are two separate failures, each with its own warning
	// logged exactly once.
	QTest::newRow("version export answers 0")
		<< 0 << true << u"OBS Browser is unavailable; the VRX Comments dock page was not created."_s;
	QTest::newRow("no interface object")
		<< 1 << false << u"Could not load the OBS Browser panel API; VRX Comments dock was not created."_s;
}

void CommentsDockTest::missingBrowserKeepsThePlaceholder()
{
	QFETCH(int, version);
	QFETCH(bool, hasFactory);
	QFETCH(QString, warning);
	browser_->version = version;
	browser_->hasFactory = hasFactory;
	auto integration = makeIntegration();
	QVERIFY(!CommentViewerIntegrationTestAccess::attachBrowser(*integration, kStandardPage));
	QCOMPARE(logCount(LogLevel::Warning, warning), 1);
	QVERIFY(window_->findChild<QWidget *>(u"vrxCommentsPlaceholder"_s));
	QVERIFY(browser_->createdUrls.isEmpty());
	// No timer is left running: an unavailable browser is not waited for, unlike one that is not
	// ready yet.
	QVERIFY(clock_.timers.empty());
}

void CommentsDockTest::hostWithoutTheBrowserPluginKeepsThePlaceholder()
{
	// No fake plugin is injected, so the host's own lookup decides, and it is expected to find no
	// browser.
	auto integration = makeIntegration(false);
	QVERIFY(!CommentViewerIntegrationTestAccess::attachBrowser(*integration, kStandardPage));
	QVERIFY(vrx::testing::logContains(
		LogLevel::Warning, u"OBS Browser is unavailable; the VRX Comments dock page was not created."_s));
	QVERIFY(window_->findChild<QWidget *>(u"vrxCommentsPlaceholder"_s));
}

void CommentsDockTest::laterPageOnlyRepointsTheBrowser()
{
	auto integration = makeIntegration();
	QVERIFY(CommentViewerIntegrationTestAccess::attachBrowser(*integration, kStandardPage));
	QCOMPARE(browser_->createdUrls, QList<QByteArray>{kStandardDockPage});
	// The browser widget is placed in the dock host.
	QCOMPARE(browser_->widget->parentWidget(), CommentViewerIntegrationTestAccess::dockHost(*integration));
	// QTRY keeps processing events while it checks, so the test also passes when the placeholder
	// is deleted only later.
	QTRY_VERIFY(!window_->findChild<QWidget *>(u"vrxCommentsPlaceholder"_s));
	// Cleared so the second attach can be checked to log nothing at all.
	vrx::testing::clearCapturedLog();

	QVERIFY(CommentViewerIntegrationTestAccess::attachBrowser(*integration, kAlternatePage));
	// The second page reuses the existing panel: no new panel or created URL, only one setUrl with
	// the new address.
	QCOMPARE(browser_->createdUrls.size(), 1);
	QCOMPARE(browser_->setUrls, QList<QByteArray>{kAlternateDockPage});
	QCOMPARE(browser_->panelsCreated, 1);
	QVERIFY(vrx::testing::capturedLog().isEmpty());
}

void CommentsDockTest::browserSignalsAreLogged()
{
	auto integration = makeIntegration();
	QVERIFY(CommentViewerIntegrationTestAccess::attachBrowser(*integration, kStandardPage));
	// Signals of the fake widget stand in for the browser's own navigation and title changes; each
	// is logged at Info with the new value.
	Q_EMIT browser_->widget->urlChanged(u"http://localhost:17321/viewer?dock=chat&send=1#new"_s);
	Q_EMIT browser_->widget->titleChanged(u"Chat 100%"_s);
	QVERIFY(vrx::testing::logContains(
		LogLevel::Info,
		u"VRX Comments browser navigated to: http://localhost:17321/viewer?dock=chat&send=1#new"_s));
	QVERIFY(vrx::testing::logContains(LogLevel::Info, u"VRX Comments browser title changed to: Chat 100%"_s));
}

void CommentsDockTest::waitsForTheBrowserWithOnePollKeepingTheNewestPage()
{
	browser_->ready = false;
	auto integration = makeIntegration();
	// Neither attach succeeds while the browser is not ready, yet the two calls together leave a
	// single pending 250 ms poll.
	QVERIFY(!CommentViewerIntegrationTestAccess::attachBrowser(*integration, kStandardPage));
	QVERIFY(!CommentViewerIntegrationTestAccess::attachBrowser(*integration, kAlternatePage));
	QCOMPARE(clock_.pendingDelays(), QList<int>{250});
	// A poll that still finds the browser not ready schedules the next one, so there is still
	// exactly one timer.
	clock_.fireNext();
	QCOMPARE(clock_.pendingDelays(), QList<int>{250});
	QVERIFY(!CommentViewerIntegrationTestAccess::attachBrowser(*integration, kStandardPage));
	QVERIFY(!CommentViewerIntegrationTestAccess::attachBrowser(*integration, kAlternatePage));
	QCOMPARE(clock_.pendingDelays(), QList<int>{250});
	// The wait has gone on across several calls but has logged its message once.
	QCOMPARE(logCount(LogLevel::Info, kWaiting), 1);

	browser_->ready = true;
	clock_.fireNext();
	// The page created is the alternate one, the last address passed in before the browser became
	// ready.
	QCOMPARE(browser_->createdUrls, QList<QByteArray>{kAlternateDockPage});
	QVERIFY(clock_.timers.empty());
	QCOMPARE(logCount(LogLevel::Info, kWaiting), 1);
}

void CommentsDockTest::reportsConnectedOnlyOnceThePageExists()
{
	const QString connected = u"Connected VRX Comment Viewer 1.4.2 through OBS integration API v1."_s;
	vrx::testing::FakeCommentViewer viewer;
	QVERIFY2(viewer.listen(), qPrintable(viewer.errorString()));
	browser_->ready = false;
	auto integration = makeIntegration();
	// Points the probe at the fake viewer's own port instead of the port from the installation's
	// profile.
	CommentViewerIntegrationTestAccess::useViewerAt(*integration, viewer.baseUrl());
	integration->start();

	// The probe goes over a real socket, so the test waits in real time until the wait for the
	// browser has begun.
	QTRY_VERIFY_WITH_TIMEOUT(vrx::testing::logContains(LogLevel::Info, kWaiting), kWaitMs);
	// The connection is not reported while the page is still missing.
	QCOMPARE(logCount(LogLevel::Info, connected), 0);
	QCOMPARE(clock_.pendingDelays(), QList<int>{250});

	browser_->ready = true;
	clock_.fireNext();
	QCOMPARE(browser_->createdUrls.size(), 1);
	QCOMPARE(logCount(LogLevel::Info, connected), 1);
	// The poll that creates the page does not probe the viewer again.
	QCOMPARE(viewer.probeCount(), 1);
}

void CommentsDockTest::stopsWaitingForTheBrowserAfterTenSeconds()
{
	browser_->ready = false;
	auto integration = makeIntegration();
	QVERIFY(!CommentViewerIntegrationTestAccess::attachBrowser(*integration, kStandardPage));
	// At 9999 ms, 39 polls of 250 ms have fired and the 40th, due at 10000 ms, is still pending.
	clock_.advance(9999);
	QCOMPARE(clock_.pendingDelays(), QList<int>{250});
	// The 40th poll fires at 10000 ms, 40 × 250, and ends the wait with one warning and no new
	// timer.
	clock_.advance(1000);
	QVERIFY(clock_.timers.empty());
	QCOMPARE(clock_.firedDelays.size(), 40);
	QCOMPARE(logCount(LogLevel::Warning, u"OBS Browser did not finish initializing within 10 seconds; the VRX "
					     u"Comments dock page was not created."_s),
		 1);
	QCOMPARE(logCount(LogLevel::Info, kWaiting), 1);
	QVERIFY(window_->findChild<QWidget *>(u"vrxCommentsPlaceholder"_s));

	// A later probe may wait again.
	QVERIFY(!CommentViewerIntegrationTestAccess::attachBrowser(*integration, kStandardPage));
	// A new attach after the timeout starts a new wait, which logs its message again.
	QCOMPARE(logCount(LogLevel::Info, kWaiting), 2);
}

void CommentsDockTest::removingTheDockStopsTheWait()
{
	browser_->ready = false;
	auto integration = makeIntegration();
	QVERIFY(!CommentViewerIntegrationTestAccess::attachBrowser(*integration, kStandardPage));
	// Disabling while a poll is pending removes the dock. Even once the browser is ready, the four
	// polls that would be due within the next 1000 ms create no page.
	integration->setEnabled(false);
	browser_->ready = true;
	clock_.advance(1000);
	QVERIFY(browser_->createdUrls.isEmpty());
	// The dock stays removed.
	QCOMPARE(frontend_.addedDocks.size(), 1);
	QCOMPARE(frontend_.removedDocks.size(), 1);
}

void CommentsDockTest::removesTheDockOnceAndQuietlyWhenNothingIsLeft()
{
	const QString removed = u"Removed only the VRX Comments dock owned by VRX Ruzerevorov."_s;
	auto integration = makeIntegration();
	QVERIFY(CommentViewerIntegrationTestAccess::attachBrowser(*integration, kStandardPage));
	// A QPointer turns null when its widget is deleted, which shows below that the removal deleted
	// the browser widget.
	QPointer<vrx::testing::FakeBrowserWidget> widget = browser_->widget;

	integration->removeCommentsDock();
	// Removal closes the browser once, asks OBS to remove the dock by its id, deletes the panel
	// and logs that it did so.
	QCOMPARE(browser_->closeCalls, 1);
	QCOMPARE(frontend_.removedDocks, QStringList{u"vrxcommentsviewer"_s});
	QCOMPARE(browser_->panelsDeleted, 1);
	QVERIFY(!widget);
	QCOMPARE(logCount(LogLevel::Info, removed), 1);

	// Once nothing is left, a second removal asks OBS for nothing and logs nothing.
	integration->removeCommentsDock();
	QCOMPARE(frontend_.removedDocks.size(), 1);
	QCOMPARE(logCount(LogLevel::Info, removed), 1);
}

void CommentsDockTest::hidesOnlyStaleCommentsDocks()
{
	auto integration = makeIntegration();
	// With no stale dock under the window there is nothing to hide, and the call reports false.
	QVERIFY(!integration->hideStaleCommentsDocks());
	auto *container = new QWidget(window_.get());
	QList<QDockWidget *> docks;
	// Two docks carry the integration's dock id and one a foreign id. The first sits directly
	// under the window and the others inside a nested container.
	for (const QString &uuid : {u"vrxcommentsviewer"_s, u"vrxcommentsviewer"_s, u"someoneelse"_s}) {
		// Stale docks may sit anywhere below the window.
		auto *dock = new QDockWidget(uuid, docks.isEmpty() ? static_cast<QWidget *>(window_.get()) : container);
		dock->setProperty("uuid", uuid);
		docks.append(dock);
	}
	window_->show();
	// Every dock is shown first, so any hidden state afterwards comes from hideStaleCommentsDocks.
	for (QDockWidget *dock : docks) {
		dock->show();
	}

	QVERIFY(integration->hideStaleCommentsDocks());
	QVERIFY(docks[0]->isHidden());
	QVERIFY(docks[1]->isHidden());
	// Hiding a stale dock also hides its toggle action; the foreign dock keeps both visible.
	QVERIFY(!docks[0]->toggleViewAction()->isVisible());
	QVERIFY(!docks[2]->isHidden());
	QVERIFY(docks[2]->toggleViewAction()->isVisible());
	// Hidden, never deleted.
	QCOMPARE(window_->findChildren<QDockWidget *>().size(), 4);
}

void CommentsDockTest::touchesNoMainWindowAfterItIsGone()
{
	auto integration = makeIntegration();
	QVERIFY(CommentViewerIntegrationTestAccess::dockHost(*integration));
	// The main window is destroyed while the integration still lives.
	window_.reset();
	// Late in its exit the host answers with whatever address it still holds; here a live window stands for it,
	// so that a dock hidden there would show that the module asked again.
	QMainWindow other;
	auto *dock = new QDockWidget(u"VRX Comments"_s, &other);
	dock->setProperty("uuid", u"vrxcommentsviewer"_s);
	other.show();
	// The frontend now answers with a different, live window; the checks below show the
	// integration does not ask for one again.
	frontend_.window = &other;

	integration->shutdown();
	// Shutdown left this dock alone, so it did not hide docks in the window the frontend now
	// answers with.
	QVERIFY(!dock->isHidden());
	// The dock went with its window: it is not asked for again.
	QVERIFY(frontend_.removedDocks.isEmpty());
	// Locals are destroyed in reverse order, so other goes before integration; clearing the
	// pointer first means nothing during the integration's destruction can reach a dead window
	// through the frontend.
	frontend_.window = nullptr;
}

void CommentsDockTest::dropsOnlyTheOwnEntryOfTheExtraBrowserDocks_data()
{
	QTest::addColumn<QByteArray>("value"); // null: no key
	QTest::addColumn<bool>("changed");
	QTest::addColumn<QByteArray>("written");
	QTest::addColumn<bool>("warned");

	// Missing, blank and empty values are left alone without a warning.
	QTest::newRow("no key") << QByteArray() << false << QByteArray() << false;
	QTest::newRow("blanks") << QByteArray("   ") << false << QByteArray() << false;
	QTest::newRow("empty list") << QByteArray("[]") << false << QByteArray() << false;
	// Only the object whose uuid is the integration's id is dropped. Other objects, and even a
	// plain number, stay in their order.
	QTest::newRow("own entry among others")
		<< QByteArray(R"([{"title":"VRX Comments","uuid":"vrxcommentsviewer","url":"x"},)"
			      R"({"title":"Alerts","uuid":"alerts"},3])")
		<< true << QByteArray(R"([{"title":"Alerts","uuid":"alerts"},3])") << false;
	// A plain string equal to the id is not an entry, so nothing changes.
	QTest::newRow("only others") << QByteArray(R"([{"uuid":"alerts"},"vrxcommentsviewer"])") << false
				     << QByteArray() << false;
	// Input that does not parse as a JSON list, whether cut short or an object, is left as it is
	// and draws the warning.
	QTest::newRow("malformed") << QByteArray(R"([{"uuid":"vrxcommentsviewer"})") << false << QByteArray() << true;
	QTest::newRow("not a list") << QByteArray(R"({"uuid":"vrxcommentsviewer"})") << false << QByteArray() << true;
}

void CommentsDockTest::dropsOnlyTheOwnEntryOfTheExtraBrowserDocks()
{
	QFETCH(QByteArray, value);
	QFETCH(bool, changed);
	QFETCH(QByteArray, written);
	QFETCH(bool, warned);
	// Registering the shell already cleans the list; this test asks for the cleanup alone.
	auto integration = makeIntegration();
	const QString path = QDir(dir_->path()).filePath(u"user.ini"_s);
	// CONFIG_OPEN_ALWAYS creates user.ini when it does not exist yet.
	QCOMPARE(config_open(&frontend_.config, path.toUtf8().constData(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
	// A neighbouring key in the same section, used to check that the rest of the section survives
	// a rewrite.
	config_set_string(frontend_.config, "BasicWindow", "DockState", "kept");
	if (!value.isNull()) {
		config_set_string(frontend_.config, "BasicWindow", "ExtraBrowserDocks", value.constData());
	}
	// Saved before the snapshot, so before holds exactly what is on disk.
	QCOMPARE(config_save(frontend_.config), CONFIG_SUCCESS);
	const QByteArray before = fileBytes(path);

	QCOMPARE(integration->removeStaleExtraBrowserDock(), changed);
	QCOMPARE(logCount(LogLevel::Warning, u"OBS ExtraBrowserDocks is not valid JSON. VRX left it unchanged to "
					     u"protect existing docks."_s),
		 warned ? 1 : 0);
	if (!changed) {
		// An unchanged list leaves the file byte for byte as it was and the value in memory as
		// written, or still absent.
		QCOMPARE(fileBytes(path), before);
		QCOMPARE(QByteArray(config_get_string(frontend_.config, "BasicWindow", "ExtraBrowserDocks")),
			 value.isNull() ? QByteArray() : value);
		return;
	}
	// Saved to the file, the rest of the section as it was.
	config_t *saved = nullptr;
	// Reopened from disk so the check sees what was saved, not the integration's config in memory.
	QCOMPARE(config_open(&saved, path.toUtf8().constData(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
	QCOMPARE(QByteArray(config_get_string(saved, "BasicWindow", "ExtraBrowserDocks")), written);
	QCOMPARE(QByteArray(config_get_string(saved, "BasicWindow", "DockState")), QByteArray("kept"));
	config_close(saved);
}

QTEST_MAIN(CommentsDockTest)
#include "tst_CommentsDock.moc"
