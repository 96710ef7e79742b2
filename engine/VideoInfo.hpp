#pragma once

#include <obs.h>

#include <QString>

namespace vrx {

// "WIDTHxHEIGHT FPS fps FORMAT" of a libobs video output, for log lines; "unavailable" without one.
QString videoInfoText(video_t *video);

} // namespace vrx
