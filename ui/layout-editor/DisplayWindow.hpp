#pragma once

#include <graphics/graphics.h>

#include <QSize>

class QWidget;

namespace vrx {

// Fills the window part of libobs's graphics init data with the widget's native window, which must exist and is
// to be drawn on at that size in device pixels. One implementation per windowing system, chosen in CMake. False
// when this application's windowing system is not the one libobs draws on.
bool fillDisplayWindow(QWidget *widget, const QSize &pixelSize, gs_window &window);

} // namespace vrx
