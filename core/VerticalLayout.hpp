#pragma once

#include <QList>
#include <QRectF>
#include <QString>

namespace vrx {

// How a source is scaled into its item's rectangle. Stored as int32; values outside the three are kept as they
// are and behave like Fill.
enum class FitMode : qint32 {
	Fit = 0,
	Fill = 1,
	Stretch = 2,
};

// "fit" and "stretch" compared exactly; every other text, the empty one included, reads as Fill.
FitMode fitModeFromString(const QString &id);
// "fit", "stretch", and "fill" for every other value.
QString fitModeToString(FitMode mode);

inline constexpr char kFullScreenPresetId[] = "full-screen";

// The vertical canvas's size, also the defaults with which layouts from outside are repaired.
inline constexpr qint32 kVerticalCanvasWidth = 1080;
inline constexpr qint32 kVerticalCanvasHeight = 1920;

inline constexpr qint32 kMinCanvasSide = 64;
inline constexpr qint32 kMaxCanvasSide = 16384;
inline constexpr qsizetype kMaxLayoutItems = 512;

// Scenes and sources the module creates itself. A layout item showing one of them would render the canvas
// into itself.
inline constexpr const char *kModuleSourceNames[] = {
	"VRX Vertical Scene",   "VRX Vertical Layout",    "VRX Vertical Program",
	"VRX Vertical Preview", "VRX Horizontal Program", "VRX Horizontal Preview",
};

// Whether the name is exactly one of the module's own scene or source names (case-sensitive, blanks and all).
bool isModuleSourceName(const QString &sourceName);

// One host source placed on a canvas.
struct VerticalLayoutItem {
	QString id;
	QString sourceName;
	// Canvas pixels: x, y, width, height.
	QRectF rect{0.0, 0.0, double(kVerticalCanvasWidth), double(kVerticalCanvasHeight)};
	// Not a rectangle: the pixels cut from each edge of the source, held as left, top, right, bottom in the x,
	// y, width and height slots. Read and write it only through those four slots.
	QRectF crop{0.0, 0.0, 0.0, 0.0};
	FitMode fitMode = FitMode::Fill;
	bool visible = true;

	bool operator==(const VerticalLayoutItem &other) const = default;
};

// What one canvas shows; used for the horizontal canvas as well. The first item is drawn on top.
struct VerticalLayout {
	qint32 width = kVerticalCanvasWidth;
	qint32 height = kVerticalCanvasHeight;
	// The preset applied last.
	QString templateId = QString::fromLatin1(kFullScreenPresetId);
	QList<VerticalLayoutItem> items;

	bool operator==(const VerticalLayout &other) const = default;
};

// How far apart two layouts are for whoever shows them: 0 equal, 1 only rectangles, crops or fit modes differ (the
// items can be moved in place), 2 the canvas size or the items themselves differ, or an id is empty or repeated
// (the items must be rebuilt). Rectangles and crops compare fuzzily; the preset id is not compared.
int compareLayouts(const VerticalLayout &a, const VerticalLayout &b);

// Makes a layout from a file, an editor or an older version safe to render: a canvas side outside 64..16384
// takes its default (used as given), the items are cut to the first 512, and every rectangle and crop value is
// made finite and bounded by 16 times the longer canvas side. Ids, sources, fit modes, visibility and the
// preset id are left alone. Never fails.
void normalizeLayout(VerticalLayout &layout, int defaultWidth, int defaultHeight);

// A normalised copy without the items that show one of the module's own sources. Applied to every layout the
// canvas scene list takes from outside; a canvas passes its own size, so that a horizontal canvas with a broken
// size is not turned into a vertical one.
VerticalLayout sanitizeLayout(const VerticalLayout &layout, int defaultWidth = kVerticalCanvasWidth,
			      int defaultHeight = kVerticalCanvasHeight);

// Normalises with the vertical defaults and drops the items without a source name. Only for the stored
// vertical working layout: the layouts of the scenes keep such items.
void pruneLoadedVerticalLayout(VerticalLayout &layout);

} // namespace vrx
