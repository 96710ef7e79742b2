/*
 * Shows the canvas preview through a child render widget and turns mouse drags and arrow keys into
 * new rectangles for the selected item. It keeps its own copy of the layout plus a parallel list
 * of content rectangles, one per item in the same order, used for hit testing, handles and snap
 * guides. A press picks a handle or an item and grabs the mouse, each move rebuilds the rectangle
 * from the press point, and release reports the last rectangle as final. Changes leave through the
 * onGeometryChanged and onSelectionChanged callbacks, and the editor pushes layout and selection
 * back in with setLayout and setSelectedIndex.
 */
#include "VerticalPreviewWidget.hpp"
#include "SourceSize.hpp"
#include "VerticalRenderWidget.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

namespace vrx {

namespace {

// Width 110 and height 195 suit a portrait canvas; a horizontal canvas uses it transposed, 195 by
// 110.
constexpr QSize kVerticalMinimumSize(110, 195);

int nudgeStep(Qt::KeyboardModifiers modifiers)
{
	// Control is checked first, so Control with Shift moves 50 pixels.
	if (modifiers & Qt::ControlModifier) {
		return 50;
	}
	return modifiers & Qt::ShiftModifier ? 10 : 1;
}

} // namespace

VerticalPreviewWidget::VerticalPreviewWidget(QWidget *parent, EncoderGroup group)
	: QWidget(parent),
	  renderWidget_(new VerticalRenderWidget(this, group))
{
	setMinimumSize(group == EncoderGroup::HorizontalCanvas ? kVerticalMinimumSize.transposed()
							       : kVerticalMinimumSize);
	// Mouse tracking lets moves without a pressed button reach mouseMoveEvent, which sets the
	// hover cursor.
	setMouseTracking(true);
	// Strong focus lets the widget take keyboard focus, so the arrow keys reach keyPressEvent.
	setFocusPolicy(Qt::StrongFocus);
}

// MARK: - State from the editor

void VerticalPreviewWidget::setLayout(const VerticalLayout &layout)
{
	// An equal layout returns early; the editor sends the layout back on every drag step, and this
	// keeps those calls from resetting the render widget.
	if (compareLayouts(layout_, layout) == 0) {
		return;
	}
	layout_ = layout;
	rebuildContentRects();
	// A selection past the new item count is dropped.
	if (selectedIndex_ >= layout_.items.size()) {
		selectedIndex_ = -1;
	}
	renderWidget_->setLayout(layout_);
	renderWidget_->setSelectedIndex(selectedIndex_);
}

void VerticalPreviewWidget::setSelectedIndex(int index)
{
	// Any index outside the items becomes -1.
	selectedIndex_ = index >= 0 && index < layout_.items.size() ? index : -1;
	renderWidget_->setSelectedIndex(selectedIndex_);
}

void VerticalPreviewWidget::setSnapEnabled(bool enabled)
{
	snapEnabled_ = enabled;
	if (!enabled) {
		clearSnapGuideLines();
	}
}

void VerticalPreviewWidget::setSelectedItemRect(const QRectF &rect, bool final)
{
	if (selectedIndex_ < 0 || selectedIndex_ >= layout_.items.size()) {
		return;
	}
	VerticalLayoutItem &item = layout_.items[selectedIndex_];
	item.rect = rect;
	// Only this item's content rect is recomputed, keeping hit tests in step with the drag.
	if (selectedIndex_ < contentRects_.size()) {
		contentRects_[selectedIndex_] = contentRect(item, sourceSizeByName(item.sourceName));
	}
	renderWidget_->setLayout(layout_);
	renderWidget_->setSelectedIndex(selectedIndex_);
	if (onGeometryChanged) {
		onGeometryChanged(selectedIndex_, rect, final);
	}
}

void VerticalPreviewWidget::releasePreview()
{
	renderWidget_->releasePreview();
}

void VerticalPreviewWidget::reload()
{
	rebuildContentRects();
	renderWidget_->reloadPreview();
}

double VerticalPreviewWidget::canvasScale() const
{
	// The scale is taken from the letterboxed area and the canvas width.
	return vrx::canvasScale(letterbox(), layout_.width);
}

// MARK: - Geometry

QSizeF VerticalPreviewWidget::canvasSize() const
{
	return QSizeF(layout_.width, layout_.height);
}

QRectF VerticalPreviewWidget::letterbox() const
{
	return letterboxRect(size(), canvasSize());
}

QPointF VerticalPreviewWidget::toCanvas(const QPointF &point) const
{
	return widgetToCanvas(point, letterbox(), canvasScale());
}

int VerticalPreviewWidget::handleAt(const QPointF &point) const
{
	if (selectedIndex_ < 0 || selectedIndex_ >= layout_.items.size()) {
		// 0 means no handle; handles exist only on the selected item.
		return 0;
	}
	const QRectF item =
		canvasToWidget(itemBounds(layout_, contentRects_, selectedIndex_), letterbox(), canvasScale());
	return vrx::handleAt(point, item, letterbox());
}

int VerticalPreviewWidget::itemUnderCursor(const QPointF &point) const
{
	return itemAt(point, size(), layout_, contentRects_, selectedIndex_);
}

void VerticalPreviewWidget::rebuildContentRects()
{
	contentRects_.clear();
	for (const VerticalLayoutItem &item : std::as_const(layout_.items)) {
		// One rect per item, so indices match layout_.items.
		contentRects_.append(contentRect(item, sourceSizeByName(item.sourceName)));
	}
}

void VerticalPreviewWidget::selectIndex(int index)
{
	// Unlike setSelectedIndex, the index is not range checked and the editor is told through
	// onSelectionChanged; this path is for selections the user makes here.
	selectedIndex_ = index;
	renderWidget_->setSelectedIndex(index);
	if (onSelectionChanged) {
		onSelectionChanged(index);
	}
}

void VerticalPreviewWidget::updateSnapGuideLines(const QRectF &rect)
{
	const SnapGuides lines = alignedGuides(rect, snapGuides(layout_, contentRects_, selectedIndex_));
	renderWidget_->setGuideLines(lines.vertical, lines.horizontal);
}

void VerticalPreviewWidget::clearSnapGuideLines()
{
	renderWidget_->setGuideLines({}, {});
}

void VerticalPreviewWidget::updateHoverCursor(const QPointF &point)
{
	const int edges = handleAt(point);
	// Corner pairs get diagonal cursors: left with top or right with bottom gives the falling
	// diagonal.
	if (edges == (EdgeLeft | EdgeTop) || edges == (EdgeRight | EdgeBottom)) {
		setCursor(Qt::SizeFDiagCursor);
	} else if (edges == (EdgeRight | EdgeTop) || edges == (EdgeLeft | EdgeBottom)) {
		setCursor(Qt::SizeBDiagCursor);
	} else if (edges & (EdgeLeft | EdgeRight)) {
		setCursor(Qt::SizeHorCursor);
	} else if (edges & (EdgeTop | EdgeBottom)) {
		setCursor(Qt::SizeVerCursor);
	} else if (itemUnderCursor(point) != -1) {
		setCursor(Qt::SizeAllCursor);
	} else {
		unsetCursor();
	}
}

// MARK: - Events

void VerticalPreviewWidget::mousePressEvent(QMouseEvent *event)
{
	if (event->button() != Qt::LeftButton) {
		QWidget::mousePressEvent(event);
		return;
	}
	const QPointF p = event->position();
	const int edges = handleAt(p);
	// A handle keeps the selected item even when another item lies on top at that point.
	const int index = edges != 0 ? selectedIndex_ : itemUnderCursor(p);
	// A press on empty canvas ends any drag and clears the selection.
	if (index == -1) {
		dragMode_ = DragMode::Idle;
		dragEdges_ = 0;
		clearSnapGuideLines();
		selectIndex(-1);
		unsetCursor();
		event->accept();
		return;
	}
	selectIndex(index);
	setFocus(Qt::MouseFocusReason);
	dragMode_ = edges != 0 ? DragMode::Resize : DragMode::Move;
	dragEdges_ = edges;
	// The press point and start rect are kept so each move is measured from them, not from the
	// previous move.
	pressPoint_ = toCanvas(p);
	dragStartRect_ = itemBounds(layout_, contentRects_, index);
	// The grab keeps moves and the release coming while the cursor leaves the widget.
	grabMouse();
	if (dragMode_ == DragMode::Move) {
		setCursor(Qt::SizeAllCursor);
	}
	event->accept();
}

void VerticalPreviewWidget::mouseMoveEvent(QMouseEvent *event)
{
	const QPointF p = event->position();
	// Without an active drag on a valid item, moves only update the cursor.
	if (dragMode_ == DragMode::Idle || selectedIndex_ < 0 || selectedIndex_ >= layout_.items.size()) {
		updateHoverCursor(p);
		return;
	}
	// Dragging the left edge 30 canvas pixels right moves a left of 100 to 130, with the right
	// edge staying at 500.
	const QPointF d = toCanvas(p) - pressPoint_;
	QRectF r = dragStartRect_;
	if (dragMode_ == DragMode::Resize) {
		if (dragEdges_ & EdgeLeft) {
			r.setLeft(dragStartRect_.left() + d.x());
		}
		if (dragEdges_ & EdgeRight) {
			r.setRight(dragStartRect_.right() + d.x());
		}
		if (dragEdges_ & EdgeTop) {
			r.setTop(dragStartRect_.top() + d.y());
		}
		if (dragEdges_ & EdgeBottom) {
			r.setBottom(dragStartRect_.bottom() + d.y());
		}
	} else {
		r.translate(d);
	}
	r = constrainRect(r, dragMode_, dragEdges_, canvasSize());
	// The aspect is kept only when resizing a Fit item; moves and Fill items resize freely.
	const bool keepAspect =
		dragMode_ == DragMode::Resize && layout_.items.at(selectedIndex_).fitMode == FitMode::Fit;
	if (keepAspect) {
		r = keepAspectResize(r, dragStartRect_, dragEdges_);
	}
	const bool snapping =
		snapEnabled_ && !(event->modifiers() & Qt::AltModifier) && layout_.width >= 1 && layout_.height >= 1;
	if (snapping) {
		r = snapRect(r, dragMode_, dragEdges_, snapGuides(layout_, contentRects_, selectedIndex_));
		// The snapped edge may have broken the aspect again.
		if (keepAspect) {
			r = keepAspectResize(r, dragStartRect_, dragEdges_);
		}
		updateSnapGuideLines(r);
	} else {
		clearSnapGuideLines();
	}
	// Drag steps are not final; the release reports the final rect.
	setSelectedItemRect(r, false);
	event->accept();
}

void VerticalPreviewWidget::mouseReleaseEvent(QMouseEvent *event)
{
	// A press without any move also reports its unchanged rect as final, since the press already
	// set the drag mode.
	if (dragMode_ != DragMode::Idle && selectedIndex_ >= 0 && selectedIndex_ < layout_.items.size() &&
	    onGeometryChanged) {
		onGeometryChanged(selectedIndex_, layout_.items.at(selectedIndex_).rect, true);
	}
	// The grab is released only when this widget holds it.
	if (mouseGrabber() == this) {
		releaseMouse();
	}
	dragMode_ = DragMode::Idle;
	clearSnapGuideLines();
	updateHoverCursor(event->position());
	event->accept();
}

void VerticalPreviewWidget::keyPressEvent(QKeyEvent *event)
{
	int dx = 0;
	int dy = 0;
	switch (event->key()) {
	case Qt::Key_Left:
		dx = -1;
		break;
	case Qt::Key_Right:
		dx = 1;
		break;
	case Qt::Key_Up:
		dy = -1;
		break;
	case Qt::Key_Down:
		dy = 1;
		break;
	default:
		break;
	}
	// Other keys, or arrows with no valid selection, go to the base class.
	if ((dx == 0 && dy == 0) || selectedIndex_ < 0 || selectedIndex_ >= layout_.items.size()) {
		QWidget::keyPressEvent(event);
		return;
	}
	// Shift with Left gives a step of 10, so the item moves 10 pixels left.
	const int step = nudgeStep(event->modifiers());
	// Each key press is final, so every nudge is saved at once.
	setSelectedItemRect(
		nudgedRect(itemBounds(layout_, contentRects_, selectedIndex_), dx * step, dy * step, canvasSize()),
		true);
	event->accept();
}

void VerticalPreviewWidget::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	// The render widget covers the whole widget after each resize.
	renderWidget_->setGeometry(rect());
}

} // namespace vrx
