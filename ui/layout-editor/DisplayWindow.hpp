#pragma once

#include <graphics/graphics.h>

#include <QSize>
#include <QString>

class QWidget;

namespace vrx {

// Fills the window part of libobs's graphics init data with the widget's native window, which must exist and is
// to be drawn on at that size in device pixels. One implementation per operating system, chosen in CMake. False
// when libobs cannot draw on it yet or at all: error then says why it never can, and stays empty when a later try
// (once the window system has shown the window) may succeed.
bool fillDisplayWindow(QWidget *widget, const QSize &pixelSize, gs_window &window, QString &error);

} // namespace vrx
