#pragma once

// Include after <QtTest>: libobs's SIMD aliases must come after the compiler's intrinsics.
#include <tests/fixtures/FrameGrab.hpp>
#include <tests/fixtures/ObsFixtureStream.hpp>
#include <tests/fixtures/RtmpServer.hpp>

#include <media-io/video-io.h>
#include <obs.hpp>

#include <QColor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <vector>

namespace vrx::testing {

// Generous: on a loaded machine a stream runs far behind its canvas (measured: over a minute with every core busy,
// while the canvas itself already showed the change), so a change takes that long to reach a player.
inline constexpr int kPictureWaitMs = 180000;
// A picture that must stay is checked in this many consecutive key frames, which span over two seconds of the
// stream, so that a change that went wrong has reached the last of them.
inline constexpr int kKeptPictures = 3;
// x264 and the conversions to and from YUV move a flat colour by a few steps.
inline constexpr int kPictureColourTolerance = 16;

// What one point of a streamed picture must show.
struct ColourProbe {
	QString what;
	QPoint point;
	QColor colour;
};

// What the picture shows that differs from the given size and probes, one probe a line; empty when all match.
inline QString pictureMismatches(const QImage &picture, const QSize &size, const QList<ColourProbe> &probes)
{
	if (picture.size() != size) {
		return QStringLiteral("picture of %1x%2 instead of %3x%4")
			.arg(picture.width())
			.arg(picture.height())
			.arg(size.width())
			.arg(size.height());
	}
	QStringList mismatches;
	for (const ColourProbe &probe : probes) {
		const QColor seen = picture.pixelColor(probe.point);
		if (colourDistance(seen, probe.colour) > kPictureColourTolerance) {
			mismatches.append(QStringLiteral("%1 at (%2, %3): %4 instead of %5")
						  .arg(probe.what)
						  .arg(probe.point.x())
						  .arg(probe.point.y())
						  .arg(seen.name(), probe.colour.name()));
		}
	}
	return mismatches.join(u'\n');
}

// A colour source that the host's sources can find by name, as a user's source is (the caller releases it).
inline obs_source_t *acquirePublicColourSource(const QString &name, const QColor &colour, uint32_t width,
					       uint32_t height)
{
	OBSDataAutoRelease settings = obs_data_create();
	// libobs packs colours as 0xAABBGGRR, Qt as 0xAARRGGBB.
	const QRgb rgba = colour.rgba();
	obs_data_set_int(settings, "color", (rgba & 0xff00ff00u) | ((rgba & 0xffu) << 16) | ((rgba >> 16) & 0xffu));
	obs_data_set_int(settings, "width", width);
	obs_data_set_int(settings, "height", height);
	return obs_source_create("color_source_v3", name.toUtf8().constData(), settings, nullptr);
}

namespace detail {

struct VideoGrab {
	QSize size;
	QMutex mutex;
	QImage picture;
};

// On the host's video thread, with each frame converted to RGBA.
inline void takeVideoFrame(void *param, video_data *frame)
{
	auto *grab = static_cast<VideoGrab *>(param);
	QMutexLocker lock(&grab->mutex);
	if (!grab->picture.isNull()) {
		return;
	}
	grab->picture = QImage(frame->data[0], grab->size.width(), grab->size.height(), int(frame->linesize[0]),
			       QImage::Format_RGBA8888)
				.copy();
}

} // namespace detail

// The next picture a video (a canvas's, say) hands its encoders, at the video's own size; null when none comes
// before the deadline. Unlike a stream's picture it shows what the canvas draws now.
inline QImage grabVideoPicture(video_t *video, const QDeadlineTimer &deadline)
{
	const video_output_info *info = video ? video_output_get_info(video) : nullptr;
	if (!info) {
		return {};
	}
	video_scale_info conversion{};
	conversion.format = VIDEO_FORMAT_RGBA;
	conversion.width = info->width;
	conversion.height = info->height;
	conversion.range = VIDEO_RANGE_FULL;
	conversion.colorspace = VIDEO_CS_SRGB;
	detail::VideoGrab grab;
	grab.size = QSize(int(info->width), int(info->height));
	if (!video_output_connect(video, &conversion, detail::takeVideoFrame, &grab)) {
		return {};
	}
	QImage picture;
	while (picture.isNull() && !deadline.hasExpired()) {
		QThread::msleep(10);
		QMutexLocker lock(&grab.mutex);
		picture = grab.picture;
	}
	video_output_disconnect(video, detail::takeVideoFrame, &grab);
	return picture;
}

// What the server's stream of one key must come to show.
struct ExpectedPicture {
	QString key;
	QSize size;
	QList<ColourProbe> probes;
};

// Keeps decoding the pictures of each stream until one shows its size and every probe; false when one does not in
// time, with what its last picture showed in error. Pictures from before the latest change come first: the stream
// still carries them. Every player joins at once: a player reads seconds of its stream before the first picture,
// and on a loaded machine a stream's second takes several, so joins one after another would add up.
inline bool waitForStreamPictures(RtmpServer &server, const QList<ExpectedPicture> &expected, QString *error)
{
	const QDeadlineTimer deadline(kPictureWaitMs);
	std::vector<std::unique_ptr<StreamPlayer>> players;
	for (const ExpectedPicture &stream : expected) {
		players.push_back(std::make_unique<StreamPlayer>(server.streamUrl(stream.key)));
	}
	for (qsizetype i = 0; i < expected.size(); ++i) {
		const ExpectedPicture &stream = expected.at(i);
		QString lastSeen = QStringLiteral("no picture arrived");
		// Whether the stream stalled or kept showing the old picture tells an engine that did not switch from a
		// stream that runs behind.
		int pictures = 0;
		QElapsedTimer sinceLast;
		sinceLast.start();
		for (;;) {
			const QImage picture = players.at(size_t(i))->nextPicture(deadline, error);
			if (picture.isNull()) {
				*error = QStringLiteral(
						 "%1\nThe last of %2 pictures of %3, %4 s before the deadline: %5")
						 .arg(*error)
						 .arg(pictures)
						 .arg(stream.key)
						 .arg(sinceLast.elapsed() / 1000.0, 0, 'f', 1)
						 .arg(lastSeen);
				return false;
			}
			++pictures;
			sinceLast.restart();
			lastSeen = pictureMismatches(picture, stream.size, stream.probes);
			if (lastSeen.isEmpty()) {
				break;
			}
		}
	}
	return true;
}

// See waitForStreamPictures.
inline bool waitForStreamPicture(RtmpServer &server, const QString &key, const QSize &size,
				 const QList<ColourProbe> &probes, QString *error)
{
	return waitForStreamPictures(server, {{key, size, probes}}, error);
}

// Whether the next kKeptPictures pictures of the server's stream of that key all show the size and every probe;
// the first that does not, or the reason none came, in error. For a picture that a change must leave as it was.
inline bool streamKeepsPicture(RtmpServer &server, const QString &key, const QSize &size,
			       const QList<ColourProbe> &probes, QString *error)
{
	const QDeadlineTimer deadline(kPictureWaitMs);
	StreamPlayer player(server.streamUrl(key));
	for (int taken = 0; taken < kKeptPictures; ++taken) {
		const QImage picture = player.nextPicture(deadline, error);
		if (picture.isNull()) {
			return false;
		}
		*error = pictureMismatches(picture, size, probes);
		if (!error->isEmpty()) {
			*error = QStringLiteral("Picture %1 of %2: %3").arg(taken + 1).arg(key, *error);
			return false;
		}
	}
	return true;
}

// One video (a canvas's, say) streamed to the local server under its own key, with the fixture's encoders.
class VideoStream {
public:
	VideoStream(RtmpServer &server, video_t *video, const QString &key)
		: server_(server),
		  key_(key),
		  stream_(server.serverUrl(), key)
	{
		obs_encoder_set_video(stream_.video, video);
	}

	obs_output_t *output() const { return stream_.output; }

	// Starts the output and waits until the server sees it publish; false with the reason in error.
	bool start(QString *error)
	{
		if (!stream_.complete()) {
			*error = QStringLiteral("The stream's objects could not be made.");
			return false;
		}
		if (!obs_output_start(stream_.output)) {
			*error = QString::fromUtf8(obs_output_get_last_error(stream_.output));
			return false;
		}
		if (!server_.waitForStream(key_, kPictureWaitMs)) {
			*error = QStringLiteral("The server saw no stream: %1").arg(server_.error());
			return false;
		}
		return true;
	}

	// The size the server reports for the stream; empty when it lists none.
	QSize publishedSize()
	{
		const std::optional<PublishedStream> published = server_.waitForStream(key_, kPictureWaitMs);
		return published ? QSize(published->width, published->height) : QSize();
	}

	// See waitForStreamPicture.
	bool waitForPicture(const QSize &size, const QList<ColourProbe> &probes, QString *error)
	{
		return waitForStreamPicture(server_, key_, size, probes, error);
	}

	// See streamKeepsPicture.
	bool keepsPicture(const QSize &size, const QList<ColourProbe> &probes, QString *error)
	{
		return streamKeepsPicture(server_, key_, size, probes, error);
	}

private:
	RtmpServer &server_;
	QString key_;
	PlainRtmpStream stream_;
};

} // namespace vrx::testing
