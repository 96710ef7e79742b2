/*
 * Checks the pure layout functions of vrx in data-driven Qt tests. It covers how fit modes are
 * read from and written to strings, and how normalizeLayout clamps canvas sides, item count and
 * item geometry. It also covers what sanitizeLayout and pruneLoadedVerticalLayout drop on top of
 * normalising, and which change level compareLayouts reports for each kind of edit. Each test
 * builds a small layout from items made by itemShowing, runs one function, and compares the result
 * with hand-worked values.
 */
#include <core/VerticalLayout.hpp>

#include <QtTest>

#include <limits>

using namespace Qt::StringLiterals;
using vrx::FitMode;
using vrx::VerticalLayout;
using vrx::VerticalLayoutItem;

// Needed so FitMode can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(vrx::FitMode)

namespace {

// Infinity and NaN feed the geometry rows, to show that normalising turns non-finite values into
// finite ones.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The id is derived from the source name, so items with different sources get different ids: "Cam"
// gives "Cam-id", and an empty name gives "-id".
VerticalLayoutItem itemShowing(const QString &sourceName)
{
	VerticalLayoutItem item;
	item.id = sourceName + QStringLiteral("-id");
	item.sourceName = sourceName;
	return item;
}

// Keeps the items' order, so a comparison also catches reordering, not only missing names.
QStringList sourceNames(const VerticalLayout &layout)
{
	QStringList names;
	for (const VerticalLayoutItem &item : layout.items) {
		names.append(item.sourceName);
	}
	return names;
}

} // namespace

class VerticalLayoutTest : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void fitModeReadsOnlyTheExactIds_data();
	void fitModeReadsOnlyTheExactIds();
	void fitModeWritesFillForUnknownValues_data();
	void fitModeWritesFillForUnknownValues();

	void canvasSideOutsideRangeTakesDefault_data();
	void canvasSideOutsideRangeTakesDefault();
	void itemListIsCutToTheFirst512();
	void geometryIsMadeFiniteAndBounded_data();
	void geometryIsMadeFiniteAndBounded();
	void normalisingKeepsEveryOtherField();

	void sanitisingDropsOnlyTheModulesOwnSources_data();
	void sanitisingDropsOnlyTheModulesOwnSources();
	void sanitisingNormalisesACopy();
	void pruningDropsItemsWithoutSource_data();
	void pruningDropsItemsWithoutSource();

	void comparingGivesTheChangeLevel_data();
	void comparingGivesTheChangeLevel();
};

// Only the exact lower-case ids map to their modes. A capital letter, a leading blank or an empty
// string all read as Fill.
void VerticalLayoutTest::fitModeReadsOnlyTheExactIds_data()
{
	QTest::addColumn<QString>("id");
	QTest::addColumn<FitMode>("mode");
	QTest::newRow("fit") << QStringLiteral("fit") << FitMode::Fit;
	QTest::newRow("fill") << QStringLiteral("fill") << FitMode::Fill;
	QTest::newRow("stretch") << QStringLiteral("stretch") << FitMode::Stretch;
	QTest::newRow("capital Fit") << QStringLiteral("Fit") << FitMode::Fill;
	QTest::newRow("capital Stretch") << QStringLiteral("Stretch") << FitMode::Fill;
	QTest::newRow("padded fit") << QStringLiteral(" fit") << FitMode::Fill;
	QTest::newRow("empty") << QString() << FitMode::Fill;
}

void VerticalLayoutTest::fitModeReadsOnlyTheExactIds()
{
	QFETCH(QString, id);
	QFETCH(FitMode, mode);
	QCOMPARE(vrx::fitModeFromString(id), mode);
}

// Values 0 to 2 are the known modes. Here 3 and -1 lie outside them, and both are written as
// "fill".
void VerticalLayoutTest::fitModeWritesFillForUnknownValues_data()
{
	QTest::addColumn<int>("value");
	QTest::addColumn<QString>("id");
	QTest::newRow("0") << 0 << QStringLiteral("fit");
	QTest::newRow("1") << 1 << QStringLiteral("fill");
	QTest::newRow("2") << 2 << QStringLiteral("stretch");
	QTest::newRow("3") << 3 << QStringLiteral("fill");
	QTest::newRow("-1") << -1 << QStringLiteral("fill");
}

void VerticalLayoutTest::fitModeWritesFillForUnknownValues()
{
	QFETCH(int, value);
	QFETCH(QString, id);
	QCOMPARE(vrx::fitModeToString(static_cast<FitMode>(value)), id);
}

// Each side is checked on its own against 64 to 16384 inclusive, and a side outside that range
// takes its own default. For example, 16385 becomes the default 1080 while 720 stays. The last row
// shows the defaults are used unchecked, even when 10 or 99999 lie outside the range.
void VerticalLayoutTest::canvasSideOutsideRangeTakesDefault_data()
{
	QTest::addColumn<int>("width");
	QTest::addColumn<int>("height");
	QTest::addColumn<int>("defaultWidth");
	QTest::addColumn<int>("defaultHeight");
	QTest::addColumn<int>("expectedWidth");
	QTest::addColumn<int>("expectedHeight");
	QTest::newRow("both sides out") << 63 << 20000 << 1920 << 1080 << 1920 << 1080;
	QTest::newRow("both limits in") << 64 << 16384 << 1920 << 1080 << 64 << 16384;
	QTest::newRow("one above the top") << 16385 << 720 << 1080 << 1920 << 1080 << 720;
	QTest::newRow("zero and negative") << 0 << -1920 << 1080 << 1920 << 1080 << 1920;
	QTest::newRow("defaults used as given") << 1 << 1 << 10 << 99999 << 10 << 99999;
}

void VerticalLayoutTest::canvasSideOutsideRangeTakesDefault()
{
	QFETCH(int, width);
	QFETCH(int, height);
	QFETCH(int, defaultWidth);
	QFETCH(int, defaultHeight);
	QFETCH(int, expectedWidth);
	QFETCH(int, expectedHeight);
	VerticalLayout layout;
	layout.width = width;
	layout.height = height;
	vrx::normalizeLayout(layout, defaultWidth, defaultHeight);
	QCOMPARE(layout.width, expectedWidth);
	QCOMPARE(layout.height, expectedHeight);
}

// The loop runs to kMaxLayoutItems inclusive, so it builds one item too many. The asserts show the
// first items are kept and only the surplus at the end is dropped.
void VerticalLayoutTest::itemListIsCutToTheFirst512()
{
	VerticalLayout layout;
	for (int i = 0; i <= vrx::kMaxLayoutItems; ++i) {
		layout.items.append(itemShowing(QString::number(i)));
	}
	vrx::normalizeLayout(layout, 1080, 1920);
	QCOMPARE(layout.items.size(), vrx::kMaxLayoutItems);
	QCOMPARE(layout.items.constFirst().sourceName, QStringLiteral("0"));
	QCOMPARE(layout.items.constLast().sourceName, QString::number(vrx::kMaxLayoutItems - 1));
}

// A non-finite position becomes 0. A non-positive or non-finite size becomes the canvas's side, so
// (NaN, inf, -5, 0) becomes (0, 0, 1080, 1920). A position is clamped to plus or minus the bound,
// and a size below 1 is raised to 1. Crop values that are negative or non-finite become 0, and
// large ones are capped at the bound. In the small canvas, 2000 becomes 1600, -2000 becomes -1600,
// a width of 0 becomes 100, and a crop of 1601 becomes 1600.
void VerticalLayoutTest::geometryIsMadeFiniteAndBounded_data()
{
	QTest::addColumn<QSize>("canvas");
	QTest::addColumn<QRectF>("rect");
	QTest::addColumn<QRectF>("crop");
	QTest::addColumn<QRectF>("expectedRect");
	QTest::addColumn<QRectF>("expectedCrop");

	// On 1080 x 1920 the bound is 16 x 1920 = 30720; crops are left, top, right, bottom.
	const QSize portrait(1080, 1920);
	const QRectF noCrop;
	QTest::newRow("not finite or not positive")
		<< portrait << QRectF(kNaN, kInf, -5, 0) << noCrop << QRectF(0, 0, 1080, 1920) << noCrop;
	QTest::newRow("far right") << portrait << QRectF(40000, 0, 100, 100) << noCrop << QRectF(30720, 0, 100, 100)
				   << noCrop;
	QTest::newRow("far left and up") << portrait << QRectF(-40000, -kInf, 100, 100) << noCrop
					 << QRectF(-30720, 0, 100, 100) << noCrop;
	QTest::newRow("below one pixel") << portrait << QRectF(0, 0, 0.5, 0.25) << noCrop << QRectF(0, 0, 1, 1)
					 << noCrop;
	QTest::newRow("oversized") << portrait << QRectF(0, 0, 50000, kInf) << noCrop << QRectF(0, 0, 30720, 1920)
				   << noCrop;
	QTest::newRow("crop repaired") << portrait << QRectF(10, 20, 300, 400) << QRectF(-3, kNaN, 40000, -kInf)
				       << QRectF(10, 20, 300, 400) << QRectF(0, 0, 30720, 0);
	QTest::newRow("fractions kept") << portrait << QRectF(-7.25, 12.5, 300.5, 400.75)
					<< QRectF(1.5, 2.25, 3.75, 4.5) << QRectF(-7.25, 12.5, 300.5, 400.75)
					<< QRectF(1.5, 2.25, 3.75, 4.5);
	// The bound follows the longer side of a small canvas: 16 x 100.
	QTest::newRow("small canvas") << QSize(100, 64) << QRectF(2000, -2000, 0, 5000) << QRectF(0, 0, 1601, 0)
				      << QRectF(1600, -1600, 100, 1600) << QRectF(0, 0, 1600, 0);
}

void VerticalLayoutTest::geometryIsMadeFiniteAndBounded()
{
	QFETCH(QSize, canvas);
	QFETCH(QRectF, rect);
	QFETCH(QRectF, crop);
	QFETCH(QRectF, expectedRect);
	QFETCH(QRectF, expectedCrop);
	VerticalLayout layout;
	layout.width = canvas.width();
	layout.height = canvas.height();
	VerticalLayoutItem item = itemShowing(QStringLiteral("Camera"));
	item.rect = rect;
	item.crop = crop;
	layout.items.append(item);
	// Both canvases used here are within range, so the defaults 1080 and 1920 never replace a side
	// in these rows.
	vrx::normalizeLayout(layout, 1080, 1920);
	QCOMPARE(layout.items.constFirst().rect, expectedRect);
	QCOMPARE(layout.items.constFirst().crop, expectedCrop);
}

// An unknown templateId, a fit mode value of 7, a hidden item, an empty source name and the
// module's own source all pass through unchanged. Since the whole layout must compare equal, a
// default-constructed layout and its default items must already be left as they are by
// normalising.
void VerticalLayoutTest::normalisingKeepsEveryOtherField()
{
	VerticalLayout layout;
	layout.templateId = QStringLiteral("no-such-preset");
	VerticalLayoutItem odd = itemShowing(QStringLiteral("VRX Vertical Program"));
	odd.fitMode = static_cast<FitMode>(7);
	odd.visible = false;
	layout.items = {odd, itemShowing(QString())};
	const VerticalLayout before = layout;
	vrx::normalizeLayout(layout, 1080, 1920);
	QCOMPARE(layout, before);
}

// One row for each name in kModuleSourceNames, each of which must be dropped. The near-misses show
// the match is exact and case-sensitive, with no trimming.
void VerticalLayoutTest::sanitisingDropsOnlyTheModulesOwnSources_data()
{
	QTest::addColumn<QString>("sourceName");
	QTest::addColumn<bool>("dropped");
	for (const char *name : vrx::kModuleSourceNames) {
		QTest::newRow(name) << QString::fromLatin1(name) << true;
	}
	// The host names sources exactly: a user's source may end in a blank.
	QTest::newRow("padded") << QStringLiteral("  VRX Vertical Program\t") << false;
	QTest::newRow("trailing blank") << QStringLiteral("VRX Vertical Program ") << false;
	QTest::newRow("lower case") << QStringLiteral("vrx vertical program") << false;
	QTest::newRow("longer name") << QStringLiteral("VRX Vertical Programme") << false;
	QTest::newRow("no source") << QString() << false;
}

// The tested item sits between two others, so the check proves only that item goes and the others
// keep their order.
void VerticalLayoutTest::sanitisingDropsOnlyTheModulesOwnSources()
{
	QFETCH(QString, sourceName);
	QFETCH(bool, dropped);
	VerticalLayout layout;
	layout.items = {itemShowing(QStringLiteral("Game")), itemShowing(sourceName),
			itemShowing(QStringLiteral("Cam"))};
	const VerticalLayout original = layout;

	const VerticalLayout sanitised = vrx::sanitizeLayout(layout);

	QStringList expected{QStringLiteral("Game"), sourceName, QStringLiteral("Cam")};
	if (dropped) {
		expected.removeAt(1);
	}
	QCOMPARE(sourceNames(sanitised), expected);
	// The input is unchanged, so sanitizeLayout works on and returns a separate layout.
	QCOMPARE(layout, original);
}

// A width of 10 is below the range and a height of 20000 above it. The result must equal
// normalising with defaults of 1080 by 1920, so those are the defaults sanitizeLayout uses.
void VerticalLayoutTest::sanitisingNormalisesACopy()
{
	VerticalLayout layout;
	layout.width = 10;
	layout.height = 20000;
	VerticalLayoutItem item = itemShowing(QStringLiteral("Cam"));
	item.rect = QRectF(kNaN, 0, 0, 0);
	layout.items.append(item);

	const VerticalLayout sanitised = vrx::sanitizeLayout(layout);

	VerticalLayout expected = layout;
	vrx::normalizeLayout(expected, 1080, 1920);
	QCOMPARE(sanitised, expected);
	QCOMPARE(sanitised.width, 1080);
	QCOMPARE(sanitised.items.constFirst().rect, QRectF(0, 0, 1080, 1920));
}

// Names that are empty or only whitespace are dropped. A padded real name is kept as written. The
// module's own preview source also stays, unlike in sanitising.
void VerticalLayoutTest::pruningDropsItemsWithoutSource_data()
{
	QTest::addColumn<QString>("sourceName");
	QTest::addColumn<bool>("dropped");
	QTest::newRow("empty") << QString() << true;
	QTest::newRow("blanks") << QStringLiteral("   ") << true;
	QTest::newRow("tab and newline") << QStringLiteral("\t\n") << true;
	QTest::newRow("a source") << QStringLiteral(" Cam ") << false;
	QTest::newRow("own source stays") << QStringLiteral("VRX Vertical Preview") << false;
}

// A width of 20000 coming back as 1080, and an infinite x becoming 0, show that pruning also
// normalises.
void VerticalLayoutTest::pruningDropsItemsWithoutSource()
{
	QFETCH(QString, sourceName);
	QFETCH(bool, dropped);
	VerticalLayout layout;
	layout.width = 20000;
	layout.items = {itemShowing(sourceName)};
	layout.items.first().rect = QRectF(kInf, 0, 10, 10);

	vrx::pruneLoadedVerticalLayout(layout);

	QCOMPARE(layout.width, 1080);
	QCOMPARE(layout.items.isEmpty(), dropped);
	if (!dropped) {
		QCOMPARE(layout.items.constFirst().sourceName, sourceName);
		QCOMPARE(layout.items.constFirst().rect, QRectF(0, 0, 10, 10));
	}
}

using LayoutEdit = void (*)(VerticalLayout &);
// Lets each row carry a function pointer that edits a copy of the base layout.
Q_DECLARE_METATYPE(LayoutEdit)

void VerticalLayoutTest::comparingGivesTheChangeLevel_data()
{
	// Level 0 means no change that counts: templateId and differences within fuzz are ignored.
	// Level 1 is an item's rect, crop or fit mode. Level 2 is the canvas size, item count or
	// order, a source, or visibility. When edits mix, the higher level wins, as in "visibility
	// with a move".
	QTest::addColumn<LayoutEdit>("edit");
	QTest::addColumn<int>("level");
	// Ids that cannot match the layout's items to themselves.
	QTest::addColumn<bool>("idsUnusable");
	QTest::newRow("equal") << LayoutEdit([](VerticalLayout &) {}) << 0 << false;
	QTest::newRow("preset only") << LayoutEdit([](VerticalLayout &l) { l.templateId = QStringLiteral("split"); })
				     << 0 << false;
	// Adding 1e-13 to a left edge of 100 stays within fuzzy comparison, so it counts as unchanged.
	QTest::newRow("rectangle within fuzz")
		<< LayoutEdit([](VerticalLayout &l) { l.items[1].rect.moveLeft(100.0 + 1e-13); }) << 0 << false;
	QTest::newRow("rectangle") << LayoutEdit([](VerticalLayout &l) { l.items[1].rect.setWidth(301); }) << 1
				   << false;
	QTest::newRow("crop") << LayoutEdit([](VerticalLayout &l) { l.items[0].crop.setY(4); }) << 1 << false;
	QTest::newRow("fit mode") << LayoutEdit([](VerticalLayout &l) { l.items[0].fitMode = FitMode::Fit; }) << 1
				  << false;
	QTest::newRow("width") << LayoutEdit([](VerticalLayout &l) { l.width = 720; }) << 2 << false;
	QTest::newRow("height") << LayoutEdit([](VerticalLayout &l) { l.height = 1280; }) << 2 << false;
	QTest::newRow("item added") << LayoutEdit([](VerticalLayout &l) { l.items.append(itemShowing(u"C"_s)); }) << 2
				    << false;
	QTest::newRow("items swapped") << LayoutEdit([](VerticalLayout &l) { l.items.swapItemsAt(0, 1); }) << 2
				       << false;
	QTest::newRow("source") << LayoutEdit([](VerticalLayout &l) { l.items[1].sourceName = u"C"_s; }) << 2 << false;
	QTest::newRow("visibility with a move") << LayoutEdit([](VerticalLayout &l) {
		l.items[0].rect.moveTop(5);
		l.items[1].visible = false;
	}) << 2 << false;
	// Two items with one id, or an empty id, make the items impossible to match by id, and this is
	// reported as level 2.
	QTest::newRow("id repeated") << LayoutEdit([](VerticalLayout &l) { l.items[1].id = l.items[0].id; }) << 2
				     << true;
	QTest::newRow("id empty") << LayoutEdit([](VerticalLayout &l) { l.items[0].id.clear(); }) << 2 << true;
}

void VerticalLayoutTest::comparingGivesTheChangeLevel()
{
	QFETCH(LayoutEdit, edit);
	QFETCH(int, level);
	QFETCH(bool, idsUnusable);
	VerticalLayout a;
	a.items = {itemShowing(u"A"_s), itemShowing(u"B"_s)};
	// The rect is set so the edits to item 1 start from known values: a left edge of 100 and a
	// width of 300.
	a.items[1].rect = QRectF(100, 200, 300, 400);
	VerticalLayout b = a;
	edit(b);

	// Both argument orders must give the same level, so the comparison is symmetric.
	QCOMPARE(vrx::compareLayouts(a, b), level);
	QCOMPARE(vrx::compareLayouts(b, a), level);
	// A layout whose ids cannot match its items to themselves is never taken as unchanged.
	QCOMPARE(vrx::compareLayouts(b, b), idsUnusable ? 2 : 0);
}

// The tests use no widgets, so a GUI-less application is enough to run them.
QTEST_GUILESS_MAIN(VerticalLayoutTest)
#include "tst_VerticalLayout.moc"
