/*
 * Checks the preview's pure geometry functions against hand-worked numbers, with no libobs and no
 * widgets: each data-driven slot feeds rows of inputs and expected results to one function. Most
 * rows use a 1080 x 1920 canvas shown in a 400 x 300 widget, so widget coordinates map to canvas
 * ones through the letterbox (115.625, 0, 168.75, 300) at 0.15625. Edge arguments are bit sets, as
 * the rows show: 1 left, 2 right, 4 top, 8 bottom, so 5 is the top-left corner and 10 the
 * bottom-right. The overlay slots read the list of rectangles to be drawn, in drawing order.
 */
#include <ui/layout-editor/PreviewGeometry.hpp>
#include <ui/layout-editor/RenderOverlay.hpp>

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace vrx;

// The enums are declared as metatypes so that QTest data columns and QFETCH can carry them.
Q_DECLARE_METATYPE(vrx::FitMode)
Q_DECLARE_METATYPE(vrx::DragMode)

namespace {

// The vertical canvas in canvas pixels, the size most rows below work on.
const QSizeF kVertical(1080, 1920);
// A 400 x 300 widget shows the vertical canvas at 0.15625 widget pixels per canvas pixel.
const QSizeF kWidget(400, 300);
// Worked from kWidget: the height limits the scale, 300 / 1920 = 0.15625, so the canvas shows 1080
// x 0.15625 = 168.75 wide, centred at (400 - 168.75) / 2 = 115.625.
const QRectF kVerticalLetterbox(115.625, 0, 168.75, 300);

// The source name is the id plus " source", which the overlay test uses to derive the expected
// placeholder colour.
VerticalLayoutItem item(const QString &id, const QRectF &rect, bool visible = true, FitMode fit = FitMode::Fill)
{
	VerticalLayoutItem made;
	made.id = id;
	made.sourceName = id + u" source"_s;
	made.rect = rect;
	made.visible = visible;
	made.fitMode = fit;
	return made;
}

// Rounds to two decimals, for values given that way.
QRectF rounded(const QRectF &rect)
{
	// std::round rounds half away from zero, so 3413.3333 becomes 3413.33; the fill sizes below
	// are thirds that the rows can only write rounded.
	const auto r = [](double v) {
		return std::round(v * 100) / 100;
	};
	return {r(rect.x()), r(rect.y()), r(rect.width()), r(rect.height())};
}

} // namespace

// The preview's geometry, from the numbers a user sees: where the canvas shows, which handle a press grabs,
// how far a drag may go, where it snaps, and what the canvas commands give.
class PreviewGeometryTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void letterboxKeepsTheCanvasAspectCentred_data();
	void letterboxKeepsTheCanvasAspectCentred();
	void mappingBetweenWidgetAndCanvasRoundTrips();

	void contentRectIsThePictureInsideFittedItems_data();
	void contentRectIsThePictureInsideFittedItems();

	void pressGrabsHandlesEdgesAndCutBorders_data();
	void pressGrabsHandlesEdgesAndCutBorders();
	void itemHitPrefersTheSelectedItem_data();
	void itemHitPrefersTheSelectedItem();

	void dragsStayWithinBounds_data();
	void dragsStayWithinBounds();
	void fittedResizeKeepsTheStartAspect_data();
	void fittedResizeKeepsTheStartAspect();

	void snapsWithinTwelvePixelsToTheEarlierGuide_data();
	void snapsWithinTwelvePixelsToTheEarlierGuide();
	void spanSnapsStartCentreOrEnd_data();
	void spanSnapsStartCentreOrEnd();
	void guidesComeFromCanvasThenOtherVisibleItems();
	void snapsDraggedEdgesAndShowsTheGuidesTouched();

	void canvasCommandsPlaceThePicture_data();
	void canvasCommandsPlaceThePicture();
	void nudgeIsBoundedLikeAMove();

	void displayAndViewportFollowDevicePixels_data();
	void displayAndViewportFollowDevicePixels();
	void overlayDrawsNothingWithoutSelection();
	void overlayStacksTheFirstItemOnTop();
	void overlaySizesFollowTheDisplayScale();
	void placeholderColourDependsOnlyOnTheName();
};

// Horizontal row: the width limits, 400 / 1920 ≈ 0.2083, giving a 225-high picture centred at (300
// - 225) / 2 = 37.5. The last two rows expect a null letterbox, and for it a scale of 1.0.
void PreviewGeometryTest::letterboxKeepsTheCanvasAspectCentred_data()
{
	QTest::addColumn<QSizeF>("widget");
	QTest::addColumn<QSizeF>("canvas");
	QTest::addColumn<QRectF>("letterbox");
	QTest::addColumn<double>("scale");
	QTest::newRow("vertical in a wide widget") << kWidget << kVertical << kVerticalLetterbox << 0.15625;
	QTest::newRow("horizontal in a wide widget")
		<< kWidget << QSizeF(1920, 1080) << QRectF(0, 37.5, 400, 225) << 400.0 / 1920;
	QTest::newRow("exact fit") << QSizeF(108, 192) << kVertical << QRectF(0, 0, 108, 192) << 0.1;
	QTest::newRow("empty widget") << QSizeF(0, 300) << kVertical << QRectF() << 1.0;
	QTest::newRow("canvas below one pixel") << kWidget << QSizeF(0.5, 1920) << QRectF() << 1.0;
}

// The scale must equal the shown width over the canvas width, e.g. 168.75 / 1080 = 0.15625 for the
// first row.
void PreviewGeometryTest::letterboxKeepsTheCanvasAspectCentred()
{
	QFETCH(QSizeF, widget);
	QFETCH(QSizeF, canvas);
	QFETCH(QRectF, letterbox);
	QFETCH(double, scale);
	const QRectF shown = letterboxRect(widget, canvas);
	QCOMPARE(shown, letterbox);
	QCOMPARE(shown.isNull(), letterbox.isNull());
	QCOMPARE(canvasScale(shown, canvas.width()), scale);
}

// Worked: widget (131.25, 15.625) is 15.625 right of and below the letterbox origin, which at
// 0.15625 is 100 canvas pixels each way; the reverse maps 540 x 960 to 84.375 x 150. The last
// check sends an arbitrary point there and back, using a zero-size rectangle to map a point.
void PreviewGeometryTest::mappingBetweenWidgetAndCanvasRoundTrips()
{
	const double scale = canvasScale(kVerticalLetterbox, kVertical.width());
	QCOMPARE(widgetToCanvas(QPointF(131.25, 15.625), kVerticalLetterbox, scale), QPointF(100, 100));
	QCOMPARE(canvasToWidget(QRectF(100, 100, 540, 960), kVerticalLetterbox, scale),
		 QRectF(131.25, 15.625, 84.375, 150));
	const QPointF point(200.5, 123.25);
	QCOMPARE(canvasToWidget(QRectF(widgetToCanvas(point, kVerticalLetterbox, scale), QSizeF(0, 0)),
				kVerticalLetterbox, scale)
			 .topLeft(),
		 point);
}

// The crop column reuses a QRectF as four margins, not a rectangle. A 1920 x 1080 source fitted in
// a 1080 x 1920 item scales by 0.5625 to 607.5 high at (1920 - 607.5) / 2 = 656.25; cropping 960
// on the left leaves 960 x 1080, scaled by 1.125 to 1215 high at 352.5. FitMode(7), outside the
// enum, is expected to fit. A crop of 600 + 480 removes all 1080 rows, so like Fill and Stretch it
// gives the whole item.
void PreviewGeometryTest::contentRectIsThePictureInsideFittedItems_data()
{
	QTest::addColumn<FitMode>("fit");
	QTest::addColumn<QSizeF>("source");
	QTest::addColumn<QRectF>("crop"); // left, top, right, bottom
	QTest::addColumn<QRectF>("content");
	const QRectF whole(0, 0, 1080, 1920);
	QTest::newRow("fit, wide source")
		<< FitMode::Fit << QSizeF(1920, 1080) << QRectF() << QRectF(0, 656.25, 1080, 607.5);
	QTest::newRow("fit, cropped to its right half")
		<< FitMode::Fit << QSizeF(1920, 1080) << QRectF(960, 0, 0, 0) << QRectF(0, 352.5, 1080, 1215);
	QTest::newRow("unknown mode fits")
		<< FitMode(7) << QSizeF(1920, 1080) << QRectF() << QRectF(0, 656.25, 1080, 607.5);
	QTest::newRow("fill is the whole item") << FitMode::Fill << QSizeF(1920, 1080) << QRectF() << whole;
	QTest::newRow("stretch is the whole item") << FitMode::Stretch << QSizeF(1920, 1080) << QRectF() << whole;
	QTest::newRow("missing source") << FitMode::Fit << QSizeF() << QRectF() << whole;
	QTest::newRow("source without size") << FitMode::Fit << QSizeF(0, 0) << QRectF() << whole;
	QTest::newRow("crop eats the source") << FitMode::Fit << QSizeF(1920, 1080) << QRectF(0, 600, 0, 480) << whole;
}

void PreviewGeometryTest::contentRectIsThePictureInsideFittedItems()
{
	QFETCH(FitMode, fit);
	QFETCH(QSizeF, source);
	QFETCH(QRectF, crop);
	QFETCH(QRectF, content);
	VerticalLayoutItem shown = item(u"a"_s, QRectF(0, 0, 1080, 1920), true, fit);
	shown.crop = crop;
	QCOMPARE(contentRect(shown, source), content);
}

void PreviewGeometryTest::pressGrabsHandlesEdgesAndCutBorders_data()
{
	QTest::addColumn<QRectF>("item");
	QTest::addColumn<QPointF>("press");
	QTest::addColumn<int>("edges");
	const QRectF box(150, 100, 100, 80);
	QTest::newRow("top-left handle") << box << QPointF(150, 100) << 5;
	QTest::newRow("4 px outside the handle square") << box << QPointF(140.6, 100) << 5;
	QTest::newRow("beyond the handle and edge reach") << box << QPointF(140.4, 100) << 0;
	QTest::newRow("top centre handle") << box << QPointF(200, 93) << 4;
	QTest::newRow("bottom-right handle") << box << QPointF(258, 188) << 10;
	QTest::newRow("right handle") << box << QPointF(250, 140) << 2;
	QTest::newRow("top edge away from handles") << box << QPointF(175, 106) << 4;
	QTest::newRow("left edge from outside") << box << QPointF(143, 160) << 1;
	QTest::newRow("inside, away from edges") << box << QPointF(200, 140) << 0;
	const QRectF small(150, 100, 10, 10);
	QTest::newRow("small: top-left before left") << small << QPointF(150, 102) << 5;
	QTest::newRow("small: left before bottom-left") << small << QPointF(145, 112) << 1;
	// Reaches from x 200 to 400, beyond the letterbox's right border at 284.375.
	const QRectF beyond(200, 50, 200, 100);
	QTest::newRow("cut right border") << beyond << QPointF(280, 100) << 2;
	QTest::newRow("outside the letterbox") << beyond << QPointF(290, 100) << 0;
	QTest::newRow("inside item has no cut border") << QRectF(130, 50, 150, 100) << QPointF(270, 100) << 0;
}

void PreviewGeometryTest::pressGrabsHandlesEdgesAndCutBorders()
{
	QFETCH(QRectF, item);
	QFETCH(QPointF, press);
	QFETCH(int, edges);
	QCOMPARE(handleAt(press, item, kVerticalLetterbox), edges);
}

// Rows refer to the test's layout: index 0 hidden and covering the canvas, 1 "top" whose picture
// is only 500 wide, 2 "below". A visible preferred item is tested alone, so (800, 1500) hits
// nothing with item 1 preferred although below covers it; an invisible preferred item falls back
// to all items. Hits follow content rectangles, so (540, 100), beside top's picture, lands on
// below.
void PreviewGeometryTest::itemHitPrefersTheSelectedItem_data()
{
	QTest::addColumn<QPointF>("canvasPoint");
	QTest::addColumn<int>("preferred");
	QTest::addColumn<int>("hit");
	QTest::newRow("first visible item on top") << QPointF(100, 100) << -1 << 1;
	QTest::newRow("selected item beneath") << QPointF(100, 100) << 2 << 2;
	QTest::newRow("outside the selected item") << QPointF(800, 1500) << 1 << -1;
	QTest::newRow("nothing but the canvas") << QPointF(1000, 100) << -1 << -1;
	QTest::newRow("invisible preferred item tests all") << QPointF(800, 1500) << 0 << 2;
	QTest::newRow("beside the picture, the item below") << QPointF(540, 100) << -1 << 2;
}

void PreviewGeometryTest::itemHitPrefersTheSelectedItem()
{
	QFETCH(QPointF, canvasPoint);
	QFETCH(int, preferred);
	QFETCH(int, hit);
	VerticalLayout layout;
	layout.items = {item(u"hidden"_s, QRectF(0, 0, 1080, 1920), false), item(u"top"_s, QRectF(0, 0, 600, 960)),
			item(u"below"_s, QRectF(0, 0, 900, 1920))};
	// The top item's picture covers only its left part.
	const QList<QRectF> contentRects{layout.items[0].rect, QRectF(0, 0, 500, 960), layout.items[2].rect};
	// Maps the canvas point through the fixed letterbox that itemAt derives from kWidget; widget
	// (10, 10) lies left of that letterbox and must miss.
	const QPointF press = canvasToWidget(QRectF(canvasPoint, QSizeF()), kVerticalLetterbox, 0.15625).topLeft();
	QCOMPARE(itemAt(press, kWidget, layout, contentRects, preferred), hit);
	QCOMPARE(itemAt(QPointF(10, 10), kWidget, layout, contentRects, preferred), -1);
}

// Moves keep at least 24 canvas pixels of the item on the canvas: x at most 1080 - 24 = 1056, y at
// least 24 - 200 = -176, x at least 24 - 100 = -76, y at most 1920 - 24 = 1896. An inverted resize
// keeps the fixed edge and a 32-pixel minimum side, so a left edge dragged from 950 past the right
// at 910 gives x 878, width 32. A resize of all four edges (15) stops one canvas size beyond each
// border.
void PreviewGeometryTest::dragsStayWithinBounds_data()
{
	QTest::addColumn<QRectF>("dragged");
	QTest::addColumn<DragMode>("mode");
	QTest::addColumn<int>("edges");
	QTest::addColumn<QRectF>("bounded");
	QTest::newRow("move far right and up")
		<< QRectF(5000, -5000, 100, 200) << DragMode::Move << 0 << QRectF(1056, -176, 100, 200);
	QTest::newRow("move far left and down")
		<< QRectF(-5000, 5000, 100, 200) << DragMode::Move << 0 << QRectF(-76, 1896, 100, 200);
	QTest::newRow("move inside") << QRectF(10, 20, 100, 200) << DragMode::Move << 0 << QRectF(10, 20, 100, 200);
	QTest::newRow("left edge past the right one")
		<< QRectF(QPointF(950, 0), QPointF(910, 100)) << DragMode::Resize << 1 << QRectF(878, 0, 32, 100);
	QTest::newRow("bottom edge above the top")
		<< QRectF(QPointF(0, 500), QPointF(100, 490)) << DragMode::Resize << 8 << QRectF(0, 500, 100, 32);
	QTest::newRow("one canvas beyond each border")
		<< QRectF(QPointF(-5000, -5000), QPointF(5000, 5000)) << DragMode::Resize << 15
		<< QRectF(QPointF(-1080, -1920), QPointF(2160, 3840));
}

void PreviewGeometryTest::dragsStayWithinBounds()
{
	QFETCH(QRectF, dragged);
	QFETCH(DragMode, mode);
	QFETCH(int, edges);
	QFETCH(QRectF, bounded);
	QCOMPARE(constrainRect(dragged, mode, edges, kVertical), bounded);
}

// The start rectangle is half as wide as high. At a corner the side that grew relatively more
// leads: 150 / 100 beats 200 / 200, so the height follows as 300. A side handle sets the other
// dimension about the centre, e.g. width 150 gives height 300 at y = 100 - 150 = -50. Sides below
// 32 are raised, 5 x 5 becoming 32 x 64. With edges 0, or with a start of zero width, the dragged
// rectangle is only normalized: x 30 width -10 becomes x 20 width 10.
void PreviewGeometryTest::fittedResizeKeepsTheStartAspect_data()
{
	QTest::addColumn<QRectF>("dragged");
	QTest::addColumn<int>("edges");
	QTest::addColumn<QRectF>("kept");
	// The start rectangle is (0, 0, 100, 200): half as wide as high.
	QTest::newRow("corner, width leads") << QRectF(0, 0, 150, 200) << 10 << QRectF(0, 0, 150, 300);
	QTest::newRow("corner, height leads") << QRectF(0, 0, 110, 400) << 10 << QRectF(0, 0, 200, 400);
	QTest::newRow("top-left corner keeps bottom-right")
		<< QRectF(-50, -100, 150, 300) << 5 << QRectF(-50, -100, 150, 300);
	QTest::newRow("left handle keeps the right edge")
		<< QRectF(-50, 0, 150, 200) << 1 << QRectF(-50, -50, 150, 300);
	QTest::newRow("right handle grows about the centre") << QRectF(0, 0, 150, 200) << 2 << QRectF(0, -50, 150, 300);
	QTest::newRow("top handle keeps the bottom") << QRectF(0, -100, 100, 300) << 4 << QRectF(-25, -100, 150, 300);
	QTest::newRow("bottom handle widens about the centre")
		<< QRectF(0, 0, 100, 300) << 8 << QRectF(-25, 0, 150, 300);
	QTest::newRow("minimum side") << QRectF(0, 0, 5, 5) << 10 << QRectF(0, 0, 32, 64);
	QTest::newRow("no edge") << QRectF(30, 30, -10, 10) << 0 << QRectF(20, 30, 10, 10);
}

void PreviewGeometryTest::fittedResizeKeepsTheStartAspect()
{
	QFETCH(QRectF, dragged);
	QFETCH(int, edges);
	QFETCH(QRectF, kept);
	QCOMPARE(keepAspectResize(dragged, QRectF(0, 0, 100, 200), edges), kept);
	QCOMPARE(keepAspectResize(dragged, QRectF(0, 0, 0, 200), edges), dragged.normalized());
}

// Snapping reaches 12 canvas pixels inclusive: 12.0 from 0 snaps, 12.5 does not, and 529 snaps to
// 540 at 11 away. Of guides in reach the nearer wins, 530 at 4 over 540 at 6; at equal distance
// the earlier in the list wins, and canvas guides come first.
void PreviewGeometryTest::snapsWithinTwelvePixelsToTheEarlierGuide_data()
{
	QTest::addColumn<double>("value");
	QTest::addColumn<QList<double>>("guides");
	QTest::addColumn<double>("snapped");
	const QList<double> canvas{0, 540, 1080};
	QTest::newRow("12.0 snaps") << 12.0 << canvas << 0.0;
	QTest::newRow("12.5 does not") << 12.5 << canvas << 12.5;
	QTest::newRow("below the centre") << 529.0 << canvas << 540.0;
	QTest::newRow("nearer guide wins") << 534.0 << QList<double>{0, 540, 1080, 530} << 530.0;
	QTest::newRow("tie: canvas guide before item guide") << 6.0 << QList<double>{0, 540, 1080, 12} << 0.0;
	QTest::newRow("no guides") << 6.0 << QList<double>() << 6.0;
}

void PreviewGeometryTest::snapsWithinTwelvePixelsToTheEarlierGuide()
{
	QFETCH(double, value);
	QFETCH(QList<double>, guides);
	QFETCH(double, snapped);
	QCOMPARE(snapValue(value, guides), snapped);
}

// The span's start, centre and end are tried and the whole span shifts by the smallest distance,
// returning the new start. Worked: 485 + 100 has its centre at 535, 5 below 540, so the start
// becomes 490; 972.5 + 100 ends at 1072.5, 7.5 below 1080, giving 980. With length 12 from 93 the
// centre 99 is 1 from guide 100 while the start is 7 away, so the start becomes 94.
void PreviewGeometryTest::spanSnapsStartCentreOrEnd_data()
{
	QTest::addColumn<double>("start");
	QTest::addColumn<double>("length");
	QTest::addColumn<QList<double>>("guides");
	QTest::addColumn<double>("snapped");
	const QList<double> canvas{0, 540, 1080};
	QTest::newRow("start edge") << 10.0 << 100.0 << canvas << 0.0;
	QTest::newRow("centre") << 485.0 << 100.0 << canvas << 490.0;
	QTest::newRow("end edge") << 972.5 << 100.0 << canvas << 980.0;
	QTest::newRow("out of reach") << 200.0 << 100.0 << canvas << 200.0;
	QTest::newRow("nearer centre beats start") << 93.0 << 12.0 << QList<double>{100} << 94.0;
	QTest::newRow("earlier guide at a tie") << 12.0 << 0.0 << QList<double>{0, 24} << 0.0;
}

void PreviewGeometryTest::spanSnapsStartCentreOrEnd()
{
	QFETCH(double, start);
	QFETCH(double, length);
	QFETCH(QList<double>, guides);
	QFETCH(double, snapped);
	QCOMPARE(snapSpan(start, length, guides), snapped);
}

// Index 0 is passed as the dragged item, so it gives no guides, nor does the hidden item. Each
// other item adds its start, centre and end per axis, after the canvas's 0, middle and end: boxed
// from its content rectangle, so y guides 300, 400, 500 rather than its box's 200, 400, 600;
// plain, beyond the end of the content list, from its own rect.
void PreviewGeometryTest::guidesComeFromCanvasThenOtherVisibleItems()
{
	VerticalLayout layout;
	layout.items = {item(u"selected"_s, QRectF(10, 10, 50, 50)), item(u"hidden"_s, QRectF(1, 1, 1, 1), false),
			item(u"boxed"_s, QRectF(100, 200, 300, 400)), item(u"plain"_s, QRectF(600, 700, 100, 100))};
	// The boxed item's picture is smaller than its box; the plain item has no content rectangle entry.
	const QList<QRectF> contentRects{layout.items[0].rect, layout.items[1].rect, QRectF(100, 300, 300, 200)};
	const SnapGuides guides = snapGuides(layout, contentRects, 0);
	QCOMPARE(guides.vertical, (QList<double>{0, 540, 1080, 100, 250, 400, 600, 650, 700}));
	QCOMPARE(guides.horizontal, (QList<double>{0, 960, 1920, 300, 400, 500, 700, 750, 800}));
}

// The guides hold 300 twice. A resize snaps only dragged edges: the right edge at 8 + 283 = 291
// moves 9 to 300, so the width becomes 292, while the left edge, 8 from 0, stays. A move shifts
// the whole rectangle: on x the left edge at 8 beats the right at 9, giving x 0; on y the top at
// 955 goes to 960. The aligned guides list the duplicated 300 once and count 960.4 as touching
// 960.
void PreviewGeometryTest::snapsDraggedEdgesAndShowsTheGuidesTouched()
{
	const SnapGuides guides{{0, 540, 1080, 300, 300}, {0, 960, 1920}};
	// Only the dragged right edge snaps; the left one at 8 stays.
	const QRectF resized = snapRect(QRectF(8, 100, 283, 200), DragMode::Resize, EdgeRight, guides);
	QCOMPARE(resized, QRectF(8, 100, 292, 200));
	const QRectF moved = snapRect(QRectF(8, 955, 283, 200), DragMode::Move, 0, guides);
	QCOMPARE(moved, QRectF(0, 960, 283, 200));

	const SnapGuides lines = alignedGuides(QRectF(0, 960.4, 300, 100), guides);
	QCOMPARE(lines.vertical, (QList<double>{0, 300}));
	QCOMPARE(lines.horizontal, QList<double>{960});
}

// Fit scales by the smaller ratio, fill by the larger: 1920 x 1080 on 1080 x 1920 fills at 1920 /
// 1080 ≈ 1.7778, 3413.33 wide at (1080 - 3413.33) / 2 = -1166.67. A missing source takes the whole
// canvas; a canvas of zero width gives null rectangles.
void PreviewGeometryTest::canvasCommandsPlaceThePicture_data()
{
	QTest::addColumn<QSizeF>("picture");
	QTest::addColumn<QSizeF>("canvas");
	QTest::addColumn<QRectF>("fit");
	QTest::addColumn<QRectF>("fill");
	QTest::newRow("wide picture on the vertical canvas")
		<< QSizeF(1920, 1080) << kVertical << QRectF(0, 656.25, 1080, 607.5)
		<< QRectF(-1166.67, 0, 3413.33, 1920);
	QTest::newRow("same aspect") << QSizeF(540, 960) << kVertical << QRectF(0, 0, 1080, 1920)
				     << QRectF(0, 0, 1080, 1920);
	QTest::newRow("missing source") << QSizeF() << kVertical << QRectF(0, 0, 1080, 1920)
					<< QRectF(0, 0, 1080, 1920);
	QTest::newRow("empty canvas") << QSizeF(1920, 1080) << QSizeF(0, 1920) << QRectF() << QRectF();
}

void PreviewGeometryTest::canvasCommandsPlaceThePicture()
{
	QFETCH(QSizeF, picture);
	QFETCH(QSizeF, canvas);
	QFETCH(QRectF, fit);
	QFETCH(QRectF, fill);
	QCOMPARE(rounded(fitSizeInCanvas(picture, canvas)), fit);
	QCOMPARE(rounded(fillSizeInCanvas(picture, canvas)), fill);
	QCOMPARE(fitSizeInCanvas(picture, canvas).isNull(), fit.isNull());
}

// Centring puts 100 x 200 at ((1080 - 100) / 2, (1920 - 200) / 2) = (490, 860). A nudge is clamped
// like a move: (1050, 0) moved by 50 and -100 would reach (1100, -100) and stops at (1056, -76),
// the 24-pixel limits of a 100 x 100 box.
void PreviewGeometryTest::nudgeIsBoundedLikeAMove()
{
	QCOMPARE(centeredInCanvas(QRectF(0, 0, 100, 200), kVertical), QRectF(490, 860, 100, 200));
	QCOMPARE(nudgedRect(QRectF(1000, 10, 100, 100), 50, -10, kVertical), QRectF(1050, 0, 100, 100));
	QCOMPARE(nudgedRect(QRectF(1050, 0, 100, 100), 50, -100, kVertical), QRectF(1056, -76, 100, 100));
}

// Device pixels are widget size times the ratio, half rounded up: 201 x 1.5 = 301.5 gives 302; a
// zero-size widget still gets 1 x 1. The viewport turns the fractional letterbox (115.625, 0,
// 168.75, 300) into (115, 0, 169, 300) and has no value for a zero widget or canvas width.
void PreviewGeometryTest::displayAndViewportFollowDevicePixels_data()
{
	QTest::addColumn<QSize>("widget");
	QTest::addColumn<double>("ratio");
	QTest::addColumn<QSize>("display");
	QTest::newRow("ratio 1.5 rounds half up") << QSize(201, 100) << 1.5 << QSize(302, 150);
	QTest::newRow("ratio 1") << QSize(400, 300) << 1.0 << QSize(400, 300);
	QTest::newRow("never empty") << QSize(0, 0) << 2.0 << QSize(1, 1);
}

void PreviewGeometryTest::displayAndViewportFollowDevicePixels()
{
	QFETCH(QSize, widget);
	QFETCH(double, ratio);
	QFETCH(QSize, display);
	QCOMPARE(displayPixelSize(widget, ratio), display);

	const std::optional<CanvasViewport> view = canvasViewport(400, 300, 1080, 1920);
	QVERIFY(view);
	QCOMPARE(view->scale, 0.15625);
	QCOMPARE(view->viewport, QRect(115, 0, 169, 300));
	QVERIFY(!canvasViewport(0, 300, 1080, 1920));
	QVERIFY(!canvasViewport(400, 300, 0, 1920));
}

// Guide lines alone draw nothing; only with a selected item are rectangles produced.
void PreviewGeometryTest::overlayDrawsNothingWithoutSelection()
{
	RenderState state;
	state.layout.items = {item(u"a"_s, QRectF(0, 0, 100, 100))};
	state.verticalLines = {540};
	QVERIFY(overlayRects(state, 0.15625).isEmpty());
	state.selectedIndex = 0;
	QVERIFY(!overlayRects(state, 0.15625).isEmpty());
}

// Index 1 is hidden and draws nothing. The selected last item has a picture, so it gets only four
// outline bars and eight handles of two squares; the first item has none, so a placeholder
// precedes its outline. At scale 1.0 lines are 2 canvas pixels, the guide spanning 959 to 961, and
// the selection is 3, along its content rectangle's top at y 150. The placeholder is fifth from
// the end because the first item's four bars follow it, the right one at 500 - 2.
void PreviewGeometryTest::overlayStacksTheFirstItemOnTop()
{
	RenderState state;
	state.layout.items = {item(u"first"_s, QRectF(0, 0, 500, 500)), item(u"hidden"_s, QRectF(0, 0, 50, 50), false),
			      item(u"last"_s, QRectF(100, 100, 500, 500))};
	state.hasPicture = {false, false, true};
	state.contentRects = {QRectF(0, 0, 500, 500), QRectF(0, 0, 50, 50), QRectF(100, 150, 500, 400)};
	state.selectedIndex = 2;
	state.horizontalLines = {960};
	const QList<OverlayRect> rects = overlayRects(state, 1.0);
	// A guide line, the selected last item (outline and 8 handles of two squares), then the first item
	// (placeholder and outline), drawn last so that it lies on top as in the scene.
	QCOMPARE(rects.size(), 1 + 4 + 16 + 1 + 4);
	QCOMPARE(rects.first().rect, QRectF(0, 959, 1080, 2));
	QCOMPARE(rects.first().colour, QColor(90, 180, 255, 155));
	QCOMPARE(rects.at(1).rect, QRectF(100, 150, 500, 3));
	QCOMPARE(rects.at(1).colour, QColor(238, 242, 248, 235));
	const OverlayRect &placeholder = rects.at(rects.size() - 5);
	QCOMPARE(placeholder.rect, QRectF(0, 0, 500, 500));
	QCOMPARE(placeholder.colour, outlineColorForName(u"first source"_s));
	QCOMPARE(rects.last().rect, QRectF(498, 0, 2, 500));
	QCOMPARE(rects.last().colour, QColor(190, 196, 205, 55));
}

// Two device pixels are 2 / 0.15625 = 12.8 canvas units, so the selection's 19.2 is 1.5 times
// that. Indices 4 and 5 are the top-left handle's outer and inner squares, centred on (100, 100):
// the inner 64 at 100 - 32 = 68. At scale 4.0 two device pixels would be 0.5 canvas pixels, raised
// to 1 and thickened to 1.5.
void PreviewGeometryTest::overlaySizesFollowTheDisplayScale()
{
	RenderState state;
	state.layout.items = {item(u"a"_s, QRectF(100, 100, 400, 400))};
	state.hasPicture = {true};
	state.selectedIndex = 0;
	const QList<OverlayRect> rects = overlayRects(state, 0.15625);
	// Line width 12.8 canvas units (two device pixels), thickened by half for the selection.
	QCOMPARE(rects.at(0).rect, QRectF(100, 100, 400, 19.2));
	// The top-left handle: an outer square of 2 x 12.8 + 64 and an inner one of 64.
	QCOMPARE(rects.at(4).rect, QRectF(100 - 44.8, 100 - 44.8, 89.6, 89.6));
	QCOMPARE(rects.at(4).colour, QColor(20, 24, 32, 220));
	QCOMPARE(rects.at(5).rect, QRectF(68, 68, 64, 64));
	QCOMPARE(rects.at(5).colour, QColor(248, 250, 252, 245));
	// On a large display: at least one canvas pixel per line and 18 per handle.
	const QList<OverlayRect> large = overlayRects(state, 4.0);
	QCOMPARE(large.at(0).rect.height(), 1.5);
	QCOMPARE(large.at(5).rect.width(), 18.0);
}

// The hue is the name's hash with seed 0 modulo 360; saturation 120, value 210 and alpha 55 are
// fixed, so one name always gives one colour.
void PreviewGeometryTest::placeholderColourDependsOnlyOnTheName()
{
	const QColor camera = outlineColorForName(u"Camera"_s);
	QCOMPARE(outlineColorForName(u"Camera"_s), camera);
	QCOMPARE(camera.alpha(), 55);
	QCOMPARE(camera.hsvSaturation(), 120);
	QCOMPARE(camera.value(), 210);
	QCOMPARE(camera.hsvHue(), int(quint64(qHash(u"Camera"_s, 0)) % 360));
}

// Runs without a QApplication object; every slot only calls functions and compares values.
QTEST_APPLESS_MAIN(PreviewGeometryTest)
#include "tst_PreviewGeometry.moc"
