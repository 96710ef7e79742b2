/*
 * Wraps the layout editor's settings widget in a frameless scroll area. Its size hints cap what it
 * asks the surrounding layout for.
 */
#include "CanvasSettingsScrollArea.hpp"

#include <algorithm>

namespace vrx {

namespace {

constexpr int kMaximumHeight = 220;
constexpr int kMinimumHeight = 60;
constexpr int kMaximumHintWidth = 240;

} // namespace

CanvasSettingsScrollArea::CanvasSettingsScrollArea(QWidget *content, QWidget *parent) : QScrollArea(parent)
{
	setFrameShape(QFrame::NoFrame);
	setWidgetResizable(true);
	setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
	setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
	setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	setMaximumHeight(kMaximumHeight);
	setWidget(content);
}

QSize CanvasSettingsScrollArea::sizeHint() const
{
	const QSize hint = QScrollArea::sizeHint();
	// A content hint of 500 by 30 becomes 240 by 60, and one of 100 by 400 becomes 100 by 220.
	return {std::min(hint.width(), kMaximumHintWidth), std::clamp(hint.height(), kMinimumHeight, kMaximumHeight)};
}

QSize CanvasSettingsScrollArea::minimumSizeHint() const
{
	return {0, kMinimumHeight};
}

} // namespace vrx
