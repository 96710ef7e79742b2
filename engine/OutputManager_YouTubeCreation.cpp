#include "OutputManager.hpp"

namespace vrx {

void OutputManager::createYouTubeBroadcastFromCompleted(const YouTubeStep &step, const QJsonObject &,
							const QJsonObject &)
{
	// Creating and binding a broadcast is not built yet: the start ends here, before any video is sent.
	endYouTubeChain(step, QStringLiteral("YouTube previous broadcast reuse failed: creating a new broadcast from "
					     "a completed one is not available in this version."));
}

} // namespace vrx
