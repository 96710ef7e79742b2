#pragma once

#include <obs.hpp>

namespace vrx::canvas {

// Whether an encoder would be left with a dangling video if this one stopped: one is connected to it, or one is
// bound to it and may start or finish stopping later.
bool videoInUse(video_t *video);

} // namespace vrx::canvas
