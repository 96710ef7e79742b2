/*
 * Works out the preview display's size in device pixels, where the canvas is drawn within it, and
 * the overlay as a flat list of filled rectangles in canvas pixels. The list holds guide lines,
 * placeholders for items without a picture, outlines, and the selected item's handles. The helpers
 * break each outline and handle into plain rectangles, so the list alone describes everything the
 * overlay draws.
 */
#include "RenderOverlay.hpp"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace vrx {

namespace {

const QColor kSelectedOutline(238, 242, 248, 235);
const QColor kOtherOutline(190, 196, 205, 55);
const QColor kHandleOuter(20, 24, 32, 220);
const QColor kHandleInner(248, 250, 252, 245);
const QColor kGuideLine(90, 180, 255, 155);
constexpr int kPlaceholderAlpha = 55;

void addOutline(QList<OverlayRect> &rects, const QRectF &r, double t, const QColor &colour)
{
	rects.append({{r.left(), r.top(), r.width(), t}, colour});
	rects.append({{r.left(), r.bottom() - t, r.width(), t}, colour});
	rects.append({{r.left(), r.top(), t, r.height()}, colour});
	rects.append({{r.right() - t, r.top(), t, r.height()}, colour});
}

void addSquare(QList<OverlayRect> &rects, const QPointF &centre, double side, const QColor &colour)
{
	rects.append({{centre.x() - side * 0.5, centre.y() - side * 0.5, side, side}, colour});
}

} // namespace

QSize displayPixelSize(const QSize &widgetSize, qreal devicePixelRatio)
{
	// Rounds to whole device pixels and never goes below 1. A width of 101 at ratio 1.5 gives 152,
	// and a width of 0 gives 1.
	return {std::max(1, int(std::lround(widgetSize.width() * devicePixelRatio))),
		std::max(1, int(std::lround(widgetSize.height() * devicePixelRatio)))};
}

std::optional<CanvasViewport> canvasViewport(quint32 displayWidth, quint32 displayHeight, int canvasWidth,
					     int canvasHeight)
{
	if (displayWidth == 0 || displayHeight == 0 || canvasWidth < 1 || canvasHeight < 1) {
		return std::nullopt;
	}
	// A 400 by 800 display showing a 1080 by 1920 canvas gives s of about 0.3704, a viewport of
	// 400 by 711, and y = 44 by integer division.
	const double s = std::min(double(displayHeight) / canvasHeight, double(displayWidth) / canvasWidth);
	// The negated test also rejects a NaN scale.
	if (!(s > 0)) {
		return std::nullopt;
	}
	const int vw = int(std::lround(s * canvasWidth));
	const int vh = int(std::lround(canvasHeight * s));
	return CanvasViewport{s, QRect((int(displayWidth) - vw) / 2, (int(displayHeight) - vh) / 2, vw, vh)};
}

QColor outlineColorForName(const QString &sourceName)
{
	// The hue comes from the name's hash with seed 0, so one name keeps one colour. The
	// placeholder alpha is applied afterwards.
	const int hue = int(quint64(qHash(sourceName, 0)) % 360);
	QColor colour = QColor::fromHsv(hue, 120, 210, 255);
	colour.setAlpha(kPlaceholderAlpha);
	return colour;
}

QList<OverlayRect> overlayRects(const RenderState &state, double scale)
{
	QList<OverlayRect> rects;
	// Without a selection, or with a non-positive scale, the list stays empty.
	if (state.selectedIndex < 0 || !(scale > 0)) {
		return rects;
	}
	const VerticalLayout &layout = state.layout;
	// lw is two widget pixels converted to canvas pixels, but never under one canvas pixel. hs is
	// ten widget pixels, but never under 18 canvas pixels: at scale 0.5 that is 20, at scale 1 it
	// is 18.
	const double lw = std::max(2.0 / scale, 1.0);
	const double hs = std::max(10.0 / scale, 18.0);
	for (double x : state.verticalLines) {
		rects.append({{x - lw * 0.5, 0, lw, double(layout.height)}, kGuideLine});
	}
	for (double y : state.horizontalLines) {
		rects.append({{0, y - lw * 0.5, double(layout.width), lw}, kGuideLine});
	}
	// Items are visited from last to first, so item 0's rectangles end the list.
	for (qsizetype i = layout.items.size() - 1; i >= 0; --i) {
		const VerticalLayoutItem &item = layout.items.at(i);
		if (!item.visible) {
			continue;
		}
		// An item with no entry in hasPicture counts as having no picture and gets a tinted fill
		// over its whole rectangle.
		if (!state.hasPicture.value(i, false)) {
			rects.append({item.rect, outlineColorForName(item.sourceName)});
		}
		const QRectF r = i < state.contentRects.size() ? state.contentRects.at(i) : item.rect;
		if (i != state.selectedIndex) {
			addOutline(rects, r, lw, kOtherOutline);
			continue;
		}
		// The selected item's outline is 1.5 times as thick as the others.
		addOutline(rects, r, lw * 1.5, kSelectedOutline);
		const QPointF c = r.center();
		for (const QPointF &point :
		     {r.topLeft(), QPointF(c.x(), r.top()), r.topRight(), QPointF(r.left(), c.y()),
		      QPointF(r.right(), c.y()), r.bottomLeft(), QPointF(c.x(), r.bottom()), r.bottomRight()}) {
			// The outer square is 2·lw wider and precedes the inner one in the list, so drawn in
			// order it leaves a frame lw wide around each handle.
			addSquare(rects, point, 2 * lw + hs, kHandleOuter);
			addSquare(rects, point, hs, kHandleInner);
		}
	}
	return rects;
}

} // namespace vrx
