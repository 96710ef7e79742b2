#pragma once

// Include after <QtTest>: libobs's SIMD aliases must come after the compiler's intrinsics.
#include <tests/engine/CanvasLayoutDemos.hpp>
#include <tests/engine/CanvasPictureSupport.hpp>
#include <tests/engine/EngineTestSupport.hpp>
#include <tests/fixtures/FakeCredentialBackend.hpp>
#include <tests/fixtures/LogCapture.hpp>
#include <tests/fixtures/ObsFixture.hpp>

#include <QColor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

namespace vrx::testing {

// One source over a whole canvas of that size.
inline VerticalLayout flatLayout(const QSize &size, const QString &source)
{
	VerticalLayout layout;
	layout.width = size.width();
	layout.height = size.height();
	layout.items = {layoutItem(QStringLiteral("whole"), source, QRectF(QPointF(0, 0), size), FitMode::Stretch)};
	return layout;
}

// A picture of one colour, seen at its corners (a few pixels in) and centre.
inline QList<ColourProbe> flatProbes(const QSize &size, const QColor &colour)
{
	return {{QStringLiteral("top left"), {8, 8}, colour},
		{QStringLiteral("centre"), {size.width() / 2, size.height() / 2}, colour},
		{QStringLiteral("bottom right"), {size.width() - 9, size.height() - 9}, colour}};
}

// The uuid of the host source of that name; empty when there is none.
inline QString sourceUuid(const QString &name)
{
	const OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
	return source ? QString::fromUtf8(obs_source_get_uuid(source)) : QString();
}

// A target of the group on the local server, cheap to encode, with the stream key "key-" and its id.
inline OutputTarget serverTarget(const QString &id, const RtmpServer &server,
				 EncoderGroup group = EncoderGroup::Horizontal)
{
	OutputTarget target = manualTarget(id, server.serverUrl(), QStringLiteral("key-") + id);
	target.encoderGroup = group;
	target.videoBitrateKbps = 800;
	target.keyframeSeconds = 1;
	return target;
}

// For tests of the manager's canvases. For the whole test case: libobs at kDemoHostVideo with the demo sources
// and host scenes of one colour each, and the local RTMP server. For each test: a manager on a fresh profile
// folder, with the in-memory credential store.
class CanvasTestFixture {
public:
	// In initTestCase; false with the reason in error.
	bool start(const QList<std::pair<QString, QColor>> &hostScenes, QString *error)
	{
		obs = startObsShowing(kGreen, kDemoHostVideo);
		if (!obs->started()) {
			*error = obs->startError();
			return false;
		}
		server = std::make_unique<RtmpServer>();
		if (!server->start()) {
			*error = server->error();
			return false;
		}
		sources = acquireDemoSources();
		for (const auto &[name, colour] : hostScenes) {
			obs_scene_t *scene = obs_scene_create(name.toUtf8().constData());
			sources.emplace_back(obs_scene_get_source(scene));
			const OBSSourceAutoRelease fill =
				acquireColourSource(colour, kDemoHostVideo.width, kDemoHostVideo.height);
			obs_scene_add(scene, fill);
		}
		return true;
	}

	// In cleanupTestCase: lets go of the sources, every canvas, the server and libobs; the host's leak counter.
	long stop()
	{
		for (const OBSSourceAutoRelease &source : sources) {
			obs_source_remove(source);
		}
		sources.clear();
		canvas::shutdown();
		server.reset();
		stopObs(*obs);
		return obs->leaksAtShutdown();
	}

	// In init.
	void beginTest()
	{
		profile = std::make_unique<QTemporaryDir>();
		credentials = std::make_unique<FakeCredentialBackend>();
		replaceManager();
		clearCapturedLog();
	}

	// A new manager on the same profile, as the host makes one at its next start.
	void replaceManager() { streaming = std::make_unique<StreamingManager>(profile->path()); }

	// In cleanup: the canvases the frontend registry keeps go as well.
	void endTest()
	{
		streaming.reset();
		removeFrontendCanvases();
		credentials.reset();
		profile.reset();
	}

	OutputManager &manager() { return streaming->manager; }

	// Whether the server's stream of that key comes to show one colour at that size; the mismatch in error.
	bool streamShows(const QString &key, const QSize &size, const QColor &colour, QString *error)
	{
		return streamsShow({{key, size}}, colour, error);
	}

	// Whether the server's streams of these keys and sizes all come to show one colour; the mismatch in error.
	bool streamsShow(const QList<std::pair<QString, QSize>> &streams, const QColor &colour, QString *error)
	{
		QList<ExpectedPicture> expected;
		for (const auto &[key, size] : streams) {
			expected.append({key, size, flatProbes(size, colour)});
		}
		return waitForStreamPictures(*server, expected, error);
	}

	// Until the output has sent its stream up to momentMs after sinceStart started, by the stream's own clock (its
	// frames sent over its frame rate); started before the output, sinceStart makes the wait err on the long side.
	// False, with how far the stream got, when it does not in time. The output sends audio and video in the order of
	// their times, and on a loaded machine the host's audio runs behind real time: the stream falls ever further
	// behind its canvas, and a change made half a minute into it took over a minute more to reach the server.
	static bool streamCarries(obs_output_t *output, qint64 momentMs, const QElapsedTimer &sinceStart,
				  QString *error)
	{
		const video_output_info *info = output ? video_output_get_info(obs_output_video(output)) : nullptr;
		if (!info || info->fps_num == 0) {
			*error = QStringLiteral("The output has no video.");
			return false;
		}
		const auto sentMs = [&] {
			return qint64(obs_output_get_total_frames(output)) * 1000 * info->fps_den / info->fps_num;
		};
		if (waitUntil([&] { return sentMs() >= momentMs; }, kPictureWaitMs)) {
			return true;
		}
		const qint64 elapsedMs = sinceStart.elapsed();
		*error = QStringLiteral("%1 had sent %2 s of its stream in %3 s, not yet the %4 s up to the change: it "
					"ran at %5 % of real time.")
				 .arg(QString::fromUtf8(obs_output_get_name(output)))
				 .arg(sentMs() / 1000.0, 0, 'f', 1)
				 .arg(elapsedMs / 1000.0, 0, 'f', 1)
				 .arg(momentMs / 1000.0, 0, 'f', 1)
				 .arg(100 * sentMs() / qMax<qint64>(1, elapsedMs));
		return false;
	}

	// Whether a video (a canvas's, say) comes to show one colour over its whole picture; what it showed last in
	// error.
	static bool videoShows(video_t *video, const QColor &colour, QString *error)
	{
		const QDeadlineTimer deadline(kPictureWaitMs);
		*error = QStringLiteral("No picture of the video came.");
		for (;;) {
			const QImage picture = grabVideoPicture(video, deadline);
			if (picture.isNull()) {
				return false;
			}
			*error = pictureMismatches(picture, picture.size(), flatProbes(picture.size(), colour));
			if (error->isEmpty()) {
				return true;
			}
			if (deadline.hasExpired()) {
				return false;
			}
		}
	}

	// The video of the frontend's canvas of that name, while something holds it; null when there is none.
	static video_t *frontendCanvasVideo(const QString &name)
	{
		for (const CanvasAutoRelease &held : canvas::acquireFrontendCanvases()) {
			if (canvas::name(held) == name) {
				return canvas::video(held);
			}
		}
		return nullptr;
	}

	// Whether the server's stream of that key keeps showing one colour at that size; the mismatch in error.
	bool streamKeepsShowing(const QString &key, const QSize &size, const QColor &colour, QString *error)
	{
		return streamKeepsPicture(*server, key, size, flatProbes(size, colour), error);
	}

	std::unique_ptr<ObsInstance> obs;
	std::unique_ptr<RtmpServer> server;
	std::vector<OBSSourceAutoRelease> sources;
	std::unique_ptr<QTemporaryDir> profile;
	std::unique_ptr<FakeCredentialBackend> credentials;
	std::unique_ptr<StreamingManager> streaming;
};

} // namespace vrx::testing
