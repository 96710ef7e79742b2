#pragma once

#include <core/OutputTarget.hpp>
#include <core/VerticalLayout.hpp>
#include <ui/layout-editor/PreviewGeometry.hpp>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>

namespace vrx {

class VerticalRenderWidget;

// A layout editor's interactive preview of one canvas. It draws nothing itself: its render widget child covers
// it and lets the mouse through. It turns mouse and keyboard input into the selected item and its geometry in
// canvas pixels (moves and resizes with bounds, the aspect lock of fitted items and snapping to guides, which
// Alt suspends; arrow-key nudges) and reports both through its two callbacks. User-interface thread only.
class VerticalPreviewWidget : public QWidget {
	Q_OBJECT

public:
	VerticalPreviewWidget(QWidget *parent, EncoderGroup group);

	// An equal layout changes nothing; the selection survives while its index still names an item.
	void setLayout(const VerticalLayout &layout);
	// Does not call onSelectionChanged: the selection came from the editor.
	void setSelectedIndex(int index);
	void setSnapEnabled(bool enabled);
	// Writes the selected item's rectangle and reports it, final or not.
	void setSelectedItemRect(const QRectF &rect, bool final);
	// Lets go of the native surface's host objects until reload.
	void releasePreview();
	// Looks the sources' sizes up again and rebuilds the surface's scene, for a changed scene collection.
	void reload();
	// A mouse drag of the selected item is under way.
	bool isDragging() const { return dragMode_ != DragMode::Idle; }

	// The new selected index, -1 for none.
	std::function<void(int index)> onSelectionChanged;
	// The item, its new rectangle in canvas pixels, and whether the change is complete (a release or a key).
	std::function<void(int index, const QRectF &rect, bool final)> onGeometryChanged;

	const VerticalLayout &currentLayout() const { return layout_; }
	int selectedIndex() const { return selectedIndex_; }
	double canvasScale() const;
	VerticalRenderWidget *renderWidget() const { return renderWidget_; }

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

private:
	QSizeF canvasSize() const;
	QRectF letterbox() const;
	QPointF toCanvas(const QPointF &point) const;
	int handleAt(const QPointF &point) const;
	int itemUnderCursor(const QPointF &point) const;
	void updateHoverCursor(const QPointF &point);
	void rebuildContentRects();
	void selectIndex(int index);
	void updateSnapGuideLines(const QRectF &rect);
	void clearSnapGuideLines();

	VerticalLayout layout_;
	VerticalRenderWidget *renderWidget_ = nullptr;
	QList<QRectF> contentRects_;
	int selectedIndex_ = -1;
	DragMode dragMode_ = DragMode::Idle;
	int dragEdges_ = 0;
	QPointF pressPoint_;
	QRectF dragStartRect_;
	bool snapEnabled_ = true;
};

} // namespace vrx
