#pragma once

#include <core/VerticalLayout.hpp>

#include <QRectF>
#include <QString>

namespace vrx {

// The presets arrange the first two items of a layout: the first is the main picture, the second the camera.
// Names compare exactly. "full-screen" is kFullScreenPresetId.
inline constexpr char kGameCameraPresetId[] = "game-camera";
inline constexpr char kCameraFirstPresetId[] = "camera-first";
inline constexpr char kCenterCropPresetId[] = "center-crop";

// Places item index at rect with the fit mode and shows it again; its id, source and crop stay. Nothing happens
// when the layout has no such item.
void setPresetItem(VerticalLayout &layout, qsizetype index, const QRectF &rect, FitMode fitMode);

// Records the name as the layout's preset id and, when the layout has items, arranges them: the geometry is
// designed on the 1080 x 1920 canvas and scales with the canvas; a landscape canvas (wider than high) has its
// own arrangement for "game-camera" and "camera-first". An unknown name arranges and records "full-screen".
// Items from the third on are never touched. Returns whether the layout had items to arrange.
bool arrangeLayoutPreset(VerticalLayout &layout, const QString &name);

} // namespace vrx
