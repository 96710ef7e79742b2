// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/CanvasTestFixture.hpp>
#include <tests/ui/layout-editor/SurfacePixels.hpp>
#include <ui/layout-editor/PreviewGeometry.hpp>
#include <ui/layout-editor/VerticalLayoutEditor.hpp>
#include <ui/layout-editor/VerticalPreviewWidget.hpp>
#include <ui/layout-editor/VerticalRenderWidget.hpp>

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

const QSize kCanvasSize(180, 320);

} // namespace

// The editor in a real X server, with libobs drawing its preview and a target streaming the vertical canvas: an
// edit made through the editor's controls shows in the preview and in the stream alike.
class VerticalLayoutEditorLiveTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void editShowsInThePreviewAndTheStream();

private:
	CanvasTestFixture fixture_;
	std::unique_ptr<QWidget> window_;
};

void VerticalLayoutEditorLiveTest::initTestCase()
{
	QString error;
	QVERIFY2(fixture_.start({}, &error), qPrintable(error));
}

void VerticalLayoutEditorLiveTest::cleanupTestCase()
{
	QCOMPARE(fixture_.stop(), 0L);
}

void VerticalLayoutEditorLiveTest::init()
{
	fixture_.beginTest();
}

void VerticalLayoutEditorLiveTest::cleanup()
{
	window_.reset();
	fixture_.endTest();
}

void VerticalLayoutEditorLiveTest::editShowsInThePreviewAndTheStream()
{
	OutputManager &manager = fixture_.manager();
	manager.canvasLayout(EncoderGroup::Vertical).setLayout(flatLayout(kCanvasSize, u"red"_s));
	QVERIFY(manager.saveSettings());
	QVERIFY(fixture_.streaming->startLive(serverTarget(u"vertical"_s, *fixture_.server, EncoderGroup::Vertical)));
	QString error;
	QVERIFY2(fixture_.streamShows(u"key-vertical"_s, kCanvasSize, kRed, &error), qPrintable(error));

	window_ = std::make_unique<QWidget>();
	auto *editor = new VerticalLayoutEditor(&manager, window_.get(), EncoderGroup::Vertical);
	(new QVBoxLayout(window_.get()))->addWidget(editor);
	window_->resize(420, 900);
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

	// Through the controls: add the blue source (it fits 100 x 100 into the canvas, centred, under the red
	// item), then move it up to be drawn on top.
	QMenu menu;
	editor->showSourcePickMenu(&menu);
	for (QAction *action : menu.actions()) {
		if (action->text() == u"blue"_s) {
			action->trigger();
		}
	}
	QCOMPARE(manager.canvasLayout(EncoderGroup::Vertical).layout().items.size(), 2);
	for (QToolButton *button : editor->findChildren<QToolButton *>()) {
		if (button->toolTip() == u"Move source up"_s) {
			button->click();
		}
	}
	QCOMPARE(manager.canvasLayout(EncoderGroup::Vertical).layout().items.first().sourceName, u"blue"_s);
	editor->clearItemSelection();

	// The blue item covers (0, 70, 180, 180) of the canvas.
	const QList<ColourProbe> streamProbes{{u"blue item"_s, {90, 160}, kBlue},
					      {u"red above it"_s, {90, 30}, kRed},
					      {u"red below it"_s, {90, 290}, kRed}};
	QVERIFY2(waitForStreamPicture(*fixture_.server, u"key-vertical"_s, kCanvasSize, streamProbes, &error),
		 qPrintable(error));
	VerticalRenderWidget *surface = editor->findChild<VerticalPreviewWidget *>()->renderWidget();
	const QRectF box = letterboxRect(surface->size(), QSizeF(kCanvasSize));
	const double scale = canvasScale(box, kCanvasSize.width());
	auto at = [&](double x, double y) {
		return (box.topLeft() + QPointF(x, y) * scale).toPoint();
	};
	QVERIFY2(waitForPixels(surface,
			       {{"blue item", at(90, 160), kBlue},
				{"red above it", at(90, 30), kRed},
				{"red below it", at(90, 290), kRed}},
			       u"editor-live-preview"_s, &error),
		 qPrintable(error));
	saveArtifact(window_->grab().toImage(), u"editor-live-window"_s);
}

QTEST_MAIN(VerticalLayoutEditorLiveTest)
#include "tst_VerticalLayoutEditorLive.moc"
