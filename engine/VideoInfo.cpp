/*
 * Formats the size, frame rate and pixel format of a libobs video output into one log text.
 */
#include "VideoInfo.hpp"

namespace vrx {

QString videoInfoText(video_t *video)
{
	const video_output_info *info = video ? video_output_get_info(video) : nullptr;
	if (!info) {
		return QStringLiteral("unavailable");
	}
	// A zero denominator gives 0.00 fps; 30000/1001 prints as 29.97.
	const double fps = info->fps_den == 0 ? 0.0 : double(info->fps_num) / double(info->fps_den);
	return QStringLiteral("%1x%2 %3 fps %4")
		.arg(info->width)
		.arg(info->height)
		.arg(fps, 0, 'f', 2)
		.arg(QString::fromLatin1(get_video_format_name(info->format)));
}

} // namespace vrx
