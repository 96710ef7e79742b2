#include "OutputManager.hpp"

#include <core/Log.hpp>
#include <engine/youtube/YouTubeAutomation.hpp>

#include <utility>
#include <vector>

namespace vrx {

namespace {

constexpr int kWatchIntervalMs = 1000;
// Outputs that kept their connection never stood still for 10 s in soaks of server restarts at 400 kb/s, while one
// whose connection the host lost without noticing stays still for good.
constexpr qint64 kSilentLimitMs = 15000;
// An output that has sent nothing yet since it connected waits for its encoders' first packets, which a loaded
// machine can hold back for longer (measured under AddressSanitizer at load 57 on 8 cores).
constexpr qint64 kFirstBytesLimitMs = 60000;
// What a reconnect attempt may take beyond its announced delay before its outcome is known: the RTMP connect's
// own time-out (librtmp's 30 s), and a margin.
constexpr qint64 kReconnectAttemptMs = 40000;
// Looks further apart than this (a suspended machine, a held event loop) say nothing of what was sent between them.
constexpr qint64 kWatchGapMs = 5000;

} // namespace

void OutputManager::armOutputWatch()
{
	if (outputWatchArmed_ || shutDown_) {
		return;
	}
	outputWatchArmed_ = true;
	outputWatchClock_.singleShot(this, kWatchIntervalMs, [this] {
		outputWatchArmed_ = false;
		watchOutputs();
	});
}

void OutputManager::watchOutputs()
{
	if (shutDown_) {
		return;
	}
	struct Dropped {
		const obs_output_t *output;
		quint64 session;
		QString reason;
	};
	std::vector<Dropped> dropped;
	bool watching = false;
	const qint64 nowMs = outputWatchClock_();
	for (const auto &entry : runtimes_) {
		OutputRuntime &runtime = *entry;
		obs_output_t *output = runtime.output;
		if (!output || runtime.stopRequested) {
			continue;
		}
		watching = true;
		// A connect under way ends on its own time-out.
		if (runtime.connecting) {
			continue;
		}
		if (runtime.reconnecting) {
			// OBS Studio 30.2.3 drops an attempt that comes before the dropped connection has ended, and then
			// neither tries again nor says so: the output stays reconnecting for good.
			const qint64 sinceMs = nowMs - runtime.reconnectAnnouncedAtMs;
			if (obs_output_reconnecting(output) &&
			    sinceMs > qint64(runtime.reconnectDelaySeconds) * 1000 + kReconnectAttemptMs) {
				dropped.push_back({output, runtime.session,
						   QStringLiteral("Still reconnecting %1 s after the last attempt was "
								  "announced, without a new attempt.")
							   .arg(sinceMs / 1000)});
			}
			continue;
		}
		if (!obs_output_active(output) || obs_output_reconnecting(output)) {
			continue;
		}
		const quint64 bytes = obs_output_get_total_bytes(output);
		const qint64 lastLookMs = std::exchange(runtime.watchedAtMs, nowMs);
		if (runtime.bytesMovedAtMs == 0 || nowMs - lastLookMs > kWatchGapMs) {
			runtime.watchedBytes = bytes;
			runtime.bytesMovedAtMs = nowMs;
			continue;
		}
		if (bytes != runtime.watchedBytes) {
			// Sending again after a replacement: the retries start afresh, as the host's do.
			runtime.outputReplacements = 0;
			runtime.watchedBytes = bytes;
			runtime.bytesMovedAtMs = nowMs;
			continue;
		}
		// A delayed stream sends nothing for the length of its delay after each start.
		const qint64 limitMs = (bytes == 0 ? kFirstBytesLimitMs : kSilentLimitMs) +
				       qint64(obs_output_get_active_delay(output)) * 1000;
		if (nowMs - runtime.bytesMovedAtMs >= limitMs) {
			dropped.push_back({output, runtime.session,
					   QStringLiteral("Sent nothing for %1 s while connected.")
						   .arg((nowMs - runtime.bytesMovedAtMs) / 1000)});
		}
	}
	for (const Dropped &drop : dropped) {
		if (OutputRuntime *runtime = findRuntimeOfOutput(drop.output, drop.session)) {
			replaceDroppedOutput(*runtime, drop.reason);
		}
	}
	if (watching) {
		armOutputWatch();
	}
}

void OutputManager::replaceDroppedOutput(OutputRuntime &runtime, const QString &reason)
{
	OutputTarget *target = findTarget(runtime.targetId);
	if (!target) {
		return;
	}
	const quint64 session = runtime.session;
	runtime.outputReplacements += 1;
	if (!target->reconnectEnabled || runtime.outputReplacements > target->reconnectMaxRetries) {
		logWarning(QStringLiteral("%1: %2 The connection counts as dropped, with no reconnect attempt left.")
				   .arg(target->name, reason));
		showOutputFailure(*target, session, stopFailureText(OBS_OUTPUT_DISCONNECTED, QString()));
		handOverOutput(&runtime);
		Q_EMIT targetsChanged();
		return;
	}
	logWarning(QStringLiteral("%1: %2 The connection counts as dropped; a new output replaces it (attempt %3 of "
				  "%4).")
			   .arg(target->name, reason)
			   .arg(runtime.outputReplacements)
			   .arg(target->reconnectMaxRetries));
	const TargetRuntimeStatus before = runtimeStatus(target->id);
	youtube_->outputReconnecting(*target, runtime);
	// The old output goes to the releaser's thread: libobs may hold whoever stops it for as long as its send is
	// blocked.
	releaseOutputNow(runtime);
	runtime.stopHandled = false;
	if (!startTargetOutput(*target, &runtime)) {
		const QString targetId = target->id;
		removeRuntime(&runtime);
		releaseSceneCanvas(targetId);
		Q_EMIT targetsChanged();
		return;
	}
	runtime.reconnecting = true;
	runtime.reconnectAnnouncedAtMs = outputWatchClock_();
	runtime.reconnectDelaySeconds = 0;
	// Still the same stream to the user and to the YouTube automation.
	TargetRuntimeStatus &status = runtimeStatusRef(target->id);
	status.phase = before.phase;
	status.outputStartedAtMs = before.outputStartedAtMs;
	target->status = TargetStatus::Live;
	setRuntimeState(target->id, session, OutputState::Reconnecting, QStringLiteral("Reconnecting"), 0);
	Q_EMIT targetsChanged();
}

} // namespace vrx
