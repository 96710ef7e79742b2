// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <tests/engine/CanvasTestFixture.hpp>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

// Timeouts here use the streaming helper's own wait.
constexpr int kWaitMs = StreamingManager::kWaitMs;
// A portrait vertical canvas of 180 x 320 used by most tests below.
const QSize kSmallVertical(180, 320);

// One source over the whole canvas.

QSize videoSize(canvas::Canvas *held)
{
	// The canvas's base video size, or an empty QSize when no video info is returned.
	const std::optional<obs_video_info> info = canvas::videoInfo(held);
	return info ? QSize(int(info->base_width), int(info->base_height)) : QSize();
}

obs_source_t *programSceneSource(OutputManager &manager)
{
	// Looks up the vertical canvas's program scene by name; null when acquireScene returns none.
	const OBSSceneAutoRelease scene =
		canvas::acquireScene(manager.moduleCanvas(EncoderGroup::Vertical), u"VRX Vertical Program"_s);
	return scene ? obs_scene_get_source(scene) : nullptr;
}

// A rebuilt scene's items may take the addresses of the items freed before them; their ids are never reused.
QList<int64_t> sceneItemIds(obs_source_t *sceneSource)
{
	// Ids are collected because they, unlike the item pointers, tell a kept item from a rebuilt
	// one.
	QList<int64_t> ids;
	for (obs_sceneitem_t *item : sceneItems(sceneSource)) {
		ids.append(obs_sceneitem_get_id(item));
	}
	return ids;
}

QPointF firstItemPosition(obs_source_t *sceneSource)
{
	// Reads the position of the last item sceneItems returns; with no items the position stays (0,
	// 0).
	const QList<obs_sceneitem_t *> items = sceneItems(sceneSource);
	vec2 position = {};
	if (!items.isEmpty()) {
		obs_sceneitem_get_pos(items.last(), &position);
	}
	return {position.x, position.y};
}

// Parameters of the data rows below; Q_DECLARE_METATYPE lets QtTest store them in columns and
// QFETCH them.
enum class Streaming { Nothing, HostProgram, VerticalCanvas };
enum class LayoutEdit { None, ItemMoved, ItemAdded };
enum class Candidate { ReleasedEarlier, LegacyName, OtherName };

} // namespace

Q_DECLARE_METATYPE(Streaming)
Q_DECLARE_METATYPE(LayoutEdit)
Q_DECLARE_METATYPE(Candidate)

// The module's canvases seen by a player: the vertical and horizontal canvases stream their layouts, a chosen
// host scene streams at the target's size, canvases are resized in place or replaced but never under a running
// output, and shutdown with everything streaming leaves nothing behind.
class ModuleCanvasesTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void cleanup();

	void canvasesStreamTheirLayoutPictures_data();
	void canvasesStreamTheirLayoutPictures();
	void chosenSceneStreamsAtTheTargetSize();
	void chosenSceneIsCheckedAndLetGo_data();
	void chosenSceneIsCheckedAndLetGo();
	void resizingTheVerticalCanvas_data();
	void resizingTheVerticalCanvas();
	void refusedReplacementKeepsTheOldCanvasStreaming();
	void startsBesideARunningCanvasKeepItsScene_data();
	void startsBesideARunningCanvasKeepItsScene();
	void ownedVerticalCanvasIsFoundAgain_data();
	void ownedVerticalCanvasIsFoundAgain();
	void shutdownWithEverythingStreamingLeavesNothing();

private:
	// Gives each test its host, RTMP server and streaming helper, and rebuilds the manager between
	// tests.
	CanvasTestFixture fixture_;
	OutputManager *manager_ = nullptr;
};

void ModuleCanvasesTest::initTestCase()
{
	QString error;
	// Started with no host scenes; each test makes what it needs.
	QVERIFY2(fixture_.start({}, &error), qPrintable(error));
}

void ModuleCanvasesTest::cleanupTestCase()
{
	// stop() must report 0, so every reference taken during the run has to be gone by now.
	QCOMPARE(fixture_.stop(), 0L);
}

void ModuleCanvasesTest::init()
{
	// beginTest has to run first: manager() returns the manager made for this test.
	fixture_.beginTest();
	manager_ = &fixture_.manager();
}

void ModuleCanvasesTest::cleanup()
{
	manager_ = nullptr;
	fixture_.endTest();
}

void ModuleCanvasesTest::canvasesStreamTheirLayoutPictures_data()
{
	// corners places the demo items of the picture; flags are the canvas flag bits the canvas must
	// carry; registered tells whether the frontend lists the canvas.
	QTest::addColumn<EncoderGroup>("group");
	QTest::addColumn<QSize>("size");
	QTest::addColumn<QList<QPoint>>("corners");
	QTest::addColumn<uint32_t>("flags");
	QTest::addColumn<bool>("registered");
	// The vertical canvas is 360 x 640 and registered with the frontend; the horizontal one below
	// is 800 x 450 and is not.
	QTest::newRow("vertical") << EncoderGroup::Vertical << QSize(360, 640)
				  << QList<QPoint>{{0, 0}, {180, 0}, {0, 180}, {180, 180}, {180, 420}} << uint32_t(10)
				  << true;
	QTest::newRow("horizontal") << EncoderGroup::HorizontalCanvas << QSize(800, 450)
				    << QList<QPoint>{{0, 0}, {180, 0}, {360, 0}, {540, 0}, {610, 260}} << uint32_t(26)
				    << false;
}

void ModuleCanvasesTest::canvasesStreamTheirLayoutPictures()
{
	QFETCH(EncoderGroup, group);
	QFETCH(QSize, size);
	QFETCH(QList<QPoint>, corners);
	QFETCH(uint32_t, flags);
	QFETCH(bool, registered);
	// placeDemos returns both the layout and the probes that check it in the stream.
	const TestPicture picture = placeDemos(size, corners);
	manager_->canvasLayout(group).setLayout(picture.layout);
	const OutputTarget target = serverTarget(u"canvas"_s, *fixture_.server, group);

	// Starting the target is what makes the manager build the canvas for its group.
	QVERIFY(fixture_.streaming->startLive(target));

	canvas::Canvas *held = manager_->moduleCanvas(group);
	QCOMPARE(canvas::name(held), OutputManager::canvasDisplayName(group));
	QCOMPARE(canvas::flags(held), flags);
	// Looks for the held canvas among those the frontend lists.
	bool found = false;
	for (const CanvasAutoRelease &frontend : canvas::acquireFrontendCanvases()) {
		found = found || frontend.Get() == held;
	}
	QCOMPARE(found, registered);
	// The server has to receive a stream whose size is the layout's.
	const std::optional<PublishedStream> published = fixture_.server->waitForStream(u"key-canvas"_s, kWaitMs);
	QVERIFY2(published, qPrintable(fixture_.server->error()));
	QCOMPARE(QSize(published->width, published->height), size);
	QString error;
	QVERIFY2(waitForStreamPicture(*fixture_.server, u"key-canvas"_s, size, picture.probes, &error),
		 qPrintable(error));
}

void ModuleCanvasesTest::chosenSceneStreamsAtTheTargetSize()
{
	// A fixed-scene target for the two-tone host scene, with no canvas group.
	OutputTarget target = serverTarget(u"scene"_s, *fixture_.server);
	target.sceneMode = SceneMode::FixedScene;
	target.sceneName = QString::fromLatin1(kTwoToneScene);

	QVERIFY(fixture_.streaming->startLive(target));

	// The scene is drawn at the host's size and the encoder scales it to the target's.
	canvas::Canvas *held = manager_->sceneCanvas(target.id);
	QCOMPARE(canvas::name(held), u"VRX Scene - Target scene"_s);
	QCOMPARE(videoSize(held), QSize(kDemoHostVideo.width, kDemoHostVideo.height));
	// The encoder's size for this target has to differ from the scene canvas's video, so the
	// scaling is really tested.
	const EncoderGroupSettings settings = manager_->targetEncoderSettings(target);
	const QSize size(settings.width, settings.height);
	QVERIFY(size != videoSize(held));
	QString error;
	// The left quarter is cyan and the right three quarters orange; the corner probes sit 4 px
	// inside the edges.
	QVERIFY2(waitForStreamPicture(*fixture_.server, u"key-scene"_s, size,
				      {{u"left half"_s, {size.width() / 4, size.height() / 2}, kCyan},
				       {u"right half"_s, {size.width() * 3 / 4, size.height() / 2}, kOrange},
				       {u"left edge"_s, {4, 4}, kCyan},
				       {u"right edge"_s, {size.width() - 5, size.height() - 5}, kOrange}},
				      &error),
		 qPrintable(error));

	manager_->stopTarget(target.id);
	QVERIFY(fixture_.streaming->waitForReleased(target.id));
	// Stopping the target releases its scene canvas.
	QVERIFY(!manager_->sceneCanvas(target.id));
	// The scene canvas was never registered, and no other canvas of ours exists here, so the
	// frontend lists none.
	QVERIFY(canvas::acquireFrontendCanvases().empty());
}

void ModuleCanvasesTest::chosenSceneIsCheckedAndLetGo_data()
{
	// isScene picks a real scene or a colour source named "Chosen"; error is the expected message,
	// empty when the canvas should be made.
	QTest::addColumn<bool>("isScene");
	QTest::addColumn<QString>("storedUuid");
	QTest::addColumn<int>("width");
	QTest::addColumn<QString>("error");
	// The stored uuid names no source, so the scene is found by its name.
	QTest::newRow("found by name after its uuid went")
		<< true << u"00000000-0000-0000-0000-000000000000"_s << 320 << QString();
	QTest::newRow("source that is no scene")
		<< false << QString() << 320 << u"Selected source is not an OBS scene: Chosen"_s;
	// A width of 0 leaves no size to encode at.
	QTest::newRow("no size to encode at")
		<< true << QString() << 0 << u"VRX scene canvas video settings are invalid."_s;
}

void ModuleCanvasesTest::chosenSceneIsCheckedAndLetGo()
{
	QFETCH(bool, isScene);
	QFETCH(QString, storedUuid);
	QFETCH(int, width);
	QFETCH(QString, error);
	// Either way the source is named "Chosen", the name the target stores.
	OBSSourceAutoRelease chosen = isScene ? obs_scene_get_source(obs_scene_create("Chosen"))
					      : acquirePublicColourSource(u"Chosen"_s, kRed, 64, 64);
	// The weak reference shows when the source is finally freed.
	const OBSWeakSourceAutoRelease weak = obs_source_get_weak_source(chosen);
	OutputTarget target = serverTarget(u"scene"_s, *fixture_.server);
	target.sceneMode = SceneMode::FixedScene;
	target.sceneName = u"Chosen"_s;
	target.sceneUuid = storedUuid;
	EncoderGroupSettings settings = manager_->targetEncoderSettings(target);
	// Only the width is changed, which is enough to make the settings invalid in the last row.
	settings.width = width;
	QString message;

	// Returns true only in the row with no expected error.
	QCOMPARE(manager_->ensureTargetSceneCanvas(target, settings, &message), error.isEmpty());

	QCOMPARE(message, error);
	QCOMPARE(manager_->sceneCanvas(target.id) != nullptr, error.isEmpty());
	// Called in every row, also those where no canvas was made.
	manager_->releaseSceneCanvas(target.id);
	// Nothing of the manager holds the source any more: it goes with the last reference of the test, or with the
	// graphics thread's once the frame it is drawing has ended.
	obs_source_remove(chosen);
	chosen = nullptr;
	// Polls until the source is freed or the wait runs out.
	QTRY_VERIFY_WITH_TIMEOUT(obs_weak_source_expired(weak), kWaitMs);
}

void ModuleCanvasesTest::resizingTheVerticalCanvas_data()
{
	// inPlace: whether the canvas object survives the resize; error: the expected refusal, empty
	// when the resize goes through.
	QTest::addColumn<Streaming>("streaming");
	QTest::addColumn<bool>("inPlace");
	QTest::addColumn<QString>("error");
	QTest::newRow("nothing streams: reset in place") << Streaming::Nothing << true << QString();
	// With only the host's program streaming the canvas is replaced by a new one rather than
	// reset.
	QTest::newRow("the host's program streams: replaced") << Streaming::HostProgram << false << QString();
	// A running vertical target keeps the canvas and its old size.
	QTest::newRow("a vertical target streams: refused")
		<< Streaming::VerticalCanvas << true
		<< u"VRX Vertical canvas is in use and cannot change its configuration."_s;
}

void ModuleCanvasesTest::resizingTheVerticalCanvas()
{
	QFETCH(Streaming, streaming);
	QFETCH(bool, inPlace);
	QFETCH(QString, error);
	CanvasLayoutModel &model = manager_->canvasLayout(EncoderGroup::Vertical);
	model.setLayout(flatLayout(kSmallVertical, u"red"_s));
	QString message;
	// The canvas starts red at 180 x 320.
	QVERIFY2(manager_->ensureVerticalCanvas(&message), qPrintable(message));
	// Held so the old canvas can be checked for removal afterwards.
	const CanvasRef before = manager_->moduleCanvas(EncoderGroup::Vertical);
	if (streaming == Streaming::HostProgram) {
		QVERIFY(fixture_.streaming->startLive(serverTarget(u"program"_s, *fixture_.server)));
	} else if (streaming == Streaming::VerticalCanvas) {
		QVERIFY(fixture_.streaming->startLive(
			serverTarget(u"running"_s, *fixture_.server, EncoderGroup::Vertical)));
	}

	const QSize resized(240, 400);
	// A blue 240 x 400 layout asks the canvas to change size.
	model.setLayout(flatLayout(resized, u"blue"_s));
	QCOMPARE(manager_->ensureVerticalCanvas(&message), error.isEmpty());
	QCOMPARE(message, error);

	canvas::Canvas *after = manager_->moduleCanvas(EncoderGroup::Vertical);
	// The canvas object stays the same when reset in place or refused, and the old one is removed
	// only when replaced.
	QCOMPARE(after == before.Get(), inPlace);
	QCOMPARE(canvas::isRemoved(before), !inPlace);
	QVERIFY(!canvas::isRemoved(after));
	if (!error.isEmpty()) {
		// The running output keeps its picture.
		QCOMPARE(videoSize(after), kSmallVertical);
		QVERIFY2(fixture_.streamKeepsShowing(u"key-running"_s, kSmallVertical, kRed, &message),
			 qPrintable(message));
		return;
	}
	// The resized canvas is 240 x 400 and a new vertical target streams it blue.
	QCOMPARE(videoSize(after), resized);
	QVERIFY(fixture_.streaming->startLive(serverTarget(u"resized"_s, *fixture_.server, EncoderGroup::Vertical)));
	QVERIFY2(fixture_.streamShows(u"key-resized"_s, resized, kBlue, &message), qPrintable(message));
}

void ModuleCanvasesTest::refusedReplacementKeepsTheOldCanvasStreaming()
{
	// A canvas the frontend does not know cannot be taken from it: its replacement is refused.
	const std::optional<obs_video_info> video =
		canvas::hostVideoInfo(kSmallVertical.width(), kSmallVertical.height());
	// Video settings for a 180 x 320 canvas from the host's own settings.
	QVERIFY(video);
	// A private canvas, not listed by the frontend, given the manager's vertical name.
	const CanvasAutoRelease unregistered =
		canvas::acquirePrivateCanvas(u"VRX Vertical"_s, *video, canvas::kActivate | canvas::kSceneRef);
	// Handed to the manager as its vertical canvas through the test access class.
	OutputManagerTestAccess::setVerticalCanvas(*manager_, unregistered);
	CanvasLayoutModel &model = manager_->canvasLayout(EncoderGroup::Vertical);
	model.setLayout(flatLayout(kSmallVertical, u"red"_s));
	QString error;
	// The layout already matches the canvas's size, so this succeeds with the unregistered canvas.
	QVERIFY2(manager_->ensureVerticalCanvas(&error), qPrintable(error));
	// Streams the canvas's video straight to the server, with no target of the manager.
	VideoStream stream(*fixture_.server, canvas::video(unregistered), u"unregistered"_s);
	QVERIFY2(stream.start(&error), qPrintable(error));
	QVERIFY2(stream.waitForPicture(kSmallVertical, flatProbes(kSmallVertical, kRed), &error), qPrintable(error));

	model.setLayout(flatLayout({240, 400}, u"blue"_s));
	// The new size needs a replacement, which fails for this canvas.
	QVERIFY(!manager_->refreshModuleCanvas(&error, EncoderGroup::Vertical));

	QCOMPARE(error, u"Failed to replace the VRX Vertical canvas."_s);
	QCOMPARE(manager_->moduleCanvas(EncoderGroup::Vertical), unregistered.Get());
	QVERIFY(!canvas::isRemoved(unregistered));
	// The canvas is neither replaced nor removed and its stream keeps the red picture.
	QVERIFY2(stream.keepsPicture(kSmallVertical, flatProbes(kSmallVertical, kRed), &error), qPrintable(error));
}

void ModuleCanvasesTest::startsBesideARunningCanvasKeepItsScene_data()
{
	// itemsKept: whether the second start leaves the scene items the first start built.
	QTest::addColumn<LayoutEdit>("edit");
	QTest::addColumn<bool>("itemsKept");
	QTest::newRow("layout unchanged") << LayoutEdit::None << true;
	// Moving an item keeps the items; adding one rebuilds them.
	QTest::newRow("item moved") << LayoutEdit::ItemMoved << true;
	QTest::newRow("item added") << LayoutEdit::ItemAdded << false;
}

void ModuleCanvasesTest::startsBesideARunningCanvasKeepItsScene()
{
	QFETCH(LayoutEdit, edit);
	QFETCH(bool, itemsKept);
	CanvasLayoutModel &model = manager_->canvasLayout(EncoderGroup::Vertical);
	VerticalLayout layout = flatLayout(kSmallVertical, u"red"_s);
	// A white 60 x 60 box at (20, 20) is prepended, so items[0] is the box and the red background
	// comes after it.
	layout.items.prepend(layoutItem(u"box"_s, u"white"_s, {20, 20, 60, 60}, FitMode::Stretch));
	model.setLayout(layout);
	QVERIFY(fixture_.streaming->startLive(serverTarget(u"first"_s, *fixture_.server, EncoderGroup::Vertical)));
	obs_source_t *scene = programSceneSource(*manager_);
	const QByteArray sceneUuid = obs_source_get_uuid(scene);
	const QList<int64_t> built = sceneItemIds(scene);
	// Two scene items: the box and the background.
	QCOMPARE(built.size(), 2);

	if (edit == LayoutEdit::ItemMoved) {
		// The box moves to (100, 200); its size stays 60 x 60.
		layout.items[0].rect = {100, 200, 60, 60};
	} else if (edit == LayoutEdit::ItemAdded) {
		layout.items.append(layoutItem(u"more"_s, u"green"_s, {0, 0, 10, 10}, FitMode::Stretch));
	}
	// The layout changes while the first target is still streaming.
	model.setLayout(layout);
	// Other settings than the first target's, so that the second gets encoders of its own on the same canvas.
	OutputTarget second = serverTarget(u"second"_s, *fixture_.server, EncoderGroup::Vertical);
	second.videoBitrateKbps = 600;
	QVERIFY(fixture_.streaming->startLive(second));

	scene = programSceneSource(*manager_);
	// The program scene is the same scene in every row.
	QCOMPARE(QByteArray(obs_source_get_uuid(scene)), sceneUuid);
	QCOMPARE(sceneItemIds(scene) == built, itemsKept);
	// For the moved box the first item sits at (100, 200), otherwise at (20, 20).
	QCOMPARE(firstItemPosition(scene), layout.items[0].rect.topLeft());
	QString error;
	// The box is probed at its centre, (50, 50) or (130, 230) when moved; (170, 310) lies on the
	// red background in every row.
	QVERIFY2(waitForStreamPicture(*fixture_.server, u"key-first"_s, kSmallVertical,
				      {{u"box"_s, (layout.items[0].rect.center()).toPoint(), kWhite},
				       {u"background"_s, {170, 310}, kRed}},
				      &error),
		 qPrintable(error));
}

void ModuleCanvasesTest::ownedVerticalCanvasIsFoundAgain_data()
{
	// adopted: whether later managers take the candidate canvas; migrations: how many
	// legacy-marker migrations are logged.
	QTest::addColumn<Candidate>("candidate");
	QTest::addColumn<bool>("adopted");
	QTest::addColumn<int>("migrations");
	QTest::newRow("released by an earlier manager") << Candidate::ReleasedEarlier << true << 0;
	QTest::newRow("named VRX Vertical without the mark") << Candidate::LegacyName << true << 1;
	QTest::newRow("another name without the mark") << Candidate::OtherName << false << 0;
}

void ModuleCanvasesTest::ownedVerticalCanvasIsFoundAgain()
{
	QFETCH(Candidate, candidate);
	QFETCH(bool, adopted);
	QFETCH(int, migrations);
	const VerticalLayout layout = flatLayout(kSmallVertical, u"red"_s);
	CanvasRef found;
	OBSSceneAutoRelease program;
	QString error;
	// A manager makes the canvas and releases it; after release it holds no canvas or uuid, while
	// found still refers to the canvas.
	if (candidate == Candidate::ReleasedEarlier) {
		manager_->canvasLayout(EncoderGroup::Vertical).setLayout(layout);
		QVERIFY2(manager_->ensureVerticalCanvas(&error), qPrintable(error));
		found = manager_->moduleCanvas(EncoderGroup::Vertical);
		manager_->releaseVerticalCanvas();
		QVERIFY(!manager_->moduleCanvas(EncoderGroup::Vertical));
		QVERIFY(manager_->verticalCanvasUuid().isEmpty());
	} else {
		// The test makes a frontend canvas itself, named VRX Vertical or Other, with a program
		// scene of the expected name.
		const std::optional<obs_video_info> video =
			canvas::hostVideoInfo(kSmallVertical.width(), kSmallVertical.height());
		QVERIFY(video);
		const QString name = candidate == Candidate::LegacyName ? u"VRX Vertical"_s : u"Other"_s;
		const CanvasAutoRelease made =
			canvas::acquireFrontendCanvas(name, *video, canvas::kActivate | canvas::kSceneRef);
		found = made.Get();
		// Keeps the new scene alive for the rest of the test.
		program = canvas::acquireNewScene(found, u"VRX Vertical Program"_s);
	}
	const QString uuid = canvas::uuid(found);

	// Managers made later (after a profile reload, say) take the canvas they find again.
	for (int manager = 0; manager < 2; ++manager) {
		// The manager is replaced, so the pointer has to be read again.
		fixture_.replaceManager();
		manager_ = &fixture_.manager();
		manager_->canvasLayout(EncoderGroup::Vertical).setLayout(layout);
		QVERIFY2(manager_->ensureVerticalCanvas(&error), qPrintable(error));
		// The found canvas and its uuid are taken only when adopted is true.
		QCOMPARE(manager_->moduleCanvas(EncoderGroup::Vertical) == found.Get(), adopted);
		QCOMPARE(manager_->verticalCanvasUuid() == uuid, adopted);
	}
	const QList<LogLine> log = capturedLog();
	// Counted over both managers: in the legacy row only the first one migrates, so the second
	// found the canvas already marked.
	QCOMPARE(std::count_if(log.begin(), log.end(),
			       [](const LogLine &line) {
				       return line.message ==
					      u"Migrated the legacy VRX Vertical canvas ownership marker."_s;
			       }),
		 qsizetype(migrations));
	// Whatever canvas the last manager holds, a new vertical target streams the red 180 x 320
	// layout.
	QVERIFY(fixture_.streaming->startLive(serverTarget(u"again"_s, *fixture_.server, EncoderGroup::Vertical)));
	QVERIFY2(fixture_.streamShows(u"key-again"_s, kSmallVertical, kRed, &error), qPrintable(error));
}

void ModuleCanvasesTest::shutdownWithEverythingStreamingLeavesNothing()
{
	manager_->canvasLayout(EncoderGroup::Vertical).setLayout(flatLayout(kSmallVertical, u"red"_s));
	manager_->canvasLayout(EncoderGroup::HorizontalCanvas).setLayout(flatLayout({320, 180}, u"blue"_s));
	// Five targets streaming at once: the host program, both canvases, a fixed scene and a
	// vertical target with encoders of its own.
	OutputTarget scene = serverTarget(u"scene"_s, *fixture_.server);
	scene.sceneMode = SceneMode::FixedScene;
	scene.sceneName = QString::fromLatin1(kTwoToneScene);
	OutputTarget ownEncoders = serverTarget(u"own"_s, *fixture_.server, EncoderGroup::Vertical);
	// Without shared encoders this target gets its own, so shutdown also has to free a non-shared
	// set.
	ownEncoders.useSharedEncoder = false;
	for (const OutputTarget &target :
	     {serverTarget(u"program"_s, *fixture_.server),
	      serverTarget(u"vertical"_s, *fixture_.server, EncoderGroup::Vertical),
	      serverTarget(u"horizontal"_s, *fixture_.server, EncoderGroup::HorizontalCanvas), scene, ownEncoders}) {
		QVERIFY2(fixture_.streaming->startLive(target), qPrintable(target.id));
	}
	// Held so removal can still be checked after shutdown lets go of the canvases.
	const CanvasRef vertical = manager_->moduleCanvas(EncoderGroup::Vertical);
	const CanvasRef horizontal = manager_->moduleCanvas(EncoderGroup::HorizontalCanvas);

	manager_->shutdown();

	// Shutdown leaves no runtimes, shared encoder sets or canvases in the manager.
	QCOMPARE(OutputManagerTestAccess::runtimeCount(*manager_), 0);
	QCOMPARE(manager_->sharedEncoderSetCount(), 0);
	QVERIFY(!manager_->moduleCanvas(EncoderGroup::Vertical));
	QVERIFY(!manager_->moduleCanvas(EncoderGroup::HorizontalCanvas));
	QVERIFY(!manager_->sceneCanvas(scene.id));
	// The horizontal canvas is removed.
	QVERIFY(canvas::isRemoved(horizontal));
	// Only the vertical canvas stays registered, emptied, for the host to keep until the module unloads.
	const std::vector<CanvasAutoRelease> registered = canvas::acquireFrontendCanvases();
	// Exactly one canvas is still listed by the frontend: the vertical one, not removed.
	QCOMPARE(registered.size(), size_t(1));
	QCOMPARE(registered.front().Get(), vertical.Get());
	QVERIFY(!canvas::isRemoved(vertical));
	// Each target's stream has to leave the server.
	for (const char *key : {"key-program", "key-vertical", "key-horizontal", "key-scene", "key-own"}) {
		QVERIFY2(fixture_.server->waitForStreamGone(QString::fromLatin1(key), kWaitMs), key);
	}
	// cleanupTestCase checks the host's leak counter; AddressSanitizer checks every other allocation at exit.
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(ModuleCanvasesTest)
#include "tst_ModuleCanvases.moc"
