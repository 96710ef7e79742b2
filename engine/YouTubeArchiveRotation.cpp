/*
 * Picks the archive rotation interval, letting an environment variable replace the default.
 */
#include "YouTubeArchiveRotation.hpp"

namespace vrx {

qint64 youtubeArchiveRotationIntervalMs()
{
	bool ok = false;
	const int minutes = qEnvironmentVariableIntValue("VRX_YOUTUBE_ARCHIVE_ROTATION_MINUTES", &ok);
	if (!ok || minutes < 1 || minutes > 690) {
		return kDefaultArchiveRotationIntervalMs;
	}
	// Example: 90 gives 5400000 ms.
	return qint64(minutes) * 60000;
}

} // namespace vrx
