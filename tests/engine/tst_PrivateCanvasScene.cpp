// QtTest pulls in the compiler's intrinsics, which must come before libobs's SIMD aliases.
#include <QtTest>

#include <engine/PrivateCanvasScene.hpp>
#include <platform/Canvas.hpp>
#include <tests/engine/CanvasLayoutDemos.hpp>
#include <tests/engine/CanvasPictureSupport.hpp>
#include <tests/fixtures/ObsFixture.hpp>

#include <cmath>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vrx;
using namespace vrx::testing;

namespace {

constexpr ObsVideo kHostVideo = kDemoHostVideo;
constexpr uint32_t kCanvasFlags = canvas::kActivate | canvas::kSceneRef | canvas::kEphemeral;

// Where the host puts an item's position or bounds coordinate. OBS Studio 32 snaps each to the nearest half pixel,
// halves rounded up, on purpose and for every way of setting them (what it reports and where it draws are both
// snapped), and offers no way to ask otherwise; OBS Studio 30 keeps them as given.
qreal hostItemCoordinate(qreal asked)
{
	// Chosen at compile time from the libobs API major version. Under 32 a value is doubled, a
	// half is added, the result is floored and then halved: 30.25 becomes 60.5, then 61, then
	// 30.5. 12.5 becomes 25.5, then 25, and stays 12.5.
	if constexpr (LIBOBS_API_MAJOR_VER >= 32) {
		return std::floor(asked * 2 + 0.5) / 2;
	}
	return asked;
}

// The source names of the scene's items, bottom first.
QStringList itemSourceNames(obs_source_t *sceneSource)
{
	QStringList names;
	// The callback runs once per item from the bottom of the scene upward, so the list comes out
	// bottom first.
	obs_scene_enum_items(
		obs_scene_from_source(sceneSource),
		[](obs_scene_t *, obs_sceneitem_t *item, void *param) {
			// The lambda captures nothing, so it converts to the plain function pointer libobs
			// expects. The list reaches it through param as &names.
			static_cast<QStringList *>(param)->append(
				QString::fromUtf8(obs_source_get_name(obs_sceneitem_get_source(item))));
			// Returning true keeps the enumeration going over every item.
			return true;
		},
		&names);
	return names;
}

QPointF itemPosition(obs_source_t *sceneSource, const char *sourceName)
{
	// Yields null when no item of the scene shows a source of that name. The position then stays
	// zeroed and (0, 0) is returned.
	obs_sceneitem_t *item = obs_scene_find_source(obs_scene_from_source(sceneSource), sourceName);
	vec2 position = {};
	if (item) {
		obs_sceneitem_get_pos(item, &position);
	}
	return {position.x, position.y};
}

CanvasAutoRelease acquireCanvas(const QSize &size)
{
	// Without host video info for that size, no canvas is acquired and null comes back. Callers
	// then fail at their own checks of the canvas or of the built source.
	const std::optional<obs_video_info> video = canvas::hostVideoInfo(size.width(), size.height());
	return video ? canvas::acquirePrivateCanvas(u"Test canvas"_s, *video, kCanvasFlags) : nullptr;
}

// How syncLayout's layout differs from the built one, besides the third item having moved.
enum class LayoutChange {
	None,
	// The third item also gets a new crop and fit mode. This is the only change besides None that
	// syncLayout accepts.
	CropAndFit,
	ItemHidden,
	HiddenItemShown,
	ItemRemoved,
	ItemAdded,
	// The second item's source is removed from the host after the build.
	SourceGone,
	// An item that PrivateCanvasScene did not make is put straight into the built scene.
	ForeignItemInScene,
};

} // namespace

// Needed so QTest::addColumn and QFETCH can carry these types in data rows.
Q_DECLARE_METATYPE(LayoutChange)
Q_DECLARE_METATYPE(vrx::FitMode)
Q_DECLARE_METATYPE(vrx::VerticalLayoutItem)

// A canvas layout becomes the picture its canvas streams: item order, fit modes, bounds and crops seen by a
// player; moving items updates them in place; anything else asks for a rebuild; the scene lives in one canvas.
class PrivateCanvasSceneTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();

	void streamsTheLayoutAsItsPicture_data();
	void streamsTheLayoutAsItsPicture();
	void syncMovesItemsInPlaceOnTheStreamedCanvas();
	void syncRefusesAnyOtherChange_data();
	void syncRefusesAnyOtherChange();
	void buildAddsShownItemsFirstOnTop_data();
	void buildAddsShownItemsFirstOnTop();
	void appliesTheItemGeometry_data();
	void appliesTheItemGeometry();
	void keepsItsSceneInOneCanvas();
	void buildFails_data();
	void buildFails();

private:
	// Started first in initTestCase and shut down last in cleanupTestCase, where it must report no
	// leaks.
	std::unique_ptr<ObsInstance> obs_;
	std::unique_ptr<RtmpServer> server_;
	// Kept for the whole run so the layouts can name these sources. They are removed before the
	// canvases and the host shut down.
	std::vector<OBSSourceAutoRelease> sources_;
};

void PrivateCanvasSceneTest::initTestCase()
{
	obs_ = std::make_unique<ObsInstance>(kHostVideo);
	// On failure, the start error and the host's log lines go into the message together.
	QVERIFY2(obs_->started(), qPrintable(obs_->startError() + u'\n' + obs_->logLines().join(u'\n')));
	server_ = std::make_unique<RtmpServer>();
	QVERIFY2(server_->start(), qPrintable(server_->error()));
	sources_ = acquireDemoSources();
	// Each demo source must exist. The layouts below name sources such as red and blue.
	for (const OBSSourceAutoRelease &source : sources_) {
		QVERIFY(source);
	}
}

void PrivateCanvasSceneTest::cleanupTestCase()
{
	// Order matters here: sources go first, then the canvases, then the server, and the host last
	// of all, so that its leak count covers everything.
	for (const OBSSourceAutoRelease &source : sources_) {
		obs_source_remove(source);
	}
	sources_.clear();
	canvas::shutdown();
	server_.reset();
	obs_->shutdown();
	QCOMPARE(obs_->leaksAtShutdown(), 0L);
}

void PrivateCanvasSceneTest::streamsTheLayoutAsItsPicture_data()
{
	QTest::addColumn<QSize>("size");
	// One top-left corner per demo item, in canvas pixels. placeDemos places the items there and
	// returns the colour probes that check them.
	QTest::addColumn<QList<QPoint>>("corners");
	// The cropped item lies outside the host's own 640 x 360 picture on both canvases.
	QTest::newRow("vertical") << QSize(360, 640)
				  << QList<QPoint>{{0, 0}, {180, 0}, {0, 180}, {180, 180}, {180, 420}};
	QTest::newRow("horizontal") << QSize(800, 450)
				    << QList<QPoint>{{0, 0}, {180, 0}, {360, 0}, {540, 0}, {610, 260}};
}

void PrivateCanvasSceneTest::streamsTheLayoutAsItsPicture()
{
	QFETCH(QSize, size);
	QFETCH(QList<QPoint>, corners);
	const TestPicture picture = placeDemos(size, corners);
	const CanvasAutoRelease target = acquireCanvas(size);
	// Guards against acquireCanvas having returned null for this size.
	QVERIFY(canvas::hasVideo(target));
	PrivateCanvasScene scene(u"VRX Vertical Program"_s);
	QString error;
	obs_source_t *source = scene.build(picture.layout, target, &error);
	QVERIFY2(source, qPrintable(error));
	// The canvas renders whatever is on its channel 0, so the scene must be set there before
	// streaming.
	canvas::setChannelSource(target, 0, source);

	// The data tag names the stream, so the two rows publish under different keys.
	VideoStream stream(*server_, canvas::video(target), QString::fromLatin1(QTest::currentDataTag()));
	QVERIFY2(stream.start(&error), qPrintable(error));
	QVERIFY2(stream.waitForPicture(size, picture.probes, &error), qPrintable(error));
}

void PrivateCanvasSceneTest::syncMovesItemsInPlaceOnTheStreamedCanvas()
{
	const QSize size(360, 640);
	VerticalLayout layout;
	layout.width = size.width();
	layout.height = size.height();
	// The red item is 100 x 100 at (20, 20), so its centre is (70, 70). The yellow item at (200,
	// 300) has its centre at (250, 350), which is where the probes look.
	layout.items = {layoutItem(u"moving"_s, u"red"_s, {20, 20, 100, 100}, FitMode::Stretch),
			layoutItem(u"still"_s, u"wide yellow"_s, {200, 300, 100, 100}, FitMode::Fit)};
	const CanvasAutoRelease target = acquireCanvas(size);
	PrivateCanvasScene scene(u"VRX Vertical Program"_s);
	obs_source_t *source = scene.build(layout, target);
	QVERIFY(source);
	canvas::setChannelSource(target, 0, source);
	VideoStream stream(*server_, canvas::video(target), u"sync"_s);
	QString error;
	QVERIFY2(stream.start(&error), qPrintable(error));
	const ColourProbe still{u"unmoved item"_s, {250, 350}, kYellow};
	QVERIFY2(stream.waitForPicture(size, {{u"item before the move"_s, {70, 70}, kRed}, still}, &error),
		 qPrintable(error));
	// The item pointers are saved so the sync can be shown to keep the very same items.
	const QList<obs_sceneitem_t *> built = sceneItems(source);

	// The move takes the red centre to (270, 90) and leaves (50, 50), inside its old square,
	// black.
	layout.items[0].rect = {220, 40, 100, 100};
	QVERIFY(scene.syncLayout(layout));
	QCOMPARE(sceneItems(source), built);
	QVERIFY2(stream.waitForPicture(size,
				       {{u"item after the move"_s, {270, 90}, kRed},
					{u"where the item was"_s, {50, 50}, kBlack},
					still},
				       &error),
		 qPrintable(error));
}

void PrivateCanvasSceneTest::syncRefusesAnyOtherChange_data()
{
	QTest::addColumn<LayoutChange>("change");
	// What syncLayout is expected to return for the row's change.
	QTest::addColumn<bool>("synced");
	QTest::newRow("only moved") << LayoutChange::None << true;
	QTest::newRow("crop and fit mode changed") << LayoutChange::CropAndFit << true;
	QTest::newRow("item hidden") << LayoutChange::ItemHidden << false;
	QTest::newRow("hidden item shown") << LayoutChange::HiddenItemShown << false;
	QTest::newRow("item removed") << LayoutChange::ItemRemoved << false;
	QTest::newRow("item added") << LayoutChange::ItemAdded << false;
	QTest::newRow("source gone") << LayoutChange::SourceGone << false;
	QTest::newRow("other code's item in the scene") << LayoutChange::ForeignItemInScene << false;
}

void PrivateCanvasSceneTest::syncRefusesAnyOtherChange()
{
	QFETCH(LayoutChange, change);
	QFETCH(bool, synced);
	const QRectF kThirdRect(110, 110, 100, 100);
	// When the sync is accepted, the third item ends at (125, 125); when refused, it stays at
	// (110, 110). Both are whole numbers, so host snapping leaves them alone.
	const QPointF kShift(15, 15);
	// The source name differs per row, so each row creates and removes its own public source.
	const QString doomedName = u"doomed %1"_s.arg(QLatin1StringView(QTest::currentDataTag()));
	OBSSourceAutoRelease doomed = acquirePublicColourSource(doomedName, kGreen, 100, 100);
	VerticalLayout layout;
	layout.items = {layoutItem(u"a"_s, u"red"_s, {10, 10, 100, 100}, FitMode::Fill),
			layoutItem(u"b"_s, doomedName, {60, 60, 100, 100}, FitMode::Fill),
			layoutItem(u"c"_s, u"blue"_s, kThirdRect, FitMode::Fill),
			layoutItem(u"d"_s, u"white"_s, {0, 0, 50, 50}, FitMode::Fill)};
	layout.items[3].visible = false;
	const CanvasAutoRelease target = acquireCanvas({360, 640});
	PrivateCanvasScene scene(u"VRX Vertical Program"_s);
	obs_source_t *source = scene.build(layout, target);
	QVERIFY(source);
	obs_scene_t *built = obs_scene_from_source(source);
	QCOMPARE(sceneItems(source).size(), 3);
	// Saved so that after the sync, the items can be shown not to have been made again.
	obs_sceneitem_t *const first = obs_scene_find_source(built, "red");
	obs_sceneitem_t *const third = obs_scene_find_source(built, "blue");

	// Every row moves the third item. The None row therefore differs from the built layout by the
	// move alone.
	layout.items[2].rect.translate(kShift);
	switch (change) {
	case LayoutChange::None:
		break;
	case LayoutChange::CropAndFit:
		// The crop rectangle carries left, top, right and bottom in its x, y, width and height.
		// The right edge of 7.9 is expected to be truncated to 7.
		layout.items[2].crop = {4, 0, 7.9, 0};
		layout.items[2].fitMode = FitMode::Fit;
		break;
	case LayoutChange::ItemHidden:
		layout.items[1].visible = false;
		break;
	case LayoutChange::HiddenItemShown:
		layout.items[3].visible = true;
		break;
	case LayoutChange::ItemRemoved:
		layout.items.removeAt(1);
		break;
	case LayoutChange::ItemAdded:
		layout.items.append(layoutItem(u"e"_s, u"white"_s, {200, 200, 50, 50}, FitMode::Fill));
		break;
	case LayoutChange::SourceGone:
		obs_source_remove(doomed);
		// Nulled so the end of the test does not remove the source a second time.
		doomed = nullptr;
		break;
	case LayoutChange::ForeignItemInScene:
		// The temporary releases the reference that obs_get_source_by_name took, once the item has
		// been added.
		obs_scene_add(built, OBSSourceAutoRelease(obs_get_source_by_name("white")));
		break;
	}

	QCOMPARE(scene.syncLayout(layout), synced);
	// Nothing was added again: the items are those built, moved only when synced.
	QCOMPARE(obs_scene_find_source(built, "red"), first);
	QCOMPARE(obs_scene_find_source(built, "blue"), third);
	// Positions are compared by source name, so this also holds when an earlier item was removed
	// from the layout.
	QCOMPARE(itemPosition(source, "blue"), synced ? kThirdRect.topLeft() + kShift : kThirdRect.topLeft());
	if (change == LayoutChange::CropAndFit) {
		obs_sceneitem_crop crop = {};
		obs_sceneitem_get_crop(third, &crop);
		QCOMPARE((QList<int>{crop.left, crop.right}), (QList<int>{4, 7}));
		// Fit maps to scaling inside the bounds, as in the geometry rows below.
		QCOMPARE(obs_sceneitem_get_bounds_type(third), OBS_BOUNDS_SCALE_INNER);
	}
	if (doomed) {
		obs_source_remove(doomed);
	}
}

void PrivateCanvasSceneTest::buildAddsShownItemsFirstOnTop_data()
{
	QTest::addColumn<QList<VerticalLayoutItem>>("items");
	QTest::addColumn<QStringList>("bottomToTop");
	const QRectF rect(0, 0, 100, 100);
	// Items are given top first, so the first item ends up at the top of the scene, listed last.
	QTest::newRow("first item on top")
		<< QList<VerticalLayoutItem>{layoutItem(u"1"_s, u"red"_s, rect, FitMode::Fill),
					     layoutItem(u"2"_s, u"green"_s, rect, FitMode::Fill),
					     layoutItem(u"3"_s, u"blue"_s, rect, FitMode::Fill)}
		<< QStringList{u"blue"_s, u"green"_s, u"red"_s};
	VerticalLayoutItem hidden = layoutItem(u"hidden"_s, u"green"_s, rect, FitMode::Fill);
	hidden.visible = false;
	// The first item with no source name, the one naming a source the host lacks, and the hidden
	// one are skipped without failing the build.
	QTest::newRow("hidden, nameless and missing sources left out")
		<< QList<VerticalLayoutItem>{layoutItem(u"1"_s, u"red"_s, rect, FitMode::Fill), hidden,
					     layoutItem(u"nameless"_s, QString(), rect, FitMode::Fill),
					     layoutItem(u"missing"_s, u"nowhere"_s, rect, FitMode::Fill),
					     layoutItem(u"2"_s, u"blue"_s, rect, FitMode::Fill)}
		<< QStringList{u"blue"_s, u"red"_s};
	// Items are not merged by id: both appear.
	QTest::newRow("two items with one id both shown")
		<< QList<VerticalLayoutItem>{layoutItem(u"same"_s, u"red"_s, rect, FitMode::Fill),
					     layoutItem(u"same"_s, u"white"_s, rect, FitMode::Fill)}
		<< QStringList{u"white"_s, u"red"_s};
	// An empty layout still yields a scene source, only with no items.
	QTest::newRow("no items") << QList<VerticalLayoutItem>{} << QStringList{};
}

void PrivateCanvasSceneTest::buildAddsShownItemsFirstOnTop()
{
	QFETCH(QList<VerticalLayoutItem>, items);
	QFETCH(QStringList, bottomToTop);
	VerticalLayout layout;
	layout.items = items;
	const CanvasAutoRelease target = acquireCanvas({360, 640});
	PrivateCanvasScene scene(u"VRX Vertical Program"_s);
	QString error;
	obs_source_t *source = scene.build(layout, target, &error);
	QVERIFY(source);
	QCOMPARE(source, scene.sceneSource());
	// Skipped items set no error; the error is written only when the build fails.
	QVERIFY(error.isEmpty());
	QCOMPARE(itemSourceNames(source), bottomToTop);
	// A second build replaces every item rather than adding to them.
	QCOMPARE(scene.build(layout, target), source);
	QCOMPARE(itemSourceNames(source), bottomToTop);
}

void PrivateCanvasSceneTest::appliesTheItemGeometry_data()
{
	QTest::addColumn<FitMode>("fit");
	QTest::addColumn<QRectF>("crop");
	QTest::addColumn<int>("boundsType");
	QTest::addColumn<QList<int>>("appliedCrop");
	// Each fit mode picks one libobs bounds type: Fit scales inside, Fill scales outside, Stretch
	// stretches.
	QTest::newRow("fit") << FitMode::Fit << QRectF() << int(OBS_BOUNDS_SCALE_INNER) << QList<int>{0, 0, 0, 0};
	QTest::newRow("fill") << FitMode::Fill << QRectF() << int(OBS_BOUNDS_SCALE_OUTER) << QList<int>{0, 0, 0, 0};
	QTest::newRow("stretch") << FitMode::Stretch << QRectF() << int(OBS_BOUNDS_STRETCH) << QList<int>{0, 0, 0, 0};
	// Stored as "fill", so it scales as it will after the next load.
	QTest::newRow("unknown mode") << FitMode(7) << QRectF() << int(OBS_BOUNDS_SCALE_OUTER)
				      << QList<int>{0, 0, 0, 0};
	// Crop values are truncated toward zero, not rounded: 10.9 gives 10 and 5.2 gives 5.
	QTest::newRow("crop truncated") << FitMode::Fill << QRectF(10.9, 0, 5.2, 0) << int(OBS_BOUNDS_SCALE_OUTER)
					<< QList<int>{10, 0, 5, 0};
	QTest::newRow("crop edges in their slots")
		<< FitMode::Fill << QRectF(1, 2.99, 3.5, 4) << int(OBS_BOUNDS_SCALE_OUTER) << QList<int>{1, 2, 3, 4};
}

void PrivateCanvasSceneTest::appliesTheItemGeometry()
{
	QFETCH(FitMode, fit);
	QFETCH(QRectF, crop);
	QFETCH(int, boundsType);
	QFETCH(QList<int>, appliedCrop);
	// applyItemGeometry is static and works on any scene item, even one outside a canvas.
	const OBSSceneAutoRelease scene = obs_scene_create_private("geometry");
	obs_sceneitem_t *item = obs_scene_add(scene, sources_.front());
	// The fractional rectangle shows the host's half-pixel snapping under API 32. On 30 the values
	// come back as given.
	const VerticalLayoutItem layout = layoutItem(u"x"_s, u"red"_s, {12.5, 30.25, 300.75, 200.5}, fit, crop);
	PrivateCanvasScene::applyItemGeometry(item, layout);

	vec2 position = {};
	obs_sceneitem_get_pos(item, &position);
	QCOMPARE(QPointF(position.x, position.y),
		 QPointF(hostItemCoordinate(layout.rect.x()), hostItemCoordinate(layout.rect.y())));
	vec2 bounds = {};
	obs_sceneitem_get_bounds(item, &bounds);
	QCOMPARE(QSizeF(bounds.x, bounds.y),
		 QSizeF(hostItemCoordinate(layout.rect.width()), hostItemCoordinate(layout.rect.height())));
	// Every fit mode centres the source in its bounds and crops it to them.
	QCOMPARE(obs_sceneitem_get_bounds_alignment(item), uint32_t(OBS_ALIGN_CENTER));
	QVERIFY(obs_sceneitem_get_bounds_crop(item));
	QCOMPARE(int(obs_sceneitem_get_bounds_type(item)), boundsType);
	obs_sceneitem_crop applied = {};
	obs_sceneitem_get_crop(item, &applied);
	QCOMPARE((QList<int>{applied.left, applied.top, applied.right, applied.bottom}), appliedCrop);
}

void PrivateCanvasSceneTest::keepsItsSceneInOneCanvas()
{
	const CanvasAutoRelease first = acquireCanvas({360, 640});
	const CanvasAutoRelease second = acquireCanvas({360, 640});
	// The name is kept as given, spaces included. Only a blank name is replaced, as the last check
	// shows.
	const QString name = u" Spaced Program "_s;
	VerticalLayout layout;
	layout.items = {layoutItem(u"1"_s, u"red"_s, {0, 0, 100, 100}, FitMode::Fill)};
	const auto holds = [&](canvas::Canvas *target) {
		// The acquired scene is released at once. Only its existence in the canvas is tested.
		return bool(OBSSceneAutoRelease(canvas::acquireScene(target, name)));
	};
	{
		PrivateCanvasScene scene(name);
		QCOMPARE(scene.name(), name);
		obs_source_t *source = scene.build(layout, first);
		QVERIFY(holds(first));
		QCOMPARE(CanvasAutoRelease(canvas::acquireCanvasOf(source)).Get(), first.Get());

		// Building on another canvas moves the scene: the first canvas no longer holds it.
		source = scene.build(layout, second);
		QVERIFY(!holds(first));
		QVERIFY(holds(second));
		QCOMPARE(CanvasAutoRelease(canvas::acquireCanvasOf(source)).Get(), second.Get());
		// Without a canvas the scene held is filled again where it is.
		QCOMPARE(scene.build(layout, nullptr), source);
		QCOMPARE(itemSourceNames(source), QStringList{u"red"_s});

		// release(false) drops the object's hold and empties the scene, but leaves the scene in
		// its canvas. A second call changes nothing.
		scene.release(false);
		QVERIFY(!scene.sceneSource());
		QVERIFY(holds(second));
		QVERIFY(itemSourceNames(source).isEmpty());
		scene.release(false);
		QVERIFY(holds(second));

		// Another object of the same name takes the scene left in the canvas instead of making one.
		PrivateCanvasScene successor(name);
		QCOMPARE(successor.build(layout, second), source);
		QCOMPARE(itemSourceNames(source), QStringList{u"red"_s});
	}
	// Gone with the object that took it.
	QVERIFY(!holds(second));
	// A name of only spaces falls back to the default name.
	QCOMPARE(PrivateCanvasScene(u"  "_s).name(), u"VRX Vertical Program"_s);
}

void PrivateCanvasSceneTest::buildFails_data()
{
	QTest::addColumn<bool>("withCanvas");
	QTest::addColumn<QString>("message");
	// With no canvas, the build stops before trying to create anything.
	QTest::newRow("no canvas") << false << u"A canvas is required to create a vertical scene."_s;
	QTest::newRow("removed canvas") << true << u"Failed to create private vertical scene."_s;
}

void PrivateCanvasSceneTest::buildFails()
{
	QFETCH(bool, withCanvas);
	QFETCH(QString, message);
	const CanvasAutoRelease removed = acquireCanvas({360, 640});
	// The handle outlives the removal, so the removed row can still pass the canvas to build.
	canvas::removeCanvas(removed);
	PrivateCanvasScene scene(u"VRX Vertical Program"_s);
	VerticalLayout layout;
	layout.items = {layoutItem(u"1"_s, u"red"_s, {0, 0, 100, 100}, FitMode::Fill)};
	QString error;
	QVERIFY(!scene.build(layout, withCanvas ? removed.Get() : nullptr, &error));
	QCOMPARE(error, message);
	QVERIFY(!scene.sceneSource());
	// After a failed build there is no scene, so a sync has nothing to move and refuses.
	QVERIFY(!scene.syncLayout(layout));
}

// Runs the tests under QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(PrivateCanvasSceneTest)
#include "tst_PrivateCanvasScene.moc"
