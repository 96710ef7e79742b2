// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <platform/Canvas.hpp>
#include <tests/engine/CanvasLayoutDemos.hpp>
#include <tests/engine/CanvasPictureSupport.hpp>
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/ui/layout-editor/SurfacePixels.hpp>
#include <ui/layout-editor/RenderOverlay.hpp>
#include <ui/layout-editor/VerticalPreviewWidget.hpp>
#include <ui/layout-editor/VerticalRenderWidget.hpp>

#include <atomic>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

// The display's background, packed by libobs as 0xff18181c.
const QColor kBackground(28, 24, 24);
// A 400 x 300 display shows the 1080 x 1920 canvas in a viewport of 169 x 300 pixels at (115, 0).
const QSize kWidgetSize(400, 300);

VerticalLayout redLayout(const QSize &canvas, const QRectF &redRect)
{
	VerticalLayout layout;
	layout.width = canvas.width();
	layout.height = canvas.height();
	layout.items = {layoutItem(u"red"_s, u"Red picture"_s, redRect, FitMode::Stretch)};
	return layout;
}

// A translucent colour drawn over an opaque one.
QColor over(const QColor &top, const QColor &below)
{
	const double a = top.alphaF();
	const auto mix = [a](int t, int b) {
		return int(std::lround(t * a + b * (1 - a)));
	};
	return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
}

bool sourceShowing(obs_source_t *source)
{
	return obs_source_showing(source);
}

// Counts the times a source stops being shown: each rebuild of the preview scene takes its items away.
class HideCounter {
public:
	explicit HideCounter(obs_source_t *source) : handler_(obs_source_get_signal_handler(source))
	{
		signal_handler_connect(handler_, "hide", &HideCounter::hidden, this);
	}
	~HideCounter() { signal_handler_disconnect(handler_, "hide", &HideCounter::hidden, this); }

	int count() const { return count_; }

private:
	static void hidden(void *data, calldata_t *) { ++static_cast<HideCounter *>(data)->count_; }

	signal_handler_t *handler_;
	std::atomic<int> count_ = 0;
};

} // namespace

// The native preview in a real X server with libobs drawing on it: the canvas letterboxed on the display's
// background, the overlay only while an item is selected, the scene following layout changes, and the showing
// count and references given back.
class VerticalRenderWidgetTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void drawsTheCanvasLetterboxedOnTheBackground();
	void overlayShowsOnlyWhileAnItemIsSelected();
	void followsGeometryAndCanvasSizeChanges();
	void showingCountFollowsVisibility();

private:
	std::unique_ptr<ObsInstance> obs_;
	OBSSourceAutoRelease red_;
	std::unique_ptr<VerticalPreviewWidget> preview_;
};

void VerticalRenderWidgetTest::initTestCase()
{
	QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
	obs_ = startObsShowing(Qt::black);
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
	red_ = acquirePublicColourSource(u"Red picture"_s, kRed, 540, 960);
	QVERIFY(red_);
}

void VerticalRenderWidgetTest::cleanupTestCase()
{
	obs_source_remove(red_);
	red_ = nullptr;
	canvas::shutdown();
	stopObs(*obs_);
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

void VerticalRenderWidgetTest::init()
{
	preview_ = std::make_unique<VerticalPreviewWidget>(nullptr, EncoderGroup::Vertical);
	preview_->resize(kWidgetSize);
	preview_->setLayout(redLayout({1080, 1920}, QRectF(0, 0, 1080, 1920)));
	preview_->show();
	QVERIFY(QTest::qWaitForWindowExposed(preview_.get()));
}

void VerticalRenderWidgetTest::cleanup()
{
	preview_.reset();
}

void VerticalRenderWidgetTest::drawsTheCanvasLetterboxedOnTheBackground()
{
	QCOMPARE(preview_->renderWidget()->geometry(), QRect(QPoint(0, 0), kWidgetSize));
	QString error;
	QVERIFY2(waitForPixels(preview_->renderWidget(),
			       {{"left bar", {50, 150}, kBackground},
				{"right bar", {350, 150}, kBackground},
				{"canvas left edge", {116, 10}, kRed},
				{"canvas centre", {200, 150}, kRed},
				{"canvas right edge", {282, 290}, kRed}},
			       u"letterboxed"_s, &error),
		 qPrintable(error));
}

void VerticalRenderWidgetTest::overlayShowsOnlyWhileAnItemIsSelected()
{
	// A second item whose source is missing covers the canvas's top right quarter: a placeholder only while
	// something is selected.
	VerticalLayout layout = redLayout({1080, 1920}, QRectF(0, 0, 1080, 1920));
	layout.items.prepend(
		layoutItem(u"missing"_s, u"Missing picture"_s, QRectF(540, 0, 540, 960), FitMode::Stretch));
	preview_->setLayout(layout);
	const PixelProbe outline{"selection outline", {116, 100}, over(QColor(238, 242, 248, 235), kRed)};
	const PixelProbe handle{"middle-left handle", {118, 150}, over(QColor(248, 250, 252, 245), kRed)};
	const QColor placeholder = over(outlineColorForName(u"Missing picture"_s), kRed);
	QString error;
	QVERIFY2(waitForPixels(preview_->renderWidget(),
			       {{"left edge, no outline", outline.point, kRed},
				{"no handle", handle.point, kRed},
				{"missing item, no placeholder", {250, 50}, kRed}},
			       u"unselected"_s, &error),
		 qPrintable(error));

	preview_->setSelectedIndex(1);
	QVERIFY2(waitForPixels(preview_->renderWidget(),
			       {outline, handle, {"placeholder", {250, 50}, placeholder}, {"inside", {200, 200}, kRed}},
			       u"selected"_s, &error),
		 qPrintable(error));

	preview_->setSelectedIndex(-1);
	QVERIFY2(waitForPixels(preview_->renderWidget(), {{"outline gone", outline.point, kRed}}, u"deselected"_s,
			       &error),
		 qPrintable(error));
}

void VerticalRenderWidgetTest::followsGeometryAndCanvasSizeChanges()
{
	QString error;
	QVERIFY2(waitForPixels(preview_->renderWidget(), {{"centre", {200, 150}, kRed}}, u"before-move"_s, &error),
		 qPrintable(error));
	QTRY_VERIFY_WITH_TIMEOUT(sourceShowing(red_), kSurfaceWaitMs);

	// Only the rectangle changes: the scene's item moves to the canvas's right half, in place.
	const HideCounter hides(red_);
	preview_->setLayout(redLayout({1080, 1920}, QRectF(540, 0, 540, 1920)));
	QVERIFY2(waitForPixels(preview_->renderWidget(),
			       {{"left half empty", {150, 150}, kBackground}, {"right half", {250, 150}, kRed}},
			       u"moved"_s, &error),
		 qPrintable(error));
	QCOMPARE(hides.count(), 0);
	QVERIFY(sourceShowing(red_));

	// A smaller canvas of the same aspect: a new preview canvas, the same picture.
	preview_->setLayout(redLayout({720, 1280}, QRectF(0, 0, 360, 1280)));
	QVERIFY2(waitForPixels(preview_->renderWidget(),
			       {{"left half", {150, 150}, kRed},
				{"right half empty", {250, 150}, kBackground},
				{"bar", {50, 150}, kBackground}},
			       u"resized-canvas"_s, &error),
		 qPrintable(error));
	// libobs raises show and hide where it ticks the sources, once per frame: when the old scene's hide and the new
	// scene's show fall into one frame they cancel out, and neither is signalled (seen on libobs 30 and 32).
	QVERIFY(hides.count() <= 1);
	QVERIFY(sourceShowing(red_));
	// The old scene gave its showing back: once the preview is hidden, nothing shows the source any more.
	preview_->hide();
	QVERIFY(!sourceShowing(red_));
	preview_->show();
	QVERIFY(QTest::qWaitForWindowExposed(preview_.get()));
	QTRY_VERIFY_WITH_TIMEOUT(sourceShowing(red_), kSurfaceWaitMs);
}

void VerticalRenderWidgetTest::showingCountFollowsVisibility()
{
	QTRY_VERIFY_WITH_TIMEOUT(sourceShowing(red_), kSurfaceWaitMs);

	preview_->hide();
	QVERIFY(!sourceShowing(red_));
	preview_->show();
	QVERIFY(QTest::qWaitForWindowExposed(preview_.get()));
	QTRY_VERIFY_WITH_TIMEOUT(sourceShowing(red_), kSurfaceWaitMs);
	QString error;
	QVERIFY2(waitForPixels(preview_->renderWidget(), {{"centre", {200, 150}, kRed}}, u"shown-again"_s, &error),
		 qPrintable(error));

	// What the editor does when the host's objects go: nothing brings them back before the reload, neither a
	// show nor a resize nor a paint, and no display is made.
	QVERIFY(preview_->renderWidget()->hasDisplay());
	preview_->releasePreview();
	QVERIFY(!sourceShowing(red_));
	QVERIFY(!preview_->renderWidget()->hasDisplay());
	preview_->hide();
	preview_->show();
	QVERIFY(QTest::qWaitForWindowExposed(preview_.get()));
	preview_->resize(preview_->size() + QSize(10, 10));
	preview_->renderWidget()->repaint();
	QCoreApplication::processEvents();
	QVERIFY(!sourceShowing(red_));
	QVERIFY(!preview_->renderWidget()->hasDisplay());
	QVERIFY(preview_->renderWidget()->isReleased());
	preview_->reload();
	QVERIFY(preview_->renderWidget()->hasDisplay());
	QTRY_VERIFY_WITH_TIMEOUT(sourceShowing(red_), kSurfaceWaitMs);
	QVERIFY2(waitForPixels(preview_->renderWidget(), {{"centre", {205, 155}, kRed}}, u"reloaded"_s, &error),
		 qPrintable(error));

	preview_.reset();
	QVERIFY(!sourceShowing(red_));
}

QTEST_MAIN(VerticalRenderWidgetTest)
#include "tst_VerticalRenderWidget.moc"
