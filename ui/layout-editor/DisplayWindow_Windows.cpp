#include "DisplayWindow.hpp"

#include <QWidget>

namespace vrx {

// A swap chain on Windows follows its window's size by itself.
bool fillDisplayWindow(QWidget *widget, const QSize &, gs_window &window, QString &)
{
	window.hwnd = reinterpret_cast<void *>(widget->winId());
	return true;
}

} // namespace vrx
