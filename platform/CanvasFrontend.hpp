#pragma once

#include <obs-frontend-api.h>

namespace vrx::canvas {

// Where the host has canvases of its own, its frontend keeps the registered ones (acquireFrontendCanvas and its
// kin call it). A process without the host's frontend, a test say, names a stand-in with the same three calls;
// null goes back to the frontend's.
struct FrontendCanvasCalls {
	// A new reference to a new registered canvas; null when none could be made.
	obs_canvas_t *(*add)(const char *name, obs_video_info *video, int flags);
	// New references to the registered canvases, in the order they were registered.
	void (*list)(obs_frontend_canvas_list *canvases);
	// Removes a registered canvas; false, with nothing changed, for any other.
	bool (*remove)(obs_canvas_t *canvas);
};
void setFrontendCanvasCalls(const FrontendCanvasCalls *calls);

} // namespace vrx::canvas
