// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <platform/Canvas.hpp>
#include <tests/engine/CanvasPictureSupport.hpp>
#include <tests/fixtures/ObsFixture.hpp>

#include <memory>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

// The host's video is 640 by 360. The rows below use canvases narrower and taller than it (360 by
// 640) and wider than it (800 by 450), so a canvas's size is never the host's by chance.
constexpr ObsVideo kHostVideo{640, 360, 30};
// refusesFlagsItCannotHonour shows that these flags, with or without kEphemeral, make a canvas,
// while adding kMain or kMixAudio makes none.
constexpr uint32_t kFrontendFlags = canvas::kActivate | canvas::kSceneRef;
constexpr uint32_t kEphemeralFlags = kFrontendFlags | canvas::kEphemeral;
// Where the host holds the canvases, its own rules for their video apply: it refuses to reset a canvas's video
// while any of its videos is active, and keeps every canvas's video through a reset of its own.
constexpr bool kHostHoldsCanvases = LIBOBS_API_MAJOR_VER >= 31;

// Null when hostVideoInfo has no video info for the size, so the caller's check on the result
// fails. With registered set, the canvas goes into the frontend registry, which cleanup empties;
// otherwise it is a private canvas that no registry lists.
CanvasAutoRelease acquireCanvas(bool registered, const QString &name, const QSize &size, uint32_t flags)
{
	const std::optional<obs_video_info> video = canvas::hostVideoInfo(size.width(), size.height());
	if (!video) {
		return nullptr;
	}
	return registered ? canvas::acquireFrontendCanvas(name, *video, flags)
			  : canvas::acquirePrivateCanvas(name, *video, flags);
}

// The corners (a few pixels in, away from the encoder's edge blur) and the centre.
QList<ColourProbe> flatPicture(const QSize &size, const QColor &colour)
{
	// Six in from the far edge puts the far probes at the same 5-pixel inset as the near ones. For
	// 360 by 640 the right column is 354 and the bottom row 634, while the last pixels are 359 and
	// 639.
	const int right = size.width() - 6;
	const int bottom = size.height() - 6;
	return {{u"top left"_s, {5, 5}, colour},
		{u"top right"_s, {right, 5}, colour},
		{u"centre"_s, {size.width() / 2, size.height() / 2}, colour},
		{u"bottom left"_s, {5, bottom}, colour},
		{u"bottom right"_s, {right, bottom}, colour}};
}

QSize videoSize(video_t *video)
{
	// A null video, or one without output info, gives an empty QSize. A dropped video then fails a
	// size comparison instead of being read.
	const video_output_info *info = video ? video_output_get_info(video) : nullptr;
	return info ? QSize(int(info->width), int(info->height)) : QSize();
}

QStringList frontendCanvasNames()
{
	// The names come in the order the registry hands its canvases out, and
	// registryKeepsFrontendCanvasesUntilRemoved compares that order.
	QStringList names;
	for (const CanvasAutoRelease &held : canvas::acquireFrontendCanvases()) {
		names.append(canvas::name(held));
	}
	return names;
}

} // namespace

// The canvases of the module on this host: each renders a video of its own size beside the host's, which a
// player receives through the local RTMP server; its video is never swapped under an encoder; the frontend
// registry keeps canvases for the run; scenes belong to exactly one canvas.
class CanvasLayerTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void cleanup();

	// Each row streams one canvas and checks the picture at the canvas's own size, not the host's.
	void streamsChannelZeroAtTheCanvasSize_data();
	void streamsChannelZeroAtTheCanvasSize();
	void resetsInPlaceWhileTheHostStreams();
	void keepsTheVideoItStreamsAndReplacesBesideIt();
	// A bound encoder alone, with no output running, blocks a reset.
	void refusesToResetWhileAnEncoderIsBound();
	void recoversTheVideoAfterTheHostResetsItsOwn();
	void registryKeepsFrontendCanvasesUntilRemoved();
	void scenesBelongToOneCanvas();
	void scenesOnlyCanvasMakesNoVideoOfItsOwnOnViews();
	void refusesFlagsItCannotHonour_data();
	void refusesFlagsItCannotHonour();

private:
	// Started once for the whole case at kHostVideo. cleanupTestCase shuts it down last, so it can
	// count what the canvases left behind.
	std::unique_ptr<ObsInstance> obs_;
	// The local RTMP server that every VideoStream publishes to under a key of its own.
	std::unique_ptr<RtmpServer> server_;
};

void CanvasLayerTest::initTestCase()
{
	obs_ = std::make_unique<ObsInstance>(kHostVideo);
	// The start error comes with the host's log, so a failed start shows why.
	QVERIFY2(obs_->started(), qPrintable(obs_->startError() + u'\n' + obs_->logLines().join(u'\n')));
	server_ = std::make_unique<RtmpServer>();
	QVERIFY2(server_->start(), qPrintable(server_->error()));
}

void CanvasLayerTest::cleanupTestCase()
{
	// The canvases go before the server and the host, so their views, videos and scenes are freed
	// while the host can still count them.
	canvas::shutdown();
	server_.reset();
	obs_->shutdown();
	// Every view, video and scene of the canvases went: the host counts none of their allocations.
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

void CanvasLayerTest::cleanup()
{
	// resetsInPlaceWhileTheHostStreams puts a colour source on channel 0 of the host. Clearing it
	// here starts the next test with no host source.
	obs_set_output_source(0, nullptr);
	// The registry keeps canvases after their holders release them. Each registered canvas is
	// removed here, or the next test's frontendCanvasNames and flag checks would see leftovers.
	for (const CanvasAutoRelease &held : canvas::acquireFrontendCanvases()) {
		canvas::removeFrontendCanvas(held);
	}
}

void CanvasLayerTest::streamsChannelZeroAtTheCanvasSize_data()
{
	QTest::addColumn<bool>("registered");
	QTest::addColumn<QSize>("size");
	QTest::addColumn<QColor>("colour");
	QTest::addColumn<QString>("key");
	QTest::newRow("private vertical") << false << QSize(360, 640) << QColor(220, 30, 40) << u"vertical"_s;
	// 800 by 450 is larger than the host's 640 by 360, so a canvas is not bounded by the host's
	// size.
	QTest::newRow("frontend horizontal, larger than the host")
		<< true << QSize(800, 450) << QColor(20, 60, 230) << u"horizontal"_s;
}

void CanvasLayerTest::streamsChannelZeroAtTheCanvasSize()
{
	QFETCH(bool, registered);
	QFETCH(QSize, size);
	QFETCH(QColor, colour);
	QFETCH(QString, key);
	// Ephemeral flags are used in both rows, whether the canvas is registered or private.
	const CanvasAutoRelease shown = acquireCanvas(registered, u"Shown"_s, size, kEphemeralFlags);
	QVERIFY(canvas::hasVideo(shown));
	QCOMPARE(videoSize(canvas::video(shown)), size);
	const OBSSourceAutoRelease source = acquireColourSource(colour, size.width(), size.height());
	canvas::setChannelSource(shown, 0, source);

	// Each row publishes under its own key, so the server keeps the two rows' streams apart.
	VideoStream stream(*server_, canvas::video(shown), key);
	QString error;
	QVERIFY2(stream.start(&error), qPrintable(error));
	// The server sees the canvas's size in what is published, not the host's 640 by 360.
	QCOMPARE(stream.publishedSize(), size);
	QVERIFY2(stream.waitForPicture(size, flatPicture(size, colour), &error), qPrintable(error));
}

void CanvasLayerTest::resetsInPlaceWhileTheHostStreams()
{
	const QColor hostColour(30, 200, 60);
	const OBSSourceAutoRelease hostSource = acquireColourSource(hostColour, kHostVideo.width, kHostVideo.height);
	// The host streams its own green picture for the whole test, so the reset happens while the
	// host's video is in use.
	obs_set_output_source(0, hostSource);
	auto hostStream = std::make_unique<VideoStream>(*server_, obs_get_video(), u"host"_s);
	QString error;
	QVERIFY2(hostStream->start(&error), qPrintable(error));

	const CanvasAutoRelease resized = acquireCanvas(true, u"Resized"_s, {360, 640}, kFrontendFlags);
	const QString uuid = canvas::uuid(resized);
	const OBSSceneAutoRelease scene = canvas::acquireNewScene(resized, u"Kept"_s);
	const QColor colour(230, 220, 40);
	const OBSSourceAutoRelease source = acquireColourSource(colour, 480, 270);
	canvas::setChannelSource(resized, 0, source);

	const std::optional<obs_video_info> smaller = canvas::hostVideoInfo(480, 270);
	QVERIFY(smaller);
	// Where the host holds canvases, it refuses the reset while its own video is active, and the
	// canvas keeps 360 by 640.
	if (kHostHoldsCanvases) {
		QVERIFY(!canvas::resetVideo(resized, *smaller));
		QCOMPARE(videoSize(canvas::video(resized)), QSize(360, 640));
		// Once the host's video rests, the same canvas takes the new size; the host then streams again.
		hostStream.reset();
		// Dropping the stream stops it, and the host's video may take a while to go inactive, so
		// this waits up to 20 seconds.
		QTRY_VERIFY_WITH_TIMEOUT(!obs_video_active(), 20000);
		QVERIFY(canvas::resetVideo(resized, *smaller));
		// The host restarts under a new key, so the later picture check reads a fresh publish.
		hostStream = std::make_unique<VideoStream>(*server_, obs_get_video(), u"host-again"_s);
		QVERIFY2(hostStream->start(&error), qPrintable(error));
	} else {
		// On older hosts the canvas resets in place even while the host streams.
		QVERIFY(canvas::resetVideo(resized, *smaller));
	}
	// The audio encoder of the host's stream is no video user, and asking it as one makes the host warn.
	QVERIFY(!obs_->logLines().join(u'\n').contains(u"is not a video encoder"));
	// A reset keeps the canvas itself: the uuid is the same, only the size changes to 480 by 270,
	// and the scene made before the reset is still found by its name.
	QCOMPARE(canvas::uuid(resized), uuid);
	QCOMPARE(videoSize(canvas::video(resized)), QSize(480, 270));
	// The video info the canvas keeps must match the info asked for, not just the size of the
	// rendered video.
	QVERIFY(canvas::sameVideoSize(*canvas::videoInfo(resized), *smaller));
	const OBSSceneAutoRelease kept = canvas::acquireScene(resized, u"Kept"_s);
	QCOMPARE(kept.Get(), scene.Get());

	VideoStream stream(*server_, canvas::video(resized), u"resized"_s);
	QVERIFY2(stream.start(&error), qPrintable(error));
	QCOMPARE(stream.publishedSize(), QSize(480, 270));
	QVERIFY2(stream.waitForPicture({480, 270}, flatPicture({480, 270}, colour), &error), qPrintable(error));
	// The host's stream outlives the canvas's reset and still shows its own colour at its own
	// size.
	QVERIFY(obs_output_active(hostStream->output()));
	const QSize hostSize(kHostVideo.width, kHostVideo.height);
	QVERIFY2(hostStream->waitForPicture(hostSize, flatPicture(hostSize, hostColour), &error), qPrintable(error));
}

void CanvasLayerTest::keepsTheVideoItStreamsAndReplacesBesideIt()
{
	const CanvasAutoRelease streamed = acquireCanvas(true, u"Streamed"_s, {360, 640}, kFrontendFlags);
	const QColor colour(210, 40, 200);
	const OBSSourceAutoRelease source = acquireColourSource(colour, 360, 640);
	canvas::setChannelSource(streamed, 0, source);
	VideoStream stream(*server_, canvas::video(streamed), u"streamed"_s);
	QString error;
	QVERIFY2(stream.start(&error), qPrintable(error));

	const std::optional<obs_video_info> other = canvas::hostVideoInfo(480, 270);
	QVERIFY(other);
	// Refused because the canvas's video feeds a running output. The size stays 360 by 640, and
	// the stream keeps its picture.
	QVERIFY(!canvas::resetVideo(streamed, *other));
	QCOMPARE(videoSize(canvas::video(streamed)), QSize(360, 640));
	QVERIFY2(stream.waitForPicture({360, 640}, flatPicture({360, 640}, colour), &error), qPrintable(error));

	// The replacement renders its own size beside the canvas still streamed.
	const CanvasAutoRelease replacement = acquireCanvas(true, u"Replacement"_s, {480, 270}, kFrontendFlags);
	const QColor replacementColour(40, 210, 220);
	const OBSSourceAutoRelease replacementSource = acquireColourSource(replacementColour, 480, 270);
	canvas::setChannelSource(replacement, 0, replacementSource);
	// A second canvas at the other size streams beside the first. The first stream's picture is
	// checked again after this, to show the second one does not disturb it.
	VideoStream replacementStream(*server_, canvas::video(replacement), u"replacement"_s);
	QVERIFY2(replacementStream.start(&error), qPrintable(error));
	QVERIFY2(replacementStream.waitForPicture({480, 270}, flatPicture({480, 270}, replacementColour), &error),
		 qPrintable(error));
	QVERIFY2(stream.waitForPicture({360, 640}, flatPicture({360, 640}, colour), &error), qPrintable(error));

	// Removed under its running output, the canvas goes dark but its video stays until the output lets go.
	QVERIFY(canvas::removeFrontendCanvas(streamed));
	// Once removed, the canvas is marked removed and reports no video, and the registry lists only
	// the replacement. The output still runs, now showing black at the old size.
	QVERIFY(canvas::isRemoved(streamed));
	QVERIFY(!canvas::hasVideo(streamed));
	QCOMPARE(frontendCanvasNames(), QStringList{u"Replacement"_s});
	QVERIFY2(stream.waitForPicture({360, 640}, flatPicture({360, 640}, Qt::black), &error), qPrintable(error));
	QVERIFY(obs_output_active(stream.output()));
}

void CanvasLayerTest::refusesToResetWhileAnEncoderIsBound()
{
	const CanvasAutoRelease bound = acquireCanvas(false, u"Bound"_s, {360, 640}, kEphemeralFlags);
	const std::optional<obs_video_info> other = canvas::hostVideoInfo(480, 270);
	QVERIFY(other);
	{
		// Nothing is streamed. An encoder that is merely bound to the canvas's video counts as a
		// user of it, and it is released when the block ends.
		OBSEncoderAutoRelease encoder =
			obs_video_encoder_create("obs_x264", "vrx-test-bound", nullptr, nullptr);
		obs_encoder_set_video(encoder, canvas::video(bound));
		QVERIFY(!canvas::resetVideo(bound, *other));
		QCOMPARE(videoSize(canvas::video(bound)), QSize(360, 640));
	}
	// With the encoder released, the same reset goes through and the video takes 480 by 270.
	QVERIFY(canvas::resetVideo(bound, *other));
	QCOMPARE(videoSize(canvas::video(bound)), QSize(480, 270));
}

void CanvasLayerTest::recoversTheVideoAfterTheHostResetsItsOwn()
{
	const CanvasAutoRelease kept = acquireCanvas(true, u"Kept"_s, {360, 640}, kFrontendFlags);
	QVERIFY(canvas::hasVideo(kept));

	obs_video_info host = {};
	QVERIFY(obs_get_video_info(&host));
	obs_video_info larger = host;
	// The host resets its own video, both base and output size, to 800 by 450.
	larger.base_width = larger.output_width = 800;
	larger.base_height = larger.output_height = 450;
	QCOMPARE(obs_reset_video(&larger), OBS_VIDEO_SUCCESS);
	// Holding hosts keep the canvas's 360 by 640 video through their own reset. Older hosts drop
	// it, and the canvas then hands out no video and no info.
	if (kHostHoldsCanvases) {
		QCOMPARE(videoSize(canvas::video(kept)), QSize(360, 640));
	} else {
		// The host dropped the canvas's video with its own: nothing stale is handed out.
		QVERIFY(!canvas::hasVideo(kept));
		QVERIFY(!canvas::video(kept));
		QVERIFY(!canvas::videoInfo(kept));
	}

	const std::optional<obs_video_info> again = canvas::hostVideoInfo(360, 640);
	QVERIFY(again);
	// In either case, resetting the canvas to its own size gives back a 360 by 640 video. This
	// recovers a video the host dropped.
	QVERIFY(canvas::resetVideo(kept, *again));
	QCOMPARE(videoSize(canvas::video(kept)), QSize(360, 640));
	// The host's original video info goes back, so later tests run at kHostVideo.
	QCOMPARE(obs_reset_video(&host), OBS_VIDEO_SUCCESS);
}

void CanvasLayerTest::registryKeepsFrontendCanvasesUntilRemoved()
{
	const std::optional<obs_video_info> video = canvas::hostVideoInfo(360, 640);
	QVERIFY(video);
	QString firstUuid;
	{
		// The three canvases live only in this block. Only the two frontend ones should survive
		// their holders.
		const CanvasAutoRelease first = canvas::acquireFrontendCanvas(u"First"_s, *video, kFrontendFlags);
		const CanvasAutoRelease second = canvas::acquireFrontendCanvas(u"Second"_s, *video, kEphemeralFlags);
		const CanvasAutoRelease unlisted = canvas::acquirePrivateCanvas(u"Unlisted"_s, *video, kEphemeralFlags);
		firstUuid = canvas::uuid(first);
		// A private canvas is not in the registry, so removing it from there fails and does not
		// mark it removed.
		QVERIFY(!canvas::removeFrontendCanvas(unlisted));
		QVERIFY(!canvas::isRemoved(unlisted));
	}
	// Released by their holders, the registered canvases stay, in their order, with what they were made with.
	std::vector<CanvasAutoRelease> listed = canvas::acquireFrontendCanvases();
	QCOMPARE(frontendCanvasNames(), (QStringList{u"First"_s, u"Second"_s}));
	QCOMPARE(canvas::uuid(listed[0]), firstUuid);
	// The uuid must be non-empty, or the equality above would also hold for two canvases without
	// one.
	QVERIFY(!firstUuid.isEmpty() && canvas::uuid(listed[1]) != firstUuid);
	QCOMPARE(canvas::flags(listed[0]), kFrontendFlags);
	QCOMPARE(canvas::flags(listed[1]), kEphemeralFlags);
	QVERIFY(canvas::hasVideo(listed[0]));

	QVERIFY(canvas::removeFrontendCanvas(listed[0]));
	// A second removal of the same canvas returns false.
	QVERIFY(!canvas::removeFrontendCanvas(listed[0]));
	QCOMPARE(frontendCanvasNames(), QStringList{u"Second"_s});
	QVERIFY(canvas::isRemoved(listed[0]));
	// A removed canvas keeps its name but has no video; it refuses resets and new scenes.
	QVERIFY(!canvas::hasVideo(listed[0]));
	QVERIFY(!canvas::resetVideo(listed[0], *video));
	QVERIFY(!canvas::acquireNewScene(listed[0], u"Late"_s));
	QCOMPARE(canvas::name(listed[0]), u"First"_s);
}

void CanvasLayerTest::scenesBelongToOneCanvas()
{
	const CanvasAutoRelease owner = acquireCanvas(false, u"Owner"_s, {360, 640}, kEphemeralFlags);
	const CanvasAutoRelease other = acquireCanvas(false, u"Other"_s, {360, 640}, kEphemeralFlags);
	const OBSSceneAutoRelease scene = canvas::acquireNewScene(owner, u"Program"_s);
	QVERIFY(scene);
	// A second scene named Program on the same canvas is refused. The wrapper releases whatever
	// comes back.
	QVERIFY(!OBSSceneAutoRelease(canvas::acquireNewScene(owner, u"Program"_s)));
	// The same name on another canvas makes a scene of its own.
	const OBSSceneAutoRelease sameName = canvas::acquireNewScene(other, u"Program"_s);
	QVERIFY(sameName && sameName.Get() != scene.Get());
	// Private to its canvas: the host's own lookup does not find it.
	QVERIFY(!OBSSourceAutoRelease(obs_get_source_by_name("Program")));

	QCOMPARE(OBSSceneAutoRelease(canvas::acquireScene(owner, u"Program"_s)).Get(), scene.Get());
	// Lookup by name is case-sensitive: "program" finds nothing.
	QVERIFY(!OBSSceneAutoRelease(canvas::acquireScene(owner, u"program"_s)));
	// acquireCanvasOf maps a scene's source back to the one canvas that made it.
	QCOMPARE(CanvasAutoRelease(canvas::acquireCanvasOf(obs_scene_get_source(scene))).Get(), owner.Get());
	QCOMPARE(CanvasAutoRelease(canvas::acquireCanvasOf(obs_scene_get_source(sameName))).Get(), other.Get());

	// A removed scene is neither found by name nor mapped to its canvas, though this test still
	// holds a reference to it.
	canvas::removeScene(scene);
	QVERIFY(!OBSSceneAutoRelease(canvas::acquireScene(owner, u"Program"_s)));
	QVERIFY(!CanvasAutoRelease(canvas::acquireCanvasOf(obs_scene_get_source(scene))));

	// Removing a canvas takes its scenes with it: the scene of the same name no longer maps to any
	// canvas.
	canvas::removeCanvas(other);
	QVERIFY(!OBSSceneAutoRelease(canvas::acquireScene(other, u"Program"_s)));
	QVERIFY(!CanvasAutoRelease(canvas::acquireCanvasOf(obs_scene_get_source(sameName))));
}

void CanvasLayerTest::scenesOnlyCanvasMakesNoVideoOfItsOwnOnViews()
{
	const std::optional<obs_video_info> video = canvas::hostVideoInfo(360, 640);
	QVERIFY(video);
	// ScenesOnly canvases report a video only where the host holds canvases. In either case they
	// make scenes that map back to them.
	const CanvasAutoRelease preview =
		canvas::acquirePrivateCanvas(u"Preview"_s, *video, kEphemeralFlags, canvas::CanvasVideo::ScenesOnly);
	QVERIFY(preview);
	QCOMPARE(canvas::hasVideo(preview), kHostHoldsCanvases);
	const OBSSceneAutoRelease scene = canvas::acquireNewScene(preview, u"Preview scene"_s);
	QVERIFY(scene);
	QCOMPARE(CanvasAutoRelease(canvas::acquireCanvasOf(obs_scene_get_source(scene))).Get(), preview.Get());
}

void CanvasLayerTest::refusesFlagsItCannotHonour_data()
{
	QTest::addColumn<uint32_t>("flags");
	QTest::addColumn<bool>("created");
	QTest::newRow("activate and scene references") << kFrontendFlags << true;
	QTest::newRow("ephemeral") << kEphemeralFlags << true;
	QTest::newRow("main") << (kFrontendFlags | canvas::kMain) << false;
	QTest::newRow("audio mix") << (kFrontendFlags | canvas::kMixAudio) << false;
}

void CanvasLayerTest::refusesFlagsItCannotHonour()
{
	QFETCH(uint32_t, flags);
	QFETCH(bool, created);
	const CanvasAutoRelease made = acquireCanvas(true, u"Flagged"_s, {360, 640}, flags);
	// A refused flag set makes no canvas, leaves the registry empty, and a null canvas reads its
	// flags as 0.
	QCOMPARE(bool(made), created);
	QCOMPARE(frontendCanvasNames().size(), created ? 1 : 0);
	QCOMPARE(canvas::flags(made), created ? flags : 0u);
}

QTEST_GUILESS_MAIN(CanvasLayerTest)
#include "tst_CanvasLayer.moc"
