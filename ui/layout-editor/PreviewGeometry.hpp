#pragma once

#include <core/VerticalLayout.hpp>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>

// The interactive preview's geometry as pure functions: letterboxing, the mapping between widget and canvas
// pixels, handles and hit tests, drag bounds, the aspect lock, snapping and the canvas-filling commands. Source
// sizes come from the caller, so nothing here touches the host.
namespace vrx {

// The edges a drag moves, as a bit mask.
enum DragEdge : int {
	EdgeLeft = 1,
	EdgeRight = 2,
	EdgeTop = 4,
	EdgeBottom = 8,
};

enum class DragMode : int {
	Idle = 0,
	Move = 1,
	Resize = 2,
};

// Canvas pixels an item keeps on the canvas when moved, and the shortest side a resize leaves.
inline constexpr double kMoveKeepInside = 24.0;
inline constexpr double kMinResizeSide = 32.0;
inline constexpr double kSnapDistance = 12.0;

// Where the canvas shows in a widget of that size, kept at its aspect and centred; null when either size is empty.
QRectF letterboxRect(const QSizeF &widgetSize, const QSizeF &canvasSize);
// Widget pixels per canvas pixel; 1 without a letterbox.
double canvasScale(const QRectF &letterbox, double canvasWidth);
QPointF widgetToCanvas(const QPointF &point, const QRectF &letterbox, double scale);
QRectF canvasToWidget(const QRectF &rect, const QRectF &letterbox, double scale);

// The source's size less the item's crop; invalid when nothing of the source is left or its size is unknown.
QSizeF croppedSourceSize(const VerticalLayoutItem &item, const QSizeF &sourceSize);
// The part of the item's rectangle that its picture covers: the fitted picture for fit mode Fit (and unknown
// modes), else the whole rectangle, and the whole rectangle when the source size is unknown.
QRectF contentRect(const VerticalLayoutItem &item, const QSizeF &sourceSize);
// The rectangle hit tests and guides use for the item: its content rectangle when one is known, else its own.
QRectF itemBounds(const VerticalLayout &layout, const QList<QRectF> &contentRects, qsizetype index);

struct ResizeHandle {
	QRectF square;
	int edges;
};
// The eight handles of a widget rectangle, corners and edge middles from the top left, row by row.
std::array<ResizeHandle, 8> handleRects(const QRectF &rect);

// The edges a press at the widget point would drag on an item shown at itemRect: a handle (with a margin), an edge
// near it, or the border of the letterbox where the view cuts an item that reaches beyond the canvas; 0 for none
// and for a point outside the letterbox.
int handleAt(const QPointF &point, const QRectF &itemRect, const QRectF &letterbox);
// The visible item at the widget point; a visible preferred item is the only one tested. -1 for none.
int itemAt(const QPointF &point, const QSizeF &widgetSize, const VerticalLayout &layout,
	   const QList<QRectF> &contentRects, int preferredIndex);

// Keeps a moved item partly on the canvas, and a resized one at least kMinResizeSide on its dragged sides and
// within one canvas size beyond each border.
QRectF constrainRect(const QRectF &rect, DragMode mode, int edges, const QSizeF &canvasSize);
// Resizes to the start rectangle's aspect, keeping the edges opposite the dragged ones.
QRectF keepAspectResize(const QRectF &rect, const QRectF &start, int edges, double minSide = kMinResizeSide);

// The guides snapping aims at, in canvas pixels: the canvas's edges and centre, then the edges and centres of
// the other visible items in item order.
struct SnapGuides {
	QList<double> vertical;   // x positions
	QList<double> horizontal; // y positions
};
SnapGuides snapGuides(const VerticalLayout &layout, const QList<QRectF> &contentRects, int selectedIndex);
// The nearest guide within kSnapDistance (the earlier one on a tie), else the value.
double snapValue(double value, const QList<double> &guides);
// The new start of a span whose start edge, centre or end edge snaps to the nearest guide.
double snapSpan(double start, double length, const QList<double> &guides);
// Snaps the dragged edges of a resize, or the moved rectangle's edges and centre.
QRectF snapRect(const QRectF &rect, DragMode mode, int edges, const SnapGuides &guides);
// The guides the rectangle lies on (within half a pixel), each once: the lines to show.
SnapGuides alignedGuides(const QRectF &rect, const SnapGuides &guides);

// A move by the keyboard: bounded as a drag move, never snapped.
QRectF nudgedRect(const QRectF &rect, double dx, double dy, const QSizeF &canvasSize);
// The rectangle moved so that its centre is the canvas's.
QRectF centeredInCanvas(const QRectF &rect, const QSizeF &canvasSize);
// A picture of that size scaled to fit inside the canvas, centred; the whole canvas for an unknown size, null for
// an empty canvas.
QRectF fitSizeInCanvas(const QSizeF &pictureSize, const QSizeF &canvasSize);
// The same scaled to cover the canvas, overflowing on one axis.
QRectF fillSizeInCanvas(const QSizeF &pictureSize, const QSizeF &canvasSize);

} // namespace vrx
