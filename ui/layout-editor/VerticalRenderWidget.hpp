#pragma once

#include <core/OutputTarget.hpp>
#include <core/VerticalLayout.hpp>
#include <engine/PrivateCanvasScene.hpp>
#include <platform/Canvas.hpp>
#include <ui/layout-editor/RenderOverlay.hpp>

#include <obs.hpp>

#include <QList>
#include <QRecursiveMutex>
#include <QSize>
#include <QWidget>

namespace vrx {

// The surface a layout editor's preview is drawn on: a native child window with a libobs display that renders
// the canvas's layout as a private scene of a private preview canvas, with the selection's outlines, handles,
// placeholders and guide lines over it. It lets every mouse event through to the preview beneath.
//
// Everything runs on the user-interface thread except the display's draw callback, which runs on the host's
// graphics thread and reads the drawing state through a snapshot taken with a try-lock: a frame that finds the
// state busy is skipped, so the graphics thread never waits for the user-interface thread. The widget holds one
// reference to its preview scene's source and to its preview canvas, and one showing count on the source exactly
// while a display exists, the widget is visible and a source is set. Only the user-interface thread replaces the
// source or the display; a reference it lets go of is released after the state is unlocked.
class VerticalRenderWidget : public QWidget {
	Q_OBJECT

public:
	VerticalRenderWidget(QWidget *parent, EncoderGroup group);
	~VerticalRenderWidget() override;

	// Qt never paints this widget: libobs draws on its window.
	QPaintEngine *paintEngine() const override { return nullptr; }

	// Takes the canvas layout to show: moves the scene's items in place when only geometry changed, else
	// rebuilds the scene.
	void setLayout(const VerticalLayout &layout);
	// -1, or any index that names no item, shows no selection.
	void setSelectedIndex(int index);
	void setGuideLines(const QList<double> &verticalLines, const QList<double> &horizontalLines);
	// Lets go of the display, the scene and the preview canvas, for when the host's objects are going. Nothing
	// makes them again (no paint, resize or show) until reloadPreview.
	void releasePreview();
	// Ends a release: the scene is rebuilt from the current layout, and the display made when the widget shows.
	void reloadPreview();
	bool isReleased() const { return released_; }
	// Whether libobs has a display on the widget's window now.
	bool hasDisplay() const { return display_ != nullptr; }

	// A copy of what the next frame draws besides the scene.
	RenderState renderState() const;

protected:
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	void showEvent(QShowEvent *event) override;
	void hideEvent(QHideEvent *event) override;

private:
	struct RenderSnapshot {
		RenderState state;
		OBSSourceAutoRelease source;
	};

	void setPreviewSource(obs_source_t *source);
	void createDisplay();
	void destroyDisplay();
	void ensurePreviewCanvas();
	void releasePreviewCanvas();
	void updateShowing();
	QSize pixelSize() const;
	// Runs on the graphics thread; false when the state is busy or there is nothing to draw.
	bool takeRenderSnapshot(RenderSnapshot &snapshot);
	// Runs on the graphics thread.
	static void drawCallback(void *data, uint32_t cx, uint32_t cy);

	RenderState state_;
	PrivateCanvasScene previewScene_;
	OBSSourceAutoRelease previewSource_;
	OBSDisplay display_;
	CanvasAutoRelease previewCanvas_;
	// The size the preview canvas was made for. A canvas on libobs views keeps no video of its own to ask.
	QSize previewCanvasSize_;
	bool drawCallbackAdded_ = false;
	// Why the display cannot be made is logged once.
	bool displayFailureLogged_ = false;
	bool showing_ = false;
	bool sceneDirty_ = true;
	bool horizontal_ = false;
	bool released_ = false;
	// Guards what the draw callback reads: state_, previewSource_, showing_ and sceneDirty_.
	mutable QRecursiveMutex mutex_;
};

} // namespace vrx
