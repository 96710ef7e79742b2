#pragma once

#include <platform/Canvas.hpp>

#include <obs.hpp>

struct config_data;

namespace vrx {

// The vertical canvas outlives the manager that made it (a profile reload makes a new one): its program scene
// carries this mark in its private settings, so that the next manager recognises the canvas as the module's.
bool hasVerticalCanvasOwnerMarker(obs_scene_t *scene);
void setVerticalCanvasOwnerMarker(obs_source_t *source);

// A canvas that is not removed and whose "VRX Vertical Program" scene carries the owner mark. A canvas named
// exactly "VRX Vertical" with that scene but without the mark (made before the mark existed) is marked now and
// counts as the module's.
bool isOwnedVerticalCanvas(canvas::Canvas *canvas);

// The host profile's multitrack stream adds this canvas as its extra track ("Stream1"/"MultitrackExtraCanvas"
// names its uuid, ignoring case). False for a null or removed canvas and without a profile configuration.
bool isHostMultitrackExtraCanvas(const canvas::Canvas *canvas, config_data *profileConfig);

} // namespace vrx
