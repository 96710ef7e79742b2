#pragma once

#include <QScrollArea>

namespace vrx {

// A layout editor's settings panel: frameless, scrolling when the dock is too small for it, and never asking for
// more than 240 pixels of width or 220 of height, so that the preview keeps the room.
class CanvasSettingsScrollArea : public QScrollArea {
	Q_OBJECT

public:
	CanvasSettingsScrollArea(QWidget *content, QWidget *parent);

	QSize sizeHint() const override;
	QSize minimumSizeHint() const override;
};

} // namespace vrx
