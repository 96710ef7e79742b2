// What every implementation of the canvas layer shares: the host's video settings and the encoders' use of a
// video.
#include "Canvas.hpp"
#include "CanvasVideoUse.hpp"

#include <utility>

namespace vrx::canvas {

std::optional<obs_video_info> hostVideoInfo(uint32_t width, uint32_t height)
{
	obs_video_info info = {};
	if (!obs_get_video_info(&info)) {
		return std::nullopt;
	}
	info.base_width = width;
	info.output_width = width;
	info.base_height = height;
	info.output_height = height;
	return info;
}

bool sameVideoSize(const obs_video_info &a, const obs_video_info &b)
{
	return a.base_width == b.base_width && a.base_height == b.base_height && a.output_width == b.output_width &&
	       a.output_height == b.output_height;
}

bool videoInUse(video_t *video)
{
	if (video_output_active(video)) {
		return true;
	}
	std::pair<video_t *, bool> search{video, false};
	obs_enum_encoders(
		[](void *param, obs_encoder_t *encoder) {
			auto *found = static_cast<std::pair<video_t *, bool> *>(param);
			// The host logs a warning for every audio encoder asked for its video.
			found->second = obs_encoder_get_type(encoder) == OBS_ENCODER_VIDEO &&
					obs_encoder_parent_video(encoder) == found->first;
			return !found->second;
		},
		&search);
	return search.second;
}

} // namespace vrx::canvas
