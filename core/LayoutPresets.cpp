/*
 * Places the first one or two items of a vertical layout according to a named preset. Sizes come
 * from the canvas's width and height: the portrait presets scale pixel positions from the 1080 x
 * 1920 design canvas, and the landscape presets use fixed fractions or corner offsets.
 */
#include "LayoutPresets.hpp"

#include <algorithm>

namespace vrx {

namespace {

// The fractions of the 1080 x 1920 design canvas are applied as written, multiplication first, so that the
// reference canvas gets whole pixels and other canvases keep their fractions.
double scaled(double side, double designPixels, double designSide)
{
	// Example: a 720-wide canvas and a 670-pixel design offset give 720 * 670 / 1080 = 446.67. A
	// 1080-wide canvas gives exactly 670.
	return side * designPixels / designSide;
}

} // namespace

void setPresetItem(VerticalLayout &layout, qsizetype index, const QRectF &rect, FitMode fitMode)
{
	if (index < 0 || index >= layout.items.size()) {
		return;
	}
	VerticalLayoutItem &item = layout.items[index];
	item.rect = rect;
	item.fitMode = fitMode;
	item.visible = true;
}

bool arrangeLayoutPreset(VerticalLayout &layout, const QString &name)
{
	// The id is recorded even when the layout is empty and false is returned.
	layout.templateId = name;
	if (layout.items.isEmpty()) {
		return false;
	}

	const double w = layout.width;
	const double h = layout.height;
	// A square canvas counts as portrait and gets the scaled design geometry.
	const bool landscape = w > h;
	const QRectF wholeCanvas(0.0, 0.0, w, h);
	constexpr double designWidth = kVerticalCanvasWidth;
	constexpr double designHeight = kVerticalCanvasHeight;

	if (name == QLatin1StringView(kGameCameraPresetId)) {
		setPresetItem(layout, 0, wholeCanvas, FitMode::Fill);
		if (landscape) {
			// The camera square is a third of the shorter side, with a 50-pixel margin from the
			// bottom-right corner. On 1920 x 1080 that is (1510, 670, 360, 360).
			const double side = std::min(w, h) / 3.0;
			setPresetItem(layout, 1, QRectF(w - side - 50.0, h - side - 50.0, side, side), FitMode::Fill);
		} else {
			setPresetItem(layout, 1,
				      QRectF(scaled(w, 670, designWidth), scaled(h, 1240, designHeight),
					     scaled(w, 360, designWidth), scaled(h, 360, designHeight)),
				      FitMode::Fill);
		}
	} else if (name == QLatin1StringView(kCameraFirstPresetId)) {
		if (landscape) {
			// Landscape: the main picture takes the left three quarters. The camera fills a column
			// from 77 % to 98 % of the width, inset 5 % from top and bottom.
			setPresetItem(layout, 0, QRectF(0.0, 0.0, w * 0.75, h), FitMode::Fill);
			setPresetItem(layout, 1, QRectF(w * 0.77, h * 0.05, w * 0.21, h * 0.9), FitMode::Fit);
		} else {
			setPresetItem(layout, 0, QRectF(0.0, 0.0, w, scaled(h, 1420, designHeight)), FitMode::Fill);
			setPresetItem(layout, 1,
				      QRectF(scaled(w, 80, designWidth), scaled(h, 1480, designHeight),
					     scaled(w, 920, designWidth), scaled(h, 360, designHeight)),
				      FitMode::Fit);
		}
	} else if (name == QLatin1StringView(kCenterCropPresetId)) {
		setPresetItem(layout, 0, wholeCanvas, FitMode::Fill);
	} else {
		// An unrecognised name is replaced by the full-screen id, so the stored id always names
		// the arrangement that was applied.
		layout.templateId = QString::fromLatin1(kFullScreenPresetId);
		setPresetItem(layout, 0, wholeCanvas, FitMode::Fit);
	}
	return true;
}

} // namespace vrx
