// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <platform/Canvas.hpp>
#include <tests/engine/CanvasLayoutDemos.hpp>
#include <tests/engine/CanvasPictureSupport.hpp>
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/ObsFixture.hpp>
#include <tests/ui/layout-editor/SurfacePixels.hpp>
#include <ui/layout-editor/VerticalPreviewWidget.hpp>
#include <ui/layout-editor/VerticalRenderWidget.hpp>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

// The display's background, packed by libobs as 0xff18181c.
const QColor kBackground(28, 24, 24);

// The compositor's whole output, through its own screenshot client; null when it took none.
QImage grabFromCompositor()
{
	QTemporaryDir folder;
	QProcess shooter;
	shooter.setWorkingDirectory(folder.path());
	shooter.start(u"weston-screenshooter"_s, {});
	const QDeadlineTimer deadline(kSurfaceWaitMs);
	// The test's own connection keeps being served meanwhile.
	while (shooter.state() != QProcess::NotRunning && !deadline.hasExpired()) {
		QTest::qWait(20);
	}
	if (shooter.state() != QProcess::NotRunning) {
		shooter.kill();
		shooter.waitForFinished();
		return QImage();
	}
	const QStringList pictures = QDir(folder.path()).entryList({u"*.png"_s}, QDir::Files);
	return pictures.isEmpty() ? QImage() : QImage(QDir(folder.path()).filePath(pictures.first()));
}

} // namespace

// The native preview on a Wayland session, as the host runs on most current Linux desktops: libobs draws on the
// preview window's own surface in a headless compositor, whose output the test reads back. The kiosk shell fills
// the output with the preview's window, which is wider than the tall canvas: bars on both sides.
class VerticalRenderWidgetWaylandTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void drawsTheCanvasOnTheWindowsSurface();
	void hidingLetsGoOfTheSurfaceAndShowingDrawsAgain();

private:
	bool waitForCanvas(const QString &artifact, QString *error);

	std::unique_ptr<ObsInstance> obs_;
	OBSSourceAutoRelease red_;
	std::unique_ptr<QWidget> window_;
	VerticalPreviewWidget *preview_ = nullptr;
};

void VerticalRenderWidgetWaylandTest::initTestCase()
{
	QVERIFY2(QGuiApplication::platformName().startsWith(u"wayland"_s), qPrintable(QGuiApplication::platformName()));
	obs_ = startObsShowing(Qt::black);
	QVERIFY2(obs_->started(), qPrintable(obs_->startError()));
	red_ = acquirePublicColourSource(u"Red picture"_s, kRed, 540, 960);
	QVERIFY(red_);
}

void VerticalRenderWidgetWaylandTest::cleanupTestCase()
{
	obs_source_remove(red_);
	red_ = nullptr;
	canvas::shutdown();
	stopObs(*obs_);
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

void VerticalRenderWidgetWaylandTest::init()
{
	clearCapturedLog();
	// A window that holds the preview, as a dock does.
	window_ = std::make_unique<QWidget>();
	auto *layout = new QVBoxLayout(window_.get());
	layout->setContentsMargins(0, 0, 0, 0);
	preview_ = new VerticalPreviewWidget(window_.get(), EncoderGroup::Vertical);
	layout->addWidget(preview_);
	VerticalLayout canvas;
	canvas.items = {layoutItem(u"red"_s, u"Red picture"_s, QRectF(0, 0, 1080, 1920), FitMode::Stretch)};
	preview_->setLayout(canvas);
	window_->resize(400, 300);
	window_->show();
	QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void VerticalRenderWidgetWaylandTest::cleanup()
{
	window_.reset();
	preview_ = nullptr;
}

bool VerticalRenderWidgetWaylandTest::waitForCanvas(const QString &artifact, QString *error)
{
	// The window fills the output from its top left corner, and the preview fills the window.
	const QSize size = preview_->renderWidget()->size();
	const int middle = size.height() / 2;
	return waitForPixels(&grabFromCompositor,
			     {{"left bar", {10, middle}, kBackground},
			      {"right bar", {size.width() - 10, middle}, kBackground},
			      {"canvas centre", {size.width() / 2, middle}, kRed}},
			     artifact, error);
}

void VerticalRenderWidgetWaylandTest::drawsTheCanvasOnTheWindowsSurface()
{
	QString error;
	QVERIFY2(waitForCanvas(u"wayland-letterboxed"_s, &error), qPrintable(error));
	QVERIFY(preview_->renderWidget()->hasDisplay());
	QVERIFY(obs_source_showing(red_));
	QStringList complaints;
	for (const LogLine &line : capturedLog()) {
		if (line.level != LogLevel::Info) {
			complaints.append(line.message);
		}
	}
	QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(u'\n')));
}

void VerticalRenderWidgetWaylandTest::hidingLetsGoOfTheSurfaceAndShowingDrawsAgain()
{
	QString error;
	QVERIFY2(waitForCanvas(u"wayland-before-hide"_s, &error), qPrintable(error));

	// The window system takes the preview's surface away when it hides, as a closed dock does: the display goes
	// first.
	preview_->hide();
	QVERIFY(!preview_->renderWidget()->hasDisplay());
	QVERIFY(!obs_source_showing(red_));

	preview_->show();
	QTRY_VERIFY_WITH_TIMEOUT(preview_->renderWidget()->hasDisplay(), kSurfaceWaitMs);
	QTRY_VERIFY_WITH_TIMEOUT(obs_source_showing(red_), kSurfaceWaitMs);
	QVERIFY2(waitForCanvas(u"wayland-shown-again"_s, &error), qPrintable(error));
}

QTEST_MAIN(VerticalRenderWidgetWaylandTest)
#include "tst_VerticalRenderWidgetWayland.moc"
