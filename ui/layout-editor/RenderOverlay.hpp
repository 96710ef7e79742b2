#pragma once

#include <core/VerticalLayout.hpp>

#include <QColor>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

// What the native preview draws over its canvas, as pure functions: where the canvas sits on the display and the
// overlay as a list of solid rectangles in canvas units, which a thin layer puts on screen.
namespace vrx {

// What the preview's surface draws besides the scene itself. Plain values whose Qt containers share their data,
// so that a copy for one frame copies no item.
struct RenderState {
	VerticalLayout layout;
	// One entry per item: its source exists and has a size.
	QList<bool> hasPicture;
	// One entry per item: its content rectangle in canvas pixels.
	QList<QRectF> contentRects;
	QList<double> verticalLines;
	QList<double> horizontalLines;
	int selectedIndex = -1;
};

// A display's size in device pixels for a widget of that logical size, at least 1 on each side.
QSize displayPixelSize(const QSize &widgetSize, qreal devicePixelRatio);

// The canvas on a display: device pixels per canvas pixel and the centred viewport.
struct CanvasViewport {
	double scale = 0;
	QRect viewport;
};
// Nullopt when the display or the canvas is empty.
std::optional<CanvasViewport> canvasViewport(quint32 displayWidth, quint32 displayHeight, int canvasWidth,
					     int canvasHeight);

// The translucent fill of an item without a picture: a hue that depends only on the source name.
QColor outlineColorForName(const QString &sourceName);

struct OverlayRect {
	QRectF rect;
	QColor colour;
};

// The overlay at that many device pixels per canvas pixel, in drawing order: the guide lines, then for each
// visible item its placeholder fill and outline, and the selected item's handles. Items are drawn from the last to
// the first, as the canvas scene stacks them, so that the first item's marks lie on top. Nothing while no item
// is selected.
QList<OverlayRect> overlayRects(const RenderState &state, double scale);

} // namespace vrx
