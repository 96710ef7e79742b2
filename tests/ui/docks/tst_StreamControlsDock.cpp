// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/CanvasTestFixture.hpp>
#include <tests/fixtures/SilentPort.hpp>
#include <tests/ui/docks/DockTestSupport.hpp>

#include <ui/docks/PlatformLogos.hpp>
#include <ui/docks/ReferenceActionButton.hpp>
#include <ui/docks/StatusLight.hpp>
#include <ui/docks/StreamControlsDock.hpp>

#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

namespace {

// Shared upper bound in milliseconds, 20 s, for each wait on the local server, on stream state and
// on QTRY_*_WITH_TIMEOUT checks, so that slow stream starts do not fail a test.
constexpr int kWaitMs = 20000;

} // namespace

// The stream controls dock on a real manager whose targets stream to the local RTMP server, with the host's own
// stream through a fake the test answers for the host.
class StreamControlsDockTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// QtTest calls initTestCase once before the first test and cleanupTestCase once after the
	// last, and calls init and cleanup around every test and around every data row of a test.
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	// Each row added by a _data slot runs the test of the same name once, with init and cleanup
	// around that run.
	void withoutTargetsOnlyTheEmptyStateShows_data();
	void withoutTargetsOnlyTheEmptyStateShows();
	void aConfiguredHostStreamShowsItsRowAfterTheProbe();
	void rowsFollowTheTargetsAndShowNamesAsPlainText();
	void aHiddenDockRefreshesWhenShown();
	void aRowStartsAndStopsItsTarget();
	void aTargetStuckStartingCanBeStoppedFromItsRow();
	void startAllStartsOnlyCandidatesAndStopAllStopsEverything();
	void aRefusedStartIsLoggedAlikeFromARowAndFromStartAll_data();
	void aRefusedStartIsLoggedAlikeFromARowAndFromStartAll();
	void theHostRowStartsTheHostWithoutTheTargetsThatFollowIt();
	void aHostActionThatIsNotAnsweredLetsGoOfItsMark_data();
	void aHostActionThatIsNotAnsweredLetsGoOfItsMark();
	void startAllStartsTheHostAfterTheTargets();
	void dualFormatHandsTwitchTargetsToTheHost();
	void theMenuAsksToEditItsTarget();
	void aLongStateTextReadsInFull_data();
	void aLongStateTextReadsInFull();

private:
	OutputManager &manager() { return fixture_.manager(); }
	// Returns the stored copy of the target. The tests then call refresh() or emit targetsChanged
	// before they look for its row.
	OutputTarget &add(const OutputTarget &target) { return fixture_.streaming->add(target); }
	// A target for the fixture's local server with its name replaced. The tests expect its stream
	// under "key-" plus the id, for example key-a for id "a".
	OutputTarget serverTargetNamed(const QString &id, const QString &name);
	// The dock's row of the target; null when there is none.
	QWidget *row(const QString &targetId) const;
	// The host-stream row; null when it is not shown.
	QWidget *hostRow() const;
	// Dereferences the label without a check, so the row must have a vrxTargetState label.
	static QString stateOf(QWidget *row) { return row->findChild<QLabel *>(u"vrxTargetState"_s)->text(); }
	// Null when the row has no primary action.
	static ReferenceActionButton *actionOf(QWidget *row)
	{
		return row->findChild<ReferenceActionButton *>(u"vrxTargetPrimaryAction"_s);
	}
	// Owned by the dock but placed in the window by init(), below the rows.
	QPushButton *toggle() const { return dock_->allStreamsButton(); }
	// Dereferences findTarget's result, so the id must still be in the manager.
	TargetStatus status(const QString &id) { return manager().findTarget(id)->status; }
	// The host's stream runs on a configured custom server from now on (its service is set; the probe reads it).
	void configureHostService();
	// ... and the probe has found it: true once its row shows.
	bool showHostRow();
	// The host probe runs on the dock's fake clock. No test sees a host row before this 2500 ms
	// advance, and the host-row tests see one after it.
	void enableProbe() { dockClock_.advance(2500); }

	// Runs the engine, the output manager and the local RTMP server that the targets stream to.
	CanvasTestFixture fixture_;
	// Both services are created once in initTestCase and released in cleanupTestCase, before the
	// fixture stops.
	OBSServiceAutoRelease twitchService_;
	OBSServiceAutoRelease customService_;
	// Reset in every init(). The dock gets its function, so the tests move its time by hand.
	FakeClock dockClock_;
	// Not owned: the dock owns the fake after init() moves it in. It is cleared in cleanup() once
	// the window, and with it the dock, is gone.
	FakeHostStreamControl *host_ = nullptr;
	// Parent of the dock, so resetting it deletes the dock and the host fake it holds.
	std::unique_ptr<QWidget> window_;
	StreamControlsDock *dock_ = nullptr;
};

void StreamControlsDockTest::initTestCase()
{
	QString error;
	// Starts with no options; on failure the message from start() is shown.
	QVERIFY2(fixture_.start({}, &error), qPrintable(error));
	setLogoDataFolder(QStringLiteral(VRX_SOURCE_DIR "/data"));
	OBSDataAutoRelease twitch = obs_data_create();
	obs_data_set_string(twitch, "service", "Twitch");
	twitchService_ = obs_service_create_private("rtmp_common", "host-twitch", twitch);
	OBSDataAutoRelease custom = obs_data_create();
	obs_data_set_string(custom, "server", "rtmp://127.0.0.1:9/live");
	// Markup in the user name lets the host row's tooltip test check that this text is shown as it
	// stands.
	obs_data_set_string(custom, "username", "<i>studio</i>");
	customService_ = obs_service_create_private("rtmp_custom", "host-custom", custom);
	QVERIFY(twitchService_ && customService_);
}

void StreamControlsDockTest::cleanupTestCase()
{
	twitchService_ = nullptr;
	customService_ = nullptr;
	releasePlatformLogos();
	// The services are released first, ahead of stop(), which must then return 0.
	QCOMPARE(fixture_.stop(), 0L);
}

void StreamControlsDockTest::init()
{
	fixture_.beginTest();
	dockClock_ = FakeClock();
	// The raw pointer is taken before the move, so the test can still drive the fake.
	auto host = std::make_unique<FakeHostStreamControl>();
	host_ = host.get();
	window_ = std::make_unique<QWidget>();
	// The dock's usual width. The tests that check for cut text rely on this size.
	window_->resize(420, 360);
	auto *layout = new QVBoxLayout(window_.get());
	// The dock reads the manager, drives the host through the fake and times its probe and host
	// actions by dockClock_.
	dock_ = new StreamControlsDock(&manager(), std::move(host), dockClock_.function(), window_.get());
	layout->addWidget(dock_);
	// Where the main dock puts the toggle: below the rows, not over them.
	layout->addWidget(dock_->allStreamsButton(), 0, Qt::AlignRight);
	window_->show();
	// Rows are looked up by visibility and grabbed as pictures, so the window must be on screen
	// first.
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void StreamControlsDockTest::cleanup()
{
	// Runs while the dock still exists, so it sees the outputs stop. A target left running fails
	// the test here.
	QVERIFY(fixture_.streaming->stopAndReleaseAll());
	// Deletes the dock and the host fake. The raw pointers are cleared next, so no test can reach
	// them after this.
	window_.reset();
	dock_ = nullptr;
	host_ = nullptr;
	fixture_.endTest();
}

OutputTarget StreamControlsDockTest::serverTargetNamed(const QString &id, const QString &name)
{
	OutputTarget target = serverTarget(id, *fixture_.server);
	target.name = name;
	return target;
}

QWidget *StreamControlsDockTest::row(const QString &targetId) const
{
	// A row's primary action carries a "targetId" property, and the row is that button's
	// grandparent. Buttons not visible to the window, such as those of hidden or removed rows, are
	// skipped.
	for (ReferenceActionButton *action : dock_->findChildren<ReferenceActionButton *>()) {
		if (action->property("targetId").toString() == targetId && action->isVisibleTo(window_.get())) {
			return action->parentWidget()->parentWidget();
		}
	}
	return nullptr;
}

QWidget *StreamControlsDockTest::hostRow() const
{
	for (ReferenceActionButton *action : dock_->findChildren<ReferenceActionButton *>()) {
		// The host row's action is the only one that these lookups expect to lack a "targetId"
		// property.
		if (!action->property("targetId").isValid() && action->isVisibleTo(window_.get())) {
			return action->parentWidget()->parentWidget();
		}
	}
	return nullptr;
}

void StreamControlsDockTest::configureHostService()
{
	host_->service = customService_.Get();
}

bool StreamControlsDockTest::showHostRow()
{
	configureHostService();
	enableProbe();
	// True as soon as the row shows, false after kWaitMs without it.
	return waitUntil([this] { return hostRow(); }, kWaitMs);
}

void StreamControlsDockTest::withoutTargetsOnlyTheEmptyStateShows_data()
{
	QTest::addColumn<QColor>("themeText");
	QTest::newRow("light theme") << QColor(Qt::black);
	// Two label colours a host theme may set: black for a light theme, near white for a dark one.
	QTest::newRow("dark theme") << QColor(0xe6, 0xe6, 0xe6);
}

void StreamControlsDockTest::withoutTargetsOnlyTheEmptyStateShows()
{
	QFETCH(QColor, themeText);
	// The host's themes are style sheets of the application's.
	const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
	qApp->setStyleSheet(u"QLabel { color: %1; }"_s.arg(themeText.name()));
	// The first QLabel child is taken as the empty-state text. A null result fails the
	// QTRY_VERIFY.
	auto *empty = dock_->findChild<QLabel *>();
	QTRY_VERIFY(empty && empty->isVisible());
	QCOMPARE(empty->text(), u"No stream targets configured."_s);
	QCOMPARE(toggle()->text(), u"START ALL"_s);
	// With no targets and no host service, there is nothing to start, so the toggle stays
	// disabled.
	QVERIFY(!toggle()->isEnabled());
	// The probe finds no service either.
	enableProbe();
	// No service is set, so after the probe's time the host row must still be absent.
	QTest::qWait(50);
	QVERIFY(!hostRow());
	QVERIFY(!toggle()->isEnabled());
	QVERIFY2(waitForWholeTexts(window_.get()), qPrintable(cutLabelText(window_.get())));
	const QImage picture = window_->grab().toImage();
	// Black has lightness 0, below 128, and is saved as "dock-empty". The e6 grey has lightness
	// 230 and is saved as "dock-empty-dark-theme".
	saveDockArtifact(QPixmap::fromImage(picture),
			 themeText.lightness() < 128 ? u"dock-empty"_s : u"dock-empty-dark-theme"_s);
	// The text reads on the dock's own background, whatever colour the host's theme gives its labels.
	const QRect text = empty->fontMetrics().boundingRect(empty->contentsRect(), Qt::AlignCenter, empty->text());
	// The text's box, centred in the label's contents, moved into window coordinates to match the
	// grabbed picture.
	const QRect area = text.translated(empty->mapTo(window_.get(), QPoint()));
	// Sampled 4 px right of the text's top-right corner, where only background should be.
	const QColor background = picture.pixelColor(area.topRight() + QPoint(4, 0));
	QVERIFY2(closeColour(background, QColor(0x0f, 0x14, 0x1d), 4), qPrintable(colourText(background)));
	// 4.5 is the WCAG AA minimum contrast for normal text.
	QVERIFY2(textContrast(picture, area, background) >= 4.5, qPrintable(colourText(background)));
}

void StreamControlsDockTest::aConfiguredHostStreamShowsItsRowAfterTheProbe()
{
	configureHostService();
	// refresh() alone does not show the host row: the probe has not run yet.
	dock_->refresh();
	QVERIFY(!hostRow());
	enableProbe();
	QTRY_VERIFY(hostRow());
	QWidget *host = hostRow();
	QCOMPARE(stateOf(host), u"Ready"_s);
	QCOMPARE(host->findChild<QLabel *>(u"vrxTargetName"_s)->text(), u"OBS Native Stream"_s);
	QCOMPARE(shownToolTip(host->findChild<QLabel *>(u"vrxTargetState"_s)->toolTip()),
		 u"OBS native stream - <i>studio</i>"_s);
	QCOMPARE(host->findChild<QLabel *>(u"vrxTargetState"_s)->textFormat(), Qt::PlainText);
	QCOMPARE(actionOf(host)->text(), u"START"_s);
	QCOMPARE(toggle()->text(), u"START ALL"_s);
	QVERIFY(toggle()->isEnabled());
	// No targets are added, so the count is 0 and only the host would start.
	QCOMPARE(toggle()->toolTip(), u"Start OBS native streaming and 0 included VRX target(s)."_s);
	// Either the empty-state label is hidden, or the first label is no longer that text.
	QVERIFY(!dock_->findChild<QLabel *>()->isVisible() ||
		dock_->findChild<QLabel *>()->text() != u"No stream targets configured."_s);
}

void StreamControlsDockTest::rowsFollowTheTargetsAndShowNamesAsPlainText()
{
	add(serverTargetNamed(u"a"_s, u"<b>Bold</b> & co"_s));
	add(serverTargetNamed(u"b"_s, QString()));
	// Emitted by hand so the dock rebuilds its rows from the manager.
	Q_EMIT manager().targetsChanged();
	QTRY_VERIFY(row(u"a"_s) && row(u"b"_s));
	auto *name = row(u"a"_s)->findChild<QLabel *>(u"vrxTargetName"_s);
	QCOMPARE(name->text(), u"<b>Bold</b> & co"_s);
	QCOMPARE(name->textFormat(), Qt::PlainText);
	QCOMPARE(stateOf(row(u"a"_s)), u"Ready"_s);
	// The state line has room for its words, not only for the light.
	QTRY_VERIFY(row(u"a"_s)->findChild<QLabel *>(u"vrxTargetState"_s)->width() >= 20);
	QCOMPARE(actionOf(row(u"a"_s))->text(), u"START"_s);
	// Tooltips show the name as it stands too.
	QCOMPARE(shownToolTip(actionOf(row(u"a"_s))->toolTip()), u"Start only <b>Bold</b> & co."_s);
	QCOMPARE(shownToolTip(name->toolTip()), u"<b>Bold</b> & co"_s);
	QCOMPARE(shownToolTip(row(u"a"_s)->findChild<QToolButton *>(u"vrxTargetActionMenu"_s)->toolTip()),
		 u"More stream actions for <b>Bold</b> & co."_s);
	QCOMPARE(row(u"a"_s)->findChild<StatusLight *>()->color(), QColor(u"#2ed47a"_s));
	// An empty name shows a word, but tooltips and accessible names keep the name as it is.
	QCOMPARE(row(u"b"_s)->findChild<QLabel *>(u"vrxTargetName"_s)->text(), u"Untitled"_s);
	QCOMPARE(row(u"b"_s)->findChild<QLabel *>(u"vrxTargetName"_s)->toolTip(), QString());
	// The empty name leaves the accessible name as "Start " with its trailing space.
	QCOMPARE(actionOf(row(u"b"_s))->accessibleName(), u"Start "_s);
	// Both targets count as included here.
	QCOMPARE(toggle()->toolTip(), u"Start OBS native streaming and 2 included VRX target(s)."_s);
	// In the manager's order.
	QVERIFY(row(u"a"_s)->y() < row(u"b"_s)->y());
	QVERIFY2(waitForWholeTexts(window_.get()), qPrintable(cutLabelText(window_.get())));
	saveDockArtifact(window_->grab(), u"dock-two-rows"_s);

	// QPointer goes null once the removed row's button is deleted, so the clicks below never touch
	// freed memory.
	QPointer<ReferenceActionButton> removedAction = actionOf(row(u"a"_s));
	QVERIFY(manager().removeTarget(u"a"_s));
	QTRY_VERIFY(!row(u"a"_s));
	QVERIFY(!removedAction || !removedAction->isEnabled());
	if (removedAction) {
		// A click on the leftover button must start nothing. The check on target b's session
		// confirms it.
		removedAction->click();
	}
	QCOMPARE(manager().runtimeStatus(u"b"_s).session, 0u);
	// The button is deleted only later, after more turns of the event loop.
	QTRY_VERIFY(!removedAction);
}

void StreamControlsDockTest::aHiddenDockRefreshesWhenShown()
{
	// While hidden, the dock builds no rows at all, not even hidden ones.
	window_->hide();
	add(serverTargetNamed(u"a"_s, u"A"_s));
	Q_EMIT manager().targetsChanged();
	QTest::qWait(50);
	QVERIFY(!row(u"a"_s));
	QVERIFY(dock_->findChildren<ReferenceActionButton *>().isEmpty());
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
	// No QTRY here: the rows must already be there once the window is exposed again.
	QVERIFY(row(u"a"_s));
}

void StreamControlsDockTest::aRowStartsAndStopsItsTarget()
{
	add(serverTargetNamed(u"a"_s, u"Alpha"_s));
	dock_->refresh();
	actionOf(row(u"a"_s))->click();
	// The local server receiving key-a proves the click started this target's stream.
	QVERIFY2(fixture_.server->waitForStream(u"key-a"_s, kWaitMs), qPrintable(fixture_.server->error()));
	QTRY_COMPARE_WITH_TIMEOUT(actionOf(row(u"a"_s))->text(), u"STOP"_s, kWaitMs);
	QCOMPARE(row(u"a"_s)->findChild<StatusLight *>()->color(), QColor(u"#58e58a"_s));
	QCOMPARE(actionOf(row(u"a"_s))->toolTip(), u"Stop only Alpha."_s);
	QCOMPARE(toggle()->text(), u"STOP ALL"_s);
	QVERIFY(toggle()->isEnabled());
	QVERIFY2(waitForWholeTexts(row(u"a"_s)), qPrintable(cutLabelText(row(u"a"_s))));
	const QImage picture = row(u"a"_s)->grab().toImage();
	saveDockArtifact(QPixmap::fromImage(picture), u"row-live"_s);
	const QPoint actionCentre =
		actionOf(row(u"a"_s))->geometry().center() + actionOf(row(u"a"_s))->parentWidget()->pos();
	// Colour check with a tolerance of 20, as the button's drawing may blend its colour.
	QVERIFY2(closeColour(picture.pixelColor(actionCentre), QColor(u"#ff7181"_s), 20),
		 qPrintable(colourText(picture.pixelColor(actionCentre))));

	actionOf(row(u"a"_s))->click();
	QVERIFY(fixture_.server->waitForStreamGone(u"key-a"_s, kWaitMs));
	QTRY_COMPARE_WITH_TIMEOUT(actionOf(row(u"a"_s))->text(), u"START"_s, kWaitMs);
	QCOMPARE(status(u"a"_s), TargetStatus::Stopped);
}

void StreamControlsDockTest::aTargetStuckStartingCanBeStoppedFromItsRow()
{
	// The stuck target's server URL points at this port. After the connection arrives, the target
	// stays Starting.
	SilentPort silent;
	QVERIFY2(silent.listening(), qPrintable(silent.error()));
	OutputTarget stuck = serverTargetNamed(u"a"_s, u"Stuck"_s);
	stuck.serverUrl = silent.serverUrl();
	add(stuck);
	dock_->refresh();
	actionOf(row(u"a"_s))->click();
	QVERIFY(silent.waitForConnection(kWaitMs));
	QTRY_COMPARE(actionOf(row(u"a"_s))->text(), u"STARTING"_s);
	QCOMPARE(status(u"a"_s), TargetStatus::Starting);
	// Stuck starting, the row itself still stops it, not only STOP ALL.
	QVERIFY(actionOf(row(u"a"_s))->isEnabled());
	QCOMPARE(actionOf(row(u"a"_s))->toolTip(), u"Stop only Stuck."_s);
	QCOMPARE(row(u"a"_s)->findChild<StatusLight *>()->color(), QColor(u"#e8bd59"_s));
	QVERIFY2(waitForWholeTexts(row(u"a"_s)), qPrintable(cutLabelText(row(u"a"_s))));
	saveDockArtifact(row(u"a"_s)->grab(), u"row-starting"_s);
	actionOf(row(u"a"_s))->click();
	// Either state is accepted, since the stop may still be in progress at this point.
	QVERIFY(status(u"a"_s) == TargetStatus::Stopping || status(u"a"_s) == TargetStatus::Stopped);
	// Closing the port lets the output end, so it can be released.
	silent.close();
	QVERIFY(fixture_.streaming->waitForReleased(u"a"_s));
	QTRY_COMPARE(actionOf(row(u"a"_s))->text(), u"START"_s);
}

void StreamControlsDockTest::startAllStartsOnlyCandidatesAndStopAllStopsEverything()
{
	add(serverTargetNamed(u"a"_s, u"Included"_s));
	OutputTarget excluded = serverTargetNamed(u"b"_s, u"Excluded"_s);
	// Kept out of START ALL: its row shows "Start All off".
	excluded.startWithAll = false;
	add(excluded);
	OutputTarget manual = serverTargetNamed(u"c"_s, u"Manual"_s);
	// Disabled: its row shows "Auto start off". Only target "a" is counted in the tooltip.
	manual.enabled = false;
	add(manual);
	dock_->refresh();
	QCOMPARE(stateOf(row(u"b"_s)), u"Start All off"_s);
	QCOMPARE(stateOf(row(u"c"_s)), u"Auto start off"_s);
	QCOMPARE(toggle()->toolTip(), u"Start OBS native streaming and 1 included VRX target(s)."_s);
	toggle()->click();
	QVERIFY2(fixture_.server->waitForStream(u"key-a"_s, kWaitMs), qPrintable(fixture_.server->error()));
	QCOMPARE(status(u"b"_s), TargetStatus::Stopped);
	QCOMPARE(status(u"c"_s), TargetStatus::Stopped);
	// No host service is configured in this test, so START ALL leaves the host alone.
	QCOMPARE(host_->starts, 0);
	// The excluded and the manual target still start from their own rows.
	actionOf(row(u"c"_s))->click();
	QVERIFY2(fixture_.server->waitForStream(u"key-c"_s, kWaitMs), qPrintable(fixture_.server->error()));
	QTRY_COMPARE(toggle()->text(), u"STOP ALL"_s);
	QVERIFY(toggle()->isEnabled());
	toggle()->click();
	// Disabled straight after the click while the streams stop, and enabled again once they have.
	QVERIFY(!toggle()->isEnabled());
	QVERIFY(fixture_.server->waitForStreamGone(u"key-a"_s, kWaitMs));
	QVERIFY(fixture_.server->waitForStreamGone(u"key-c"_s, kWaitMs));
	QTRY_COMPARE_WITH_TIMEOUT(toggle()->text(), u"START ALL"_s, kWaitMs);
	QTRY_VERIFY(toggle()->isEnabled());
	// STOP ALL does not stop the host here, as the host row never showed.
	QCOMPARE(host_->stops, 0);
}

void StreamControlsDockTest::aRefusedStartIsLoggedAlikeFromARowAndFromStartAll_data()
{
	QTest::addColumn<bool>("fromStartAll");
	QTest::addColumn<QString>("warning");
	// From its own row the refused target is the only one tried: 0 started, 1 failed. From START
	// ALL, Alpha also starts: 1 started, 1 failed.
	QTest::newRow("its own row") << false << u"Start All completed with 0 started and 1 failed target(s)."_s;
	QTest::newRow("START ALL") << true << u"Start All completed with 1 started and 1 failed target(s)."_s;
}

void StreamControlsDockTest::aRefusedStartIsLoggedAlikeFromARowAndFromStartAll()
{
	QFETCH(bool, fromStartAll);
	QFETCH(QString, warning);
	OutputTarget keyless = serverTargetNamed(u"k"_s, u"Keyless"_s);
	// Without a stream key the start is refused and the target ends in Error.
	keyless.streamKey.clear();
	add(keyless);
	add(serverTargetNamed(u"a"_s, u"Alpha"_s));
	dock_->refresh();
	// Cleared after setup so the count below sees exactly the one warning.
	clearCapturedLog();
	if (fromStartAll) {
		toggle()->click();
		QVERIFY2(fixture_.server->waitForStream(u"key-a"_s, kWaitMs), qPrintable(fixture_.server->error()));
	} else {
		actionOf(row(u"k"_s))->click();
	}
	QTRY_COMPARE(logCount(LogLevel::Warning, warning), 1);
	QCOMPARE(status(u"k"_s), TargetStatus::Error);
}

void StreamControlsDockTest::theHostRowStartsTheHostWithoutTheTargetsThatFollowIt()
{
	OutputTarget follower = serverTargetNamed(u"a"_s, u"Follower"_s);
	// A target that follows the host's stream both on start and on stop.
	follower.autoStartWithObs = true;
	follower.autoStopWithObs = true;
	add(follower);
	QVERIFY(showHostRow());
	actionOf(hostRow())->click();
	// The host fake records the start at once, inside the click.
	QCOMPARE(host_->starts, 1);
	QTRY_COMPARE(stateOf(hostRow()), u"Starting OBS native stream"_s);
	QVERIFY(!actionOf(hostRow())->isEnabled());
	QCOMPARE(actionOf(hostRow())->text(), u"STARTING"_s);
	QCOMPARE(toggle()->text(), u"STOP ALL"_s);
	QVERIFY(!toggle()->isEnabled());
	// A second press finds the action pending.
	QMetaObject::invokeMethod(dock_, &StreamControlsDock::handleObsNativeClicked);
	QCOMPARE(host_->starts, 1);

	// The host reports its stream; the manager's own handler skips the targets that follow it.
	host_->active = true;
	dock_->setObsNativeStreamingActive(true);
	manager().handleObsStreamingStarted();
	// The follower stays Stopped because the dock started the host.
	QCOMPARE(status(u"a"_s), TargetStatus::Stopped);
	QTRY_COMPARE(stateOf(hostRow()), u"Live - OBS native stream"_s);
	QCOMPARE(actionOf(hostRow())->text(), u"STOP"_s);
	QCOMPARE(toggle()->text(), u"STOP ALL"_s);
	QVERIFY(toggle()->isEnabled());
	QVERIFY2(waitForWholeTexts(window_.get()), qPrintable(cutLabelText(window_.get())));
	saveDockArtifact(window_->grab(), u"dock-host-live"_s);

	// Stopping from the row leaves a target started on its own running.
	actionOf(row(u"a"_s))->click();
	QVERIFY2(fixture_.server->waitForStream(u"key-a"_s, kWaitMs), qPrintable(fixture_.server->error()));
	QTRY_COMPARE_WITH_TIMEOUT(status(u"a"_s), TargetStatus::Live, kWaitMs);
	QTRY_COMPARE(actionOf(hostRow())->text(), u"STOP"_s);
	actionOf(hostRow())->click();
	QCOMPARE(host_->stops, 1);
	host_->active = false;
	dock_->setObsNativeStreamingActive(false);
	manager().handleObsStreamingStopped();
	// Still Live even though it follows the host's stop, because it was started on its own.
	QCOMPARE(status(u"a"_s), TargetStatus::Live);
	QTRY_COMPARE(stateOf(hostRow()), u"Ready"_s);
}

void StreamControlsDockTest::aHostActionThatIsNotAnsweredLetsGoOfItsMark_data()
{
	// Both ways the host action can end unanswered: the clock runs out, or the host reports the
	// state opposite to the one asked for.
	QTest::addColumn<bool>("hostAnswersOtherwise");
	QTest::newRow("time-out") << false;
	QTest::newRow("host reports the other state") << true;
}

void StreamControlsDockTest::aHostActionThatIsNotAnsweredLetsGoOfItsMark()
{
	QFETCH(bool, hostAnswersOtherwise);
	OutputTarget follower = serverTargetNamed(u"a"_s, u"Follower"_s);
	follower.autoStartWithObs = true;
	add(follower);
	QVERIFY(showHostRow());
	actionOf(hostRow())->click();
	QCOMPARE(host_->starts, 1);
	if (hostAnswersOtherwise) {
		dock_->setObsNativeStreamingActive(false);
	} else {
		// 14999 ms is still inside the time-out; the next 1 ms reaches 15000 and ends the action.
		dockClock_.advance(14999);
		QTRY_COMPARE(stateOf(hostRow()), u"Starting OBS native stream"_s);
		dockClock_.advance(1);
	}
	QTRY_COMPARE(stateOf(hostRow()), u"Ready"_s);
	QVERIFY(actionOf(hostRow())->isEnabled());
	// The user starts the host later: the targets that follow it start, as no mark is left to skip them.
	manager().handleObsStreamingStarted();
	QVERIFY2(fixture_.server->waitForStream(u"key-a"_s, kWaitMs), qPrintable(fixture_.server->error()));
	// A late time-out of the finished action changes nothing.
	dockClock_.advance(20000);
	QVERIFY(actionOf(hostRow())->isEnabled());
}

void StreamControlsDockTest::startAllStartsTheHostAfterTheTargets()
{
	add(serverTargetNamed(u"a"_s, u"Included"_s));
	OutputTarget follower = serverTargetNamed(u"f"_s, u"Follows the host"_s);
	// Left out of START ALL, but follows the host's start.
	follower.startWithAll = false;
	follower.autoStartWithObs = true;
	add(follower);
	QVERIFY(showHostRow());
	QVERIFY(toggle()->isEnabled());
	toggle()->click();
	// The targets start one per turn of the event loop; the host only once they all have.
	QCOMPARE(host_->starts, 0);
	QTRY_COMPARE(host_->starts, 1);
	QVERIFY(status(u"a"_s) == TargetStatus::Starting || status(u"a"_s) == TargetStatus::Live);
	QTRY_COMPARE(stateOf(hostRow()), u"Starting OBS native stream"_s);
	host_->active = true;
	dock_->setObsNativeStreamingActive(true);
	manager().handleObsStreamingStarted();
	// The dock started the host, so the following target is skipped.
	QCOMPARE(status(u"f"_s), TargetStatus::Stopped);
	QVERIFY2(fixture_.server->waitForStream(u"key-a"_s, kWaitMs), qPrintable(fixture_.server->error()));

	// Stop All stops the host and every target.
	QTRY_VERIFY(toggle()->isEnabled() && toggle()->text() == u"STOP ALL"_s);
	toggle()->click();
	// Recorded at once, inside the click.
	QCOMPARE(host_->stops, 1);
	QVERIFY(fixture_.server->waitForStreamGone(u"key-a"_s, kWaitMs));
}

void StreamControlsDockTest::dualFormatHandsTwitchTargetsToTheHost()
{
	QString error;
	QVERIFY2(manager().ensureVerticalCanvas(&error), qPrintable(error));
	fixture_.streaming->host->setStreamingService(twitchService_);
	// Turns on multitrack video with the vertical canvas as its extra canvas. The canvas id is
	// written in upper case.
	QVERIFY(fixture_.streaming->host->setProfileConfig("[Stream1]\nEnableMultitrackVideo=true\n"
							   "MultitrackExtraCanvas=" +
							   manager().verticalCanvasUuid().toUpper().toUtf8() + "\n"));
	QCOMPARE(manager().twitchDualFormatState(), TwitchDualFormatState::UsesVerticalCanvas);
	OutputTarget twitch = serverTargetNamed(u"t"_s, u"Twitch vertical"_s);
	twitch.platformId = u"twitch"_s;
	// A Twitch target while Dual Format uses the vertical canvas: its row hands the stream to the
	// host.
	add(twitch);
	add(serverTargetNamed(u"a"_s, u"Other"_s));
	host_->service = twitchService_.Get();
	enableProbe();
	QTRY_VERIFY(hostRow());
	QCOMPARE(stateOf(hostRow()), u"Dual Format ready"_s);
	QCOMPARE(stateOf(row(u"t"_s)), u"Handled by OBS Twitch Dual Format"_s);
	QCOMPARE(row(u"t"_s)->findChild<StatusLight *>()->color(), QColor(u"#66717a"_s));
	QVERIFY(!actionOf(row(u"t"_s))->isEnabled());
	QCOMPARE(actionOf(row(u"t"_s))->toolTip(), u"Use the OBS Twitch row for Dual Format streaming."_s);
	// Only "Other" counts: the Twitch target is left to the host.
	QCOMPARE(toggle()->toolTip(), u"Start OBS native streaming and 1 included VRX target(s)."_s);
	// At the dock's usual width the text reads in full, on the row or in its tooltip.
	QVERIFY2(waitForWholeTexts(window_.get()), qPrintable(cutLabelText(window_.get())));
	saveDockArtifact(window_->grab(), u"dock-dual-format"_s);
	saveDockArtifact(row(u"t"_s)->grab(), u"row-dual-format"_s);
	// A press that reaches the slot anyway starts nothing.
	actionOf(row(u"t"_s))->setEnabled(true);
	actionOf(row(u"t"_s))->click();
	QCOMPARE(status(u"t"_s), TargetStatus::Stopped);

	toggle()->click();
	QVERIFY2(fixture_.server->waitForStream(u"key-a"_s, kWaitMs), qPrintable(fixture_.server->error()));
	QCOMPARE(status(u"t"_s), TargetStatus::Stopped);
	// START ALL starts "Other" and the host once, but not the Twitch target.
	QCOMPARE(host_->starts, 1);
}

void StreamControlsDockTest::theMenuAsksToEditItsTarget()
{
	add(serverTargetNamed(u"a"_s, u"Alpha"_s));
	dock_->refresh();
	// Records each edit request with the target id as its first argument.
	QSignalSpy edits(dock_, &StreamControlsDock::editTargetRequested);
	auto *menuButton = row(u"a"_s)->findChild<QToolButton *>(u"vrxTargetActionMenu"_s);
	QVERIFY(menuButton && menuButton->menu());
	const QList<QAction *> actions = menuButton->menu()->actions();
	// The second action edits and the first starts the target.
	QCOMPARE(actions.size(), 2);
	QCOMPARE(actions.at(1)->text(), u"Edit target"_s);
	actions.at(1)->trigger();
	QCOMPARE(edits.size(), 1);
	QCOMPARE(edits.at(0).at(0).toString(), u"a"_s);
	// The accessible name has no final period, unlike the tooltip.
	QCOMPARE(menuButton->accessibleName(), u"More stream actions for Alpha"_s);
	actions.at(0)->trigger();
	QVERIFY2(fixture_.server->waitForStream(u"key-a"_s, kWaitMs), qPrintable(fixture_.server->error()));
}

void StreamControlsDockTest::aLongStateTextReadsInFull_data()
{
	QTest::addColumn<QString>("message");
	QTest::addColumn<QString>("state");

	// Each row pairs a stored status message with the state text the row must show for it.
	QTest::newRow("selected broadcast unavailable")
		<< u"YouTube broadcast start blocked: selected broadcast is no longer upcoming."_s
		<< u"Live signal - selected broadcast unavailable"_s;
	QTest::newRow("broadcast list too large") << u"YouTube broadcast lookup blocked: more than 50 broadcasts."_s
						  << u"Live signal - broadcast list too large"_s;
	QTest::newRow("quota") << u"YouTube API start failed: quotaExceeded"_s << u"Live - YouTube API quota warning"_s;
}

// The dock's usual width; on the row or in its tooltip, whatever the host's fonts make of it.
void StreamControlsDockTest::aLongStateTextReadsInFull()
{
	QFETCH(QString, message);
	QFETCH(QString, state);
	OutputTarget youtube = serverTargetNamed(u"y"_s, u"YouTube main"_s);
	youtube.platformId = u"youtube"_s;
	// Set before add(), so the row's first build already shows the state.
	youtube.statusMessage = message;
	add(youtube);
	dock_->refresh();
	QVERIFY(row(u"y"_s));
	QCOMPARE(stateOf(row(u"y"_s)), state);
	QVERIFY2(waitForWholeTexts(window_.get()), qPrintable(cutLabelText(window_.get())));
	// The data tag names the picture with spaces turned into dashes: "broadcast list too large"
	// becomes "row-broadcast-list-too-large".
	saveDockArtifact(row(u"y"_s)->grab(),
			 u"row-%1"_s.arg(QString::fromLatin1(QTest::currentDataTag())).replace(u' ', u'-'));
}

// Builds the application object and runs the private slots in the order they are declared.
QTEST_MAIN(StreamControlsDockTest)
#include "tst_StreamControlsDock.moc"
