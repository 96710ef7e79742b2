/*
 * Draws a canvas layout preview with libobs on a native child window: show, paint and resize
 * events make the display, the display makes a private preview canvas, and the layout's scene is
 * built on that canvas; hiding or releasing tears these down again. Layout, selection and guide
 * changes arrive on the user-interface thread and go into a mutex-guarded state. The display's
 * draw callback copies that state with a non-blocking try-lock and renders the scene source and
 * the overlay rectangles in canvas coordinates. The sceneDirty_ flag links the steps: anything
 * that drops the scene sets it, and ensurePreviewCanvas clears it only once a source has been
 * built.
 */
#include "VerticalRenderWidget.hpp"
#include "DisplayWindow.hpp"
#include "PreviewGeometry.hpp"
#include "SourceSize.hpp"

#include <core/Log.hpp>

#include <graphics/graphics.h>
#include <graphics/vec4.h>

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QWindow>

#include <cmath>
#include <utility>

namespace vrx {

namespace {

// libobs packs colours with red in the lowest byte: red 28, green 24, blue 24, opaque.
constexpr uint32_t kBackgroundColour = 0xff18181c;
// Activate, SceneRef and Ephemeral: not the main video, no audio mix, never stored with the scene collection.
constexpr uint32_t kPreviewCanvasFlags = canvas::kActivate | canvas::kSceneRef | canvas::kEphemeral;

// Fills a rectangle in the current canvas-unit projection with the base solid effect, on the
// graphics thread inside the draw callback. An empty or negative rectangle, a missing effect or a
// missing colour parameter draws nothing.
void drawSolidRect(const QRectF &rect, const QColor &colour)
{
	if (rect.width() <= 0 || rect.height() <= 0) {
		return;
	}
	gs_effect_t *effect = obs_get_base_effect(OBS_EFFECT_SOLID);
	gs_eparam_t *param = effect ? gs_effect_get_param_by_name(effect, "color") : nullptr;
	if (!param) {
		return;
	}
	vec4 value;
	// The effect takes the colour as floats from 0 to 1, so a QColor with alpha 128 becomes about
	// 0.502.
	vec4_set(&value, float(colour.redF()), float(colour.greenF()), float(colour.blueF()), float(colour.alphaF()));
	gs_effect_set_vec4(param, &value);
	// The translation is pushed and popped around the draw, so later rectangles and the scene's
	// matrix are unaffected; the sprite itself is drawn at the translated origin.
	gs_matrix_push();
	gs_matrix_translate3f(float(rect.x()), float(rect.y()), 0.0f);
	// Sizes are whole canvas units; positions are not rounded.
	while (gs_effect_loop(effect, "Solid")) {
		// For example, a 10.6 by 3.4 rectangle draws 11 by 3 units.
		gs_draw_sprite(nullptr, 0, uint32_t(std::lroundf(float(rect.width()))),
			       uint32_t(std::lroundf(float(rect.height()))));
	}
	gs_matrix_pop();
}

} // namespace

// The group chooses both the preview scene's name and the canvas name used later. Any group other
// than HorizontalCanvas counts as vertical.
VerticalRenderWidget::VerticalRenderWidget(QWidget *parent, EncoderGroup group)
	: QWidget(parent),
	  previewScene_(group == EncoderGroup::HorizontalCanvas ? QStringLiteral("VRX Horizontal Preview")
								: QStringLiteral("VRX Vertical Preview")),
	  horizontal_(group == EncoderGroup::HorizontalCanvas)
{
	// A paint-on-screen native window with no system background keeps Qt from drawing over the
	// surface libobs renders into. The native window is also what windowHandle and
	// fillDisplayWindow need.
	setAttribute(Qt::WA_PaintOnScreen);
	setAttribute(Qt::WA_StaticContents);
	setAttribute(Qt::WA_NoSystemBackground);
	setAttribute(Qt::WA_OpaquePaintEvent);
	setAttribute(Qt::WA_DontCreateNativeAncestors);
	setAttribute(Qt::WA_NativeWindow);
	// Every click and drag passes through to the widget beneath, which handles all input.
	setAttribute(Qt::WA_TransparentForMouseEvents);
}

VerticalRenderWidget::~VerticalRenderWidget()
{
	// The display goes first, so its draw callback and source are dropped before the canvas the
	// scene was built on is removed.
	destroyDisplay();
	releasePreviewCanvas();
}

// MARK: - State from the preview

void VerticalRenderWidget::setLayout(const VerticalLayout &layout)
{
	// compareLayouts gives a level: 0 means nothing changed, and 1 allows the scene's items to be
	// moved in place. Any other level gets no in-place sync and leaves the scene dirty.
	int level = 0;
	bool inPlace = false;
	{
		QMutexLocker locker(&mutex_);
		level = compareLayouts(state_.layout, layout);
		// An equal layout is skipped only while the scene is current; a dirty scene still goes
		// through to the rebuild below.
		if (level == 0 && !sceneDirty_) {
			return;
		}
		// Moving items in place needs a built scene on a shown display; in any other case the
		// scene is rebuilt.
		inPlace = level == 1 && !sceneDirty_ && display_ && isVisible();
	}
	QList<bool> hasPicture;
	QList<QRectF> contentRects;
	// Source sizes are looked up outside the lock, so the graphics thread's try-lock is not held
	// up by them. An item whose source has no size is recorded as having no picture in the drawing
	// state.
	for (const VerticalLayoutItem &item : layout.items) {
		const QSizeF size = sourceSizeByName(item.sourceName);
		hasPicture.append(size.width() > 0 && size.height() > 0);
		contentRects.append(contentRect(item, size));
	}
	// syncLayout runs only when in-place moves are allowed. If it fails, the result is the same as
	// a full rebuild.
	const bool synced = inPlace && previewScene_.syncLayout(layout);
	{
		QMutexLocker locker(&mutex_);
		state_.layout = layout;
		// Example: a geometry-only change (level 1) that syncs leaves the scene clean. The same
		// change made while the widget is hidden leaves it dirty, so ensurePreviewCanvas rebuilds
		// it when a display exists again.
		sceneDirty_ = level == 2 || !synced;
		state_.hasPicture = hasPicture;
		state_.contentRects = contentRects;
	}
	// ensurePreviewCanvas returns at once unless the scene is dirty and a shown display exists.
	if (!synced) {
		ensurePreviewCanvas();
	}
}

void VerticalRenderWidget::setSelectedIndex(int index)
{
	QMutexLocker locker(&mutex_);
	// An out-of-range index is stored as -1. For example, index 3 with three items becomes -1, so
	// the drawing state never names a missing item.
	state_.selectedIndex = index >= 0 && index < state_.layout.items.size() ? index : -1;
}

void VerticalRenderWidget::setGuideLines(const QList<double> &verticalLines, const QList<double> &horizontalLines)
{
	QMutexLocker locker(&mutex_);
	state_.verticalLines = verticalLines;
	state_.horizontalLines = horizontalLines;
}

void VerticalRenderWidget::releasePreview()
{
	// The flag is set first, so createDisplay and ensurePreviewCanvas make nothing when reached
	// from any later event.
	released_ = true;
	destroyDisplay();
	releasePreviewCanvas();
}

void VerticalRenderWidget::reloadPreview()
{
	// Marking the scene dirty makes the setLayout below rebuild it even though the layout is
	// equal.
	released_ = false;
	VerticalLayout layout;
	{
		QMutexLocker locker(&mutex_);
		sceneDirty_ = true;
		layout = state_.layout;
	}
	// While the widget is hidden, createDisplay does nothing and showEvent makes the display
	// later.
	createDisplay();
	setLayout(layout);
	update();
}

RenderState VerticalRenderWidget::renderState() const
{
	// The copy is taken under the lock, so the caller sees the selection, guides and layout as one
	// consistent state.
	QMutexLocker locker(&mutex_);
	return state_;
}

// MARK: - Events

void VerticalRenderWidget::paintEvent(QPaintEvent *event)
{
	// Each paint retries making the display, for the case where the native window could not be had
	// earlier.
	createDisplay();
	QWidget::paintEvent(event);
}

void VerticalRenderWidget::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	// A resize can be the first moment the display can be made. An existing display is resized to
	// the physical pixel size.
	createDisplay();
	if (display_) {
		const QSize size = pixelSize();
		obs_display_resize(display_, uint32_t(size.width()), uint32_t(size.height()));
	}
}

void VerticalRenderWidget::showEvent(QShowEvent *event)
{
	QWidget::showEvent(event);
	createDisplay();
	// createDisplay already builds the scene when it makes a display. This call covers a display
	// that already existed; it returns at once when the scene is clean.
	ensurePreviewCanvas();
}

void VerticalRenderWidget::hideEvent(QHideEvent *event)
{
	// Hiding drops the display, the scene and the source's showing count but keeps the preview
	// canvas, so showing again rebuilds only the scene.
	destroyDisplay();
	QWidget::hideEvent(event);
}

// MARK: - Display

QSize VerticalRenderWidget::pixelSize() const
{
	// Physical pixels: the widget's logical size scaled by the device pixel ratio through
	// displayPixelSize.
	return displayPixelSize(size(), devicePixelRatioF());
}

void VerticalRenderWidget::createDisplay()
{
	// Only one display at a time, none after a release and none while the widget is hidden.
	if (released_ || display_ || !isVisible()) {
		return;
	}
	if (!windowHandle()) {
		// winId makes Qt create the native window if it has not done so yet.
		winId();
	}
	if (!windowHandle()) {
		// A later paint, resize or show tries again.
		return;
	}
	const QSize size = pixelSize();
	gs_init_data info = {};
	info.cx = uint32_t(size.width());
	info.cy = uint32_t(size.height());
	// A BGRA back buffer with no depth or stencil buffer, on the default adapter.
	info.format = GS_BGRA;
	info.zsformat = GS_ZS_NONE;
	info.num_backbuffers = 0;
	info.adapter = 0;
	QString error;
	// fillDisplayWindow puts the platform window into info.window. When it fails it may leave a
	// reason in error.
	if (fillDisplayWindow(this, size, info.window, error)) {
		display_ = obs_display_create(&info, kBackgroundColour);
		if (!display_) {
			error = QStringLiteral("libobs could not make a display on its window.");
		}
	}
	if (!display_) {
		// An empty reason: the window is not ready yet, and a later paint, resize or show tries again.
		if (!error.isEmpty() && !displayFailureLogged_) {
			displayFailureLogged_ = true;
			logWarning(QStringLiteral("The layout preview cannot be drawn: %1").arg(error));
		}
		return;
	}
	// The callback gets this widget as its data pointer, so destroyDisplay must remove it before
	// the widget goes.
	obs_display_add_draw_callback(display_, drawCallback, this);
	drawCallbackAdded_ = true;
	// With a display present, a dirty scene can now be built. updateShowing then brings the
	// showing count in line with the new display.
	ensurePreviewCanvas();
	updateShowing();
}

void VerticalRenderWidget::destroyDisplay()
{
	// Dropping the source first also takes back its showing count, because showing_ was set while
	// the display existed.
	setPreviewSource(nullptr);
	if (display_) {
		if (drawCallbackAdded_) {
			obs_display_remove_draw_callback(display_, drawCallback, this);
		}
		drawCallbackAdded_ = false;
		display_ = nullptr;
	}
	// The scene is let go together with the display and marked dirty, so the next display's
	// ensurePreviewCanvas rebuilds it.
	previewScene_.release(true);
	QMutexLocker locker(&mutex_);
	sceneDirty_ = true;
}

// MARK: - Preview canvas and scene

void VerticalRenderWidget::ensurePreviewCanvas()
{
	// The layout is copied under the lock, and the libobs calls below run unlocked. The scene is
	// built only when it is dirty and a shown display exists.
	VerticalLayout layout;
	{
		QMutexLocker locker(&mutex_);
		if (released_ || !sceneDirty_ || !display_ || !isVisible()) {
			return;
		}
		layout = state_.layout;
	}
	// A layout with no width or no height has nothing to render.
	if (layout.width < 1 || layout.height < 1) {
		return;
	}
	// hostVideoInfo gives video settings for a canvas of the layout's size. When it gives none,
	// the scene stays dirty and the next call tries again.
	const std::optional<obs_video_info> video =
		canvas::hostVideoInfo(uint32_t(layout.width), uint32_t(layout.height));
	if (!video) {
		return;
	}
	const QSize canvasSize(layout.width, layout.height);
	// A canvas that has been removed, or that was made for another size, is dropped together with
	// its scene and source. For example, a layout going from 1080x1920 to 720x1280 gets a new
	// canvas.
	if (previewCanvas_ && (canvas::isRemoved(previewCanvas_) || previewCanvasSize_ != canvasSize)) {
		setPreviewSource(nullptr);
		previewScene_.release(true);
		releasePreviewCanvas();
	}
	if (!previewCanvas_) {
		// The display draws the scene itself: the canvas's own video would feed nothing.
		previewCanvas_ =
			canvas::acquirePrivateCanvas(horizontal_ ? QStringLiteral("VRX Horizontal Preview Canvas")
								 : QStringLiteral("VRX Vertical Preview Canvas"),
						     *video, kPreviewCanvasFlags, canvas::CanvasVideo::ScenesOnly);
		if (!previewCanvas_) {
			return;
		}
		previewCanvasSize_ = canvasSize;
	}
	// build returns the scene's source, or null. A null source keeps the scene dirty, so the next
	// call builds again.
	obs_source_t *source = previewScene_.build(layout, previewCanvas_);
	setPreviewSource(source);
	QMutexLocker locker(&mutex_);
	sceneDirty_ = source == nullptr;
}

void VerticalRenderWidget::releasePreviewCanvas()
{
	// The canvas is removed only if the host still has it. The reference and the remembered size
	// are then cleared, so ensurePreviewCanvas makes a fresh canvas.
	if (previewCanvas_ && !canvas::isRemoved(previewCanvas_)) {
		canvas::removeCanvas(previewCanvas_);
	}
	previewCanvas_ = nullptr;
	previewCanvasSize_ = QSize();
}

// MARK: - Source and showing count

void VerticalRenderWidget::setPreviewSource(obs_source_t *source)
{
	// The new reference is taken before locking. If the source turns out to be unchanged, that
	// extra reference is released on return and the stored one is left alone.
	OBSSourceAutoRelease added = source ? obs_source_get_ref(source) : nullptr;
	// Declared before the lock: the reference let go of is released once the state is unlocked.
	OBSSourceAutoRelease old;
	obs_source_t *current = nullptr;
	bool changed = false;
	bool wasShowing = false;
	bool nowShowing = false;
	{
		QMutexLocker locker(&mutex_);
		// Setting the same source changes nothing under the lock; only the showing count is
		// checked again.
		if (added.Get() != previewSource_.Get()) {
			changed = true;
			wasShowing = showing_;
			old = std::move(previewSource_);
			previewSource_ = std::move(added);
			current = previewSource_;
			// A new source counts as showing only with a display on a visible widget. For example,
			// a source set while hidden is stored with showing_ false, and updateShowing adds the
			// count when the display returns.
			showing_ = display_ && isVisible() && current;
			nowShowing = showing_;
		}
	}
	// libobs is called only after unlocking: the graphics thread must never find the state held.
	if (!changed) {
		updateShowing();
		return;
	}
	// The old source loses a count only if it had one, and the new source gains one only if it is
	// shown, so each shown source holds exactly one count.
	if (old && wasShowing) {
		obs_source_dec_showing(old);
	}
	if (current && nowShowing) {
		obs_source_inc_showing(current);
	}
}

void VerticalRenderWidget::updateShowing()
{
	// showing_ is compared with whether a display, visibility and a source are all present. One
	// showing count is added or removed on the current source only when that answer flips.
	obs_source_t *source = nullptr;
	bool wanted = false;
	{
		QMutexLocker locker(&mutex_);
		wanted = display_ && isVisible() && previewSource_;
		if (wanted == showing_) {
			return;
		}
		showing_ = wanted;
		source = previewSource_;
	}
	if (wanted) {
		obs_source_inc_showing(source);
	} else {
		obs_source_dec_showing(source);
	}
}

// MARK: - Drawing

bool VerticalRenderWidget::takeRenderSnapshot(RenderSnapshot &snapshot)
{
	// A zero deadline has already expired, so this try never blocks while the user-interface
	// thread holds the lock.
	if (!mutex_.tryLock(QDeadlineTimer(0))) {
		return false;
	}
	// Nothing is drawn without a source or for a canvas with no width or height.
	if (!previewSource_ || state_.layout.width < 1 || state_.layout.height < 1) {
		mutex_.unlock();
		return false;
	}
	snapshot.state = state_;
	// The copied state and an extra source reference let the frame draw after unlocking, even if
	// the user-interface thread swaps the source in the meantime.
	snapshot.source = obs_source_get_ref(previewSource_);
	mutex_.unlock();
	return snapshot.source != nullptr;
}

void VerticalRenderWidget::drawCallback(void *data, uint32_t cx, uint32_t cy)
{
	// The data pointer is the one passed to obs_display_add_draw_callback in createDisplay.
	auto *widget = static_cast<VerticalRenderWidget *>(data);
	if (!widget || cx == 0 || cy == 0) {
		return;
	}
	RenderSnapshot snapshot;
	if (!widget->takeRenderSnapshot(snapshot)) {
		return;
	}
	const VerticalLayout &layout = snapshot.state.layout;
	// canvasViewport fits the canvas into the cx by cy display and gives the viewport and a scale,
	// or nothing.
	const std::optional<CanvasViewport> view = canvasViewport(cx, cy, layout.width, layout.height);
	if (!view) {
		return;
	}
	gs_viewport_push();
	gs_projection_push();
	// The scene and the overlays draw with linear sRGB on; the previous setting is restored
	// afterwards.
	const bool previous = gs_set_linear_srgb(true);
	// The projection maps canvas pixels onto the viewport, so the scene and every overlay
	// rectangle are given in canvas units.
	gs_ortho(0.0f, float(layout.width), 0.0f, float(layout.height), -100.0f, 100.0f);
	gs_set_viewport(view->viewport.x(), view->viewport.y(), view->viewport.width(), view->viewport.height());
	obs_source_video_render(snapshot.source);
	// The overlays are drawn after the scene so they lie on top of it; overlayRects takes the
	// display scale as well as the state.
	for (const OverlayRect &rect : overlayRects(snapshot.state, view->scale)) {
		drawSolidRect(rect.rect, rect.colour);
	}
	// Settings are undone in reverse order, so the host's next draw finds its own viewport and
	// projection.
	gs_set_linear_srgb(previous);
	gs_projection_pop();
	gs_viewport_pop();
}

} // namespace vrx
