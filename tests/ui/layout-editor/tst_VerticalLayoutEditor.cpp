// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/CanvasLayoutDemos.hpp>
#include <tests/engine/CanvasPictureSupport.hpp>
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/ui/layout-editor/SurfacePixels.hpp>
#include <ui/layout-editor/ElidedLabel.hpp>
#include <ui/layout-editor/LayoutEditing.hpp>
#include <ui/layout-editor/PreviewGeometry.hpp>
#include <ui/layout-editor/VerticalLayoutEditor.hpp>
#include <ui/layout-editor/VerticalPreviewWidget.hpp>
#include <ui/layout-editor/VerticalRenderWidget.hpp>

#include <util/config-file.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

// Source names the fixture makes in libobs; the spaced one has leading, trailing and doubled
// blanks, so it is found again only by its exact name.
const QString kWide = u"Wide picture"_s;
const QString kSpaced = u" Spaced  name "_s;
const QString kSilent = u"Silent"_s;
// A user's source, not the module's program scene: its name ends in a blank.
const QString kNearModuleName = u"VRX Vertical Program "_s;
// Host scenes, handed to the host as its scene list in each init.
const QString kSceneA = u"Scene A"_s;
const QString kSceneB = u"Scene B"_s;

// The layout keeps its default canvas, which the expected rectangles below take to be 1080 x 1920.
VerticalLayout layoutOf(const QList<VerticalLayoutItem> &items)
{
	VerticalLayout layout;
	layout.items = items;
	return layout;
}

// Ids in model order, so a whole order is checked in one QCOMPARE.
QList<QString> itemIds(const VerticalLayout &layout)
{
	QList<QString> ids;
	for (const VerticalLayoutItem &item : layout.items) {
		ids.append(item.id);
	}
	return ids;
}

// Answers the modal dialogs that open while it lives: an input dialog gets the text and is accepted, a question
// gets the answer. What each dialog showed is recorded.
class DialogAnswerer : public QObject {
public:
	// The timer starts at once and ticks every 10 ms while the answerer lives, so it reaches a
	// modal dialog opened by the call that follows, inside that dialog's own event loop; leaving
	// the scope stops it.
	DialogAnswerer(const QString &text, QMessageBox::StandardButton button) : text_(text), answer_(button)
	{
		timer_.setInterval(10);
		QObject::connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
		timer_.start();
	}

	QStringList titles;
	QStringList offeredTexts;

private:
	void answer()
	{
		// Only the active modal widget is handled; a tick with no dialog, or with another kind,
		// does nothing.
		QWidget *modal = QApplication::activeModalWidget();
		if (auto *input = qobject_cast<QInputDialog *>(modal)) {
			titles.append(input->windowTitle());
			offeredTexts.append(input->textValue());
			// A null text takes what the dialog offers.
			if (!text_.isNull()) {
				input->setTextValue(text_);
			}
			input->accept();
		} else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
			titles.append(box->windowTitle());
			offeredTexts.append(box->text());
			// Clicks the button given at construction, so one answerer gives the same answer to
			// each question it meets.
			box->button(answer_)->click();
		}
	}

	QString text_;
	QMessageBox::StandardButton answer_;
	QTimer timer_;
};

// Events as a left-button drag sends them: a move names no button but holds the left one, a
// release names it but holds none. sendEvent is synchronous, so the widget has handled each before
// the next line.
void sendMouse(QWidget *widget, QEvent::Type type, const QPointF &point)
{
	const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
	const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
	QMouseEvent event(type, point, widget->mapToGlobal(point), button, held, Qt::NoModifier);
	QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// Declared so the data columns and QFETCH can carry FitMode and whole items.
Q_DECLARE_METATYPE(vrx::FitMode)
Q_DECLARE_METATYPE(vrx::VerticalLayoutItem)

// The layout editor offscreen, on a real manager with libobs sources: adding sources, ordering, hiding and
// transforming items, canvas scenes and scene links, the setup panel's profile key, and saves during and after
// preview drags.
class VerticalLayoutEditorTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void addingASourceFitsItIntoTheCanvas_data();
	void addingASourceFitsItIntoTheCanvas();
	void pickMenuListsNoModuleScene();
	void buttonsMoveTheSelectedItem_data();
	void buttonsMoveTheSelectedItem();
	void dragReorderSavesOnlyAChangedOrder();
	void hidingAnItemSavesOnceAfterTheEvent();
	void transformFieldWritesOnlyItsOwnValue_data();
	void transformFieldWritesOnlyItsOwnValue();
	void typedNumberIsAppliedWhenEditingFinishes();
	void editsAfterTheManagerWentChangeNothing();
	void canvasCommandsPlaceTheSelectedItem_data();
	void canvasCommandsPlaceTheSelectedItem();
	void removingAnItemSelectsTheNextOne();
	void scenesAreCreatedRenamedMovedAndRemoved();
	void horizontalEditorSpeaksOfItsCanvas();
	void linksAreMadeShownAndRemoved();
	void setupToggleIsStoredInTheProfile();
	void followAndSetupShowWhatIsStored();
	void narrowToolbarKeepsTheSceneNameInSight();
	void toolbarShowsItsStatesUnderAThemeThatDoesNot();
	void saveDuringADragKeepsTheDragGoing();
	void releaseWritesAPendingSave();

private:
	VerticalLayoutEditor *makeEditor(EncoderGroup group = EncoderGroup::Vertical);
	// Finds a named child anywhere under the window; a miss warns and gives null, which the caller
	// must check.
	template<typename T> T *child(const QString &name) const
	{
		T *found = window_->findChild<T *>(name);
		if (!found) {
			qWarning("no child %s", qPrintable(name));
		}
		return found;
	}
	QList<QSpinBox *> spins() const;
	QString settingsText() const;
	void seedLayout(const VerticalLayout &layout, EncoderGroup group = EncoderGroup::Vertical);
	// The layout as the manager's model holds it now, not as the editor shows it.
	const VerticalLayout &layout(EncoderGroup group = EncoderGroup::Vertical) const
	{
		return streaming_->manager.canvasLayout(group).layout();
	}

	std::unique_ptr<ObsInstance> obs_;
	// Every source and scene the fixture made, kept until cleanupTestCase removes them.
	std::vector<OBSSourceAutoRelease> sources_;
	std::unique_ptr<QTemporaryDir> profile_;
	std::unique_ptr<StreamingManager> streaming_;
	std::unique_ptr<QWidget> window_;
	VerticalLayoutEditor *editor_ = nullptr;
};

// libobs starts once for all slots; the sources and scenes made here outlive each test's manager
// and editor.
void VerticalLayoutEditorTest::initTestCase()
{
	obs_ = startObsShowing(Qt::black);
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
	// The sources' sizes set their aspect ratios, from which the fit rectangles in the tests are
	// worked out.
	sources_.emplace_back(acquirePublicColourSource(kWide, Qt::blue, 1920, 1080));
	sources_.emplace_back(acquirePublicColourSource(kSpaced, Qt::red, 100, 200));
	// An image source without a file has no picture yet.
	sources_.emplace_back(obs_source_create("image_source", kSilent.toUtf8().constData(), nullptr, nullptr));
	// Exactly the module's program scene name, which the pick menu must leave out.
	sources_.emplace_back(acquirePublicColourSource(u"VRX Vertical Program"_s, Qt::white, 100, 100));
	sources_.emplace_back(acquirePublicColourSource(kNearModuleName, Qt::green, 300, 300));
	// The scenes' sources are kept too, so init can find them by name and cleanupTestCase removes
	// them with the rest.
	for (const QString &name : {kSceneA, kSceneB}) {
		obs_scene_t *scene = obs_scene_create(name.toUtf8().constData());
		sources_.emplace_back(obs_scene_get_source(scene));
	}
}

// Each kept source is removed before libobs stops, and the shutdown must then report no leaked
// objects.
void VerticalLayoutEditorTest::cleanupTestCase()
{
	for (const OBSSourceAutoRelease &source : sources_) {
		obs_source_remove(source);
	}
	sources_.clear();
	stopObs(*obs_);
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

// Each test gets a fresh temporary profile and manager, so nothing saved in one test is seen by
// the next. The host has scenes A and B with A current; the vertical canvas starts empty and the
// horizontal one as a 1920 x 1080 layout, each saved once.
void VerticalLayoutEditorTest::init()
{
	profile_ = std::make_unique<QTemporaryDir>();
	streaming_ = std::make_unique<StreamingManager>(profile_->path());
	QVERIFY(streaming_->host->openProfileConfigFile(profile_->filePath(u"basic.ini"_s)));
	const OBSSourceAutoRelease sceneA = obs_get_source_by_name(kSceneA.toUtf8().constData());
	const OBSSourceAutoRelease sceneB = obs_get_source_by_name(kSceneB.toUtf8().constData());
	streaming_->host->setScenes({sceneA, sceneB});
	streaming_->host->setCurrentScene(sceneA);
	seedLayout(VerticalLayout());
	seedLayout(VerticalLayout{1920, 1080, u"full-screen"_s, {}}, EncoderGroup::HorizontalCanvas);
	window_ = std::make_unique<QWidget>();
	// The box layout belongs to the window; makeEditor adds the editor to it.
	new QVBoxLayout(window_.get());
	window_->resize(420, 900);
}

// The window, and with it the editor, goes first while the manager the editor was given still
// exists; the profile folder is removed last.
void VerticalLayoutEditorTest::cleanup()
{
	window_.reset();
	editor_ = nullptr;
	streaming_.reset();
	profile_.reset();
}

// The editor is given the manager's address and is parented to the window. A window that is not
// exposed only warns, so the slot still runs its checks.
VerticalLayoutEditor *VerticalLayoutEditorTest::makeEditor(EncoderGroup group)
{
	editor_ = new VerticalLayoutEditor(&streaming_->manager, window_.get(), group);
	window_->layout()->addWidget(editor_);
	window_->show();
	if (!QTest::qWaitForWindowExposed(window_.get())) {
		qWarning("the editor's window was not exposed");
	}
	return editor_;
}

// Sets the model and writes it to the profile, so each test starts from a saved layout; a failed
// save is recorded as a failure of the running test.
void VerticalLayoutEditorTest::seedLayout(const VerticalLayout &layout, EncoderGroup group)
{
	streaming_->manager.canvasLayout(group).setLayout(layout);
	QVERIFY(streaming_->manager.saveCanvasLayout(group));
}

QList<QSpinBox *> VerticalLayoutEditorTest::spins() const
{
	// X, Y, W and H, in the panel's order.
	return window_->findChild<QWidget *>(u"vrxVerticalTransformPanel"_s)->findChildren<QSpinBox *>();
}

// The profile's settings file as text, or an empty string if it cannot be opened, so a contains
// check fails rather than erroring.
QString VerticalLayoutEditorTest::settingsText() const
{
	QFile file(profileSettingsPath(profile_->path()));
	return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Worked on the 1080 x 1920 canvas: the 100 x 200 source scales by min(1080 / 100, 1920 / 200) =
// 9.6 to 960 x 1920 at x (1080 - 960) / 2 = 60; 300 x 300 becomes 1080 x 1080 at y (1920 - 1080) /
// 2 = 420; the image source with no picture takes the whole canvas.
void VerticalLayoutEditorTest::addingASourceFitsItIntoTheCanvas_data()
{
	QTest::addColumn<QString>("source");
	QTest::addColumn<QRectF>("rect");
	QTest::newRow("wide source in a tall canvas") << kWide << QRectF(0, 656.25, 1080, 607.5);
	// Found again by its exact name: blanks and all.
	QTest::newRow("name with blanks") << kSpaced << QRectF(60, 0, 960, 1920);
	QTest::newRow("source without a picture") << kSilent << QRectF(0, 0, 1080, 1920);
	QTest::newRow("module's name with a trailing blank") << kNearModuleName << QRectF(0, 420, 1080, 1080);
}

// The menu is filled into a local QMenu instead of shown, and an action is picked by exact text.
// Adding must save once, append the item last with a fresh id in Fit mode, select it in the list
// and the preview, and write its id into the profile's settings.
void VerticalLayoutEditorTest::addingASourceFitsItIntoTheCanvas()
{
	QFETCH(QString, source);
	QFETCH(QRectF, rect);
	seedLayout(layoutOf({layoutItem(u"first"_s, kWide, QRectF(0, 0, 100, 100), FitMode::Fill)}));
	makeEditor();
	QMenu menu;
	editor_->showSourcePickMenu(&menu);
	QAction *pick = nullptr;
	for (QAction *action : menu.actions()) {
		if (action->text() == source) {
			pick = action;
		}
	}
	QVERIFY(pick);
	QSignalSpy saves(&streaming_->manager, &OutputManager::verticalLayoutChanged);

	pick->trigger();

	QCOMPARE(saves.count(), 1);
	QCOMPARE(layout().items.size(), 2);
	const VerticalLayoutItem &added = layout().items.last();
	QCOMPARE(added.sourceName, source);
	QCOMPARE(added.rect, rect);
	QCOMPARE(added.fitMode, FitMode::Fit);
	QVERIFY(added.visible);
	QVERIFY(!added.id.isEmpty() && added.id != u"first"_s);
	auto *items = child<QListWidget>(u"vrxVerticalSources"_s);
	QCOMPARE(items->count(), 2);
	QCOMPARE(items->currentRow(), 1);
	QCOMPARE(items->item(1)->text(), source);
	QCOMPARE(editor_->findChild<VerticalPreviewWidget *>()->selectedIndex(), 1);
	QVERIFY(settingsText().contains(added.id));
}

// What the pick menu offers a default editor.
void VerticalLayoutEditorTest::pickMenuListsNoModuleScene()
{
	makeEditor();
	QMenu menu;
	editor_->showSourcePickMenu(&menu);
	QStringList names;
	for (const QAction *action : menu.actions()) {
		names.append(action->text());
	}
	QVERIFY(names.contains(kWide));
	QVERIFY(names.contains(kSilent));
	// Only the exact module name is left out; kNearModuleName, a trailing blank apart, is offered
	// in the test above.
	QVERIFY(!names.contains(u"VRX Vertical Program"_s));
	// Host scenes are no sources to add.
	QVERIFY(!names.contains(kSceneA));
}

// Rows: starting row, the tool button's tooltip, expected id order, selected row after the click,
// and saves. Moving the first row up or the last down changes and saves nothing, and the selection
// stays.
void VerticalLayoutEditorTest::buttonsMoveTheSelectedItem_data()
{
	QTest::addColumn<int>("row");
	QTest::addColumn<QString>("button");
	QTest::addColumn<QList<QString>>("order");
	QTest::addColumn<int>("selected");
	QTest::addColumn<int>("saves");
	const QList<QString> unchanged{u"cam"_s, u"game"_s, u"chat"_s};
	QTest::newRow("chat up") << 2 << u"Move source up"_s << QList<QString>{u"cam"_s, u"chat"_s, u"game"_s} << 1
				 << 1;
	QTest::newRow("cam down") << 0 << u"Move source down"_s << QList<QString>{u"game"_s, u"cam"_s, u"chat"_s} << 1
				  << 1;
	QTest::newRow("first up") << 0 << u"Move source up"_s << unchanged << 0 << 0;
	QTest::newRow("last down") << 2 << u"Move source down"_s << unchanged << 2 << 0;
}

void VerticalLayoutEditorTest::buttonsMoveTheSelectedItem()
{
	QFETCH(int, row);
	QFETCH(QString, button);
	QFETCH(QList<QString>, order);
	QFETCH(int, selected);
	QFETCH(int, saves);
	seedLayout(layoutOf({layoutItem(u"cam"_s, u"Cam"_s, QRectF(0, 0, 100, 100), FitMode::Fill),
			     layoutItem(u"game"_s, u"Game"_s, QRectF(0, 0, 200, 200), FitMode::Fill),
			     layoutItem(u"chat"_s, u"Chat"_s, QRectF(0, 0, 300, 300), FitMode::Fill)}));
	makeEditor();
	auto *items = child<QListWidget>(u"vrxVerticalSources"_s);
	items->setCurrentRow(row);
	QSignalSpy saved(&streaming_->manager, &OutputManager::verticalLayoutChanged);
	QToolButton *moveButton = nullptr;
	// Tool buttons are told apart by tooltip; the last match is kept.
	for (QToolButton *candidate : editor_->findChildren<QToolButton *>()) {
		if (candidate->toolTip() == button) {
			moveButton = candidate;
		}
	}
	QVERIFY(moveButton);

	moveButton->click();

	QCOMPARE(itemIds(layout()), order);
	QCOMPARE(items->currentRow(), selected);
	QCOMPARE(saved.count(), saves);
	// The ids read back from the list rows must follow the model's new order.
	QCOMPARE(VerticalLayoutEditor::listRowIds(items), order);
}

// A drop is imitated by moving the model row directly. The save comes after the event: none at
// once, one once the event loop runs, with chat first in both the model and the saved file.
void VerticalLayoutEditorTest::dragReorderSavesOnlyAChangedOrder()
{
	seedLayout(layoutOf({layoutItem(u"cam"_s, u"Cam"_s, QRectF(0, 0, 100, 100), FitMode::Fill),
			     layoutItem(u"game"_s, u"Game"_s, QRectF(0, 0, 200, 200), FitMode::Fill),
			     layoutItem(u"chat"_s, u"Chat"_s, QRectF(0, 0, 300, 300), FitMode::Fill)}));
	makeEditor();
	auto *items = child<QListWidget>(u"vrxVerticalSources"_s);
	QSignalSpy saved(&streaming_->manager, &OutputManager::verticalLayoutChanged);

	// What a drop does to the list: the row moves in its model.
	QVERIFY(items->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0));
	QCOMPARE(saved.count(), 0);
	QTRY_COMPARE(saved.count(), 1);
	QCOMPARE(itemIds(layout()), (QList<QString>{u"chat"_s, u"cam"_s, u"game"_s}));
	QVERIFY(settingsText().indexOf(u"\"chat\""_s) < settingsText().indexOf(u"\"cam\""_s));

	// The same order again, or rows that no longer match the model: no save, the list shows the model.
	editor_->applySourceListOrder({u"chat"_s, u"cam"_s, u"game"_s});
	editor_->applySourceListOrder({u"chat"_s, u"cam"_s});
	editor_->applySourceListOrder({u"chat"_s, u"cam"_s, u"nobody"_s});
	// None of the three calls saved: an unchanged order, a short list and an unknown id are each
	// refused, and the rows still match the model.
	QCOMPARE(saved.count(), 1);
	QCOMPARE(VerticalLayoutEditor::listRowIds(items), (QStringList{u"chat"_s, u"cam"_s, u"game"_s}));
}

// Unchecking a row's box updates the model and the preview at once but defers the save: none on
// the same line, exactly one after the event loop, and no second 50 ms later. The selection on row
// 1 survives the change to row 0, and the saved file says visible false.
void VerticalLayoutEditorTest::hidingAnItemSavesOnceAfterTheEvent()
{
	seedLayout(layoutOf({layoutItem(u"cam"_s, u"Cam"_s, QRectF(0, 0, 100, 100), FitMode::Fill),
			     layoutItem(u"game"_s, u"Game"_s, QRectF(0, 0, 200, 200), FitMode::Fill)}));
	makeEditor();
	auto *items = child<QListWidget>(u"vrxVerticalSources"_s);
	items->setCurrentRow(1);
	QSignalSpy saved(&streaming_->manager, &OutputManager::verticalLayoutChanged);

	items->item(0)->setCheckState(Qt::Unchecked);

	QVERIFY(!layout().items.at(0).visible);
	QVERIFY(!editor_->findChild<VerticalPreviewWidget *>()->currentLayout().items.at(0).visible);
	QCOMPARE(saved.count(), 0);
	QTRY_COMPARE(saved.count(), 1);
	QTest::qWait(50);
	QCOMPARE(saved.count(), 1);
	QCOMPARE(items->currentRow(), 1);
	QCOMPARE(items->item(0)->checkState(), Qt::Unchecked);
	QVERIFY(settingsText().contains(u"\"visible\": false"_s));
}

// The stored rectangle has fractions in all four values, and each row expects only the value it
// edits to change, so the mode and visibility rows keep 10.5, 656.25, 1079.5 and 607.5 exactly.
void VerticalLayoutEditorTest::transformFieldWritesOnlyItsOwnValue_data()
{
	QTest::addColumn<int>("field"); // 0..3 the spin boxes X, Y, W, H; 4 the mode; 5 Visible
	QTest::addColumn<QRectF>("rect");
	QTest::addColumn<FitMode>("mode");
	QTest::addColumn<bool>("visible");
	const QRectF stored(10.5, 656.25, 1079.5, 607.5);
	QTest::newRow("X") << 0 << QRectF(40, 656.25, 1079.5, 607.5) << FitMode::Fit << true;
	QTest::newRow("Y") << 1 << QRectF(10.5, 40, 1079.5, 607.5) << FitMode::Fit << true;
	QTest::newRow("W") << 2 << QRectF(10.5, 656.25, 40, 607.5) << FitMode::Fit << true;
	QTest::newRow("H") << 3 << QRectF(10.5, 656.25, 1079.5, 40) << FitMode::Fit << true;
	QTest::newRow("mode keeps the fractions") << 4 << stored << FitMode::Stretch << true;
	QTest::newRow("visibility keeps the fractions") << 5 << stored << FitMode::Fit << false;
}

// The spin boxes show whole numbers, 10 for 10.5 and 656 for 656.25, while the row's tooltip shows
// 1079.5 x 607.5 at 10.5, 656.25 as 1080x608 at 11,656. Each edit must save once and keep row 0
// selected.
void VerticalLayoutEditorTest::transformFieldWritesOnlyItsOwnValue()
{
	QFETCH(int, field);
	QFETCH(QRectF, rect);
	QFETCH(FitMode, mode);
	QFETCH(bool, visible);
	seedLayout(layoutOf({layoutItem(u"wide"_s, kWide, QRectF(10.5, 656.25, 1079.5, 607.5), FitMode::Fit)}));
	makeEditor();
	child<QListWidget>(u"vrxVerticalSources"_s)->setCurrentRow(0);
	const QList<QSpinBox *> fields = spins();
	QCOMPARE(fields.size(), 4);
	QCOMPARE(fields.at(0)->value(), 10);
	QCOMPARE(fields.at(1)->value(), 656);
	QCOMPARE(child<QListWidget>(u"vrxVerticalSources"_s)->item(0)->toolTip(), u"1080x608 at 11,656"_s);
	QSignalSpy saved(&streaming_->manager, &OutputManager::verticalLayoutChanged);

	if (field < 4) {
		fields.at(field)->setValue(40);
	} else if (field == 4) {
		// Mode and visibility are the first combo box and check box under the spin boxes' parent;
		// the mode is chosen by its item data "stretch".
		auto *modes = spins().first()->parentWidget()->findChild<QComboBox *>();
		modes->setCurrentIndex(modes->findData(u"stretch"_s));
	} else {
		spins().first()->parentWidget()->findChild<QCheckBox *>()->setChecked(false);
	}

	QCOMPARE(saved.count(), 1);
	QCOMPARE(layout().items.first().rect, rect);
	QCOMPARE(layout().items.first().fitMode, mode);
	QCOMPARE(layout().items.first().visible, visible);
	QCOMPARE(child<QListWidget>(u"vrxVerticalSources"_s)->currentRow(), 0);
}

// The Transform toggle must be on for the panel to show, and the spin box visible and enabled for
// key clicks to reach it. Typed digits change nothing yet; Return finishes the edit and writes x
// 1080 in one save, keeping the other three values.
void VerticalLayoutEditorTest::typedNumberIsAppliedWhenEditingFinishes()
{
	seedLayout(layoutOf({layoutItem(u"wide"_s, kWide, QRectF(10, 20, 300, 400), FitMode::Fill)}));
	makeEditor();
	child<QListWidget>(u"vrxVerticalSources"_s)->setCurrentRow(0);
	for (QToolButton *toggle : editor_->findChildren<QToolButton *>()) {
		if (toggle->text() == u"Transform"_s) {
			toggle->setChecked(true);
		}
	}
	QSpinBox *x = spins().first();
	QVERIFY(x->isVisible() && x->isEnabled());
	QSignalSpy saved(&streaming_->manager, &OutputManager::verticalLayoutChanged);
	x->selectAll();

	QTest::keyClicks(x, u"1080"_s);
	QCOMPARE(saved.count(), 0);
	QCOMPARE(layout().items.first().rect.x(), 10.0);

	QTest::keyClick(x, Qt::Key_Return);
	QCOMPARE(saved.count(), 1);
	QCOMPARE(layout().items.first().rect, QRectF(1080, 20, 300, 400));
}

// The shell may delete the manager before the host deletes the dock that holds the editor.
void VerticalLayoutEditorTest::editsAfterTheManagerWentChangeNothing()
{
	seedLayout(layoutOf({layoutItem(u"wide"_s, kWide, QRectF(10, 20, 300, 400), FitMode::Fill)}));
	makeEditor();
	auto *items = child<QListWidget>(u"vrxVerticalSources"_s);
	items->setCurrentRow(0);
	QCOMPARE(spins().first()->value(), 10);
	const QString row = items->item(0)->text();

	// With the manager gone, an edit, the Center command, a refresh and a reload must change
	// nothing: no selection, a refused save, and the list row as before.
	streaming_.reset();
	spins().first()->setValue(40);
	for (QPushButton *command : editor_->findChildren<QPushButton *>()) {
		if (command->text() == u"Center"_s) {
			command->click();
		}
	}
	editor_->refreshItems();
	editor_->reload();

	QCOMPARE(editor_->selectedItemIndex(), -1);
	QVERIFY(!editor_->saveLayoutNow());
	QCOMPARE(items->count(), 1);
	QCOMPARE(items->item(0)->text(), row);
}

// Center moves a 500 x 500 box to ((1080 - 500) / 2, (1920 - 500) / 2) = (290, 710). Fill sizes
// the picture by the larger ratio, 1920 x 1920 / 1080 ≈ 3413.33 wide, centred at a negative x. A
// crop of 480 on each side leaves 960 x 1080, scaled by min(1080 / 960, 1920 / 1080) = 1.125 to
// 1080 x 1215 at y (1920 - 1215) / 2 = 352.5.
void VerticalLayoutEditorTest::canvasCommandsPlaceTheSelectedItem_data()
{
	QTest::addColumn<QString>("button");
	QTest::addColumn<VerticalLayoutItem>("item");
	QTest::addColumn<QRectF>("rect");
	QTest::addColumn<FitMode>("mode");
	const VerticalLayoutItem filled = layoutItem(u"wide"_s, kWide, QRectF(0, 0, 500, 500), FitMode::Fill);
	// The picture of a fitted item is its content: its box ends as the centred picture.
	const VerticalLayoutItem fitted = layoutItem(u"wide"_s, kWide, QRectF(0, 0, 1080, 1920), FitMode::Fit);
	QTest::newRow("center a filled box") << u"Center"_s << filled << QRectF(290, 710, 500, 500) << FitMode::Fill;
	QTest::newRow("center a fitted picture")
		<< u"Center"_s << fitted << QRectF(0, 656.25, 1080, 607.5) << FitMode::Fit;
	QTest::newRow("fit") << u"Fit Canvas"_s << filled << QRectF(0, 656.25, 1080, 607.5) << FitMode::Fit;
	const double width = 1920.0 * 1920.0 / 1080.0;
	QTest::newRow("fill") << u"Fill Canvas"_s << fitted << QRectF((1080 - width) / 2, 0, width, 1920)
			      << FitMode::Fill;
	// A cropped source fits with what the crop leaves: 960 x 1080.
	VerticalLayoutItem cropped = filled;
	cropped.crop = QRectF(480, 0, 480, 0);
	QTest::newRow("fit a cropped source")
		<< u"Fit Canvas"_s << cropped << QRectF(0, 352.5, 1080, 1215) << FitMode::Fit;
}

// Commands are found by button text. A click before any row is selected must not save; after row 0
// is selected one click saves once, sets rectangle and fit mode, and keeps the row selected.
void VerticalLayoutEditorTest::canvasCommandsPlaceTheSelectedItem()
{
	QFETCH(QString, button);
	QFETCH(VerticalLayoutItem, item);
	QFETCH(QRectF, rect);
	QFETCH(FitMode, mode);
	seedLayout(layoutOf({item}));
	makeEditor();
	QPushButton *command = nullptr;
	for (QPushButton *candidate : editor_->findChildren<QPushButton *>()) {
		if (candidate->text() == button) {
			command = candidate;
		}
	}
	QVERIFY(command);
	QSignalSpy saved(&streaming_->manager, &OutputManager::verticalLayoutChanged);
	// Without a selection the commands do nothing.
	command->click();
	QCOMPARE(saved.count(), 0);

	child<QListWidget>(u"vrxVerticalSources"_s)->setCurrentRow(0);
	command->click();

	QCOMPARE(saved.count(), 1);
	QCOMPARE(layout().items.first().rect, rect);
	QCOMPARE(layout().items.first().fitMode, mode);
	QCOMPARE(child<QListWidget>(u"vrxVerticalSources"_s)->currentRow(), 0);
}

// An item without a source name shows as "Source 2", its 1-based row. Removing row 1 selects the
// item that moves into row 1; removing the last row leaves no selection, and a remove without one
// does nothing. Once the layout is empty the transform fields are disabled and the label names the
// Default scene.
void VerticalLayoutEditorTest::removingAnItemSelectsTheNextOne()
{
	seedLayout(layoutOf({layoutItem(u"cam"_s, u"Cam"_s, QRectF(0, 0, 100, 100), FitMode::Fill),
			     layoutItem(u"nameless"_s, QString(), QRectF(0, 0, 100, 100), FitMode::Fill),
			     layoutItem(u"game"_s, u"Game"_s, QRectF(0, 0, 100, 100), FitMode(7))}));
	makeEditor();
	auto *items = child<QListWidget>(u"vrxVerticalSources"_s);
	QCOMPARE(items->item(1)->text(), u"Source 2"_s);
	items->setCurrentRow(2);
	// An unknown fit mode shows as Fill.
	QCOMPARE(spins().first()->parentWidget()->findChild<QComboBox *>()->currentText(), u"Fill"_s);
	items->setCurrentRow(1);

	editor_->removeItem();
	QCOMPARE(itemIds(layout()), (QList<QString>{u"cam"_s, u"game"_s}));
	QCOMPARE(items->currentRow(), 1);
	editor_->removeItem();
	// The last row went: nothing is selected, and a remove without a selection does nothing.
	QCOMPARE(items->currentRow(), -1);
	editor_->removeItem();
	QCOMPARE(layout().items.size(), 1);
	items->setCurrentRow(0);
	editor_->removeItem();
	QVERIFY(layout().items.isEmpty());
	QCOMPARE(items->count(), 0);
	QVERIFY(!spins().first()->isEnabled());
	QCOMPARE(child<QLabel>(u"vrxVerticalProgramLabel"_s)->text(), u"Vertical Program: Default"_s);
}

// Each DialogAnswerer block answers only the dialogs its call opens. A new scene's name is
// trimmed, it becomes active and is selected, and "intro" beside "Intro", differing only in case,
// gets the suffix " 2". Moves keep the moved scene selected, rename offers the current name, and
// the only scene is never removed.
void VerticalLayoutEditorTest::scenesAreCreatedRenamedMovedAndRemoved()
{
	makeEditor();
	auto *scenes = child<QListWidget>(u"vrxVerticalScenes"_s);
	QCOMPARE(scenes->count(), 1);
	CanvasLayoutModel &model = streaming_->manager.canvasLayout(EncoderGroup::Vertical);
	{
		// With one scene, Remove asks nothing and removes nothing.
		DialogAnswerer answerer(QString(), QMessageBox::Yes);
		editor_->removeScene();
		QVERIFY(answerer.titles.isEmpty());
		QCOMPARE(model.scenes().size(), 1);
	}
	{
		DialogAnswerer answerer(u"  Intro  "_s, QMessageBox::Yes);
		editor_->createScene();
		QCOMPARE(answerer.titles, QStringList{u"New VRX Vertical Scene"_s});
		QCOMPARE(answerer.offeredTexts, QStringList{u"Vertical Scene"_s});
	}
	QCOMPARE(model.scenes().size(), 2);
	QCOMPARE(model.scenes().last().name, u"Intro"_s);
	QCOMPARE(scenes->currentRow(), 1);
	QCOMPARE(model.activeSceneName(), u"Intro"_s);
	QCOMPARE(child<QLabel>(u"vrxVerticalProgramLabel"_s)->text(), u"Vertical Program: Intro"_s);
	QCOMPARE(scenes->item(1)->toolTip(), u"Active VRX vertical output scene"_s);
	{
		DialogAnswerer answerer(u"intro"_s, QMessageBox::Yes);
		editor_->createScene();
	}
	QCOMPARE(model.scenes().last().name, u"intro 2"_s);
	QCOMPARE(scenes->currentRow(), 2);

	// Moving keeps the moved scene selected; the ends do nothing.
	editor_->moveSceneDown();
	QCOMPARE(model.scenes().last().name, u"intro 2"_s);
	editor_->moveSceneUp();
	QCOMPARE(model.scenes().at(1).name, u"intro 2"_s);
	QCOMPARE(scenes->currentRow(), 1);
	{
		DialogAnswerer answerer(u"Outro"_s, QMessageBox::Yes);
		editor_->renameScene();
		QCOMPARE(answerer.titles, QStringList{u"Rename Vertical Scene"_s});
		QCOMPARE(answerer.offeredTexts, QStringList{u"intro 2"_s});
	}
	QCOMPARE(model.scenes().at(1).name, u"Outro"_s);

	// Choosing a row makes its scene active after the list's own event.
	scenes->setCurrentRow(0);
	// Activation follows the list's own event, so the check waits with QTRY.
	QTRY_COMPARE(model.activeSceneName(), u"Default"_s);
	QCOMPARE(scenes->currentRow(), 0);

	{
		// Answering No keeps all three scenes; Yes then removes Default, leaving Outro and Intro
		// in that order.
		DialogAnswerer answerer(QString(), QMessageBox::No);
		editor_->removeScene();
		QCOMPARE(answerer.offeredTexts, QStringList{u"Remove 'Default'?"_s});
	}
	QCOMPARE(model.scenes().size(), 3);
	{
		DialogAnswerer answerer(QString(), QMessageBox::Yes);
		editor_->removeScene();
		QCOMPARE(answerer.titles, QStringList{u"Remove Vertical Scene"_s});
	}
	QCOMPARE(model.scenes().size(), 2);
	QCOMPARE(scenes->count(), 2);
	QStringList names;
	for (const VerticalScene &scene : model.scenes()) {
		names.append(scene.name);
	}
	QCOMPARE(names, (QStringList{u"Outro"_s, u"Intro"_s}));
}

// The horizontal editor uses Horizontal in its object names and labels and has no vertical scenes
// list; the follow box's tooltip is only checked to still contain the vertical wording. Its new
// scene takes the offered "Horizontal Scene", lands in the horizontal model, whose width stays the
// 1920 from init, and leaves the vertical canvas with one scene.
void VerticalLayoutEditorTest::horizontalEditorSpeaksOfItsCanvas()
{
	makeEditor(EncoderGroup::HorizontalCanvas);
	QVERIFY(window_->findChild<QWidget *>(u"vrxHorizontalPreview"_s));
	QVERIFY(window_->findChild<QWidget *>(u"vrxHorizontalTransformPanel"_s));
	QVERIFY(window_->findChild<QWidget *>(u"vrxHorizontalResponsiveToolbar"_s));
	QVERIFY(window_->findChild<QWidget *>(u"vrxObsLinkHorizontalScene"_s));
	QVERIFY(window_->findChild<QWidget *>(u"vrxObsSceneLinks"_s));
	QVERIFY(!window_->findChild<QWidget *>(u"vrxVerticalScenes"_s));
	QCOMPARE(window_->findChild<QWidget *>(u"vrxHorizontalPreview"_s)->minimumSize(), QSize(195, 110));
	QCOMPARE(child<QLabel>(u"vrxHorizontalProgramLabel"_s)->text(), u"Horizontal Program: Default"_s);
	QStringList titles;
	for (const QLabel *label : editor_->findChildren<QLabel *>()) {
		titles.append(label->text());
	}
	QVERIFY(titles.contains(u"Horizontal Scenes"_s));
	QVERIFY(titles.contains(u"Horizontal Sources"_s));
	for (const QCheckBox *check : editor_->findChildren<QCheckBox *>()) {
		if (check->text() == u"Follow OBS scene"_s) {
			QVERIFY(check->toolTip().contains(u"VRX vertical scene"_s));
		}
	}
	{
		DialogAnswerer answerer(QString(), QMessageBox::Yes);
		editor_->createScene();
		QCOMPARE(answerer.titles, QStringList{u"New VRX Horizontal Scene"_s});
		QCOMPARE(answerer.offeredTexts, QStringList{u"Horizontal Scene"_s});
	}
	const CanvasLayoutModel &model = streaming_->manager.canvasLayout(EncoderGroup::HorizontalCanvas);
	QCOMPARE(model.activeSceneName(), u"Horizontal Scene"_s);
	QCOMPARE(model.layout().width, 1920);
	QCOMPARE(streaming_->manager.canvasLayout(EncoderGroup::Vertical).scenes().size(), 1);
}

// Links map host scenes to canvas scene ids. The row for the host's current scene, Scene A, is
// prefixed "Current:", and the status label, found as the label containing " -> ", shows that
// link. Selecting a row fills both selectors, and linking a host scene again replaces its link
// instead of adding one.
void VerticalLayoutEditorTest::linksAreMadeShownAndRemoved()
{
	OutputManager &manager = streaming_->manager;
	const QString defaultId = manager.canvasLayout(EncoderGroup::Vertical).activeSceneId();
	const QString introId = manager.createCanvasScene(u"Intro"_s, EncoderGroup::Vertical);
	makeEditor();
	auto *hostScenes = child<QComboBox>(u"vrxObsLinkScene"_s);
	auto *canvasScenes = child<QComboBox>(u"vrxObsLinkVerticalScene"_s);
	auto *links = child<QListWidget>(u"vrxObsSceneLinks"_s);
	QCOMPARE(hostScenes->count(), 2);
	QCOMPARE(hostScenes->itemText(0), kSceneA);

	hostScenes->setCurrentText(kSceneA);
	canvasScenes->setCurrentIndex(canvasScenes->findData(introId));
	editor_->addSceneLink();
	hostScenes->setCurrentText(kSceneB);
	canvasScenes->setCurrentIndex(canvasScenes->findData(defaultId));
	editor_->addSceneLink();

	QCOMPARE(manager.sceneLinks(EncoderGroup::Vertical).size(), 2);
	QCOMPARE(links->count(), 2);
	QCOMPARE(links->item(0)->text(), u"Current: Scene A -> Intro"_s);
	QCOMPARE(links->item(1)->text(), u"Scene B -> Default"_s);
	QCOMPARE(links->currentRow(), 1);
	QLabel *status = nullptr;
	for (QLabel *label : editor_->findChildren<QLabel *>()) {
		if (label->text().contains(u" -> "_s)) {
			status = label;
		}
	}
	QVERIFY(status);
	QCOMPARE(status->text(), u"Scene A -> Intro"_s);

	// Selecting a link shows its two scenes; a second link of a host scene replaces the first.
	links->setCurrentRow(0);
	QCOMPARE(hostScenes->currentText(), kSceneA);
	QCOMPARE(canvasScenes->currentData().toString(), introId);
	canvasScenes->setCurrentIndex(canvasScenes->findData(defaultId));
	editor_->addSceneLink();
	QCOMPARE(manager.sceneLinks(EncoderGroup::Vertical).size(), 2);
	QCOMPARE(links->item(0)->text(), u"Current: Scene A -> Default"_s);

	// A link whose host scene is gone, and the follow switch.
	SceneLink gone;
	// A zero UUID and a name no host scene has make a link shown third with the "Missing:" prefix.
	// Turning on follow must store the flag and switch the canvas to Default, which Scene A, the
	// host's current scene, now links to.
	gone.sceneName = u"Intro scene"_s;
	gone.sceneUuid = u"00000000-0000-0000-0000-000000000000"_s;
	gone.verticalSceneId = introId;
	manager.setSceneLink(gone, EncoderGroup::Vertical);
	editor_->refreshItems();
	QCOMPARE(links->item(2)->text(), u"Missing: Intro scene -> Intro"_s);
	QCheckBox *follow = nullptr;
	for (QCheckBox *check : editor_->findChildren<QCheckBox *>()) {
		if (check->text() == u"Follow OBS scene"_s) {
			follow = check;
		}
	}
	QVERIFY(follow);
	follow->setChecked(true);
	QVERIFY(manager.followsObsScene(EncoderGroup::Vertical));
	QCOMPARE(manager.canvasLayout(EncoderGroup::Vertical).activeSceneId(), defaultId);

	// Unlink without a link row removes the link of the host scene in the selector.
	links->setCurrentRow(-1);
	hostScenes->setCurrentText(kSceneB);
	// The link row is cleared again after the selector changes, so Unlink works from the selector
	// alone; it removes Scene B's link and leaves Scene A's and the missing one.
	links->setCurrentRow(-1);
	editor_->removeSceneLink();
	QCOMPARE(manager.sceneLinks(EncoderGroup::Vertical).size(), 2);
	QCOMPARE(links->count(), 2);
	QVERIFY(!links->item(0)->text().contains(kSceneB) && !links->item(1)->text().contains(kSceneB));
	// The host has no current scene.
	streaming_->host->setCurrentScene(nullptr);
	editor_->refreshItems();
	QCOMPARE(status->text(), u"(no OBS scene) -> Not linked"_s);
}

// Hiding the setup panel hides the lists and the transform panel, clears the selection in list and
// preview, and writes SetupVisible false in the VRXVerticalLayout group, read back here with
// libobs's config functions. A layout rebuild while hidden keeps the selection empty, showing the
// panel restores row 2, and a new editor takes the stored false.
void VerticalLayoutEditorTest::setupToggleIsStoredInTheProfile()
{
	const QString path = profile_->filePath(u"basic.ini"_s);
	seedLayout(layoutOf({layoutItem(u"cam"_s, u"Cam"_s, QRectF(0, 0, 100, 100), FitMode::Fill),
			     layoutItem(u"game"_s, u"Game"_s, QRectF(0, 0, 100, 100), FitMode::Fill),
			     layoutItem(u"chat"_s, u"Chat"_s, QRectF(0, 0, 100, 100), FitMode::Fill)}));
	makeEditor();
	// Building the editor writes nothing.
	auto profileText = [&path] {
		QFile file(path);
		return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
	};
	QVERIFY(!profileText().contains(u"SetupVisible"_s));
	auto *setup = child<QToolButton>(u"vrxVerticalSetupToggle"_s);
	auto *items = child<QListWidget>(u"vrxVerticalSources"_s);
	QVERIFY(setup->isChecked());
	items->setCurrentRow(2);
	auto *transform = child<QWidget>(u"vrxVerticalTransformPanel"_s);
	for (QToolButton *toggle : editor_->findChildren<QToolButton *>()) {
		if (toggle->text() == u"Transform"_s) {
			toggle->setChecked(true);
		}
	}
	QVERIFY(transform->isVisible());

	setup->setChecked(false);

	QVERIFY(!child<QWidget>(u"vrxVerticalLists"_s)->isVisible());
	QVERIFY(!transform->isVisible());
	QCOMPARE(items->currentRow(), -1);
	QCOMPARE(editor_->findChild<VerticalPreviewWidget *>()->selectedIndex(), -1);
	config_t *stored = nullptr;
	QCOMPARE(config_open(&stored, path.toUtf8().constData(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
	QVERIFY(config_has_user_value(stored, "VRXVerticalLayout", "SetupVisible"));
	QVERIFY(!config_get_bool(stored, "VRXVerticalLayout", "SetupVisible"));
	config_close(stored);

	// A saved layout keeps the selection empty while the panel is hidden; showing it selects row 2 again.
	seedLayout(layout());
	QCOMPARE(items->currentRow(), -1);
	setup->setChecked(true);
	QCOMPARE(items->currentRow(), 2);
	QCOMPARE(editor_->findChild<VerticalPreviewWidget *>()->selectedIndex(), 2);

	// A new editor takes the stored choice.
	setup->setChecked(false);
	// The editor is deleted by hand so that makeEditor adds a fresh one to the same window.
	delete editor_;
	makeEditor();
	QVERIFY(!child<QToolButton>(u"vrxVerticalSetupToggle"_s)->isChecked());
	QVERIFY(!child<QWidget>(u"vrxVerticalLists"_s)->isVisible());
}

// With saves broken the box must fall back to the manager's unchanged flag. The settings file is
// copied before follow goes on, so the other profile holds them with follow off. Switching
// profiles and reloading must show each profile's follow flag and setup choice, and taking a
// profile's choice must write nothing to its basic.ini.
void VerticalLayoutEditorTest::followAndSetupShowWhatIsStored()
{
	makeEditor();
	QCheckBox *follow = nullptr;
	for (QCheckBox *box : editor_->findChildren<QCheckBox *>()) {
		if (box->text() == u"Follow OBS scene"_s) {
			follow = box;
		}
	}
	QVERIFY(follow);
	auto *setup = child<QToolButton>(u"vrxVerticalSetupToggle"_s);
	auto *lists = child<QWidget>(u"vrxVerticalLists"_s);
	QVERIFY(!follow->isChecked());
	QVERIFY(setup->isChecked());

	// A refused save keeps the manager's flag, and the box shows it.
	QVERIFY(breakSaves(profile_->path()));
	follow->setChecked(true);
	QVERIFY(!streaming_->manager.followsObsScene(EncoderGroup::Vertical));
	QVERIFY(!follow->isChecked());
	QVERIFY(repairSaves(profile_->path()));
	// Its settings as they are now, for another profile.
	QTemporaryDir other;
	QVERIFY(QFile::copy(profileSettingsPath(profile_->path()), profileSettingsPath(other.path())));
	follow->setChecked(true);
	QVERIFY(streaming_->manager.followsObsScene(EncoderGroup::Vertical));
	QVERIFY(follow->isChecked());

	// Another profile, which neither follows nor shows the setup panel.
	streaming_->host->setProfileFolder(other.path());
	// The other profile's basic.ini has the setup panel hidden.
	QVERIFY(streaming_->host->setProfileConfig("[VRXVerticalLayout]\nSetupVisible=false\n"));
	streaming_->manager.reloadSettingsForProfile();
	QVERIFY(!follow->isChecked());
	QVERIFY(!setup->isChecked());
	QVERIFY(!lists->isVisible());

	// And back.
	streaming_->host->setProfileFolder(profile_->path());
	QVERIFY(streaming_->host->openProfileConfigFile(profile_->filePath(u"basic.ini"_s)));
	streaming_->manager.reloadSettingsForProfile();
	QVERIFY(follow->isChecked());
	QVERIFY(setup->isChecked());
	QVERIFY(lists->isVisible());
	// Taking a profile's choice writes nothing to it.
	QFile ini(profile_->filePath(u"basic.ini"_s));
	// Passes when the file cannot be read or lacks the key.
	QVERIFY(!ini.open(QIODevice::ReadOnly) || !ini.readAll().contains("SetupVisible"));
}

// A long scene name is created, and shown by the label, in a window narrowed to 260. After the
// layouts settle the label spans the toolbar's whole width. Eliding keeps both ends, starting with
// "Vert" and ending with "guests", and fits the label's contents, while text and tooltip keep the
// full name.
void VerticalLayoutEditorTest::narrowToolbarKeepsTheSceneNameInSight()
{
	makeEditor();
	const QString scene = u"Evening talk show with guests"_s;
	QVERIFY(!streaming_->manager.createCanvasScene(scene, EncoderGroup::Vertical).isEmpty());
	window_->resize(260, 900);
	auto *label = child<ElidedLabel>(u"vrxVerticalProgramLabel"_s);
	auto *toolbar = child<QWidget>(u"vrxVerticalResponsiveToolbar"_s);
	// Three rows once the layouts have settled.
	QTRY_VERIFY(toolbar->width() <= 260 && toolbar->height() >= toolbar->minimumSizeHint().height());
	// The label has the toolbar's whole width.
	QCOMPARE(label->geometry(), QRect(0, 0, toolbar->width(), label->height()));

	const QString full = u"Vertical Program: "_s + scene;
	QCOMPARE(label->text(), full);
	QCOMPARE(label->toolTip(), full);
	// Both ends stay: what the label is and the end of the scene's name.
	const QString shown = label->shownText();
	QVERIFY2(shown.size() < full.size() && shown.startsWith(u"Vert"_s) && shown.endsWith(u"guests"_s),
		 qPrintable(shown));
	QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
	saveArtifact(toolbar->grab().toImage(), u"narrow-toolbar"_s);
}

void VerticalLayoutEditorTest::toolbarShowsItsStatesUnderAThemeThatDoesNot()
{
	// As OBS Studio 30's theme on Debian 13: check box pictures that cannot be loaded, and tool buttons that look
	// the same checked or not.
	qApp->setStyleSheet(u"QCheckBox::indicator { width: 16px; height: 16px; } "
			    "QCheckBox::indicator:checked { image: url(/nonexistent/checkbox_checked.svg); } "
			    "QCheckBox::indicator:unchecked { image: url(/nonexistent/checkbox_unchecked.svg); } "
			    "QToolButton { background-color: #3c404b; border: 1px solid #3c404b; }"_s);
	// The scope guard clears the application style sheet when the slot returns, pass or fail, so
	// later slots run without it.
	const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
	makeEditor();
	// The first check box under the editor, confirmed to be the snap box by its tooltip.
	auto *snap = editor_->findChild<QCheckBox *>();
	QCOMPARE(snap->toolTip(), u"Snap source edges and centers. Hold Alt while dragging to bypass."_s);
	auto *setup = child<QToolButton>(u"vrxVerticalSetupToggle"_s);
	const QList<std::pair<QAbstractButton *, QString>> controls{{snap, u"snap"_s}, {setup, u"setup"_s}};
	// Each control is grabbed checked, then unchecked, and left checked; a pixel counts when its
	// colour distance exceeds 60.
	for (const auto &[button, name] : controls) {
		button->setChecked(true);
		const QImage checked = button->grab().toImage();
		button->setChecked(false);
		const QImage unchecked = button->grab().toImage();
		button->setChecked(true);
		saveArtifact(checked, u"toolbar-checked-"_s + name);
		saveArtifact(unchecked, u"toolbar-unchecked-"_s + name);
		// Enough pixels differ to be seen, not a stray one.
		int differing = 0;
		for (int y = 0; y < checked.height(); ++y) {
			for (int x = 0; x < checked.width(); ++x) {
				differing += colourDistance(checked.pixelColor(x, y), unchecked.pixelColor(x, y)) > 60;
			}
		}
		QVERIFY2(differing >= 40, qPrintable(u"%1: %2 pixels differ"_s.arg(name).arg(differing)));
	}
}

// The item's source name matches no source. Points are given in canvas pixels and mapped through
// the preview's own letterbox. The debounced save runs mid-drag after a pause, and the drag must
// keep going: the selection stays, a further move still shifts the item, and the release saves
// again. Ten quick moves then give only the release's save, with no late save within 400 ms.
void VerticalLayoutEditorTest::saveDuringADragKeepsTheDragGoing()
{
	seedLayout(layoutOf({layoutItem(u"box"_s, u"No such source"_s, QRectF(200, 200, 320, 320), FitMode::Fill)}));
	makeEditor();
	// The setup panel is hidden: a rebuild clears the list's selection then.
	child<QToolButton>(u"vrxVerticalSetupToggle"_s)->setChecked(false);
	auto *preview = editor_->findChild<VerticalPreviewWidget *>();
	const QRectF box = letterboxRect(preview->size(), QSizeF(1080, 1920));
	const double scale = canvasScale(box, 1080);
	auto point = [&](double x, double y) {
		return box.topLeft() + QPointF(x, y) * scale;
	};
	QSignalSpy saved(&streaming_->manager, &OutputManager::verticalLayoutChanged);

	sendMouse(preview, QEvent::MouseButtonPress, point(360, 360));
	sendMouse(preview, QEvent::MouseMove, point(460, 360));
	const double movedX = layout().items.first().rect.x();
	// The item's x, 200 before, must have passed 250 after the 100-pixel drag.
	QVERIFY(movedX > 250);
	// The pause lets the debounce save.
	QTRY_COMPARE(saved.count(), 1);
	QCOMPARE(preview->selectedIndex(), 0);

	sendMouse(preview, QEvent::MouseMove, point(560, 360));
	QVERIFY(layout().items.first().rect.x() > movedX + 50);
	sendMouse(preview, QEvent::MouseButtonRelease, point(560, 360));
	QCOMPARE(saved.count(), 2);

	// Ten moves in a row and a release: one save, the release's.
	sendMouse(preview, QEvent::MouseButtonPress, point(660, 360));
	for (int step = 1; step <= 10; ++step) {
		sendMouse(preview, QEvent::MouseMove, point(660 - step * 10, 360));
	}
	sendMouse(preview, QEvent::MouseButtonRelease, point(560, 360));
	QCOMPARE(saved.count(), 3);
	QTest::qWait(400);
	QCOMPARE(saved.count(), 3);
}

// The fractional x is stored without a save; releasePreview writes it at once, with 300.5 in the
// settings, and leaves nothing pending for 400 ms. The render widget is then released, and after a
// reload it no longer is.
void VerticalLayoutEditorTest::releaseWritesAPendingSave()
{
	seedLayout(layoutOf({layoutItem(u"box"_s, u"No such source"_s, QRectF(200, 200, 320, 320), FitMode::Fill)}));
	makeEditor();
	auto *preview = editor_->findChild<VerticalPreviewWidget *>();
	preview->setSelectedIndex(0);
	QSignalSpy saved(&streaming_->manager, &OutputManager::verticalLayoutChanged);
	editor_->applyPreviewGeometry(0, QRectF(300.5, 200, 320, 320), false);
	QCOMPARE(saved.count(), 0);

	editor_->releasePreview();

	QCOMPARE(saved.count(), 1);
	QVERIFY(settingsText().contains(u"300.5"_s));
	QTest::qWait(400);
	QCOMPARE(saved.count(), 1);
	QVERIFY(preview->renderWidget()->isReleased());
	editor_->reload();
	QVERIFY(!preview->renderWidget()->isReleased());
}

// QTEST_MAIN makes the QApplication that the widgets, dialogs and event loop here need.
QTEST_MAIN(VerticalLayoutEditorTest)
#include "tst_VerticalLayoutEditor.moc"
