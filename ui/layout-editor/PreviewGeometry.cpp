/*
 * Computes the interactive preview's geometry from plain numbers: where the canvas sits in the
 * widget, the mapping of points and rectangles between the two, which item and which edges a press
 * hits, and how a drag is bounded, aspect-locked and snapped. The functions keep no state.
 * snapGuides builds the guide lists that snapValue, snapSpan, snapRect and alignedGuides consume.
 * itemBounds serves both the hit tests and the guides. The fit and fill commands share one scaling
 * helper, and the keyboard nudge shares the drag's move bound.
 */
#include "PreviewGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace vrx {

namespace {

// Handle side, handle margin and edge reach are in widget pixels, because handleAt works on the
// item as drawn. The alignment tolerance is in canvas pixels, like the guides.
constexpr double kHandleSide = 11.0;
constexpr double kHandleMargin = 4.0;
constexpr double kEdgeReach = 8.0;
constexpr double kGuideAlignment = 0.5;
// Farther than any snap, so that the first guide in reach always wins.
constexpr double kNoSnap = 13.0;

// Tests the value against the guide and takes it when strictly nearer than the best so far.
void tryGuide(double distance, double result, double &best, double &chosen)
{
	// A guide must be within kSnapDistance and strictly nearer than the best so far. A later guide
	// at the same distance does not replace an earlier one.
	if (distance <= kSnapDistance && distance < best) {
		best = distance;
		chosen = result;
	}
}

void addAlignedGuide(QList<double> &lines, const QList<double> &guides, double value)
{
	for (double guide : guides) {
		// The same guide value can occur more than once, for example when items share an edge. The
		// contains test adds each value only once.
		if (std::abs(guide - value) <= kGuideAlignment && !lines.contains(guide)) {
			lines.append(guide);
		}
	}
}

QRectF boundedMove(const QRectF &rect, const QSizeF &canvasSize)
{
	const auto bound = [](double value, double low, double high) {
		if (value > high) {
			return high;
		}
		return value < low ? low : value;
	};
	QRectF moved = rect;
	// The x position stays between 24 minus the width and the canvas width minus 24. On a canvas
	// 1080 wide, an item 300 wide may sit from x = -276 to x = 1056, so 24 pixels always remain on
	// the canvas.
	moved.moveTo(bound(rect.x(), kMoveKeepInside - rect.width(), canvasSize.width() - kMoveKeepInside),
		     bound(rect.y(), kMoveKeepInside - rect.height(), canvasSize.height() - kMoveKeepInside));
	return moved;
}

QRectF scaledToCanvas(const QSizeF &pictureSize, const QSizeF &canvasSize, bool cover)
{
	const double w = canvasSize.width();
	const double h = canvasSize.height();
	if (w <= 0 || h <= 0) {
		return {};
	}
	// A picture of unknown or empty size takes the whole canvas.
	if (!pictureSize.isValid() || pictureSize.isEmpty()) {
		return {0, 0, w, h};
	}
	const double byHeight = h / pictureSize.height();
	const double byWidth = w / pictureSize.width();
	// A 1920 by 1080 picture in a 1080 by 1920 canvas gives byWidth 0.5625 and byHeight about
	// 1.778. Fit takes 0.5625: 1080 by 607.5 at y = 656.25. Cover takes 1.778: about 3413 by 1920
	// at x of about -1167.
	const double k = cover ? std::max(byHeight, byWidth) : std::min(byHeight, byWidth);
	const QSizeF scaled = pictureSize * k;
	return {(w - scaled.width()) * 0.5, (h - scaled.height()) * 0.5, scaled.width(), scaled.height()};
}

} // namespace

QRectF letterboxRect(const QSizeF &widgetSize, const QSizeF &canvasSize)
{
	const double w = canvasSize.width();
	const double h = canvasSize.height();
	// The canvas needs at least one pixel per side, while the widget only needs a positive size.
	if (w < 1 || h < 1 || widgetSize.width() <= 0 || widgetSize.height() <= 0) {
		return {};
	}
	// A 400 by 400 widget showing a 1080 by 1920 canvas gives s of about 0.2083 and a letterbox
	// 225 by 400 at x = 87.5.
	const double s = std::min(widgetSize.height() / h, widgetSize.width() / w);
	return {(widgetSize.width() - w * s) * 0.5, (widgetSize.height() - h * s) * 0.5, w * s, h * s};
}

double canvasScale(const QRectF &letterbox, double canvasWidth)
{
	// The fallback of 1 keeps widgetToCanvas from dividing by zero when there is no letterbox.
	return letterbox.isValid() && canvasWidth > 0 ? letterbox.width() / canvasWidth : 1.0;
}

QPointF widgetToCanvas(const QPointF &point, const QRectF &letterbox, double scale)
{
	// Inverse of canvasToWidget when both are given the same letterbox and scale.
	return {(point.x() - letterbox.x()) / scale, (point.y() - letterbox.y()) / scale};
}

QRectF canvasToWidget(const QRectF &rect, const QRectF &letterbox, double scale)
{
	return {letterbox.x() + rect.x() * scale, letterbox.y() + rect.y() * scale, rect.width() * scale,
		rect.height() * scale};
}

QSizeF croppedSourceSize(const VerticalLayoutItem &item, const QSizeF &sourceSize)
{
	if (sourceSize.width() <= 0 || sourceSize.height() <= 0) {
		return {};
	}
	// The crop's slots hold left, top, right, bottom.
	const double width = sourceSize.width() - item.crop.x() - item.crop.width();
	const double height = sourceSize.height() - item.crop.y() - item.crop.height();
	// A 1920-wide source cropped 100 on the left and 200 on the right leaves 1620. Cropping
	// everything away gives an invalid size.
	return width > 0 && height > 0 ? QSizeF(width, height) : QSizeF();
}

QRectF contentRect(const VerticalLayoutItem &item, const QSizeF &sourceSize)
{
	const QSizeF cropped = croppedSourceSize(item, sourceSize);
	// Fill and Stretch cover the whole rectangle. An unknown source size, or one cropped to
	// nothing, also falls back to the rectangle.
	if (!cropped.isValid() || item.fitMode == FitMode::Fill || item.fitMode == FitMode::Stretch) {
		return item.rect;
	}
	const QRectF &r = item.rect;
	// A 1080 by 1080 rectangle at the origin holding a 1920 by 1080 picture gives k = 0.5625: 1080
	// by 607.5 at y = 236.25.
	const double k = std::min(r.height() / cropped.height(), r.width() / cropped.width());
	const double w = cropped.width() * k;
	const double h = cropped.height() * k;
	return {r.x() + (r.width() - w) * 0.5, r.y() + (r.height() - h) * 0.5, w, h};
}

QRectF itemBounds(const VerticalLayout &layout, const QList<QRectF> &contentRects, qsizetype index)
{
	if (index < 0 || index >= layout.items.size()) {
		return {};
	}
	// contentRects may be shorter than the item list; items past its end use their own rectangle.
	return index < contentRects.size() ? contentRects.at(index) : layout.items.at(index).rect;
}

std::array<ResizeHandle, 8> handleRects(const QRectF &rect)
{
	const auto square = [](double x, double y) {
		return QRectF(x - kHandleSide * 0.5, y - kHandleSide * 0.5, kHandleSide, kHandleSide);
	};
	const QPointF c = rect.center();
	return {{{square(rect.left(), rect.top()), EdgeLeft | EdgeTop},
		 {square(c.x(), rect.top()), EdgeTop},
		 {square(rect.right(), rect.top()), EdgeRight | EdgeTop},
		 {square(rect.left(), c.y()), EdgeLeft},
		 {square(rect.right(), c.y()), EdgeRight},
		 {square(rect.left(), rect.bottom()), EdgeLeft | EdgeBottom},
		 {square(c.x(), rect.bottom()), EdgeBottom},
		 {square(rect.right(), rect.bottom()), EdgeRight | EdgeBottom}}};
}

int handleAt(const QPointF &p, const QRectF &r, const QRectF &letterbox)
{
	// A press outside the letterbox returns 0 before any handle is tested.
	if (!letterbox.contains(p)) {
		return 0;
	}
	for (const ResizeHandle &handle : handleRects(r)) {
		// Each handle reacts within 9.5 pixels of its centre: half of 11, plus 4. Handles are
		// tried before edges and in array order, so on a small item a corner wins over an edge,
		// and the earlier handle wins where two handles overlap.
		if (handle.square.adjusted(-kHandleMargin, -kHandleMargin, kHandleMargin, kHandleMargin).contains(p)) {
			return handle.edges;
		}
	}
	const auto near = [](double a, double b) {
		return std::abs(a - b) <= kEdgeReach;
	};
	const auto grown = [](const QRectF &rect) {
		return rect.adjusted(-kEdgeReach, -kEdgeReach, kEdgeReach, kEdgeReach);
	};
	if (grown(r).contains(p)) {
		// Each edge within 8 pixels of the point adds its bit. On an item narrower than 16 pixels,
		// one point can return both left and right.
		const int edges = (near(p.x(), r.left()) ? EdgeLeft : 0) | (near(p.x(), r.right()) ? EdgeRight : 0) |
				  (near(p.y(), r.top()) ? EdgeTop : 0) | (near(p.y(), r.bottom()) ? EdgeBottom : 0);
		if (edges != 0) {
			return edges;
		}
	}
	// An item reaching beyond the canvas is resized at the border where the view cuts it.
	const QRectF v = r.intersected(letterbox);
	// v equal to r means nothing is cut. Only a border that the item actually crosses can return a
	// bit.
	if (v.isEmpty() || v == r || !grown(v).contains(p)) {
		return 0;
	}
	return (r.left() < letterbox.left() && near(p.x(), v.left()) ? EdgeLeft : 0) |
	       (r.right() > letterbox.right() && near(p.x(), v.right()) ? EdgeRight : 0) |
	       (r.top() < letterbox.top() && near(p.y(), v.top()) ? EdgeTop : 0) |
	       (r.bottom() > letterbox.bottom() && near(p.y(), v.bottom()) ? EdgeBottom : 0);
}

int itemAt(const QPointF &point, const QSizeF &widgetSize, const VerticalLayout &layout,
	   const QList<QRectF> &contentRects, int preferredIndex)
{
	if (layout.width < 1 || layout.height < 1) {
		return -1;
	}
	const QRectF letterbox = letterboxRect(widgetSize, QSizeF(layout.width, layout.height));
	if (!letterbox.isValid() || !letterbox.contains(point)) {
		return -1;
	}
	// The same mapping as widgetToCanvas, written as a ratio of canvas size to letterbox size.
	const QPointF c((point.x() - letterbox.x()) * layout.width / letterbox.width(),
			(point.y() - letterbox.y()) * layout.height / letterbox.height());
	const auto hits = [&](qsizetype index) {
		return layout.items.at(index).visible && itemBounds(layout, contentRects, index).contains(c);
	};
	// A visible preferred item is tested alone, so a press outside it returns -1 even when another
	// item lies under the point. A hidden or out-of-range preferred index falls through to the
	// full search.
	if (preferredIndex >= 0 && preferredIndex < layout.items.size() && layout.items.at(preferredIndex).visible) {
		return hits(preferredIndex) ? preferredIndex : -1;
	}
	// Items are searched from index 0, so where items overlap the first in list order wins.
	for (qsizetype i = 0; i < layout.items.size(); ++i) {
		if (hits(i)) {
			return int(i);
		}
	}
	return -1;
}

QRectF constrainRect(const QRectF &rect, DragMode mode, int edges, const QSizeF &canvasSize)
{
	if (mode == DragMode::Move) {
		return boundedMove(rect, canvasSize);
	}
	const double w = canvasSize.width();
	const double h = canvasSize.height();
	// On a canvas 1080 wide, the left edge stays within -1080 to 2128 and the right edge within
	// -1048 to 2160.
	double left = std::clamp(rect.left(), -w, 2 * w - kMinResizeSide);
	double right = std::clamp(rect.right(), -w + kMinResizeSide, 2 * w);
	double top = std::clamp(rect.top(), -h, 2 * h - kMinResizeSide);
	double bottom = std::clamp(rect.bottom(), -h + kMinResizeSide, 2 * h);
	// Only dragged edges are pushed to leave at least 32 pixels; the opposite edge stays. Dragging
	// the left edge to 990 with the right edge at 1000 sets left to 968.
	if (edges & EdgeLeft) {
		left = std::min(right - kMinResizeSide, left);
	}
	if (edges & EdgeRight) {
		right = std::max(left + kMinResizeSide, right);
	}
	if (edges & EdgeTop) {
		top = std::min(bottom - kMinResizeSide, top);
	}
	if (edges & EdgeBottom) {
		bottom = std::max(top + kMinResizeSide, bottom);
	}
	// Normalising reorders edges that an undragged side left crossed.
	return QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
}

QRectF keepAspectResize(const QRectF &rect, const QRectF &start, int edges, double minSide)
{
	const QRectF n = rect.normalized();
	if (start.width() <= 0 || start.height() <= 0 || edges == 0) {
		return n;
	}
	// The aspect is always the start rectangle's, so repeated calls during one drag do not drift.
	const double aspect = start.width() / start.height();
	const bool horizontalEdge = edges & (EdgeLeft | EdgeRight);
	const bool verticalEdge = edges & (EdgeTop | EdgeBottom);
	double h = std::max(n.height(), minSide);
	double w = 0;
	double x = n.left();
	double y = n.top();
	if (horizontalEdge) {
		w = std::max(n.width(), minSide);
		if (verticalEdge) {
			// A corner grows on its relatively smaller side.
			if (w / h <= aspect) {
				w = aspect * h;
			} else {
				h = w / aspect;
			}
		} else {
			h = w / aspect;
		}
		// When only the left edge is dragged, the right edge stays fixed. Otherwise the left edge
		// stays.
		if ((edges & (EdgeLeft | EdgeRight)) == EdgeLeft) {
			x = n.right() - w;
		}
	} else {
		w = aspect * h;
		// A drag on the top or bottom edge alone keeps the new width centred on the start's
		// centre.
		x = start.center().x() - w * 0.5;
	}
	// When only the top edge is dragged, the bottom edge stays fixed. A drag on side edges alone
	// keeps the height centred on the start's centre. Otherwise the top edge stays.
	if ((edges & (EdgeTop | EdgeBottom)) == EdgeTop) {
		y = n.bottom() - h;
	} else if (!verticalEdge) {
		y = start.center().y() - h * 0.5;
	}
	return {x, y, w, h};
}

SnapGuides snapGuides(const VerticalLayout &layout, const QList<QRectF> &contentRects, int selectedIndex)
{
	const double w = layout.width;
	const double h = layout.height;
	// The canvas lines come first, so on a tie they beat item lines.
	SnapGuides guides{{0, w * 0.5, w}, {0, h * 0.5, h}};
	for (qsizetype i = 0; i < layout.items.size(); ++i) {
		// The selected item adds no guides, so it never snaps to itself. Hidden items add none
		// either.
		if (i == selectedIndex || !layout.items.at(i).visible) {
			continue;
		}
		const QRectF r = itemBounds(layout, contentRects, i);
		guides.vertical << r.left() << r.center().x() << r.right();
		guides.horizontal << r.top() << r.center().y() << r.bottom();
	}
	return guides;
}

double snapValue(double value, const QList<double> &guides)
{
	// kNoSnap (13) is beyond kSnapDistance (12), so any guide within reach replaces it.
	double best = kNoSnap;
	double chosen = value;
	for (double guide : guides) {
		tryGuide(std::abs(value - guide), guide, best, chosen);
	}
	return chosen;
}

double snapSpan(double start, double length, const QList<double> &guides)
{
	double best = kNoSnap;
	double chosen = start;
	for (double guide : guides) {
		tryGuide(std::abs(start - guide), guide, best, chosen);
		// Start 435, length 200, guide 540: the start is 105 away, the centre (535) is 5 away, and
		// the end is 95 away. The centre snaps, giving a start of 440.
		tryGuide(std::abs(start + length * 0.5 - guide), guide - length * 0.5, best, chosen);
		tryGuide(std::abs(start + length - guide), guide - length, best, chosen);
	}
	return chosen;
}

QRectF snapRect(const QRectF &rect, DragMode mode, int edges, const SnapGuides &guides)
{
	if (mode == DragMode::Move) {
		// A move snaps each axis separately and keeps the width and height.
		return {snapSpan(rect.left(), rect.width(), guides.vertical),
			snapSpan(rect.top(), rect.height(), guides.horizontal), rect.width(), rect.height()};
	}
	double left = rect.left();
	double right = rect.right();
	double top = rect.top();
	double bottom = rect.bottom();
	// A resize snaps only the dragged edges. The result is normalised in case a snapped edge
	// crosses the opposite one.
	if (edges & EdgeLeft) {
		left = snapValue(left, guides.vertical);
	}
	if (edges & EdgeRight) {
		right = snapValue(right, guides.vertical);
	}
	if (edges & EdgeTop) {
		top = snapValue(top, guides.horizontal);
	}
	if (edges & EdgeBottom) {
		bottom = snapValue(bottom, guides.horizontal);
	}
	return QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
}

SnapGuides alignedGuides(const QRectF &rect, const SnapGuides &guides)
{
	SnapGuides lines;
	for (double x : {rect.left(), rect.center().x(), rect.right()}) {
		addAlignedGuide(lines.vertical, guides.vertical, x);
	}
	for (double y : {rect.top(), rect.center().y(), rect.bottom()}) {
		addAlignedGuide(lines.horizontal, guides.horizontal, y);
	}
	return lines;
}

QRectF nudgedRect(const QRectF &rect, double dx, double dy, const QSizeF &canvasSize)
{
	// Bounded like a drag move but not snapped, so a one-pixel nudge moves exactly one pixel.
	return boundedMove(rect.translated(dx, dy), canvasSize);
}

QRectF centeredInCanvas(const QRectF &rect, const QSizeF &canvasSize)
{
	QRectF centred = rect;
	// Keeps the size; only the centre moves.
	centred.moveCenter(QPointF(canvasSize.width() * 0.5, canvasSize.height() * 0.5));
	return centred;
}

QRectF fitSizeInCanvas(const QSizeF &pictureSize, const QSizeF &canvasSize)
{
	return scaledToCanvas(pictureSize, canvasSize, false);
}

QRectF fillSizeInCanvas(const QSizeF &pictureSize, const QSizeF &canvasSize)
{
	return scaledToCanvas(pictureSize, canvasSize, true);
}

} // namespace vrx
