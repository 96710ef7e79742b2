#include "YouTubeAutomation.hpp"
#include "YouTubeApi.hpp"

#include <engine/TargetPredicates.hpp>

namespace vrx {

namespace {

const QString kConnectedText = QStringLiteral("RTMP connected - checking YouTube Live");

} // namespace

YouTubeAutomation::YouTubeAutomation(Host &host, HttpClient *httpClient, Clock clock, QObject *parent)
	: QObject(parent),
	  host_(host),
	  httpClient_(httpClient),
	  clock_(std::move(clock)),
	  youtubeApiBase_(youtubeDataApiBaseUrl()),
	  youtubeTokenUrl_(youtubeTokenEndpointUrl()),
	  commentViewerBase_(defaultCommentViewerBaseUrl())
{
}

void YouTubeAutomation::outputSending(const OutputTarget &target, quint64 session)
{
	const YouTubePhase phase = host_.runtimeStatus(target.id).phase;
	if (isYouTubeTarget(target) &&
	    (phase == YouTubePhase::CheckingBeforeRtmp || phase == YouTubePhase::CheckingAfterRtmp)) {
		host_.setRuntimePhase(target.id, session, YouTubePhase::CheckingAfterRtmp, kConnectedText, QString());
	}
}

void YouTubeAutomation::outputConnected(const QString &targetId, quint64 session, bool reconnected)
{
	const OutputTarget *target = host_.findTarget(targetId);
	if (!target || !isYouTubeTarget(*target)) {
		return;
	}
	if (reconnected && host_.runtimeStatus(targetId).phase == YouTubePhase::Live) {
		recheckYouTubeBroadcastAfterReconnect(targetId, session);
	} else {
		runYouTubeApiStartCheck(targetId, session, 0);
	}
}

void YouTubeAutomation::outputReconnecting(const OutputTarget &target, OutputRuntime &runtime)
{
	// A split carries on through a reconnect: its requests do not depend on the connection.
	const bool splitRunning =
		target.youtubeBroadcastMode == YouTubeBroadcastMode::ArchiveRotation && runtime.requestInFlight;
	if (isYouTubeTarget(target) && !splitRunning) {
		runtime.requestGeneration += 1;
		runtime.retryGeneration += 1;
		runtime.requestInFlight = false;
	}
}

} // namespace vrx
