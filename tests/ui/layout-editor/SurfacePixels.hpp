#pragma once

// Include after <QtTest>: libobs's SIMD aliases must come after the compiler's intrinsics.
#include <tests/engine/CanvasPictureSupport.hpp>

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>

#include <functional>

// Pixels of a native preview surface, read back from the X server, for tests under Xvfb with the xcb platform, or
// from whatever else shows them.
namespace vrx::testing {

inline constexpr int kSurfaceWaitMs = 30000;
// The display's colours pass through the graphics stack's conversions and blending.
inline constexpr int kTolerance = 12;

struct PixelProbe {
	const char *what;
	QPoint point;
	QColor colour;
};

// The native window's pixels as the X server holds them: libobs draws there, out of Qt's sight.
inline QImage grabFromServer(QWidget *surface)
{
	return surface->screen()->grabWindow(surface->winId()).toImage();
}

inline QString mismatches(const QImage &image, const QList<PixelProbe> &probes)
{
	QStringList found;
	for (const PixelProbe &probe : probes) {
		const QColor seen = image.pixelColor(probe.point);
		if (colourDistance(seen, probe.colour) > kTolerance) {
			found.append(QStringLiteral("%1 at (%2, %3): %4 instead of %5")
					     .arg(QString::fromLatin1(probe.what))
					     .arg(probe.point.x())
					     .arg(probe.point.y())
					     .arg(seen.name(), probe.colour.name()));
		}
	}
	return found.join(QStringLiteral("; "));
}

inline void saveArtifact(const QImage &image, const QString &name)
{
	const QString folder = QStringLiteral(VRX_BINARY_DIR "/artifacts/layout-editor");
	QDir().mkpath(folder);
	const QString path = folder + u'/' + name + QStringLiteral(".png");
	if (image.save(path)) {
		qInfo("Saved %s", qPrintable(path));
	}
}

// Grabs until every probe shows; false with the last mismatch in error. The last grab is kept as the artifact of
// that name.
inline bool waitForPixels(const std::function<QImage()> &grab, const QList<PixelProbe> &probes, const QString &artifact,
			  QString *error)
{
	const QDeadlineTimer deadline(kSurfaceWaitMs);
	QImage image;
	do {
		QCoreApplication::processEvents();
		image = grab();
		*error = image.isNull() ? QStringLiteral("nothing grabbed") : mismatches(image, probes);
		if (error->isEmpty()) {
			break;
		}
		QTest::qWait(50);
	} while (!deadline.hasExpired());
	saveArtifact(image, artifact);
	return error->isEmpty();
}

inline bool waitForPixels(QWidget *surface, const QList<PixelProbe> &probes, const QString &artifact, QString *error)
{
	return waitForPixels([surface] { return grabFromServer(surface); }, probes, artifact, error);
}

} // namespace vrx::testing
