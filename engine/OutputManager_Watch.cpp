#include "OutputManager.hpp"

#include <core/Log.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace vrx {

namespace {

constexpr int kWatchIntervalMs = 1000;
// Outputs that kept their connection never stood still for 10 s in soaks of server restarts at 400 kb/s, while one
// whose connection the host lost without noticing stays still for good. The host ends a send that its server has
// stopped reading by itself (about 15.5 s after, measured on OBS Studio 32.2) and then reconnects with the target's
// retries: the limit lies clearly above that, so that the watch replaces only outputs the host lost without noticing.
constexpr qint64 kSilentLimitMs = 25000;
// An output made with encoders that were not running yet, and that has sent nothing since, waits for their first
// packets, which a loaded machine can hold back for longer (measured under AddressSanitizer at load 57 on 8 cores).
// Encoders that run already, for another output or through the host's reconnect, get the silent limit.
constexpr qint64 kFirstBytesLimitMs = 60000;
// What a host's reconnect attempt may take beyond its announced delay before its outcome is known, so that the
// watch does not cut one still under way: its connect to an address that drops every packet ends after 25 to 26 s
// (measured on OBS Studio 32.2 and 30.2; up to 48 s on a machine at load 85), and a server that takes the
// connection and never answers holds it for the RTMP handshake's 30 s. No longer: the host also loses attempts
// (watchOutputs says when), and such a target streams nothing until this has passed. Where the watch does replace an attempt
// still under way, the new outputs carry on with the target's retries.
constexpr qint64 kReconnectAttemptMs = 60000;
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
		if (nowMs - runtime.bytesMovedAtMs >= silenceLimitMs(runtime, bytes)) {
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

qint64 OutputManager::silenceLimitMs(const OutputRuntime &runtime, quint64 bytesSent)
{
	// A delayed stream sends nothing for the length of its delay after each start.
	return (runtime.firstPacketsPending && bytesSent == 0 ? kFirstBytesLimitMs : kSilentLimitMs) +
	       qint64(obs_output_get_active_delay(runtime.output)) * 1000;
}

void OutputManager::replaceDroppedOutput(OutputRuntime &runtime, const QString &reason)
{
	OutputTarget *target = findTarget(runtime.targetId);
	if (!target) {
		return;
	}
	if (!hasReplacementLeft(*target, runtime)) {
		logWarning(QStringLiteral("%1: %2 The connection counts as dropped, with no reconnect attempt left.")
				   .arg(target->name, reason));
		showOutputFailure(*target, runtime.session, stopFailureText(OBS_OUTPUT_DISCONNECTED, QString()));
		handOverOutput(&runtime);
		Q_EMIT targetsChanged();
		return;
	}
	logWarning(QStringLiteral("%1: %2 The connection counts as dropped; a new output replaces it (attempt %3 of "
				  "%4).")
			   .arg(target->name, reason)
			   .arg(runtime.outputReplacements + 1)
			   .arg(target->reconnectMaxRetries));
	// The old output goes to the releaser's thread: libobs may hold whoever stops it for as long as its send is
	// blocked.
	releaseOutputNow(runtime);
	startReplacementOutput(*target, runtime);
	Q_EMIT targetsChanged();
}

bool OutputManager::hasReplacementLeft(const OutputTarget &target, const OutputRuntime &runtime)
{
	return target.reconnectEnabled && runtime.outputReplacements < target.reconnectMaxRetries;
}

void OutputManager::retryReplacementLater(OutputTarget &target, OutputRuntime &runtime, const QString &failure)
{
	const int delaySeconds = std::max(0, int(target.reconnectDelaySeconds));
	logWarning(QStringLiteral("%1: The new output could not connect: %2 Another one follows in %3 s (attempt %4 "
				  "of %5).")
			   .arg(target.name, failure)
			   .arg(delaySeconds)
			   .arg(runtime.outputReplacements + 1)
			   .arg(target.reconnectMaxRetries));
	releaseOutputNow(runtime);
	runtime.replacementDue = true;
	showReconnecting(target, runtime, delaySeconds);
	outputWatchClock_.singleShot(
		this, delaySeconds * 1000,
		[this, targetId = target.id, session = runtime.session] { startDueReplacement(targetId, session); });
}

void OutputManager::startDueReplacement(const QString &targetId, quint64 session)
{
	// A stop, a reset or a reload since has let go of the runtime, and with it the attempt.
	const auto due = std::find_if(runtimes_.begin(), runtimes_.end(), [&](const auto &runtime) {
		return runtime->targetId == targetId && runtime->session == session && runtime->replacementDue;
	});
	if (shutDown_ || due == runtimes_.end() || (*due)->stopRequested) {
		return;
	}
	OutputRuntime &runtime = **due;
	runtime.replacementDue = false;
	if (OutputTarget *target = findTarget(targetId)) {
		startReplacementOutput(*target, runtime);
		Q_EMIT targetsChanged();
	}
}

void OutputManager::startReplacementOutput(OutputTarget &target, OutputRuntime &runtime)
{
	runtime.outputReplacements += 1;
	const TargetRuntimeStatus before = runtimeStatus(target.id);
	runtime.stopHandled = false;
	if (!startTargetOutput(target, &runtime)) {
		const QString targetId = target.id;
		removeRuntime(&runtime);
		releaseSceneCanvas(targetId);
		return;
	}
	// Still the same stream to the user and to the YouTube automation.
	TargetRuntimeStatus &status = runtimeStatusRef(target.id);
	status.phase = before.phase;
	status.outputStartedAtMs = before.outputStartedAtMs;
	showReconnecting(target, runtime, 0);
}

} // namespace vrx
