// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/CanvasLayoutDemos.hpp>
#include <tests/engine/CanvasPictureSupport.hpp>
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <ui/layout-editor/VerticalPreviewWidget.hpp>
#include <ui/layout-editor/VerticalRenderWidget.hpp>

#include <QKeyEvent>
#include <QMouseEvent>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

// A 400 x 300 preview shows the 1080 x 1920 canvas at (115.625, 0) with 6.4 canvas pixels per widget pixel.
const QSize kWidgetSize(400, 300);
// Canvas x 0 lands here. The 1920-high canvas fills the 300-pixel height, so it is 1080 / 6.4 =
// 168.75 wide, and centring it gives (400 - 168.75) / 2 = 115.625.
constexpr double kLeft = 115.625;
// 1920 / 300, the canvas height over the widget height.
constexpr double kCanvasPerWidget = 6.4;

// Lets tests aim at canvas coordinates. For example, canvas (360, 360) becomes widget (115.625 +
// 56.25, 56.25) = (171.875, 56.25).
QPointF widgetPoint(double canvasX, double canvasY)
{
	return {kLeft + canvasX / kCanvasPerWidget, canvasY / kCanvasPerWidget};
}

// "box" has no source; "wide" fits a 1920 x 1080 source into a box as large as the canvas, so its picture is
// (0, 656.25, 1080, 607.5); "far" lies at the bottom right.
VerticalLayout demoLayout()
{
	// Width and height stay at their defaults, which the constants above take to be 1080 x 1920.
	VerticalLayout layout;
	// Tests select by index: box is 0 and spans 200..520 both ways, far is 1 at 700..1000 by
	// 1500..1800, and wide is 2.
	layout.items = {layoutItem(u"box"_s, u"No such source"_s, QRectF(200, 200, 320, 320), FitMode::Fill),
			layoutItem(u"far"_s, u"No such source"_s, QRectF(700, 1500, 300, 300), FitMode::Fill),
			layoutItem(u"wide"_s, u"Wide picture"_s, QRectF(0, 0, 1080, 1920), FitMode::Fit)};
	return layout;
}

// One recorded call of onGeometryChanged. The rect is in canvas pixels, and final is false while a
// drag is still moving and true on release or on a key nudge.
struct GeometryReport {
	int index;
	QRectF rect;
	bool final;
};

// Moves name no button as the cause, while press and release name the left one. The held mask
// keeps the left button down for press and move and is empty on release, as Qt reports a finished
// click.
void sendMouse(QWidget *widget, QEvent::Type type, const QPointF &point, Qt::KeyboardModifiers modifiers = {})
{
	const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
	const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
	QMouseEvent event(type, point, widget->mapToGlobal(point), button, held, modifiers);
	// sendEvent delivers at once, so the callbacks have run by the time this returns.
	QCoreApplication::sendEvent(widget, &event);
}

// Presses at one point, moves through the others and releases at the last.
void drag(QWidget *widget, const QList<QPointF> &points, Qt::KeyboardModifiers modifiers = {})
{
	// With a single point this is a click: no move is sent, and the release lands where the press
	// did.
	sendMouse(widget, QEvent::MouseButtonPress, points.first(), modifiers);
	for (const QPointF &point : points.mid(1)) {
		sendMouse(widget, QEvent::MouseMove, point, modifiers);
	}
	sendMouse(widget, QEvent::MouseButtonRelease, points.last(), modifiers);
}

} // namespace

// The preview's input, offscreen: what a press selects, how a drag moves and resizes an item with bounds, aspect
// lock and snapping, and what arrow keys do, seen through the two callbacks the editor installs.
class VerticalPreviewWidgetTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// Starts libobs once for the whole run and creates the source that "wide" names.
	void initTestCase();
	void cleanupTestCase();
	// Builds a fresh preview for each test, so selection and geometry never carry over.
	void init();
	void cleanup();

	void pressSelectsAndReleaseReportsTheRectAsFinal();
	void pressOutsideTheSelectionClearsItFirst();
	void dragMovesWithSnappingUnlessAltIsHeld_data();
	void dragMovesWithSnappingUnlessAltIsHeld();
	void fittedItemResizesToItsPictureAspect();
	void filledItemResizesFreelyWithinBounds();
	void arrowKeysNudgeAndSaveAtOnce_data();
	void arrowKeysNudgeAndSaveAtOnce();
	void hoverShowsWhatAPressWouldDo_data();
	void hoverShowsWhatAPressWouldDo();
	void newLayoutKeepsAValidSelection();
	void saysOnceWhyItCannotDraw();

private:
	// Shared by all tests and stopped in cleanupTestCase.
	std::unique_ptr<ObsInstance> obs_;
	// Its 1920 x 1080 size gives "wide" the 16:9 picture that the resize and content-rect tests
	// rely on.
	OBSSourceAutoRelease wide_;
	std::unique_ptr<QWidget> window_;
	// A child of window_, so resetting window_ deletes it; init sets it again before each test.
	VerticalPreviewWidget *preview_ = nullptr;
	// Every index passed to onSelectionChanged, in order. Calls the test makes itself, such as
	// setSelectedIndex or setLayout, are expected to add nothing here.
	QList<int> selections_;
	QList<GeometryReport> reports_;
};

// A failed start stops the run with the fixture's error.
void VerticalPreviewWidgetTest::initTestCase()
{
	obs_ = startObsShowing(Qt::black);
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
	// "wide" uses FitMode::Fit in a full-canvas box, so this size gives it the picture (0, 656.25,
	// 1080, 607.5).
	wide_ = acquirePublicColourSource(u"Wide picture"_s, Qt::blue, 1920, 1080);
	QVERIFY(wide_);
}

void VerticalPreviewWidgetTest::cleanupTestCase()
{
	// The source is removed and its reference dropped before libobs stops, so the leak count taken
	// at shutdown can be zero.
	obs_source_remove(wide_);
	wide_ = nullptr;
	stopObs(*obs_);
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

void VerticalPreviewWidgetTest::init()
{
	// Never shown: offscreen windows have no native surface for libobs to draw on.
	window_ = std::make_unique<QWidget>();
	preview_ = new VerticalPreviewWidget(window_.get(), EncoderGroup::Vertical);
	preview_->resize(kWidgetSize);
	// The layout is set before the callbacks exist and the lists are cleared, so nothing from
	// setup reaches a test's checks.
	preview_->setLayout(demoLayout());
	selections_.clear();
	reports_.clear();
	preview_->onSelectionChanged = [this](int index) {
		selections_.append(index);
	};
	preview_->onGeometryChanged = [this](int index, const QRectF &rect, bool final) {
		reports_.append({index, rect, final});
	};
}

void VerticalPreviewWidgetTest::cleanup()
{
	// Deletes the window and the preview with it. preview_ keeps the old address until init
	// replaces it.
	window_.reset();
}

void VerticalPreviewWidgetTest::pressSelectsAndReleaseReportsTheRectAsFinal()
{
	// A click inside the box selects index 0, and its release reports the unchanged rect once, as
	// final.
	drag(preview_, {widgetPoint(360, 360)});

	QCOMPARE(selections_, QList<int>{0});
	QCOMPARE(preview_->selectedIndex(), 0);
	QCOMPARE(preview_->renderWidget()->renderState().selectedIndex, 0);
	QCOMPARE(reports_.size(), 1);
	QCOMPARE(reports_.first().index, 0);
	QCOMPARE(reports_.first().rect, QRectF(200, 200, 320, 320));
	QVERIFY(reports_.first().final);

	// Outside the selected item only it is tested: the selection goes, whatever lies there.
	drag(preview_, {widgetPoint(900, 300)});
	QCOMPARE(selections_, (QList<int>{0, -1}));
	// Deselecting reports no geometry.
	QCOMPARE(reports_.size(), 1);
	QCOMPARE(preview_->renderWidget()->renderState().selectedIndex, -1);
}

void VerticalPreviewWidgetTest::pressOutsideTheSelectionClearsItFirst()
{
	// Selecting from code does not call onSelectionChanged.
	preview_->setSelectedIndex(0);
	QVERIFY(selections_.isEmpty());

	// A press on "far" while "box" is selected only clears the selection. The move that follows
	// neither moves "far" nor reports a rect.
	drag(preview_, {widgetPoint(850, 1650), widgetPoint(800, 1600)});
	QCOMPARE(selections_, QList<int>{-1});
	QVERIFY(reports_.isEmpty());

	// With nothing selected now, a click on "far" selects index 1, and its release reports one
	// final rect.
	drag(preview_, {widgetPoint(850, 1650)});
	QCOMPARE(selections_, (QList<int>{-1, 1}));
	QCOMPARE(reports_.size(), 1);
}

void VerticalPreviewWidgetTest::dragMovesWithSnappingUnlessAltIsHeld_data()
{
	// Added to the press point's canvas x; widgetPoint converts it to widget pixels.
	QTest::addColumn<double>("dx"); // canvas pixels
	QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
	QTest::addColumn<QRectF>("moved");
	QTest::addColumn<QList<double>>("verticalLines");
	// The box's left edge at 200 comes within 12.0 of the canvas edge at 0 and snaps.
	QTest::newRow("snaps at 12.0") << -188.0 << Qt::KeyboardModifiers() << QRectF(0, 200, 320, 320)
				       << QList<double>{0};
	// The left edge ends at 200 - 187.5 = 12.5, just beyond the snap distance, so the box follows
	// exactly and no guide is drawn.
	QTest::newRow("not at 12.5") << -187.5 << Qt::KeyboardModifiers() << QRectF(12.5, 200, 320, 320)
				     << QList<double>();
	// The same -188 move with Alt leaves the left edge at 12, with no snap and no guide.
	QTest::newRow("Alt suspends snapping")
		<< -188.0 << Qt::KeyboardModifiers(Qt::AltModifier) << QRectF(12, 200, 320, 320) << QList<double>();
	// Unchecked, the left edge would reach -2800. It stops at -296, leaving 320 - 296 = 24 pixels
	// of the box on the canvas.
	QTest::newRow("stops with 24 pixels on the canvas")
		<< -3000.0 << Qt::KeyboardModifiers() << QRectF(-296, 200, 320, 320) << QList<double>();
}

void VerticalPreviewWidgetTest::dragMovesWithSnappingUnlessAltIsHeld()
{
	QFETCH(double, dx);
	QFETCH(Qt::KeyboardModifiers, modifiers);
	QFETCH(QRectF, moved);
	QFETCH(QList<double>, verticalLines);
	const QPointF start = widgetPoint(360, 360);
	const QPointF end = widgetPoint(360 + dx, 360);

	// Each event is sent separately so the state between them can be checked.
	sendMouse(preview_, QEvent::MouseButtonPress, start, modifiers);
	sendMouse(preview_, QEvent::MouseMove, end, modifiers);
	// The press reports nothing; the move reports the snapped or stopped rect once, not yet final.
	QCOMPARE(reports_.size(), 1);
	QCOMPARE(reports_.last().rect, moved);
	QVERIFY(!reports_.last().final);
	// The guide lines the box touches are drawn while it is dragged.
	QCOMPARE(preview_->renderWidget()->renderState().verticalLines, verticalLines);

	// The release repeats the last rect as final, commits it to the layout and the render state,
	// and clears the guides.
	sendMouse(preview_, QEvent::MouseButtonRelease, end, modifiers);
	QCOMPARE(reports_.size(), 2);
	QCOMPARE(reports_.last().rect, moved);
	QVERIFY(reports_.last().final);
	QCOMPARE(preview_->currentLayout().items.at(0).rect, moved);
	QVERIFY(preview_->renderWidget()->renderState().verticalLines.isEmpty());
	QCOMPARE(preview_->renderWidget()->renderState().layout.items.at(0).rect, moved);
}

void VerticalPreviewWidgetTest::fittedItemResizesToItsPictureAspect()
{
	// "wide" has the whole canvas as its box but only (0, 656.25, 1080, 607.5) as its picture, so
	// its handles sit on the picture.
	preview_->setSelectedIndex(2);
	// Turned off so that canvas edges cannot pull the resized rect.
	preview_->setSnapEnabled(false);
	// The picture's bottom-right handle, dragged right and down: the height leads and 16:9 is kept.
	drag(preview_, {widgetPoint(1080, 1263.75), widgetPoint(1080, 1263.75 + 320)});
	// One report for the move and one final report for the release.
	QCOMPARE(reports_.size(), 2);
	const QRectF resized = reports_.last().rect;
	QCOMPARE(resized.topLeft(), QPointF(0, 656.25));
	// The 320-pixel drag makes the height 927.5, and the width follows as 927.5 * 16 / 9, about
	// 1648.9, even though that is wider than the 1080 canvas.
	QCOMPARE(resized.height(), 607.5 + 320);
	QCOMPARE(resized.width(), (607.5 + 320) * 16 / 9);
	// The item's box has become its picture's rectangle.
	QCOMPARE(preview_->currentLayout().items.at(2).rect, resized);
}

void VerticalPreviewWidgetTest::filledItemResizesFreelyWithinBounds()
{
	preview_->setSelectedIndex(0);
	// The left edge, away from its handles, dragged past the right edge: 32 pixels remain.
	drag(preview_, {widgetPoint(200, 300), widgetPoint(900, 300)});
	// The left edge stops 32 pixels short of the fixed right edge at 520, so x = 520 - 32 = 488.
	QCOMPARE(reports_.last().rect, QRectF(488, 200, 32, 320));
	// Its bottom, dragged down freely.
	reports_.clear();
	// Canvas x 504 is the middle of the box, now 32 wide, on its bottom edge at 520. Moving down
	// 80 gives height 400, with top and width unchanged.
	drag(preview_, {widgetPoint(504, 520), widgetPoint(504, 600)});
	QCOMPARE(reports_.last().rect, QRectF(488, 200, 32, 400));
}

void VerticalPreviewWidgetTest::arrowKeysNudgeAndSaveAtOnce_data()
{
	QTest::addColumn<int>("key");
	QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
	QTest::addColumn<QPointF>("moved");
	// The rows set the step: 1 pixel plain, 10 with Shift, 50 with Ctrl, and still 50 with Ctrl
	// and Shift together.
	QTest::newRow("left") << int(Qt::Key_Left) << Qt::KeyboardModifiers() << QPointF(199, 200);
	QTest::newRow("up with Shift") << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::ShiftModifier)
				       << QPointF(200, 190);
	QTest::newRow("right with Ctrl") << int(Qt::Key_Right) << Qt::KeyboardModifiers(Qt::ControlModifier)
					 << QPointF(250, 200);
	QTest::newRow("down with Ctrl and Shift")
		<< int(Qt::Key_Down) << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)
		<< QPointF(200, 250);
}

void VerticalPreviewWidgetTest::arrowKeysNudgeAndSaveAtOnce()
{
	QFETCH(int, key);
	QFETCH(Qt::KeyboardModifiers, modifiers);
	QFETCH(QPointF, moved);
	// The same event is sent twice, first with nothing selected and then with the box selected.
	QKeyEvent press(QEvent::KeyPress, key, modifiers);
	QCoreApplication::sendEvent(preview_, &press);
	QVERIFY2(reports_.isEmpty(), "no item is selected");

	preview_->setSelectedIndex(0);
	QCoreApplication::sendEvent(preview_, &press);
	// A nudge reports once and is final at once, with no release needed.
	QCOMPARE(reports_.size(), 1);
	QCOMPARE(reports_.first().rect, QRectF(moved, QSizeF(320, 320)));
	QVERIFY(reports_.first().final);
}

void VerticalPreviewWidgetTest::hoverShowsWhatAPressWouldDo_data()
{
	QTest::addColumn<QPointF>("point");
	QTest::addColumn<int>("shape"); // -1: no cursor of its own
	// Over the selected box, corners give diagonal cursors, a side's middle gives a horizontal
	// one, an edge away from handles a vertical one, and the inside a move cursor.
	QTest::newRow("top-left handle") << widgetPoint(200, 200) << int(Qt::SizeFDiagCursor);
	QTest::newRow("top-right handle") << widgetPoint(520, 200) << int(Qt::SizeBDiagCursor);
	QTest::newRow("right handle") << widgetPoint(520, 360) << int(Qt::SizeHorCursor);
	QTest::newRow("bottom edge") << widgetPoint(300, 520) << int(Qt::SizeVerCursor);
	QTest::newRow("inside") << widgetPoint(360, 360) << int(Qt::SizeAllCursor);
	// No cursor is set over an unselected item, where a press would only clear the selection.
	QTest::newRow("another item") << widgetPoint(850, 1650) << -1;
}

void VerticalPreviewWidgetTest::hoverShowsWhatAPressWouldDo()
{
	QFETCH(QPointF, point);
	QFETCH(int, shape);
	preview_->setSelectedIndex(0);
	sendMouse(preview_, QEvent::MouseMove, point);
	// WA_SetCursor is set only when the widget has a cursor of its own, so it shows whether any
	// shape was chosen.
	QCOMPARE(preview_->testAttribute(Qt::WA_SetCursor), shape != -1);
	if (shape != -1) {
		QCOMPARE(int(preview_->cursor().shape()), shape);
	}
	// Hovering never reports geometry.
	QVERIFY(reports_.isEmpty());
}

void VerticalPreviewWidgetTest::newLayoutKeepsAValidSelection()
{
	preview_->setSelectedIndex(2);
	VerticalLayout layout = demoLayout();
	// Giving the same layout again keeps index 2.
	preview_->setLayout(layout);
	QCOMPARE(preview_->selectedIndex(), 2);

	// Fitting 16:9 into a 540 x 960 box gives height 540 * 9 / 16 = 303.75 and y = (960 - 303.75)
	// / 2 = 328.125.
	layout.items[2].rect = QRectF(0, 0, 540, 960);
	preview_->setLayout(layout);
	QCOMPARE(preview_->selectedIndex(), 2);
	QCOMPARE(preview_->renderWidget()->renderState().contentRects.at(2), QRectF(0, 328.125, 540, 303.75));

	// With item 2 gone, index 2 is out of range. The selection falls back to -1 in the widget and
	// in the render state, without calling onSelectionChanged.
	layout.items.removeLast();
	preview_->setLayout(layout);
	QCOMPARE(preview_->selectedIndex(), -1);
	QCOMPARE(preview_->renderWidget()->renderState().selectedIndex, -1);
	QVERIFY(selections_.isEmpty());
}

void VerticalPreviewWidgetTest::saysOnceWhyItCannotDraw()
{
	const QString why =
		u"The layout preview cannot be drawn: libobs draws through X11, and the user interface runs "
		u"on Qt's \"offscreen\" platform, which gives it no window of that kind."_s;
	clearCapturedLog();
	// Showing, resizing, repainting, hiding and showing the window three times gives the widget
	// many chances to try to make a display.
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
	for (int step = 1; step <= 3; ++step) {
		window_->resize(window_->size() + QSize(step, step));
		preview_->renderWidget()->repaint();
		window_->hide();
		window_->show();
		QCoreApplication::processEvents();
	}

	QVERIFY(!preview_->renderWidget()->hasDisplay());
	// Exactly one warning across all those attempts.
	QCOMPARE(logCount(LogLevel::Warning, why), 1);
}

QTEST_MAIN(VerticalPreviewWidgetTest)
#include "tst_VerticalPreviewWidget.moc"
