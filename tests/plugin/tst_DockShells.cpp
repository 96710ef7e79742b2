// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <plugin/DockShells.hpp>
#include <plugin/ModuleEntry.hpp>
#include <plugin/ModuleState.hpp>
#include <plugin/ShellFrontend.hpp>
#include <tests/comments/CommentsTestSupport.hpp>
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/FakeShellFrontend.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <ui/docks/MainDock.hpp>
#include <ui/docks/SceneRouterDock.hpp>
#include <ui/layout-editor/VerticalLayoutEditor.hpp>
#include <ui/layout-editor/VerticalPreviewWidget.hpp>
#include <ui/layout-editor/VerticalRenderWidget.hpp>

#include <obs.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using vrx::testing::FakeShellFrontend;

namespace {

// Generous: a loaded machine runs the event loop late.
constexpr int kTimerWaitMs = 10000;
// Moving the shell's clock this far runs every step it delays (the longest, the auto-open, waits 3 s).
constexpr qint64 kPastEveryDelayMs = 60000;

// A main window whose close either goes through, with the host's EXIT sent from inside it as the host does, or
// is refused as after a "No" to the host's exit question.
class TestMainWindow : public QMainWindow {
public:
	// When true, the close is ignored and no EXIT is sent, so the module sees only the close
	// attempt.
	bool refuseClose = false;

protected:
	void closeEvent(QCloseEvent *event) override
	{
		if (refuseClose) {
			event->ignore();
			return;
		}
		// EXIT is sent before the close is accepted, so the module handles it while the window
		// still exists.
		vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_EXIT, nullptr);
		event->accept();
	}
};

} // namespace

// init and cleanup run around every test, so each starts with a fresh window, frontend, clock and
// module state, while one libobs instance serves the whole run.
class DockShellsTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void registersEachShellOnce_data();
	void registersEachShellOnce();
	void refusedShellIsDeletedAndRetriedByTheContentSteps_data();
	void refusedShellIsDeletedAndRetriedByTheContentSteps();
	void registrationWaitsForTheMainWindow();
	void eventsBeforeFinishedLoadingActOnNothing_data();
	void eventsBeforeFinishedLoadingActOnNothing();
	void finishedLoadingTwiceCreatesOneManagerAndDeselectsBothTimes();
	void editorLoadRunsWhenALayoutDockIsVisible_data();
	void editorLoadRunsWhenALayoutDockIsVisible();
	void laterEditorLoadReplacesThePendingOne();
	void sceneEventsCancelThePendingEditorLoad_data();
	void sceneEventsCancelThePendingEditorLoad();
	void mainWindowCloseCancelsTheLoadUnlessRefused_data();
	void mainWindowCloseCancelsTheLoadUnlessRefused();
	void editorReplacesThePlaceholder();
	void floatingDockIsKeptInsideItsScreen_data();
	void floatingDockIsKeptInsideItsScreen();
	void raiseShowsTheEnclosingDock();
	void autoOpenShowsTheStreamingDockWithTheMainDock();
	void shutDownRemovesDocksOnceWithOrWithoutExit_data();
	void shutDownRemovesDocksOnceWithOrWithoutExit();
	void afterExitSceneCollectionChangeSchedulesNothing();
	void hostSceneChangeReachesTheMainDocksSceneRoutes();
	void finishedLoadingAppliesTheLinksOfTheHostsScene();
	void unloadTouchesNoMainWindowThatIsGone_data();
	void unloadTouchesNoMainWindowThatIsGone();
	void exitHandsEveryDockBackWhileTheHostCloses();
	void sceneCollectionEventsDetachAndReloadTheEditors_data();
	void sceneCollectionEventsDetachAndReloadTheEditors();
	void commentsShellFollowsTheModuleWhenTheViewerIsInstalled_data();
	void commentsShellFollowsTheModuleWhenTheViewerIsInstalled();

private:
	int logCount(const QString &message) const;
	int editorLoadsLogged() const;
	// The delay the pending editor load was armed with; -1 when none is pending.
	int pendingEditorLoadDelay() const;
	void finishLoading();
	QRect availableArea() const;

	// Started once in initTestCase and shut down in cleanupTestCase.
	std::unique_ptr<vrx::testing::ObsInstance> obs_;
	std::unique_ptr<TestMainWindow> window_;
	// Not owned: setShellFrontend takes the object, and the pointer stays valid until
	// setShellFrontend(nullptr) in cleanup.
	FakeShellFrontend *frontend_ = nullptr;
	// Its function becomes the module's clock, so delayed steps run only when a test calls
	// advance.
	vrx::testing::FakeClock clock_;
};

void DockShellsTest::initTestCase()
{
	obs_ = std::make_unique<vrx::testing::ObsInstance>();
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
}

void DockShellsTest::cleanupTestCase()
{
	obs_->shutdown();
}

void DockShellsTest::init()
{
	// Reset before the clock is installed, so no manager, host, pending load or previous clock
	// carries over.
	vrx::moduleState() = {};
	clock_ = {};
	vrx::moduleState().clock = clock_.function();
	window_ = std::make_unique<TestMainWindow>();
	window_->resize(640, 400);
	auto frontend = std::make_unique<FakeShellFrontend>();
	frontend->window = window_.get();
	frontend_ = frontend.get();
	// The frontend is installed with its window set before obs_module_load, which runs next.
	vrx::setShellFrontend(std::move(frontend));
	obs_module_load();
	// Clears the load's own lines, so the log counts in a test see only what that test caused.
	obs_->clearLog();
}

void DockShellsTest::cleanup()
{
	obs_module_unload();
	frontend_->previewScene = nullptr;
	frontend_->programScene = nullptr;
	frontend_->managerScene = nullptr;
	// The window goes before the frontend that points at it is removed.
	window_.reset();
	vrx::setShellFrontend(nullptr);
	vrx::moduleState() = {};
}

int DockShellsTest::logCount(const QString &message) const
{
	// Matches whole lines only: a number, a space, the tag, then exactly the escaped message. "300
	// [VRX Ruzerevorov] Unloading" counts for "Unloading", while a longer message that starts with
	// it does not.
	return int(obs_->logLines()
			   .filter(QRegularExpression(u"^\\d+ \\[VRX Ruzerevorov\\] "_s +
						      QRegularExpression::escape(message) + u'$'))
			   .size());
}

int DockShellsTest::editorLoadsLogged() const
{
	// A substring match, so each load line counts whatever duration follows "in ".
	return int(obs_->logLines().filter(u"[VRX Ruzerevorov] Loaded VRX Vertical Layout editor in "_s).size());
}

int DockShellsTest::pendingEditorLoadDelay() const
{
	// Timers are matched by their context object; with no pending load the result is -1, even if
	// other timers are armed.
	const QObject *load = vrx::moduleState().editorLoad;
	for (const vrx::testing::FakeClock::Timer &timer : clock_.timers) {
		if (load && timer.context == load) {
			return timer.delayMs;
		}
	}
	return -1;
}

// The host's order: the window is shown, post-load registers the shells, then FINISHED_LOADING and the
// zero-delay content step.
void DockShellsTest::finishLoading()
{
	window_->show();
	obs_module_post_load();
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING, nullptr);
	// Runs the zero-delay content step through the real event loop; the fake clock does not drive
	// it.
	QCoreApplication::processEvents();
}

QRect DockShellsTest::availableArea() const
{
	// The 12-pixel inset on each side is the area a floating dock must stay inside; the "within
	// the margin" row relies on it.
	return window_->screen()->availableGeometry().adjusted(12, 12, -12, -12);
}

void DockShellsTest::registersEachShellOnce_data()
{
	QTest::addColumn<QString>("id");
	QTest::addColumn<QString>("title");
	QTest::addColumn<QString>("placeholder");
	// An empty placeholder selects the streaming branch of the test, which expects the main dock
	// instead of a label.
	QTest::newRow("streaming") << u"vrx_ruzerevorov"_s << u"VRX Streaming"_s << QString();
	QTest::newRow("vertical") << u"vrx_vertical_layout"_s << u"VRX Vertical"_s << u"VRX Vertical is loading."_s;
	QTest::newRow("horizontal") << u"vrx_horizontal_layout"_s << u"VRX Horizontal"_s
				    << u"VRX Horizontal is loading."_s;
}

void DockShellsTest::registersEachShellOnce()
{
	QFETCH(QString, id);
	QFETCH(QString, title);
	QFETCH(QString, placeholder);
	// Together with the call inside finishLoading, post-load runs three times, and each shell must
	// still be added only once.
	obs_module_post_load();
	obs_module_post_load();
	finishLoading();

	QCOMPARE(frontend_->addedIds.count(id), 1);
	QCOMPARE(frontend_->addedIds.size(), 3);
	QDockWidget *dock = frontend_->docks[id];
	QVERIFY(dock);
	QCOMPARE(dock->windowTitle(), title);
	QWidget *content = dock->widget();
	QCOMPARE(content->layout()->contentsMargins(), QMargins());
	const QList<QLabel *> labels = content->findChildren<QLabel *>();
	if (placeholder.isEmpty()) {
		QCOMPARE(content->objectName(), u"vrxStreamingHost"_s);
		QCOMPARE(content->layout()->spacing(), 0);
		// Filled once, by the zero-delay step after loading.
		const QList<vrx::MainDock *> mainDocks = content->findChildren<vrx::MainDock *>();
		QCOMPARE(mainDocks.size(), 1);
		QCOMPARE(vrx::moduleState().mainDock.data(), mainDocks.first());
		QCOMPARE(content->layout()->indexOf(mainDocks.first()), 0);
	} else {
		QCOMPARE(labels.size(), 1);
		QCOMPARE(labels.first()->text(), placeholder);
		QCOMPARE(labels.first()->alignment(), Qt::AlignCenter);
		QCOMPARE(labels.first()->styleSheet(), u"QLabel { color: #cfd4dc; padding: 12px; }"_s);
		auto *layout = qobject_cast<QVBoxLayout *>(content->layout());
		// A stretch of 1 lets the label take the whole shell.
		QCOMPARE(layout->stretch(layout->indexOf(labels.first())), 1);
	}
	// One registration line per shell, three in total, despite the repeated post-load.
	QCOMPARE(logCount(u"Registered lightweight VRX dock shells before OBS window-state restoration."_s), 3);
}

void DockShellsTest::refusedShellIsDeletedAndRetriedByTheContentSteps_data()
{
	QTest::addColumn<QString>("id");
	QTest::addColumn<int>("refusalLines");
	// Only a refused vertical shell logs the refusal line, so the other rows expect none.
	QTest::newRow("streaming") << u"vrx_ruzerevorov"_s << 0;
	QTest::newRow("vertical") << u"vrx_vertical_layout"_s << 1;
	QTest::newRow("horizontal") << u"vrx_horizontal_layout"_s << 0;
}

void DockShellsTest::refusedShellIsDeletedAndRetriedByTheContentSteps()
{
	QFETCH(QString, id);
	QFETCH(int, refusalLines);
	frontend_->refusedIds = {id};
	window_->show();
	obs_module_post_load();
	QCOMPARE(frontend_->addedIds.size(), 2);
	QVERIFY(!frontend_->addedIds.contains(id));
	// All three widgets were offered. The refused one has been deleted, so its QPointer is null,
	// while the accepted ones live on.
	QCOMPARE(frontend_->offeredWidgets.size(), size_t(3));
	for (const auto &[offeredId, widget] : frontend_->offeredWidgets) {
		QCOMPARE(widget.isNull(), offeredId == id);
	}
	QCOMPARE(logCount(u"Registered VRX Vertical dock: false"_s), refusalLines);

	// Once the refusal is lifted, FINISHED_LOADING's content steps register the missing shell,
	// making three.
	frontend_->refusedIds.clear();
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING, nullptr);
	QCoreApplication::processEvents();
	QCOMPARE(frontend_->addedIds.count(id), 1);
	QCOMPARE(frontend_->addedIds.size(), 3);
}

void DockShellsTest::registrationWaitsForTheMainWindow()
{
	// Without a main window, post-load registers nothing and only logs that registration is
	// deferred.
	frontend_->window = nullptr;
	obs_module_post_load();
	QVERIFY(frontend_->addedIds.isEmpty());
	QCOMPARE(logCount(u"OBS main window is unavailable; VRX dock-shell registration is deferred."_s), 1);

	frontend_->window = window_.get();
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING, nullptr);
	QCoreApplication::processEvents();
	QCOMPARE(frontend_->addedIds.size(), 3);
	// Registration at FINISHED_LOADING also hands both layout hosts the manager created there.
	QVERIFY(vrx::moduleState().verticalHost->outputManager());
	QCOMPARE(vrx::moduleState().verticalHost->outputManager(), vrx::moduleState().outputManager.get());
	QCOMPARE(vrx::moduleState().horizontalHost->outputManager(), vrx::moduleState().outputManager.get());
}

void DockShellsTest::eventsBeforeFinishedLoadingActOnNothing_data()
{
	QTest::addColumn<int>("event");
	for (const obs_frontend_event event :
	     {OBS_FRONTEND_EVENT_STREAMING_STARTED, OBS_FRONTEND_EVENT_STREAMING_STOPPED,
	      OBS_FRONTEND_EVENT_SCENE_CHANGED, OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED,
	      OBS_FRONTEND_EVENT_PROFILE_CHANGED, OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP,
	      OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING, OBS_FRONTEND_EVENT_SCRIPTING_SHUTDOWN}) {
		QTest::addRow("event %d", int(event)) << int(event);
	}
}

void DockShellsTest::eventsBeforeFinishedLoadingActOnNothing()
{
	QFETCH(int, event);
	window_->show();
	obs_module_post_load();
	vrx::handleFrontendEvent(obs_frontend_event(event), nullptr);
	// Nothing was armed, and advancing past every delay creates no manager and no editor load.
	QVERIFY(clock_.timers.empty());
	clock_.advance(kPastEveryDelayMs);
	QCoreApplication::processEvents();
	QVERIFY(!vrx::moduleState().outputManager);
	QCOMPARE(frontend_->managersCreated, 0);
	QVERIFY(!vrx::moduleState().editorLoad);
	// None of these events stops the module before it has finished loading.
	QVERIFY(vrx::moduleMayAct());
	QCOMPARE(frontend_->addedIds.size(), 3);
	QVERIFY(frontend_->removedIds.isEmpty());
}

void DockShellsTest::finishedLoadingTwiceCreatesOneManagerAndDeselectsBothTimes()
{
	// A preview scene in studio mode wins over the program scene; a group's own items are deselected too.
	OBSSceneAutoRelease preview = obs_scene_create_private("preview");
	OBSSceneAutoRelease program = obs_scene_create_private("program");
	OBSSceneAutoRelease inner = obs_scene_create_private("inner");
	// The inner scene's source is added to several scenes, giving items in the preview, in a group
	// and in the program.
	obs_source_t *colour = obs_scene_get_source(inner);
	obs_sceneitem_t *plain = obs_scene_add(preview, colour);
	obs_sceneitem_t *group = obs_scene_add_group(preview, "group");
	obs_sceneitem_t *grouped = obs_scene_add(obs_group_from_source(obs_sceneitem_get_source(group)), colour);
	obs_sceneitem_t *programItem = obs_scene_add(program, colour);
	frontend_->previewScene = obs_scene_get_source(preview);
	frontend_->programScene = obs_scene_get_source(program);
	const auto selectAll = [&] {
		for (obs_sceneitem_t *item : {plain, group, grouped, programItem}) {
			obs_sceneitem_select(item, true);
		}
	};

	// Each round reselects every item; both FINISHED_LOADING calls deselect the preview's items,
	// including the grouped one, and leave the program item alone.
	for (int round = 0; round < 2; ++round) {
		selectAll();
		finishLoading();
		QVERIFY(!obs_sceneitem_selected(plain));
		QVERIFY(!obs_sceneitem_selected(group));
		QVERIFY(!obs_sceneitem_selected(grouped));
		QVERIFY(obs_sceneitem_selected(programItem));
	}
	// The second FINISHED_LOADING creates no second manager and logs its lines only once.
	QCOMPARE(frontend_->managersCreated, 1);
	QCOMPARE(logCount(u"Frontend UI loaded"_s), 1);
	QCOMPARE(logCount(u"Registering VRX dock shells for OBS restore/menu"_s), 1);
	QCOMPARE(logCount(u"VRX dock shells registered for OBS restore/menu"_s), 1);

	// Without a preview scene the program scene is the one deselected, and the preview's items
	// keep their selection.
	frontend_->previewScene = nullptr;
	selectAll();
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING, nullptr);
	QVERIFY(!obs_sceneitem_selected(programItem));
	QVERIFY(obs_sceneitem_selected(plain));
}

void DockShellsTest::editorLoadRunsWhenALayoutDockIsVisible_data()
{
	QTest::addColumn<bool>("verticalShown");
	QTest::addColumn<bool>("horizontalShown");
	QTest::newRow("both") << true << true;
	QTest::newRow("vertical only") << true << false;
	QTest::newRow("horizontal only") << false << true;
	QTest::newRow("neither") << false << false;
}

void DockShellsTest::editorLoadRunsWhenALayoutDockIsVisible()
{
	QFETCH(bool, verticalShown);
	QFETCH(bool, horizontalShown);
	window_->show();
	obs_module_post_load();
	frontend_->docks[u"vrx_vertical_layout"_s]->setVisible(verticalShown);
	frontend_->docks[u"vrx_horizontal_layout"_s]->setVisible(horizontalShown);
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING, nullptr);
	QCoreApplication::processEvents();
	QVERIFY(vrx::moduleState().editorLoad);
	// FINISHED_LOADING arms the editor load with a 250 ms delay.
	QCOMPARE(pendingEditorLoadDelay(), 250);
	const int loadsExpected = verticalShown || horizontalShown ? 1 : 0;
	// At 249 ms the load is still pending; the one more millisecond below runs it.
	clock_.advance(249);
	QVERIFY(vrx::moduleState().editorLoad);
	QCOMPARE(editorLoadsLogged(), 0);
	// The load lets go of its pending state as it runs.
	clock_.advance(1);
	QVERIFY(!vrx::moduleState().editorLoad);
	QCOMPARE(editorLoadsLogged(), loadsExpected);

	// A hidden layout dock loads once it is shown.
	if (!loadsExpected) {
		// Showing a hidden layout dock arms a load with no delay, which advance(0) then runs.
		frontend_->docks[u"vrx_horizontal_layout"_s]->setVisible(true);
		QVERIFY(vrx::moduleState().editorLoad);
		QCOMPARE(pendingEditorLoadDelay(), 0);
		clock_.advance(0);
		QCOMPARE(editorLoadsLogged(), 1);
	}
}

void DockShellsTest::laterEditorLoadReplacesThePendingOne()
{
	finishLoading();
	QPointer<QObject> first = vrx::moduleState().editorLoad;
	QVERIFY(first);
	QCOMPARE(logCount(u"Cancelled delayed VRX Vertical Layout editor load."_s), 0);
	// A negative delay is armed as 0, as the check below shows, and the load it replaces is
	// cancelled, logged and deleted.
	vrx::scheduleLayoutEditorLoad(-5);
	QCOMPARE(logCount(u"Cancelled delayed VRX Vertical Layout editor load."_s), 1);
	QVERIFY(vrx::moduleState().editorLoad);
	QVERIFY(vrx::moduleState().editorLoad != first);
	QVERIFY(first.isNull());
	QCOMPARE(pendingEditorLoadDelay(), 0);
	clock_.advance(0);
	QVERIFY(!vrx::moduleState().editorLoad);
	QCOMPARE(editorLoadsLogged(), 1);
	// The replaced load would have run by now.
	clock_.advance(kPastEveryDelayMs);
	QCoreApplication::processEvents();
	QCOMPARE(editorLoadsLogged(), 1);

	// Cancelling without a pending load says nothing.
	vrx::cancelLayoutEditorLoad();
	// Still one line from the replacement earlier.
	QCOMPARE(logCount(u"Cancelled delayed VRX Vertical Layout editor load."_s), 1);
}

void DockShellsTest::sceneEventsCancelThePendingEditorLoad_data()
{
	QTest::addColumn<int>("event");
	QTest::newRow("scene collection cleanup") << int(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP);
	QTest::newRow("scripting shutdown") << int(OBS_FRONTEND_EVENT_SCRIPTING_SHUTDOWN);
}

void DockShellsTest::sceneEventsCancelThePendingEditorLoad()
{
	QFETCH(int, event);
	finishLoading();
	QVERIFY(vrx::moduleState().editorLoad);
	vrx::handleFrontendEvent(obs_frontend_event(event), nullptr);
	// The event cancels the load at once, and advancing the clock afterwards runs no editor load.
	QVERIFY(!vrx::moduleState().editorLoad);
	QCOMPARE(logCount(u"Cancelled delayed VRX Vertical Layout editor load."_s), 1);
	clock_.advance(kPastEveryDelayMs);
	QCoreApplication::processEvents();
	QCOMPARE(editorLoadsLogged(), 0);

	// A changed scene collection loads the editors again at once.
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED, nullptr);
	QVERIFY(vrx::moduleState().editorLoad);
	QCOMPARE(pendingEditorLoadDelay(), 0);
}

void DockShellsTest::mainWindowCloseCancelsTheLoadUnlessRefused_data()
{
	QTest::addColumn<bool>("refused");
	QTest::addColumn<int>("loadsExpected");
	// A close that goes through sends EXIT, which stops the module; a refused close leaves it able
	// to act, and the load comes back.
	QTest::newRow("close goes through") << false << 0;
	QTest::newRow("close refused") << true << 1;
}

void DockShellsTest::mainWindowCloseCancelsTheLoadUnlessRefused()
{
	QFETCH(bool, refused);
	QFETCH(int, loadsExpected);
	finishLoading();
	QVERIFY(vrx::moduleState().editorLoad);
	window_->refuseClose = refused;
	window_->close();
	// The cancel line appears in both rows; in the refused row no EXIT is sent, so the cancel
	// comes from the module's handling of the close attempt itself.
	QCOMPARE(logCount(u"Cancelled delayed VRX Vertical Layout editor load."_s), 1);
	QCOMPARE(window_->isVisible(), refused);
	QCOMPARE(vrx::moduleMayAct(), refused);
	QVERIFY(!vrx::moduleState().editorLoad);
	// After a refused close the shell asks again, once the event loop has run.
	if (refused) {
		// QTRY because the new request is made from the event loop, not the fake clock.
		QTRY_VERIFY_WITH_TIMEOUT(vrx::moduleState().editorLoad, kTimerWaitMs);
		QCOMPARE(pendingEditorLoadDelay(), 0);
	}
	// A cancelled load would have run by now.
	QCoreApplication::processEvents();
	// Runs the zero-delay load of the refused row, which gives one load there and none in the
	// other row.
	clock_.advance(kPastEveryDelayMs);
	QVERIFY(!vrx::moduleState().editorLoad);
	QCOMPARE(editorLoadsLogged(), loadsExpected);
}

void DockShellsTest::editorReplacesThePlaceholder()
{
	finishLoading();
	vrx::VerticalLayoutDockHost *host = vrx::moduleState().verticalHost;
	// The 250 ms load has not run, since the clock was not advanced, so the placeholder is still
	// in place.
	QVERIFY(!host->isLoaded());
	QPointer<QLabel> placeholder = host->findChild<QLabel *>();
	QVERIFY(placeholder);
	auto *editor = new QWidget;
	host->installEditor(editor);
	QVERIFY(host->isLoaded());
	QCOMPARE(editor->parentWidget(), host);
	auto *layout = qobject_cast<QVBoxLayout *>(host->layout());
	// The layout holds only the editor, so the placeholder has already left it.
	QCOMPARE(layout->count(), 1);
	QCOMPARE(layout->stretch(layout->indexOf(editor)), 1);
	// The placeholder itself is deleted only once the event loop runs, hence the QTRY.
	QTRY_VERIFY(placeholder.isNull());

	// A loaded shell asks for no further load when it is shown again.
	vrx::cancelLayoutEditorLoad();
	// Hiding and showing the loaded shell arms no new load.
	host->hide();
	host->show();
	QVERIFY(!vrx::moduleState().editorLoad);
}

void DockShellsTest::floatingDockIsKeptInsideItsScreen_data()
{
	QTest::addColumn<bool>("floating");
	QTest::addColumn<QRect>("placed");
	QTest::addColumn<bool>("moves");
	// Rows are placed relative to the primary screen's available area; all sizes are 300 × 200
	// except the oversized row.
	const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
	QTest::newRow("floating, inside") << true << QRect(screen.topLeft() + QPoint(20, 20), QSize(300, 200)) << false;
	QTest::newRow("floating, off the right and bottom")
		<< true << QRect(screen.bottomRight() - QPoint(100, 50), QSize(300, 200)) << true;
	QTest::newRow("floating, off the left and top")
		<< true << QRect(screen.topLeft() - QPoint(80, 40), QSize(300, 200)) << true;
	QTest::newRow("floating, taller and wider than the screen")
		<< true << QRect(screen.topLeft(), screen.size() + QSize(200, 400)) << true;
	// Touching the screen's corner lies inside the screen but within the 12-pixel inset, so the
	// dock still moves.
	QTest::newRow("floating, within the margin") << true << QRect(screen.topLeft(), QSize(300, 200)) << true;
	QTest::newRow("docked") << false << QRect() << false;
}

void DockShellsTest::floatingDockIsKeptInsideItsScreen()
{
	QFETCH(bool, floating);
	QFETCH(QRect, placed);
	QFETCH(bool, moves);
	finishLoading();
	QDockWidget *dock = frontend_->docks[u"vrx_vertical_layout"_s];
	dock->setFloating(floating);
	if (floating) {
		dock->setGeometry(placed);
	}
	// Waiting for exposure lets the frame geometry include the window decorations that the size
	// checks subtract.
	QVERIFY(QTest::qWaitForWindowExposed(floating ? static_cast<QWidget *>(dock) : window_.get()));
	const QRect before = dock->frameGeometry();
	const QSize sizeBefore = dock->size();

	vrx::keepFloatingDockOnScreen(dock->widget());

	const QRect area = availableArea();
	if (!moves) {
		QCOMPARE(dock->frameGeometry(), before);
		return;
	}
	// The decoration size: the frame geometry's size minus the widget's own size.
	const QSize frame = before.size() - sizeBefore;
	QCOMPARE(dock->width(), std::min(area.width() - frame.width(), sizeBefore.width()));
	// The height is also capped at 760. With a 1056-pixel-tall area and a 30-pixel frame, a
	// 900-pixel dock becomes min(1026, 760, 900) = 760.
	QCOMPARE(dock->height(), std::min({area.height() - frame.height(), 760, sizeBefore.height()}));
	QVERIFY(area.contains(dock->frameGeometry()));
	// It moves no further than needed.
	QVERIFY(dock->x() == before.x() || dock->x() == area.left() || dock->frameGeometry().right() == area.right());
	QVERIFY(dock->y() == before.y() || dock->y() == area.top() || dock->frameGeometry().bottom() == area.bottom());
}

void DockShellsTest::raiseShowsTheEnclosingDock()
{
	finishLoading();
	QDockWidget *dock = frontend_->docks[u"vrx_ruzerevorov"_s];
	dock->hide();
	vrx::raiseEnclosingDock(dock->widget());
	QVERIFY(dock->isVisible());
	QVERIFY(dock->widget()->isVisible());

	QWidget alone;
	// A widget with no enclosing dock is simply shown, and a null widget is accepted.
	vrx::raiseEnclosingDock(&alone);
	QVERIFY(alone.isVisible());
	vrx::raiseEnclosingDock(nullptr);
}

// Any value opens it, "0" too.
void DockShellsTest::autoOpenShowsTheStreamingDockWithTheMainDock()
{
	qputenv("VRX_AUTO_OPEN_SETTINGS", "0");
	window_->show();
	obs_module_post_load();
	QDockWidget *dock = frontend_->docks[QString::fromUtf8(vrx::kStreamingDockId)];
	dock->hide();
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING, nullptr);
	// Unset right after the event, so the variable only needs to be present while FINISHED_LOADING
	// is handled.
	qunsetenv("VRX_AUTO_OPEN_SETTINGS");
	QCoreApplication::processEvents();
	// Nothing is visible at 2999 ms; the 3000th millisecond opens the dock.
	clock_.advance(2999);
	QVERIFY(!dock->isVisible());
	clock_.advance(1);
	QVERIFY(dock->isVisible());
	QVERIFY(vrx::moduleState().mainDock);
	QCOMPARE(dock->widget()->findChild<vrx::MainDock *>(), vrx::moduleState().mainDock.data());
	QTRY_COMPARE(dock->windowTitle(), u"VRX Streaming"_s);
	// Made once, though both the content step and the opening ask for it.
	QCOMPARE(obs_->logLines().count(
			 u"300 [VRX Ruzerevorov] Loaded VRX Streaming content inside its registered dock shell."_s),
		 1);
}

void DockShellsTest::shutDownRemovesDocksOnceWithOrWithoutExit_data()
{
	QTest::addColumn<int>("exitEvents");
	QTest::newRow("unload without EXIT") << 0;
	QTest::newRow("EXIT, then unload") << 1;
	QTest::newRow("EXIT twice, then unload") << 2;
}

void DockShellsTest::shutDownRemovesDocksOnceWithOrWithoutExit()
{
	QFETCH(int, exitEvents);
	finishLoading();
	QPointer<vrx::MainWindowCloseFilter> filter = vrx::moduleState().closeFilter;
	QVERIFY(filter);
	QPointer<vrx::VerticalLayoutDockHost> vertical = vrx::moduleState().verticalHost;
	// Repeated EXIT events remove the docks at the first and cancel any pending load each time.
	for (int i = 0; i < exitEvents; ++i) {
		vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_EXIT, nullptr);
		// The manager stays until unload: the host still sends it events.
		QVERIFY(vrx::moduleState().outputManager);
		QVERIFY(!vrx::moduleState().editorLoad);
	}
	if (exitEvents) {
		QCOMPARE(frontend_->removedIds.size(), 3);
		QVERIFY(vertical.isNull());
	}
	// Unloading twice asks for no more removals and removes the frontend callback once; the
	// "Unloading" line appears at each call.
	obs_module_unload();
	obs_module_unload();

	QCOMPARE(frontend_->removedIds.size(), 3);
	for (const char *id : {vrx::kVerticalDockId, vrx::kHorizontalDockId, vrx::kStreamingDockId}) {
		QCOMPARE(frontend_->removedIds.count(QString::fromUtf8(id)), 1);
	}
	QVERIFY(vertical.isNull());
	QVERIFY(filter.isNull());
	QVERIFY(!vrx::moduleState().outputManager);
	QCOMPARE(frontend_->callbacksAdded, 1);
	QCOMPARE(frontend_->callbacksRemoved, 1);
	QCOMPARE(logCount(u"Unloading"_s), 2);
}

void DockShellsTest::afterExitSceneCollectionChangeSchedulesNothing()
{
	finishLoading();
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_EXIT, nullptr);
	obs_->clearLog();
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED, nullptr);
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_PROFILE_CHANGED, nullptr);
	// After EXIT, neither these events nor direct calls register shells again or arm an editor
	// load.
	vrx::registerDockShells();
	vrx::loadVisibleLayoutEditors();
	clock_.advance(kPastEveryDelayMs);
	QCoreApplication::processEvents();
	QVERIFY(!vrx::moduleState().editorLoad);
	QCOMPARE(frontend_->addedIds.size(), 3);
	// No canvas preparation was even attempted.
	QVERIFY(obs_->logLines().filter(u"VRX Vertical canvas preparation failed"_s).isEmpty());
	QCOMPARE(editorLoadsLogged(), 0);
}

// The shell passes the host's scene change on to the main dock, whose scene routes then show the scene the host
// now shows.
void DockShellsTest::hostSceneChangeReachesTheMainDocksSceneRoutes()
{
	OBSSceneAutoRelease first = obs_scene_create_private("First scene");
	OBSSceneAutoRelease second = obs_scene_create_private("Second scene");
	frontend_->managerScene = obs_scene_get_source(first);
	// Read while FINISHED_LOADING is handled, then unset so later tests run without scene routing.
	qputenv("VRX_EXPERIMENTAL_SCENE_ROUTING", "1");
	finishLoading();
	qunsetenv("VRX_EXPERIMENTAL_SCENE_ROUTING");
	vrx::MainDock *mainDock = vrx::moduleState().mainDock;
	QVERIFY(mainDock);
	auto *router = mainDock->findChild<vrx::SceneRouterDock *>(u"vrxStreamingScenes"_s);
	QVERIFY(router);
	// Triggering the menu entry makes the router visible.
	for (QAction *action : mainDock->findChild<QToolButton *>(u"vrxStreamingMenu"_s)->menu()->actions()) {
		if (action->text() == u"Scene Routing (Experimental)"_s) {
			action->trigger();
		}
	}
	QTRY_VERIFY(router->isVisible());
	const auto currentLine = [router] {
		for (const QLabel *label : router->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
			if (label->text().startsWith(u"Current OBS scene:"_s)) {
				return label->text();
			}
		}
		return QString();
	};
	QTRY_COMPARE(currentLine(), u"Current OBS scene: First scene"_s);

	// The manager's signals are blocked while SCENE_CHANGED is sent, so the router's new line can
	// only come from the shell passing the change on.
	frontend_->managerHost->setCurrentScene(obs_scene_get_source(second));
	{
		// Whatever the manager makes of the event, the shell itself tells the main dock.
		const QSignalBlocker quietManager(vrx::moduleState().outputManager.get());
		vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_SCENE_CHANGED, nullptr);
	}
	QTRY_COMPARE(currentLine(), u"Current OBS scene: Second scene"_s);
	// Cleared before the second scene is released at the end of the test.
	frontend_->managerHost->setCurrentScene(nullptr);
}

void DockShellsTest::finishedLoadingAppliesTheLinksOfTheHostsScene()
{
	// The host switched to "Gameplay" while it loaded, before any manager listened; the file remembers other
	// scenes as active.
	QTemporaryDir profile;
	QVERIFY(profile.isValid());
	QFile settings(profile.filePath(u"vrx-ruzerevorov.json"_s));
	QVERIFY(settings.open(QIODevice::WriteOnly));
	// The remembered active ids v1 and h1 differ from the ids linked to "Gameplay", so the checks
	// below show the links were applied.
	settings.write(R"({"verticalScenes": [{"id": "v1", "name": "Talk", "layout": {}},
					     {"id": "v2", "name": "Game", "layout": {}}],
			   "activeVerticalSceneId": "v1", "followObsScene": true,
			   "sceneLinks": [{"sceneName": "Gameplay", "verticalSceneId": "v2"}],
			   "horizontalScenes": [{"id": "h1", "name": "Wide", "layout": {}},
						{"id": "h2", "name": "Match", "layout": {}}],
			   "activeHorizontalSceneId": "h1", "horizontalFollowObsScene": true,
			   "horizontalSceneLinks": [{"sceneName": "Gameplay", "verticalSceneId": "h2"}]})");
	settings.close();
	OBSSceneAutoRelease gameplay = obs_scene_create_private("Gameplay");
	// The manager reads the settings file from this folder.
	frontend_->managerProfileFolder = profile.path();
	frontend_->managerScene = obs_scene_get_source(gameplay);

	finishLoading();
	vrx::OutputManager *manager = vrx::moduleState().outputManager.get();
	QVERIFY(manager);
	QCOMPARE(manager->canvasLayout(vrx::EncoderGroup::Vertical).activeSceneId(), u"v2"_s);
	QCOMPARE(manager->canvasLayout(vrx::EncoderGroup::HorizontalCanvas).activeSceneId(), u"h2"_s);
}

void DockShellsTest::unloadTouchesNoMainWindowThatIsGone_data()
{
	QTest::addColumn<bool>("watchedWindowDeleted");
	QTest::newRow("the watched window deleted before unload") << true;
	QTest::newRow("the host hands out a dead window while the watched one lives") << false;
}

void DockShellsTest::unloadTouchesNoMainWindowThatIsGone()
{
	QFETCH(bool, watchedWindowDeleted);
	finishLoading();
	QPointer<vrx::MainWindowCloseFilter> filter = vrx::moduleState().closeFilter;
	QVERIFY(filter);
	// Late in its exit the host may answer with the address of a window that no longer exists.
	QMainWindow *dead = nullptr;
	if (watchedWindowDeleted) {
		// The watched window is deleted, and its address is still handed out afterwards.
		dead = window_.get();
		window_.reset();
	} else {
		// The address of a window destroyed at once, while the watched window stays alive.
		dead = new QMainWindow;
		delete dead;
	}
	frontend_->window = dead;

	obs_module_unload();

	QVERIFY(filter.isNull());
	QVERIFY(!vrx::moduleState().outputManager);
	QCOMPARE(logCount(u"Unloading"_s), 1);
	// Docks that went with the window are not asked for again.
	QCOMPARE(frontend_->removedIds.size(), watchedWindowDeleted ? 0 : 3);
	// Cleared so the unload in cleanup is not given the dead address.
	frontend_->window = nullptr;
}

void DockShellsTest::exitHandsEveryDockBackWhileTheHostCloses()
{
	// Removed docks are then deleted only when the event loop runs, so they outlive their removal.
	frontend_->deletesRemovedDocksLater = true;
	finishLoading();
	vrx::ModuleState &state = vrx::moduleState();
	const QList<QPointer<QWidget>> shells{state.verticalHost.data(), state.horizontalHost.data(),
					      state.streamingHost.data()};
	for (const QPointer<QWidget> &shell : shells) {
		QVERIFY(shell);
	}

	// The host sends EXIT from inside its window's close; its event loop may never run again.
	window_->close();
	const QStringList everyDock{QString::fromUtf8(vrx::kVerticalDockId), QString::fromUtf8(vrx::kHorizontalDockId),
				    QString::fromUtf8(vrx::kStreamingDockId)};
	// The list comparison also checks the order: vertical, horizontal, then streaming.
	QCOMPARE(frontend_->removedIds, everyDock);
	// The state lets go of every shell and the main dock at once, even though the widgets still
	// exist.
	QVERIFY(!state.verticalHost);
	QVERIFY(!state.horizontalHost);
	QVERIFY(!state.streamingHost);
	QVERIFY(!state.mainDock);

	// Unload asks for nothing more; the shells end with the host's deletion, after the manager is gone.
	obs_module_unload();
	QCOMPARE(frontend_->removedIds, everyDock);
	for (const QPointer<QWidget> &shell : shells) {
		// QTRY lets the event loop perform the deferred deletions.
		QTRY_VERIFY(shell.isNull());
	}
}

void DockShellsTest::sceneCollectionEventsDetachAndReloadTheEditors_data()
{
	QTest::addColumn<int>("event");
	QTest::newRow("collection changing") << int(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
	QTest::newRow("collection cleanup") << int(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP);
	QTest::newRow("scripting shut-down") << int(OBS_FRONTEND_EVENT_SCRIPTING_SHUTDOWN);
	QTest::newRow("exit") << int(OBS_FRONTEND_EVENT_EXIT);
}

// Each event that takes the host's scenes away first has every editor let go of its preview; a changed
// collection brings the previews back.
void DockShellsTest::sceneCollectionEventsDetachAndReloadTheEditors()
{
	QFETCH(int, event);
	// The docks outlive their removal at EXIT until the event loop runs, so their editors can be looked at.
	frontend_->deletesRemovedDocksLater = true;
	finishLoading();
	vrx::ModuleState &state = vrx::moduleState();
	// Runs the 250 ms load, so both editors exist; the single load line below covers both.
	clock_.advance(kPastEveryDelayMs);
	QVERIFY(state.verticalHost->isLoaded() && state.horizontalHost->isLoaded());
	QCOMPARE(editorLoadsLogged(), 1);
	QList<QPointer<vrx::VerticalRenderWidget>> surfaces;
	for (vrx::VerticalLayoutDockHost *host : {state.verticalHost.data(), state.horizontalHost.data()}) {
		auto *editor = host->findChild<vrx::VerticalLayoutEditor *>();
		QVERIFY(editor);
		// Each editor's render surface is watched, to see that it survives being released.
		surfaces.append(editor->findChild<vrx::VerticalPreviewWidget *>()->renderWidget());
		QVERIFY(!surfaces.last()->isReleased());
	}

	vrx::handleFrontendEvent(obs_frontend_event(event), nullptr);

	for (const QPointer<vrx::VerticalRenderWidget> &surface : surfaces) {
		QVERIFY(surface);
		QVERIFY(surface->isReleased());
	}
	// After EXIT nothing reloads the previews, so the check stops here.
	if (event == OBS_FRONTEND_EVENT_EXIT) {
		return;
	}
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED, nullptr);
	for (const QPointer<vrx::VerticalRenderWidget> &surface : surfaces) {
		QVERIFY(!surface->isReleased());
	}
}

void DockShellsTest::commentsShellFollowsTheModuleWhenTheViewerIsInstalled_data()
{
	QTest::addColumn<bool>("installed");
	QTest::newRow("installed") << true;
	QTest::newRow("not installed") << false;
}

void DockShellsTest::commentsShellFollowsTheModuleWhenTheViewerIsInstalled()
{
	QFETCH(bool, installed);
	QTemporaryDir viewer;
	QVERIFY(viewer.isValid());
	if (installed) {
		QVERIFY(vrx::testing::writeViewerInstallation(viewer.path()));
	}
	// Points the module at the temporary folder, which holds a viewer only in the installed row.
	qputenv("VRX_COMMENT_VIEWER_DIR", viewer.path().toUtf8());
	const QString commentsId = u"vrxcommentsviewer"_s;

	window_->show();
	obs_module_post_load();
	QVERIFY(vrx::moduleState().commentViewer);
	// The shell is registered at post-load, and only when installed; its Tools action is not added
	// until FINISHED_LOADING.
	QCOMPARE(frontend_->addedIds.contains(commentsId), installed);
	QVERIFY(frontend_->toolsActions.isEmpty());
	obs_module_post_load();
	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING, nullptr);
	QCoreApplication::processEvents();
	QCOMPARE(frontend_->addedIds.count(commentsId), installed ? 1 : 0);
	// The action is added once, at FINISHED_LOADING, despite the second post-load.
	QCOMPARE(frontend_->toolsActions, installed ? QStringList{u"Open VRX Comment Viewer"_s} : QStringList());
	QCOMPARE(vrx::moduleState().commentViewer->isEnabled(), installed);
	QPointer<QAction> action;
	for (QAction *candidate : window_->findChildren<QAction *>()) {
		if (candidate->text() == u"Open VRX Comment Viewer"_s) {
			action = candidate;
		}
	}
	QCOMPARE(!action.isNull(), installed);

	vrx::handleFrontendEvent(OBS_FRONTEND_EVENT_EXIT, nullptr);
	// EXIT removes the comments shell and deletes its action, and the later unload removes nothing
	// more.
	QCOMPARE(frontend_->removedIds.count(commentsId), installed ? 1 : 0);
	QVERIFY(!action);
	obs_module_unload();
	QVERIFY(!vrx::moduleState().commentViewer);
	QCOMPARE(frontend_->removedIds.count(commentsId), installed ? 1 : 0);
	// Unset so later tests run without the viewer folder.
	qunsetenv("VRX_COMMENT_VIEWER_DIR");
}

QTEST_MAIN(DockShellsTest)
#include "tst_DockShells.moc"
