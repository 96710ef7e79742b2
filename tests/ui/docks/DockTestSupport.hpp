#pragma once

#include <ui/docks/HostStreamControl.hpp>

#include <QColor>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <cstdlib>

namespace vrx::testing {

// Pictures of what the tests drew, kept for a person to look at.
inline QString saveDockArtifact(const QPixmap &picture, const QString &name)
{
	const QString folder = QStringLiteral(VRX_BINARY_DIR "/artifacts/ui-docks");
	QDir().mkpath(folder);
	const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
	picture.save(path);
	return path;
}

// Each channel within the tolerance.
inline bool closeColour(const QColor &a, const QColor &b, int tolerance = 12)
{
	return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
	       std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

inline QString colourText(const QColor &colour)
{
	return colour.name(QColor::HexArgb);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
	explicit PaintCounter(QObject *watched) : QObject(watched) { watched->installEventFilter(this); }
	int count = 0;

protected:
	bool eventFilter(QObject *, QEvent *event) override
	{
		count += event->type() == QEvent::Paint ? 1 : 0;
		return false;
	}
};

// The host's own stream, as the test makes it answer. A start or stop is only recorded; the test reports the
// outcome, as the host's streaming events would.
class FakeHostStreamControl final : public HostStreamControl {
public:
	bool streamingActive() const override { return active; }
	OBSServiceAutoRelease acquireStreamingService() const override
	{
		return service ? obs_service_get_ref(service) : nullptr;
	}
	void startStreaming() override { ++starts; }
	void stopStreaming() override { ++stops; }

	bool active = false;
	OBSService service;
	int starts = 0;
	int stops = 0;
};

} // namespace vrx::testing
