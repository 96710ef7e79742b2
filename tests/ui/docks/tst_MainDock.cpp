// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/CanvasTestFixture.hpp>
#include <tests/ui/docks/DockTestSupport.hpp>

#include <ui/docks/MainDock.hpp>
#include <ui/docks/PlatformLogos.hpp>
#include <ui/docks/SceneRouterDock.hpp>
#include <ui/docks/StreamControlsDock.hpp>

#include <QAbstractItemModel>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

using namespace vrx;
using namespace vrx::testing;
using namespace Qt::StringLiterals;

namespace {

// A host scene of the fixture's, which the host switches to.
const QString kRoutedScene = u"Main Dock Scene"_s;

} // namespace

// The main dock on a real manager (targets saved to a throw-away profile, keys to an in-memory store), inside a
// dock of a main window as the host shows it. Targets are added and edited through the real dialog.
class MainDockTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void menuOffersThePagesAndTheLinks_data();
	void menuOffersThePagesAndTheLinks();
	void pagesKeepTheDockTitleAndShowTheToggleOnControlsOnly();
	void hostSceneChangeReachesTheSceneRouter();
	void gearShowsItsPictureOrIsPainted_data();
	void gearShowsItsPictureOrIsPainted();
	void tableShowsEveryTargetWithItsServiceAndOutput();
	void theDockPaintsItsOwnBackground();
	void contrastIsMeasuredAsTheAccessibilityGuidelinesDo_data();
	void contrastIsMeasuredAsTheAccessibilityGuidelinesDo();
	void statusColoursReadOnTheTablesBackgroundInLightAndDarkThemes();
	void statusTooltipShowsAServiceMessageAsItStands();
	void targetsAreAddedEditedAndRemovedThroughTheDialog();
	void rebuildKeepsTheSelectedTargetByItsId();
	void refreshesAreCoalescedAndWaitForTheTargetsPage();
	void editAndRemoveWaitUntilTheDockHasSettled();
	void aManagerThatGoesWhileTheEditorRunsIsLeftAlone();
	void liveTargetCanBeRemovedButNotEdited();
	void autoCheckBoxWritesOnceAndRebuildsDoNotWriteBack();
	void editKeepsRunTimeFieldsThatChangedMeanwhile();
	void cancelledEditChangesNothing();
	void checkReportCountsEachTarget();
	void checkWithoutTargetsSaysSo();

private:
	OutputManager &manager() { return fixture_.manager(); }
	void makeDock();
	void showTargetsPage();
	QAction *menuAction(const QString &text) const;
	// Looked up by object name on each call, because makeDock can replace the dock during a test.
	QTableWidget *table() const { return dock_->findChild<QTableWidget *>(u"vrxStreamingRoutes"_s); }
	QPushButton *button(const QString &text) const;
	QString cell(int row, int column) const;
	int rowOf(const QString &targetId) const;
	// Fires the fake clock's next pending delay and fails the test when none is pending. Edit and
	// Remove stay disabled until the dock's delay of 1000 has fired, as
	// editAndRemoveWaitUntilTheDockHasSettled shows.
	void settle() { QVERIFY(clock_.fireNext()); }
	// A target that points at the fixture's server, renamed so that table and report lines can be
	// told apart.
	OutputTarget serverTargetNamed(const QString &id, const QString &name);

	// clock_ is handed to every dock this test builds, so the test decides when the dock's delays
	// fire instead of waiting on real time.
	CanvasTestFixture fixture_;
	FakeClock clock_;
	// window_ owns hostDock_ and dock_ through Qt parenting, so the two raw pointers are valid
	// only while window_ lives.
	std::unique_ptr<QMainWindow> window_;
	QDockWidget *hostDock_ = nullptr;
	MainDock *dock_ = nullptr;
};

void MainDockTest::initTestCase()
{
	QString error;
	// The fixture starts with one host scene, kRoutedScene, filled red. When start fails, its
	// error text is shown as the failure message.
	QVERIFY2(fixture_.start({{kRoutedScene, kRed}}, &error), qPrintable(error));
	// Logos are read from the source tree's data folder. The gear test points this elsewhere for a
	// while and then sets it back.
	setLogoDataFolder(QStringLiteral(VRX_SOURCE_DIR "/data"));
}

void MainDockTest::cleanupTestCase()
{
	releasePlatformLogos();
	// stop must return 0 once the logos have been released.
	QCOMPARE(fixture_.stop(), 0L);
}

void MainDockTest::init()
{
	fixture_.beginTest();
	// With the variable cleared, the dock built here has two pages. Tests that want the scene
	// router set the variable and call makeDock again.
	qunsetenv("VRX_EXPERIMENTAL_SCENE_ROUTING");
	makeDock();
}

void MainDockTest::cleanup()
{
	// Every output the test started must be stopped and released before the window, and the dock
	// with it, is destroyed.
	QVERIFY(fixture_.streaming->stopAndReleaseAll());
	window_.reset();
	dock_ = nullptr;
	fixture_.endTest();
}

void MainDockTest::makeDock()
{
	// The old window, and with it the old dock, goes first. A fresh clock then means delays
	// pending from an earlier dock are not fired for this one.
	window_.reset();
	clock_ = FakeClock();
	window_ = std::make_unique<QMainWindow>();
	window_->resize(720, 420);
	hostDock_ = new QDockWidget(u"Shell title"_s, window_.get());
	// The dock gets the fixture's real manager, a fake host stream control it owns, and the fake
	// clock's function; hostDock_ is its parent.
	dock_ = new MainDock(&manager(), std::make_unique<FakeHostStreamControl>(), clock_.function(), hostDock_);
	hostDock_->setWidget(dock_);
	window_->addDockWidget(Qt::RightDockWidgetArea, hostDock_);
	window_->show();
	// Waiting until the window is exposed lets layouts and painting run before any test measures
	// sizes or grabs pictures.
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void MainDockTest::showTargetsPage()
{
	// Pages are switched through the gear menu's actions, as a user does. The page counts as shown
	// only once its widget is visible.
	menuAction(u"Targets"_s)->trigger();
	QTRY_VERIFY(dock_->findChild<QWidget *>(u"vrxStreamingTargetsPage"_s)->isVisible());
}

QAction *MainDockTest::menuAction(const QString &text) const
{
	// Searches the gear menu for an exact text match and returns the first action found, or
	// nullptr when none matches.
	for (QAction *action : dock_->findChild<QToolButton *>(u"vrxStreamingMenu"_s)->menu()->actions()) {
		if (action->text() == text) {
			return action;
		}
	}
	return nullptr;
}

QPushButton *MainDockTest::button(const QString &text) const
{
	// The first push button anywhere under the dock whose text matches exactly, or nullptr.
	for (QPushButton *button : dock_->findChildren<QPushButton *>()) {
		if (button->text() == text) {
			return button;
		}
	}
	return nullptr;
}

QString MainDockTest::cell(int row, int column) const
{
	const QTableWidgetItem *item = table()->item(row, column);
	// A cell with no item reads as an empty text.
	return item ? item->text() : QString();
}

int MainDockTest::rowOf(const QString &targetId) const
{
	for (int row = 0; row < table()->rowCount(); ++row) {
		// Rows are matched by the target id kept in the UserRole data of column 0, not by the
		// row's position; -1 means no row holds that id.
		if (table()->item(row, 0)->data(Qt::UserRole).toString() == targetId) {
			return row;
		}
	}
	return -1;
}

OutputTarget MainDockTest::serverTargetNamed(const QString &id, const QString &name)
{
	OutputTarget target = serverTarget(id, *fixture_.server);
	target.name = name;
	return target;
}

void MainDockTest::menuOffersThePagesAndTheLinks_data()
{
	// A null routing value leaves the variable unset. "1", " True " and "ON" each give the third
	// page, so the value is read without its blanks and without regard to case; "0" does not give
	// it.
	QTest::addColumn<QByteArray>("routing");
	QTest::addColumn<QStringList>("pages");
	const QStringList two{u"Controls"_s, u"Targets"_s};
	const QStringList three = two + QStringList{u"Scene Routing (Experimental)"_s};
	QTest::newRow("unset") << QByteArray() << two;
	QTest::newRow("0") << "0"_ba << two;
	QTest::newRow("1") << "1"_ba << three;
	QTest::newRow("True with blanks") << " True "_ba << three;
	QTest::newRow("ON") << "ON"_ba << three;
}

void MainDockTest::menuOffersThePagesAndTheLinks()
{
	QFETCH(QByteArray, routing);
	QFETCH(QStringList, pages);
	// For the unset row, the dock built by init is used as it is.
	if (!routing.isNull()) {
		qputenv("VRX_EXPERIMENTAL_SCENE_ROUTING", routing);
		makeDock();
	}
	auto *gear = dock_->findChild<QToolButton *>(u"vrxStreamingMenu"_s);
	QCOMPARE(gear->size(), QSize(22, 22));
	QCOMPARE(gear->popupMode(), QToolButton::InstantPopup);
	QStringList texts;
	for (QAction *action : gear->menu()->actions()) {
		texts.append(action->isSeparator() ? u"-"_s : action->text());
	}
	const QStringList links{u"Privacy Policy"_s, u"Terms of Use"_s, u"Google permissions / revoke access"_s,
				u"Twitch simulcasting terms"_s};
	// The menu lists the pages, then one separator, shown here as "-", then the four links.
	QCOMPARE(texts, pages + QStringList{u"-"_s} + links);
	// The scene router widget exists only when the menu offers three pages, and the stack holds
	// exactly one widget per page.
	QCOMPARE(dock_->findChild<QWidget *>(u"vrxStreamingScenes"_s) != nullptr, pages.size() == 3);
	QCOMPARE(dock_->findChild<QStackedWidget *>(u"vrxStreamingPages"_s)->count(), pages.size());
}

void MainDockTest::pagesKeepTheDockTitleAndShowTheToggleOnControlsOnly()
{
	qputenv("VRX_EXPERIMENTAL_SCENE_ROUTING", "1");
	makeDock();
	// The dock sets the host dock's title in place of "Shell title", and no page switch below may
	// change it.
	QTRY_COMPARE(hostDock_->windowTitle(), u"VRX Streaming"_s);
	auto *pages = dock_->findChild<QStackedWidget *>(u"vrxStreamingPages"_s);
	auto *label = dock_->findChild<QLabel *>(u"vrxStreamingPageLabel"_s);
	auto *toggle = dock_->findChild<QPushButton *>(u"vrxAllStreamsToggle"_s);
	QCOMPARE(pages->currentWidget()->objectName(), u"vrxStreamingControls"_s);
	QVERIFY(toggle->isVisible());
	// A picture is saved only once every label shows its whole text, so a saved picture never
	// shows cut text.
	QVERIFY2(waitForWholeTexts(dock_), qPrintable(cutLabelText(dock_)));
	saveDockArtifact(dock_->grab(), u"main-dock-controls"_s);
	// For each step, the page label takes the action's text, the action becomes checked, and the
	// all-streams toggle is visible only on the Controls page.
	const struct {
		QString action;
		QString page;
		bool toggle;
	} steps[] = {{u"Targets"_s, u"vrxStreamingTargetsPage"_s, false},
		     {u"Scene Routing (Experimental)"_s, u"vrxStreamingScenes"_s, false},
		     {u"Controls"_s, u"vrxStreamingControls"_s, true}};
	for (const auto &step : steps) {
		menuAction(step.action)->trigger();
		QCOMPARE(pages->currentWidget()->objectName(), step.page);
		QCOMPARE(label->text(), step.action);
		QCOMPARE(toggle->isVisible(), step.toggle);
		QVERIFY(menuAction(step.action)->isChecked());
		QCOMPARE(hostDock_->windowTitle(), u"VRX Streaming"_s);
	}
}

// No manager signal reports the host's scene change: the shell passes it on, and the routes shown follow it.
void MainDockTest::hostSceneChangeReachesTheSceneRouter()
{
	qputenv("VRX_EXPERIMENTAL_SCENE_ROUTING", "1");
	makeDock();
	menuAction(u"Scene Routing (Experimental)"_s)->trigger();
	auto *router = dock_->findChild<SceneRouterDock *>(u"vrxStreamingScenes"_s);
	QVERIFY(router);
	// The router's direct child label that begins with "Current OBS scene:". Its text is empty
	// until the router has built that label.
	const auto currentLine = [router] {
		for (const QLabel *label : router->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
			if (label->text().startsWith(u"Current OBS scene:"_s)) {
				return label->text();
			}
		}
		return QString();
	};
	QTRY_VERIFY(!currentLine().isEmpty());
	const QString shown = u"Current OBS scene: "_s + kRoutedScene;
	// Before the change, the line must not already name the routed scene, so the comparison below
	// shows a real change.
	QVERIFY(currentLine() != shown);

	const OBSSourceAutoRelease scene = obs_get_source_by_name(kRoutedScene.toUtf8().constData());
	FakeHostFrontend &host = *fixture_.streaming->host;
	host.setCurrentScene(scene);
	// Called directly, as the shell does when the host reports a scene change; no manager signal
	// carries it.
	dock_->handleObsSceneChanged();
	QTRY_COMPARE(currentLine(), shown);
	// The host's current scene is cleared so that later tests do not start on it.
	host.setCurrentScene(nullptr);
}

void MainDockTest::gearShowsItsPictureOrIsPainted_data()
{
	QTest::addColumn<bool>("withPicture");
	QTest::newRow("picture") << true;
	QTest::newRow("painted") << false;
}

void MainDockTest::gearShowsItsPictureOrIsPainted()
{
	QFETCH(bool, withPicture);
	// An empty temporary folder holds no logo, so the gear has no picture to show and is painted
	// instead.
	QTemporaryDir empty;
	setLogoDataFolder(withPicture ? QStringLiteral(VRX_SOURCE_DIR "/data") : empty.path());
	// Released so that logos cached from the earlier folder are loaded again from the folder just
	// set.
	releasePlatformLogos();
	makeDock();
	auto *gear = dock_->findChild<QToolButton *>(u"vrxStreamingMenu"_s);
	QPixmap picture(gear->size());
	// A black fill keeps the gear's transparent pixels from passing the colour checks below.
	picture.fill(Qt::black);
	gear->render(&picture);
	// Scaled four times, from 22 to 88 pixels, so a person can see the artifact's details.
	saveDockArtifact(picture.scaled(88, 88), u"main-dock-gear-%1"_s.arg(withPicture ? u"picture"_s : u"painted"_s));
	const QImage image = picture.toImage();
	// The rim at the left edge's middle (the picture's is cyan, the painted one grey), the light gear's top tooth
	// and the dark hub.
	const QColor rim = image.pixelColor(1, 11);
	// Only the picture's cyan rim has green above red by more than 40; a grey rim such as (128,
	// 128, 128) gives 0 and fails the check, as the painted case expects.
	QVERIFY2((rim.green() - rim.red() > 40) == withPicture, qPrintable(colourText(rim)));
	QVERIFY2(closeColour(image.pixelColor(11, 5), QColor(0xd4, 0xdb, 0xe0), 40),
		 qPrintable(colourText(image.pixelColor(11, 5))));
	QVERIFY2(closeColour(image.pixelColor(11, 11), QColor(0x15, 0x1c, 0x20), 40),
		 qPrintable(colourText(image.pixelColor(11, 11))));
	// The real logo folder is restored and the cache released, so later tests see the real logos.
	setLogoDataFolder(QStringLiteral(VRX_SOURCE_DIR "/data"));
	releasePlatformLogos();
}

void MainDockTest::tableShowsEveryTargetWithItsServiceAndOutput()
{
	// A name that contains markup shows whether the table prints names as plain text.
	OutputTarget twitch = serverTargetNamed(u"t"_s, u"<b>Bold</b> name"_s);
	twitch.platformId = u"twitch"_s;
	twitch.encoderGroup = EncoderGroup::Vertical;
	fixture_.streaming->add(twitch);
	OutputTarget off = serverTargetNamed(u"o"_s, u"Off target"_s);
	off.enabled = false;
	off.encoderGroup = EncoderGroup::HorizontalCanvas;
	fixture_.streaming->add(off);
	showTargetsPage();
	QTRY_COMPARE(table()->rowCount(), 2);

	QCOMPARE(cell(0, 1), u"<b>Bold</b> name"_s);
	// The service column shows the catalog preset's name for the target's platform id, and its
	// tooltip repeats that name.
	QCOMPARE(cell(0, 2), findPlatformPreset(manager().platformCatalog(), u"twitch"_s).name);
	QCOMPARE(table()->item(0, 2)->toolTip(), u"Stream service: "_s + cell(0, 2));
	// Each encoder group gives its own output name and tooltip: Vertical gives "vrx-vertical",
	// HorizontalCanvas gives "vrx-horizontal-canvas".
	QCOMPARE(cell(0, 3), u"vrx-vertical"_s);
	QCOMPARE(table()->item(0, 3)->toolTip(), u"Vertical VRX output"_s);
	QCOMPARE(table()->item(0, 0)->checkState(), Qt::Checked);
	QCOMPARE(cell(1, 3), u"vrx-horizontal-canvas"_s);
	QCOMPARE(table()->item(1, 3)->toolTip(), u"Horizontal VRX output"_s);
	// A disabled target shows an unchecked box, and its tooltip says that individual Start still
	// works.
	QCOMPARE(table()->item(1, 0)->checkState(), Qt::Unchecked);
	QCOMPARE(table()->item(1, 0)->toolTip(), u"Automatic starts are off; individual Start remains available."_s);
	// Columns 1 to 4 can be selected but not edited; only column 0 carries a check box.
	for (int column = 1; column < 5; ++column) {
		QCOMPARE(table()->item(0, column)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
	}
	// The painted service icon: the Twitch colour inside its rounded tile.
	const QImage icon = table()->item(0, 2)->icon().pixmap(24, 24).toImage();
	QVERIFY2(closeColour(icon.pixelColor(4, 12), QColor(145, 70, 255)),
		 qPrintable(colourText(icon.pixelColor(4, 12))));
	// The icon's corner is fully transparent, which shows that its tile has rounded corners.
	QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
	QVERIFY2(waitForWholeTexts(dock_), qPrintable(cutLabelText(dock_)));
	saveDockArtifact(dock_->grab(), u"main-dock-targets"_s);
}

// Around the Targets page's table and buttons the dock's own dark background shows, not the host's window colour.
void MainDockTest::theDockPaintsItsOwnBackground()
{
	showTargetsPage();
	QPushButton *remove = button(u"Remove"_s);
	// A point 3 pixels inside the dock's right edge, level with the centre of the Remove button;
	// the next check makes sure it lies to the right of the button.
	const QPoint besideTheButtons(dock_->width() - 3, remove->mapTo(dock_, remove->rect().center()).y());
	QVERIFY(besideTheButtons.x() > remove->mapTo(dock_, remove->rect().topRight()).x());
	const QImage picture = dock_->grab().toImage();
	// The dock's own dark colour, within 4 per channel, rather than the host's window colour.
	QVERIFY2(closeColour(picture.pixelColor(besideTheButtons), QColor(0x08, 0x0c, 0x0f), 4),
		 qPrintable(colourText(picture.pixelColor(besideTheButtons))));
}

void MainDockTest::contrastIsMeasuredAsTheAccessibilityGuidelinesDo_data()
{
	QTest::addColumn<QColor>("first");
	QTest::addColumn<QColor>("second");
	QTest::addColumn<double>("ratio");
	// Expected ratios: black on white gives 21 and equal colours give 1. Grey 0x77 on white gives
	// 4.48, just under the 4.5 needed to read well, and the same with the colours swapped.
	QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
	QTest::newRow("alike") << QColor(0x80, 0x80, 0x80) << QColor(0x80, 0x80, 0x80) << 1.0;
	QTest::newRow("grey on white, just short of readable") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
	QTest::newRow("in either order") << QColor(Qt::white) << QColor(0x77, 0x77, 0x77) << 4.48;
	QTest::newRow("green on white") << QColor(72, 186, 105) << QColor(Qt::white) << 2.47;
}

void MainDockTest::contrastIsMeasuredAsTheAccessibilityGuidelinesDo()
{
	QFETCH(QColor, first);
	QFETCH(QColor, second);
	QFETCH(double, ratio);
	// Each ratio is checked to within 0.01 of the expected value.
	QVERIFY2(std::abs(contrastRatio(first, second) - ratio) < 0.01,
		 QByteArray::number(contrastRatio(first, second)));
}

// Each status colour of the table reads on the row's background as the host's theme paints it, light or dark,
// also after the theme changes under a table already shown.
void MainDockTest::statusColoursReadOnTheTablesBackgroundInLightAndDarkThemes()
{
	const struct {
		QString id;
		TargetStatus status;
		QString message;
		bool enabled;
	} rows[] = {{u"ready"_s, TargetStatus::Stopped, QString(), true},
		    {u"manual"_s, TargetStatus::Stopped, QString(), false},
		    {u"failed"_s, TargetStatus::Error, u"Connection refused"_s, true},
		    {u"live"_s, TargetStatus::Live, QString(), true},
		    {u"starting"_s, TargetStatus::Starting, QString(), true}};
	for (const auto &row : rows) {
		OutputTarget target = serverTargetNamed(row.id, row.id);
		target.status = row.status;
		target.statusMessage = row.message;
		target.enabled = row.enabled;
		fixture_.streaming->add(target);
	}
	// The host's themes are style sheets of the application's.
	const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
	const QString light = u"QTableView { background-color: #ffffff; alternate-background-color: #f3f3f3; "
			      "color: #000000; }"_s;
	const QString dark = u"QTableView { background-color: #1d1f26; alternate-background-color: #262931; "
			     "color: #e6e6e6; }"_s;
	qApp->setStyleSheet(light);
	showTargetsPage();
	QTRY_COMPARE(table()->rowCount(), int(std::size(rows)));
	// Counting model resets shows whether the table is rebuilt when the style sheet changes while
	// it is shown.
	QSignalSpy rebuilds(table()->model(), &QAbstractItemModel::modelReset);

	// The light sheet is set before the page is first shown. The dark sheet is set under a table
	// already shown and must cause at least one rebuild before checking.
	for (const auto &[theme, styleSheet] : {std::pair{u"light"_s, light}, std::pair{u"dark"_s, dark}}) {
		if (theme == u"dark"_s) {
			qApp->setStyleSheet(styleSheet);
			QTRY_VERIFY(rebuilds.size() > 0);
		}
		QVERIFY2(waitForWholeTexts(dock_), qPrintable(cutLabelText(dock_)));
		const QImage picture = table()->viewport()->grab().toImage();
		saveDockArtifact(QPixmap::fromImage(picture), u"main-dock-status-colours-%1"_s.arg(theme));
		for (int row = 0; row < table()->rowCount(); ++row) {
			const QTableWidgetItem *status = table()->item(row, 4);
			const QRect area = table()->visualItemRect(status);
			// The background is sampled one pixel inside the cell's top-left corner, where no text
			// is drawn.
			const QColor background = picture.pixelColor(area.topLeft() + QPoint(1, 1));
			const QByteArray what = (theme + u" "_s + cell(row, 1) + u" "_s + status->text()).toUtf8() +
						" on " + colourText(background).toUtf8();
			// The status colour itself must reach 4.5. The drawn pixels, taken 2 pixels inside the
			// cell to skip its edges, need only 4.0 because antialiasing softens the strokes.
			QVERIFY2(contrastRatio(status->foreground().color(), background) >= 4.5,
				 (what + " in " + colourText(status->foreground().color()).toUtf8()).constData());
			// The painted strokes, a little softened at their edges.
			QVERIFY2(textContrast(picture, area.adjusted(2, 2, -2, -2), background) >= 4.0,
				 what.constData());
		}
	}
}

void MainDockTest::statusTooltipShowsAServiceMessageAsItStands()
{
	OutputTarget failed = serverTargetNamed(u"f"_s, u"Failed"_s);
	failed.status = TargetStatus::Error;
	failed.statusMessage = u"Server said <b>no</b> &amp; closed"_s;
	fixture_.streaming->add(failed);
	showTargetsPage();
	QTRY_COMPARE(table()->rowCount(), 1);
	// The tooltip as a user reads it must equal the raw message, so its markup and entity show as
	// written and are not rendered.
	QCOMPARE(shownToolTip(table()->item(0, 4)->toolTip()), failed.statusMessage);
}

void MainDockTest::targetsAreAddedEditedAndRemovedThroughTheDialog()
{
	// The dock is settled first, because Edit and Remove stay disabled until its first delay
	// fires.
	settle();
	showTargetsPage();
	{
		// The answerer polls every 10 ms while the click runs the dialog's own event loop. Keeping
		// it in a block stops its timer before the next action.
		ModalAnswerer answerer([this](TargetEditDialog &dialog) {
			typeManualTarget(dialog, u"Studio"_s, fixture_.server->serverUrl(), u"studio-key"_s);
			return true;
		});
		button(u"Add"_s)->click();
		// click returns only after the modal window has closed, so the dialog count can be checked
		// right away.
		QCOMPARE(answerer.dialogs, 1);
	}
	QCOMPARE(manager().targets().size(), 1);
	const QString id = manager().targets().first().id;
	QCOMPARE(manager().targets().first().name, u"Studio"_s);
	QTRY_COMPARE(cell(0, 1), u"Studio"_s);

	table()->setCurrentCell(0, 1);
	QVERIFY(button(u"Edit"_s)->isEnabled());
	{
		ModalAnswerer answerer([](TargetEditDialog &dialog) {
			dialogField<QLineEdit>(&dialog, targetEditText(EditText::Name))->setText(u"Studio renamed"_s);
			return true;
		});
		button(u"Edit"_s)->click();
		QCOMPARE(answerer.dialogs, 1);
		// Editing a stopped target opens no message box.
		QVERIFY(answerer.boxes.isEmpty());
	}
	QCOMPARE(manager().findTarget(id)->name, u"Studio renamed"_s);
	QTRY_COMPARE(cell(0, 1), u"Studio renamed"_s);
	// After the rebuild, the edited target's row is still the current one.
	QCOMPARE(table()->currentRow(), 0);
	QVERIFY(logContains(LogLevel::Info, u"Edit target updated"_s));

	{
		// Answering No keeps the target; the next block answers Yes and removes it.
		ModalAnswerer answerer({}, QMessageBox::No);
		button(u"Remove"_s)->click();
		QCOMPARE(answerer.boxes.size(), 1);
		QCOMPARE(answerer.boxes.first().text, u"Remove selected stream target?"_s);
	}
	QCOMPARE(manager().targets().size(), 1);
	{
		ModalAnswerer answerer({}, QMessageBox::Yes);
		button(u"Remove"_s)->click();
	}
	QVERIFY(manager().targets().isEmpty());
	QTRY_COMPARE(table()->rowCount(), 0);
	// With the table empty, Edit is disabled again.
	QVERIFY(!button(u"Edit"_s)->isEnabled());
}

void MainDockTest::rebuildKeepsTheSelectedTargetByItsId()
{
	for (const QString &id : {u"a"_s, u"b"_s, u"c"_s}) {
		QVERIFY(manager().addTarget(serverTargetNamed(id, u"Target "_s + id)));
	}
	settle();
	showTargetsPage();
	QTRY_COMPARE(table()->rowCount(), 3);
	// Target c is on row 2. Removing a moves it to row 1, and the current row follows its id.
	table()->setCurrentCell(rowOf(u"c"_s), 1);
	QVERIFY(manager().removeTarget(u"a"_s));
	QTRY_COMPARE(table()->rowCount(), 2);
	QCOMPARE(rowOf(u"c"_s), 1);
	QCOMPARE(table()->currentRow(), 1);
	QVERIFY(button(u"Edit"_s)->isEnabled());
}

void MainDockTest::refreshesAreCoalescedAndWaitForTheTargetsPage()
{
	fixture_.streaming->add(serverTargetNamed(u"a"_s, u"A"_s));
	// The spy is attached while the Controls page is shown, before the Targets page has built
	// anything.
	QSignalSpy rebuilds(table()->model(), &QAbstractItemModel::modelReset);
	const auto emitTen = [this] {
		for (int i = 0; i < 10; ++i) {
			Q_EMIT manager().targetRuntimeChanged(u"a"_s);
		}
	};
	// On the Controls page nothing is rebuilt, however often the targets change.
	emitTen();
	// Five turns give any scheduled rebuild the chance to run; none does while the Targets page is
	// hidden.
	for (int turn = 0; turn < 5; ++turn) {
		QCoreApplication::processEvents();
	}
	QCOMPARE(rebuilds.size(), 0);

	showTargetsPage();
	// Showing the page runs one rebuild for all ten earlier signals.
	QTRY_COMPARE(rebuilds.size(), 1);
	QCOMPARE(table()->rowCount(), 1);
	emitTen();
	// Ten signals on the shown page give exactly one further rebuild, and later turns add none.
	QTRY_COMPARE(rebuilds.size(), 2);
	for (int turn = 0; turn < 5; ++turn) {
		QCoreApplication::processEvents();
	}
	QCOMPARE(rebuilds.size(), 2);
}

void MainDockTest::editAndRemoveWaitUntilTheDockHasSettled()
{
	fixture_.streaming->add(serverTargetNamed(u"a"_s, u"A"_s));
	showTargetsPage();
	QTRY_COMPARE(table()->rowCount(), 1);
	table()->setCurrentCell(0, 1);
	// A freshly built dock has not settled, so Edit and Remove stay disabled even with a row
	// selected.
	QVERIFY(!button(u"Edit"_s)->isEnabled());
	QVERIFY(!button(u"Remove"_s)->isEnabled());
	{
		ModalAnswerer answerer([](TargetEditDialog &) { return false; });
		// A double-click before settling is logged as a request but opens no dialog and logs no
		// row.
		Q_EMIT table()->cellDoubleClicked(0, 1);
		QCoreApplication::processEvents();
		QCOMPARE(answerer.dialogs, 0);
	}
	QCOMPARE(logCount(LogLevel::Info, u"Edit target requested"_s), 1);
	QVERIFY(!logContains(LogLevel::Info, u"Edit target row=0 id=a"_s));

	// The dock is waiting on a delay of 1000 on the fake clock; settle fires it.
	QVERIFY(clock_.pendingDelays().contains(1000));
	settle();
	QVERIFY(button(u"Edit"_s)->isEnabled());
	QVERIFY(button(u"Remove"_s)->isEnabled());

	// Nothing selected: the request is logged with no row and opens nothing.
	table()->setCurrentCell(-1, -1);
	QVERIFY(!button(u"Edit"_s)->isEnabled());
	ModalAnswerer answerer([](TargetEditDialog &) { return false; });
	dock_->editSelectedTarget();
	QVERIFY(logContains(LogLevel::Info, u"Edit target row=-1 id="_s));
	QCOMPARE(answerer.dialogs, 0);
}

// The dialog runs the event loop, in which the shell may delete the manager: the dock then writes nothing back and
// offers nothing more to act on.
void MainDockTest::aManagerThatGoesWhileTheEditorRunsIsLeftAlone()
{
	fixture_.streaming->add(serverTargetNamed(u"a"_s, u"A"_s));
	showTargetsPage();
	QTRY_COMPARE(table()->rowCount(), 1);
	settle();
	table()->setCurrentCell(0, 1);
	QVERIFY(button(u"Edit"_s)->isEnabled());
	{
		ModalAnswerer answerer([this](TargetEditDialog &) {
			// Resetting the fixture's streaming part from inside the dialog deletes the manager
			// while the dialog is open.
			fixture_.streaming.reset();
			return true;
		});
		dock_->editSelectedTarget();
		QCOMPARE(answerer.dialogs, 1);
	}
	QVERIFY(!fixture_.streaming);
	QVERIFY(logContains(LogLevel::Info, u"Edit target finished"_s));
	// The edit is logged as finished but not as accepted, so nothing was written to a manager.
	QVERIFY(!logContains(LogLevel::Info, u"Edit target dialog accepted"_s));

	dock_->updateActionStates();
	QVERIFY(!button(u"Edit"_s)->isEnabled());
	QVERIFY(!button(u"Remove"_s)->isEnabled());
	dock_->refresh();
	// With no manager, refresh leaves the table as it was, still holding one row.
	QCOMPARE(table()->rowCount(), 1);
	// The test's own end needs a manager.
	fixture_.replaceManager();
}

void MainDockTest::liveTargetCanBeRemovedButNotEdited()
{
	// startLive puts the target in the Live state.
	QVERIFY(fixture_.streaming->startLive(serverTargetNamed(u"live"_s, u"Live one"_s)));
	settle();
	showTargetsPage();
	QTRY_COMPARE(table()->rowCount(), 1);
	table()->setCurrentCell(0, 1);
	// Remove becomes enabled for a live target, while Edit stays disabled.
	QTRY_VERIFY(button(u"Remove"_s)->isEnabled());
	QVERIFY(!button(u"Edit"_s)->isEnabled());
	QVERIFY2(waitForWholeTexts(dock_), qPrintable(cutLabelText(dock_)));
	saveDockArtifact(dock_->grab(), u"main-dock-targets-live"_s);

	ModalAnswerer answerer;
	// Editing a live target shows a message box instead of the dialog and logs the blocked state.
	dock_->editSelectedTarget();
	QCOMPARE(answerer.dialogs, 0);
	QCOMPARE(answerer.boxes.size(), 1);
	QCOMPARE(answerer.boxes.first().title, u"Edit Target"_s);
	QCOMPARE(answerer.boxes.first().text, u"Stop the target before editing it."_s);
	QVERIFY(logContains(LogLevel::Info, u"Edit target blocked while state=Live id=live"_s));
}

void MainDockTest::autoCheckBoxWritesOnceAndRebuildsDoNotWriteBack()
{
	QVERIFY(manager().addTarget(serverTargetNamed(u"a"_s, u"A"_s)));
	showTargetsPage();
	QTRY_COMPARE(table()->rowCount(), 1);
	QSignalSpy changes(&manager(), &OutputManager::targetsChanged);
	QSignalSpy rebuilds(table()->model(), &QAbstractItemModel::modelReset);
	// Unchecking the box writes enabled=false to the manager at once, which emits one
	// targetsChanged.
	table()->item(0, 0)->setCheckState(Qt::Unchecked);
	QVERIFY(!manager().findTarget(u"a"_s)->enabled);
	QTRY_COMPARE(rebuilds.size(), 1);
	// After the rebuild the box is still unchecked, and no second targetsChanged follows, so the
	// rebuild did not write back.
	QCOMPARE(table()->item(0, 0)->checkState(), Qt::Unchecked);
	QCOMPARE(changes.size(), 1);

	// A change of the manager's own shows in the box without being written back.
	manager().setTargetEnabled(u"a"_s, true);
	// The manager's own change shows in the box. The second targetsChanged comes from
	// setTargetEnabled alone.
	QTRY_COMPARE(table()->item(0, 0)->checkState(), Qt::Checked);
	QCOMPARE(changes.size(), 2);
}

// The record's status and message belong to the manager: an edit saved after a failure keeps that failure, and
// the dialog's copy of the message from before does not come back.
void MainDockTest::editKeepsRunTimeFieldsThatChangedMeanwhile()
{
	OutputTarget target = serverTargetNamed(u"a"_s, u"A"_s);
	target.status = TargetStatus::Error;
	target.statusMessage = u"Old failure"_s;
	QVERIFY(manager().addTarget(target));
	settle();
	// The failure is recorded while the dialog is open, as a run-time change that happens during
	// the edit.
	ModalAnswerer answerer([this](TargetEditDialog &dialog) {
		manager().markTargetFailed(*manager().findTarget(u"a"_s), u"New failure"_s);
		dialogField<QLineEdit>(&dialog, targetEditText(EditText::Name))->setText(u"A edited"_s);
		return true;
	});
	// The edit is requested through the controls dock's signal, not through the table.
	Q_EMIT dock_->findChild<StreamControlsDock *>()->editTargetRequested(u"a"_s);
	QCOMPARE(answerer.dialogs, 1);
	const OutputTarget *edited = manager().findTarget(u"a"_s);
	QCOMPARE(edited->name, u"A edited"_s);
	QCOMPARE(edited->status, TargetStatus::Error);
	// The name comes from the dialog, while the status and message come from the manager's current
	// record.
	QCOMPARE(edited->statusMessage, u"New failure"_s);
}

void MainDockTest::cancelledEditChangesNothing()
{
	QVERIFY(manager().addTarget(serverTargetNamed(u"a"_s, u"A"_s)));
	settle();
	const OutputTarget before = *manager().findTarget(u"a"_s);
	QSignalSpy changes(&manager(), &OutputManager::targetsChanged);
	ModalAnswerer answerer([](TargetEditDialog &dialog) {
		dialogField<QLineEdit>(&dialog, targetEditText(EditText::Name))->setText(u"Never saved"_s);
		return false;
	});
	Q_EMIT dock_->findChild<StreamControlsDock *>()->editTargetRequested(u"a"_s);
	QCOMPARE(answerer.dialogs, 1);
	// The whole record is unchanged, not just the name.
	QCOMPARE(*manager().findTarget(u"a"_s), before);
	QCOMPARE(changes.size(), 0);
	QVERIFY(logContains(LogLevel::Info, u"Edit target finished"_s));
	QVERIFY(!logContains(LogLevel::Info, u"Edit target dialog accepted"_s));
}

void MainDockTest::checkReportCountsEachTarget()
{
	// A live target whose name contains markup; the report is plain text, so the markup shows as
	// written.
	QVERIFY(fixture_.streaming->startLive(serverTargetNamed(u"live"_s, u"Live <i>one</i>"_s)));
	OutputTarget keyless = serverTargetNamed(u"keyless"_s, u"Keyless"_s);
	// An empty stream key makes this target count as an issue.
	keyless.streamKey.clear();
	fixture_.streaming->add(keyless);
	QVERIFY(fixture_.streaming->startLive(serverTargetNamed(u"off"_s, u"Off but live"_s)));
	// A target disabled while still live counts as off, not live.
	manager().setTargetEnabled(u"off"_s, false);
	fixture_.streaming->add(serverTargetNamed(u"ready"_s, u"Ready one"_s));

	ModalAnswerer answerer;
	dock_->checkRoutes();
	QCOMPARE(answerer.boxes.size(), 1);
	const ModalAnswerer::Box report = answerer.boxes.first();
	QCOMPARE(report.title, u"Target Check"_s);
	QCOMPARE(report.format, Qt::PlainText);
	const QString preset = findPlatformPreset(manager().platformCatalog(), u"custom"_s).name;
	// Each report label joins the name, the "custom" preset's name and "vrx-horizontal" with " -
	// ".
	const auto label = [&preset](const QString &name) {
		return name + u" - "_s + preset + u" - vrx-horizontal"_s;
	};
	const QStringList lines = report.text.split(u'\n');
	// The first line counts ready, live, issue and off targets, and a blank line follows it.
	// Target lines then come live, issue, off, ready; the live line is matched only by its end.
	QCOMPARE(lines.value(0), u"1 ready / 1 live / 1 issues / 1 off"_s);
	QCOMPARE(lines.value(1), QString());
	QVERIFY2(lines.value(2).endsWith(u": "_s + label(u"Live <i>one</i>"_s)), qPrintable(lines.value(2)));
	QCOMPARE(lines.value(3), u"Issue: "_s + label(u"Keyless"_s) + u": Stream key is empty."_s);
	QCOMPARE(lines.value(4), u"Off: "_s + label(u"Off but live"_s));
	QCOMPARE(lines.value(5), u"Ready: "_s + label(u"Ready one"_s));
	QCOMPARE(lines.size(), 6);
}

void MainDockTest::checkWithoutTargetsSaysSo()
{
	ModalAnswerer answerer;
	// With no targets, the Check button shows a box titled "Check Routes" instead of the "Target
	// Check" report.
	button(u"Check"_s)->click();
	QCOMPARE(answerer.boxes.size(), 1);
	QCOMPARE(answerer.boxes.first().title, u"Check Routes"_s);
	QCOMPARE(answerer.boxes.first().text, u"No stream targets are configured."_s);
}

QTEST_MAIN(MainDockTest)
#include "tst_MainDock.moc"
