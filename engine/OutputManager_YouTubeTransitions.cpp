/*
 * Holds the YouTube steps that follow the RTMP connection: a wait that sets phase 3 and polls
 * again after five seconds, and the live transition, which ends the chain with a message.
 */
#include "OutputManager.hpp"

#include <core/Log.hpp>

namespace vrx {

namespace {

constexpr int kSignalWaitMs = 5000;

} // namespace

void OutputManager::waitForYouTubeSignal(const YouTubeStep &step)
{
	const OutputTarget *target = findTarget(step.targetId);
	OutputRuntime *runtime = findRuntime(step.targetId);
	// A runtime of another session makes the step stale: nothing changes.
	if (!target || !runtime || runtime->session != step.session) {
		return;
	}
	setRuntimePhase(step.targetId, step.session, 3, QStringLiteral("RTMP connected - waiting for YouTube signal"),
			QString());
	// The wait gets its own retry count, and the in-flight mark is cleared before the next attempt
	// is scheduled.
	runtime->retryCount = 0;
	Q_EMIT statusMessage(QStringLiteral("%1: Waiting for YouTube stream signal...").arg(target->name));
	clearYouTubeRequestInFlight(step.targetId, step.session, step.stamp);
	scheduleYouTubeRetry(step.targetId, step.session, step.stamp, step.attempt + 1, kSignalWaitMs);
}

void OutputManager::checkYouTubeBroadcastLive(const YouTubeStep &step, const QJsonObject &, const QString &,
					      const QString &)
{
	// Moving the broadcast through testing to live is not built yet: say so instead of waiting for nothing.
	endYouTubeChain(step, QStringLiteral("YouTube broadcast live transition is not available in this version. "
					     "Start the broadcast in YouTube Studio."));
}

} // namespace vrx
