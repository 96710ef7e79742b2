/*
 * Turns libobs output signals into target and run-time status changes on the user-interface
 * thread. connectOutputSignals wires one static callback per signal. On whatever thread libobs
 * raises the signal, the callback reads the output and call data and recovers the session from the
 * output's name. It then posts a queued call to handleOutputSignal or handleOutputStopped. Those
 * handlers match output and session to a runtime, drop stale signals, update status through
 * setRuntimeState and setRuntimePhase, and tell YouTube automation. A stop either retries a failed
 * replacement output or ends the runtime.
 */
#include "OutputManager.hpp"

#include <core/Log.hpp>
#include <engine/youtube/YouTubeAutomation.hpp>

#include <QMetaObject>

#include <utility>

namespace vrx {

namespace {

// Shared by Start and Activate so both show the same state text.
const QString kRtmpSending = QStringLiteral("RTMP sending");

obs_output_t *outputOf(calldata_t *call)
{
	return static_cast<obs_output_t *>(calldata_ptr(call, "output"));
}

quint64 sessionOf(obs_output_t *output)
{
	// A null or nameless output yields an empty name and so session 0, which both handlers ignore.
	const char *name = output ? obs_output_get_name(output) : nullptr;
	return OutputManager::outputSessionFromName(name ? QString::fromUtf8(name) : QString());
}

} // namespace

// MARK: - Texts

quint64 OutputManager::outputSessionFromName(const QString &outputName)
{
	static const QString marker = QStringLiteral("_session_");
	// The last marker counts, so only the digits after the final "_session_" are read:
	// "x_session_42" gives 42, while "x_session_" or "x_session_4a" fail to parse and give 0.
	const qsizetype at = outputName.lastIndexOf(marker);
	if (at < 0) {
		return 0;
	}
	bool ok = false;
	const quint64 session = outputName.mid(at + marker.size()).toULongLong(&ok, 10);
	return ok ? session : 0;
}

QString OutputManager::stopCodeText(int code)
{
	switch (code) {
	case OBS_OUTPUT_SUCCESS:
		return QStringLiteral("Stopped.");
	case OBS_OUTPUT_BAD_PATH:
		return QStringLiteral("Bad output path or server URL.");
	case OBS_OUTPUT_CONNECT_FAILED:
		return QStringLiteral("Connection failed.");
	case OBS_OUTPUT_INVALID_STREAM:
		return QStringLiteral("Invalid stream. Check the stream key and platform ingest server.");
	case OBS_OUTPUT_ERROR:
		return QStringLiteral("Output error.");
	case OBS_OUTPUT_DISCONNECTED:
		return QStringLiteral("Disconnected.");
	case OBS_OUTPUT_UNSUPPORTED:
		return QStringLiteral("Unsupported output.");
	case OBS_OUTPUT_NO_SPACE:
		return QStringLiteral("No space left.");
	case OBS_OUTPUT_ENCODE_ERROR:
		return QStringLiteral("Encoder error.");
	case OBS_OUTPUT_HDR_DISABLED:
		return QStringLiteral("HDR output is disabled.");
	default:
		// Codes without a known text still show their number.
		return QStringLiteral("Output stopped with code %1.").arg(code);
	}
}

QString OutputManager::stopFailureText(int code, const QString &lastError)
{
	const QString detail = lastError.trimmed();
	// A blank or whitespace-only error leaves the code text alone; otherwise code 'Connection
	// failed.' with " timed out " gives "Connection failed. timed out".
	return detail.isEmpty() ? stopCodeText(code) : QStringLiteral("%1 %2").arg(stopCodeText(code), detail);
}

// MARK: - Run-time status writers

void OutputManager::setRuntimeState(const QString &targetId, quint64 session, OutputState state, const QString &text,
				    int reconnectSeconds)
{
	// Updates for a session that isRuntimeSession rejects are dropped, so a late signal cannot
	// overwrite newer status.
	if (!isRuntimeSession(targetId, session)) {
		return;
	}
	TargetRuntimeStatus &status = runtimeStatusRef(targetId);
	status.session = session;
	status.outputState = state;
	status.reconnectSeconds = reconnectSeconds;
	status.updatedAtMs = now();
	// Blank text keeps the previous stateText and lastMessage, so a bare state change does not
	// erase the last message.
	if (!text.trimmed().isEmpty()) {
		status.stateText = text;
		status.lastMessage = text;
	}
	refreshRuntimeStatistics(targetId);
	Q_EMIT targetRuntimeChanged(targetId);
}

void OutputManager::setRuntimePhase(const QString &targetId, quint64 session, YouTubePhase phase, const QString &text,
				    const QString &detail)
{
	if (!isRuntimeSession(targetId, session)) {
		return;
	}
	TargetRuntimeStatus &status = runtimeStatusRef(targetId);
	status.session = session;
	status.phase = phase;
	status.updatedAtMs = now();
	if (!text.trimmed().isEmpty()) {
		status.phaseText = text;
		status.lastMessage = text;
	}
	// Detail is kept the same way: only non-blank detail replaces it.
	if (!detail.trimmed().isEmpty()) {
		status.detail = detail;
	}
	refreshRuntimeStatistics(targetId);
	Q_EMIT targetRuntimeChanged(targetId);
}

bool OutputManager::markTargetFailed(OutputTarget &target, const QString &message)
{
	target.status = TargetStatus::Error;
	target.statusMessage = message;
	TargetRuntimeStatus &status = runtimeStatusRef(target.id);
	// Session 0 detaches the status from the failed start.
	status.session = 0;
	status.outputState = OutputState::Failed;
	status.phase = isYouTubeTarget(target) ? YouTubePhase::NeedsAttention : YouTubePhase::None;
	status.updatedAtMs = now();
	status.lastMessage = message;
	status.detail = message;
	const QString line = QStringLiteral("%1: %2").arg(target.name, message);
	logWarning(line);
	Q_EMIT statusMessage(line);
	Q_EMIT targetRuntimeChanged(target.id);
	// Always false, so callers can write "return markTargetFailed(...)" or "check ||
	// markTargetFailed(...)".
	return false;
}

// MARK: - Connections

template<OutputSignal Signal> void OutputManager::onOutputSignal(void *data, calldata_t *call)
{
	auto *manager = static_cast<OutputManager *>(data);
	obs_output_t *output = outputOf(call);
	if (!manager || !output) {
		return;
	}
	// The session is taken from the name here because runtimes may only be searched on the
	// user-interface thread.
	const quint64 session = sessionOf(output);
	// The manager is the context: a call still queued when it is destroyed is dropped with it. The handlers
	// are disconnected before the manager goes, so it is alive whenever this runs.
	if constexpr (Signal == OutputSignal::Stop) {
		const int code = int(calldata_int(call, "code"));
		// Code and error are copied now, while the call data is still valid, and the copies travel
		// in the queued call.
		const char *lastError = calldata_string(call, "last_error");
		const QString errorText = lastError ? QString::fromUtf8(lastError) : QString();
		QMetaObject::invokeMethod(
			manager,
			[manager, output, session, code, errorText] {
				manager->handleOutputStopped(output, session, code, errorText);
			},
			Qt::QueuedConnection);
	} else {
		// Only Reconnect carries a timeout; every other signal passes 0.
		const int seconds = Signal == OutputSignal::Reconnect ? int(calldata_int(call, "timeout_sec")) : 0;
		QMetaObject::invokeMethod(
			manager,
			[manager, output, session, seconds] {
				manager->handleOutputSignal(output, session, Signal, seconds);
			},
			Qt::QueuedConnection);
	}
}

template<std::size_t... Index>
void OutputManager::connectOutputSignals(OutputRuntime &runtime, std::index_sequence<Index...>)
{
	signal_handler_t *handler = obs_output_get_signal_handler(runtime.output);
	// One connection per signal; the fold emplaces them in enum order from 0 up to Stop.
	runtime.outputSignals.reserve(sizeof...(Index));
	(runtime.outputSignals.emplace_back(handler, outputSignalName(OutputSignal(Index)),
					    &OutputManager::onOutputSignal<OutputSignal(Index)>, this),
	 ...);
}

void OutputManager::connectOutputSignals(OutputRuntime &runtime)
{
	if (runtime.output) {
		// Stop must stay the last OutputSignal value, or the signals after it would never be
		// connected.
		connectOutputSignals(runtime, std::make_index_sequence<std::size_t(OutputSignal::Stop) + 1>());
	}
}

// MARK: - Handling on the user-interface thread

OutputRuntime *OutputManager::findRuntimeOfOutput(const obs_output_t *output, quint64 session) const
{
	for (const auto &runtime : runtimes_) {
		// Both pointer and session must match, so a new output at a reused address is not taken
		// for an old one.
		if (runtime->output == output && runtime->session == session) {
			return runtime.get();
		}
	}
	return nullptr;
}

void OutputManager::handleOutputSignal(const obs_output_t *output, quint64 session, OutputSignal signal, int seconds)
{
	if (!output || session == 0) {
		return;
	}
	OutputRuntime *runtime = findRuntimeOfOutput(output, session);
	if (!runtime) {
		return;
	}
	// The first Start or Activate ends the connecting window. A stop asked for meanwhile was only
	// recorded as deferred, and it is carried out now.
	if (runtime->connecting && (signal == OutputSignal::Start || signal == OutputSignal::Activate)) {
		runtime->connecting = false;
		if (runtime->stopDeferred) {
			runtime->stopDeferred = false;
			obs_output_stop(runtime->output);
		}
	}
	// A replacement output's start ends the reconnection it stands for; until then the target stays reconnecting,
	// as through the host's own attempts.
	if (runtime->reconnecting && signal == OutputSignal::Starting) {
		return;
	}
	// A Start while reconnecting is the replacement output succeeding, so it is handled as
	// ReconnectSuccess.
	if (signal == OutputSignal::Start && runtime->reconnecting) {
		signal = OutputSignal::ReconnectSuccess;
	}
	OutputTarget *target = findTarget(runtime->targetId);
	if (!target) {
		return;
	}
	// Once a stop is requested, only stop-path signals update status, so a late Start cannot turn
	// a stopping target Live again.
	if (runtime->stopRequested && signal != OutputSignal::Stopping && signal != OutputSignal::Deactivate &&
	    signal != OutputSignal::Stop) {
		return;
	}
	switch (signal) {
	case OutputSignal::Starting:
		target->status = TargetStatus::Starting;
		setRuntimeState(target->id, session, OutputState::Connecting, QStringLiteral("Connecting"), 0);
		break;
	case OutputSignal::Start:
		target->status = TargetStatus::Live;
		setRuntimeState(target->id, session, OutputState::Sending, kRtmpSending, 0);
		// Restarts the connection's timing: connected now, no bytes seen moving yet.
		runtime->rtmpConnectedAtMs = now();
		runtime->bytesMovedAtMs = 0;
		youtube_->outputSending(*target, session);
		break;
	case OutputSignal::Activate:
		target->status = TargetStatus::Live;
		setRuntimeState(target->id, session, OutputState::Active, kRtmpSending, 0);
		youtube_->outputSending(*target, session);
		break;
	case OutputSignal::Reconnect:
		// The host lost a connection it had made: the output's encoders have run since.
		runtime->firstPacketsPending = false;
		showReconnecting(*target, *runtime, seconds);
		break;
	case OutputSignal::ReconnectSuccess:
		target->status = TargetStatus::Live;
		setRuntimeState(target->id, session, OutputState::Sending, QStringLiteral("RTMP reconnected"), 0);
		runtime->reconnecting = false;
		runtime->rtmpConnectedAtMs = now();
		runtime->bytesMovedAtMs = 0;
		break;
	case OutputSignal::Stopping:
		target->status = TargetStatus::Stopping;
		setRuntimeState(target->id, session, OutputState::Stopping, QStringLiteral("Stopping"), 0);
		break;
	case OutputSignal::Deactivate:
		refreshRuntimeStatistics(target->id);
		break;
	case OutputSignal::Stop:
		break;
	}
	// The id is copied so the code after the emitted signal does not read through target.
	const QString targetId = target->id;
	Q_EMIT targetsChanged();
	// Only a fresh connection or a reconnect reports connected; the flag tells YouTube automation
	// which one it was.
	if (signal == OutputSignal::Start || signal == OutputSignal::ReconnectSuccess) {
		youtube_->outputConnected(targetId, session, signal == OutputSignal::ReconnectSuccess);
	}
}

void OutputManager::handleOutputStopped(const obs_output_t *output, quint64 session, int code, const QString &lastError)
{
	if (!output || session == 0) {
		return;
	}
	OutputRuntime *runtime = findRuntimeOfOutput(output, session);
	// libobs raises "stop" again when a stopped output is released: one transition per session.
	if (!runtime || runtime->stopHandled) {
		return;
	}
	// Set first so that a repeated "stop" for this session returns above.
	runtime->stopHandled = true;
	// A replacement output that could not connect is one failed reconnect attempt, as the host counts its own.
	const bool replacementFailed = runtime->connecting && runtime->outputReplacements > 0 &&
				       !runtime->stopRequested && code != OBS_OUTPUT_SUCCESS;
	runtime->connecting = false;
	if (OutputTarget *target = findTarget(runtime->targetId)) {
		// While replacements remain, the runtime is kept for a later attempt instead of being
		// released.
		if (replacementFailed && hasReplacementLeft(*target, *runtime)) {
			retryReplacementLater(*target, *runtime, stopFailureText(code, lastError));
			Q_EMIT targetsChanged();
			return;
		}
		// A failure code keeps its text on the target; success clears the message and resets the
		// run-time status.
		if (code != OBS_OUTPUT_SUCCESS) {
			showOutputFailure(*target, session, stopFailureText(code, lastError));
		} else {
			target->status = TargetStatus::Stopped;
			target->statusMessage.clear();
			resetRuntimeStatus(target->id);
			announceStopped(*target);
		}
	}
	// Not a user stop: releaseRuntime waits while the output is still active or connecting, and
	// forces it after repeated checks.
	releaseRuntime(runtime, false);
	Q_EMIT targetsChanged();
}

void OutputManager::showReconnecting(OutputTarget &target, OutputRuntime &runtime, int seconds)
{
	target.status = TargetStatus::Live;
	// For example, 0 gives "Reconnecting" and 10 gives "Reconnecting in 10 sec".
	const QString text =
		seconds < 1 ? QStringLiteral("Reconnecting") : QStringLiteral("Reconnecting in %1 sec").arg(seconds);
	setRuntimeState(target.id, runtime.session, OutputState::Reconnecting, text, seconds);
	runtime.reconnecting = true;
	// Timed with outputWatchClock_ rather than now(), the clock the output watch uses.
	runtime.reconnectAnnouncedAtMs = outputWatchClock_();
	runtime.reconnectDelaySeconds = seconds;
	youtube_->outputReconnecting(target, runtime);
}

void OutputManager::showOutputFailure(OutputTarget &target, quint64 session, const QString &text)
{
	// A run that fails ends as Stopped with its message, unlike markTargetFailed, which sets
	// Error.
	target.status = TargetStatus::Stopped;
	target.statusMessage = text;
	setRuntimeState(target.id, session, OutputState::Failed, text, 0);
	// Only YouTube targets get NeedsAttention; the failure text also becomes the status detail.
	setRuntimePhase(target.id, session, isYouTubeTarget(target) ? YouTubePhase::NeedsAttention : YouTubePhase::None,
			text, text);
	const QString line = QStringLiteral("%1 failed: %2").arg(target.name, text);
	logWarning(line);
	Q_EMIT statusMessage(line);
}

} // namespace vrx
