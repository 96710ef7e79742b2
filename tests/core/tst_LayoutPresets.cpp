/*
 * Tests how named layout presets place the items of a VerticalLayout, both through
 * CanvasLayoutModel::applyPreset and through the free functions arrangeLayoutPreset and
 * setPresetItem. Each case builds hidden, stretched items with distinct geometry, applies a
 * preset, and checks that only the first one or two items get a new rect, fit mode and visibility.
 * Everything else, including the canvas size, must stay as it was. Other cases cover unknown
 * names, letter case, empty item lists, out-of-range indices and whether the model's first stored
 * scene follows the change.
 */
#include <core/CanvasLayoutModel.hpp>
#include <core/LayoutPresets.hpp>

#include <QtTest>

using vrx::CanvasLayoutModel;
using vrx::FitMode;
using vrx::VerticalLayout;
using vrx::VerticalLayoutItem;

// QTest columns and QFETCH need FitMode registered as a metatype.
Q_DECLARE_METATYPE(vrx::FitMode)

namespace {

// Hidden items with their own geometry, so that every change a preset makes shows.
VerticalLayout layoutWithItems(int width, int height, int count)
{
	VerticalLayout layout;
	layout.width = width;
	layout.height = height;
	for (int i = 0; i < count; ++i) {
		VerticalLayoutItem item;
		item.id = QStringLiteral("item-%1").arg(i);
		item.sourceName = QStringLiteral("Source %1").arg(i);
		// Offsetting by i keeps every item distinct, so a preset that touched the wrong index
		// would show in the comparisons.
		item.rect = QRectF(10 + i, 20 + i, 30 + i, 40 + i);
		item.crop = QRectF(1, 2, 3, 4);
		item.fitMode = FitMode::Stretch;
		// Starting hidden lets verifyPlaced prove that placing an item makes it visible.
		item.visible = false;
		layout.items.append(item);
	}
	return layout;
}

// A placed item must have the expected rect and fit mode and be visible, while id, source name and
// crop carry over unchanged.
void verifyPlaced(const VerticalLayoutItem &item, const VerticalLayoutItem &before, const QRectF &rect, FitMode fitMode)
{
	QCOMPARE(item.rect, rect);
	QCOMPARE(item.fitMode, fitMode);
	QVERIFY(item.visible);
	QCOMPARE(item.id, before.id);
	QCOMPARE(item.sourceName, before.sourceName);
	QCOMPARE(item.crop, before.crop);
}

} // namespace

class LayoutPresetsTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void presetArrangesTheFirstTwoItems_data();
	void presetArrangesTheFirstTwoItems();
	void presetOnSingleItemSetsOnlyTheFirst_data();
	void presetOnSingleItemSetsOnlyTheFirst();
	void presetWithoutItemsOnlyRecordsTheName_data();
	void presetWithoutItemsOnlyRecordsTheName();
	void presetItemOutsideTheListIsIgnored_data();
	void presetItemOutsideTheListIsIgnored();
};

void LayoutPresetsTest::presetArrangesTheFirstTwoItems_data()
{
	QTest::addColumn<QSize>("canvas");
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("expectedTemplate");
	QTest::addColumn<QRectF>("mainRect");
	QTest::addColumn<FitMode>("mainFit");
	QTest::addColumn<bool>("cameraSet");
	QTest::addColumn<QRectF>("cameraRect");
	QTest::addColumn<FitMode>("cameraFit");

	const QSize portrait(1080, 1920);
	const QSize landscape(1920, 1080);
	const QString gameCamera = QStringLiteral("game-camera");
	const QString cameraFirst = QStringLiteral("camera-first");
	const QString centerCrop = QStringLiteral("center-crop");
	const QString fullScreen = QStringLiteral("full-screen");
	const QRectF untouched;

	// Game-camera fills the canvas with item 0 and puts a 360 by 360 camera at the lower right: on
	// 1080 by 1920 it ends at x 1030 and y 1600, leaving 50 on the right.
	QTest::newRow("game-camera portrait") << portrait << gameCamera << gameCamera << QRectF(0, 0, 1080, 1920)
					      << FitMode::Fill << true << QRectF(670, 1240, 360, 360) << FitMode::Fill;
	// At half the canvas size every number halves, so the placement scales with the canvas.
	QTest::newRow("game-camera half size") << QSize(540, 960) << gameCamera << gameCamera << QRectF(0, 0, 540, 960)
					       << FitMode::Fill << true << QRectF(335, 620, 180, 180) << FitMode::Fill;
	// A square canvas takes the portrait path; the camera keeps x 670 and width 360 but is only
	// 202.5 high, at y 697.5.
	QTest::newRow("game-camera square is portrait")
		<< QSize(1080, 1080) << gameCamera << gameCamera << QRectF(0, 0, 1080, 1080) << FitMode::Fill << true
		<< QRectF(670, 697.5, 360, 202.5) << FitMode::Fill;
	QTest::newRow("game-camera landscape") << landscape << gameCamera << gameCamera << QRectF(0, 0, 1920, 1080)
					       << FitMode::Fill << true << QRectF(1510, 670, 360, 360) << FitMode::Fill;
	// Camera-first keeps item 0 at full width but 1420 high, with a 920 by 360 camera below it in
	// Fit mode. In landscape, item 0 takes 1440 of the 1920 width, and the 403.2 by 972 camera
	// sits to its right, 54 from top and bottom.
	QTest::newRow("camera-first portrait") << portrait << cameraFirst << cameraFirst << QRectF(0, 0, 1080, 1420)
					       << FitMode::Fill << true << QRectF(80, 1480, 920, 360) << FitMode::Fit;
	QTest::newRow("camera-first landscape")
		<< landscape << cameraFirst << cameraFirst << QRectF(0, 0, 1440, 1080) << FitMode::Fill << true
		<< QRectF(1478.4, 54, 403.2, 972) << FitMode::Fit;
	// Center-crop and full-screen place only item 0; in rows without a camera, cameraRect and
	// cameraFit are not read.
	QTest::newRow("center-crop") << portrait << centerCrop << centerCrop << QRectF(0, 0, 1080, 1920)
				     << FitMode::Fill << false << untouched << FitMode::Stretch;
	QTest::newRow("center-crop landscape") << landscape << centerCrop << centerCrop << QRectF(0, 0, 1920, 1080)
					       << FitMode::Fill << false << untouched << FitMode::Stretch;
	QTest::newRow("full-screen") << portrait << fullScreen << fullScreen << QRectF(0, 0, 1080, 1920) << FitMode::Fit
				     << false << untouched << FitMode::Stretch;
	// Name matching is case-sensitive: a differently cased, empty or unknown name falls back to
	// full-screen, which fits item 0 to the canvas and leaves item 1 alone.
	QTest::newRow("other letter case")
		<< portrait << QStringLiteral("GAME-CAMERA") << fullScreen << QRectF(0, 0, 1080, 1920) << FitMode::Fit
		<< false << untouched << FitMode::Stretch;
	QTest::newRow("empty name") << landscape << QString() << fullScreen << QRectF(0, 0, 1920, 1080) << FitMode::Fit
				    << false << untouched << FitMode::Stretch;
	QTest::newRow("unknown name") << portrait << QStringLiteral("picture-in-picture") << fullScreen
				      << QRectF(0, 0, 1080, 1920) << FitMode::Fit << false << untouched
				      << FitMode::Stretch;
}

void LayoutPresetsTest::presetArrangesTheFirstTwoItems()
{
	QFETCH(QSize, canvas);
	QFETCH(QString, name);
	QFETCH(QString, expectedTemplate);
	QFETCH(QRectF, mainRect);
	QFETCH(FitMode, mainFit);
	QFETCH(bool, cameraSet);
	QFETCH(QRectF, cameraRect);
	QFETCH(FitMode, cameraFit);
	// Three items, so the third shows that no preset reaches past index 1.
	const VerticalLayout before = layoutWithItems(canvas.width(), canvas.height(), 3);
	CanvasLayoutModel model(canvas.width(), canvas.height());
	model.setLayout(before);

	model.applyPreset(name);

	const VerticalLayout &after = model.layout();
	QCOMPARE(after.templateId, expectedTemplate);
	verifyPlaced(after.items.at(0), before.items.at(0), mainRect, mainFit);
	if (cameraSet) {
		verifyPlaced(after.items.at(1), before.items.at(1), cameraRect, cameraFit);
	} else {
		QCOMPARE(after.items.at(1), before.items.at(1));
	}
	QCOMPARE(after.items.at(2), before.items.at(2));
	QCOMPARE(after.width, canvas.width());
	QCOMPARE(after.height, canvas.height());
	// With items present, the arranged layout is also written into the model's first scene.
	QCOMPARE(model.scenes().constFirst().layout, after);
}

void LayoutPresetsTest::presetOnSingleItemSetsOnlyTheFirst_data()
{
	QTest::addColumn<QString>("name");
	QTest::addColumn<QRectF>("mainRect");
	QTest::addColumn<FitMode>("mainFit");
	QTest::newRow("camera-first") << QStringLiteral("camera-first") << QRectF(0, 0, 1080, 1420) << FitMode::Fill;
	QTest::newRow("game-camera") << QStringLiteral("game-camera") << QRectF(0, 0, 1080, 1920) << FitMode::Fill;
}

void LayoutPresetsTest::presetOnSingleItemSetsOnlyTheFirst()
{
	QFETCH(QString, name);
	QFETCH(QRectF, mainRect);
	QFETCH(FitMode, mainFit);
	const VerticalLayout before = layoutWithItems(1080, 1920, 1);
	VerticalLayout layout = before;
	// With only one item, camera-first still shrinks item 0 to 1420 high and reports success, with
	// no camera to place.
	QVERIFY(vrx::arrangeLayoutPreset(layout, name));
	QCOMPARE(layout.items.size(), 1);
	QCOMPARE(layout.templateId, name);
	verifyPlaced(layout.items.constFirst(), before.items.constFirst(), mainRect, mainFit);
}

void LayoutPresetsTest::presetWithoutItemsOnlyRecordsTheName_data()
{
	QTest::addColumn<QString>("name");
	QTest::newRow("preset") << QStringLiteral("game-camera");
	QTest::newRow("unknown name stays") << QStringLiteral("no-such-preset");
}

void LayoutPresetsTest::presetWithoutItemsOnlyRecordsTheName()
{
	QFETCH(QString, name);
	// Without items no scene is created, and the name is stored as given, even an unknown one,
	// unlike the fallback to full-screen when items exist.
	CanvasLayoutModel uncommitted(1080, 1920);
	uncommitted.applyPreset(name);
	QCOMPARE(uncommitted.layout().templateId, name);
	QVERIFY(uncommitted.scenes().isEmpty());

	CanvasLayoutModel committed(1080, 1920);
	committed.commitLayout();
	const VerticalLayout stored = committed.scenes().constFirst().layout;
	// With a committed scene, applyPreset on an empty layout changes only the template id of the
	// working layout; the stored scene keeps its old layout.
	committed.applyPreset(name);
	QCOMPARE(committed.layout().templateId, name);
	QCOMPARE(committed.scenes().constFirst().layout, stored);
	VerticalLayout expected = stored;
	expected.templateId = name;
	QCOMPARE(committed.layout(), expected);
}

void LayoutPresetsTest::presetItemOutsideTheListIsIgnored_data()
{
	QTest::addColumn<qsizetype>("index");
	QTest::newRow("negative") << qsizetype(-1);
	QTest::newRow("one past the end") << qsizetype(2);
}

void LayoutPresetsTest::presetItemOutsideTheListIsIgnored()
{
	QFETCH(qsizetype, index);
	const VerticalLayout before = layoutWithItems(1080, 1920, 2);
	VerticalLayout layout = before;
	// Index -1 and index 2 on a two-item list must both leave the layout equal to before.
	vrx::setPresetItem(layout, index, QRectF(1, 1, 1, 1), FitMode::Fit);
	QCOMPARE(layout, before);
}

QTEST_GUILESS_MAIN(LayoutPresetsTest)
#include "tst_LayoutPresets.moc"
