/*
 * Works out what a stream row shows from two inputs: a target's stored settings and status, and
 * its runtime session record. It gives the row's status line and color, the primary button text,
 * and the Start All eligibility tests. The host's own streaming service is summed up separately
 * from its settings. Most general state wording comes from targetStateText; this layer adds Twitch
 * dual-format, YouTube waiting-phase and archive-rotation wording on top.
 */
#include "StreamRowPresentation.hpp"
#include "PlatformBadge.hpp"
#include "TargetStatePresentation.hpp"

#include <engine/TargetPredicates.hpp>

#include <core/TargetValidation.hpp>

namespace vrx {

namespace {

// Counts the target's stored status as well as its runtime, so a stored Starting or Stopping still
// counts while the session record is idle.
bool isStartingOrStopping(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	return target.status == TargetStatus::Starting || target.status == TargetStatus::Stopping ||
	       isInTransitionStatus(runtime);
}

QString settingString(obs_data_t *settings, const char *name)
{
	// A null settings object gives an empty string, and surrounding whitespace is dropped, so a
	// value of only spaces counts as unset.
	return settings ? QString::fromUtf8(obs_data_get_string(settings, name)).trimmed() : QString();
}

} // namespace

// A null service returns the defaults unchanged: available false, the default title, platform key
// "custom" and summary. The title prefers the "service" setting over "name". When both are empty,
// channelLabel still gets the default title.
ObsNativeStreamInfo describeObsNativeStream(obs_service_t *service)
{
	ObsNativeStreamInfo info;
	if (!service) {
		return info;
	}
	// The auto-release wrapper releases the settings reference when the function returns.
	OBSDataAutoRelease settings = obs_service_get_settings(service);
	const QString serviceName = settingString(settings, "service");
	const QString server = settingString(settings, "server");
	const QString name = settingString(settings, "name");
	const QString username = settingString(settings, "username");
	const QString account = settingString(settings, "account");
	const QString type = QString::fromUtf8(obs_service_get_type(service)).trimmed();
	const QString id = QString::fromUtf8(obs_service_get_id(service)).trimmed();
	// Username and account do not count here, so a service that has only an account set is still
	// reported as unavailable.
	info.available = !serviceName.isEmpty() || !name.isEmpty() || !server.isEmpty() || !type.isEmpty();
	if (!serviceName.isEmpty()) {
		info.title = serviceName;
	} else if (!name.isEmpty()) {
		info.title = name;
	}
	info.platformKey = channelLabel(info.title, server, QStringLiteral("%1 %2").arg(id, type));
	// Username wins over account. For example, an empty username and account "abc" give the
	// summary "OBS native stream - abc"; with neither set, the default summary stays.
	info.detail = username.isEmpty() ? account : username;
	if (!info.detail.isEmpty()) {
		info.summary = QStringLiteral("OBS native stream - %1").arg(info.detail);
	}
	return info;
}

bool isTargetStatusActive(const OutputTarget &target)
{
	return target.status == TargetStatus::Starting || target.status == TargetStatus::Live;
}

bool isTargetActive(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	// True if either the stored status or the runtime says starting or live. A stale stored Live
	// therefore keeps a target active even when its session is idle.
	return isTargetStatusActive(target) || isStartingOrLiveStatus(runtime);
}

bool isTargetTransitioning(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	return isStartingOrStopping(target, runtime);
}

bool isIncludedBusy(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	// startAll gives up entirely when any such target exists, rather than starting the rest around
	// it.
	return target.enabled && target.startWithAll && isStartingOrStopping(target, runtime);
}

bool isStartAllCandidate(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	// A target that is only excluded from Start All, or is disabled, never qualifies, whatever its
	// state.
	return target.enabled && target.startWithAll && !isTargetActive(target, runtime) &&
	       !isTargetTransitioning(target, runtime);
}

QString streamRowStatusText(const OutputTarget &target, const TargetRuntimeStatus &runtime, bool dualFormatHandled)
{
	const OutputState state = runtime.outputState;
	// Checked before anything else, so an inactive Twitch target shows this text even when it is
	// disabled or misconfigured. Once it is active, its real state shows.
	if (dualFormatHandled && isTwitchTarget(target) && !isTargetActive(target, runtime)) {
		return QStringLiteral("Handled by OBS Twitch Dual Format");
	}
	// A session that is still stopping keeps the row in the running branch, so it shows the stop
	// progress rather than configuration text.
	const bool running =
		isStartingOrLiveStatus(runtime) || (runtime.session != 0 && state == OutputState::Stopping);
	if (!running) {
		// The order sets precedence while idle: disabled first, then a YouTube API warning, then
		// excluded from Start All, then a non-Stopped stored status, and finally validation.
		if (!target.enabled) {
			return QStringLiteral("Auto start off");
		}
		if (hasYouTubeApiWarning(target)) {
			return youtubeLiveWarningLabel(target.statusMessage.trimmed());
		}
		if (!target.startWithAll && target.status == TargetStatus::Stopped) {
			return QStringLiteral("Start All off");
		}
		if (target.status != TargetStatus::Stopped) {
			return targetStatusLabel(target.status);
		}
		return validateTarget(target, nullptr, true) ? QStringLiteral("Ready") : QStringLiteral("Needs setup");
	}
	// Only waiting-style phases get shortened row text here. Live, Testing and other phases fall
	// through to targetStateText.
	if (isYouTubeTarget(target) && isStartingOrLiveStatus(runtime)) {
		switch (runtime.phase) {
		case YouTubePhase::CheckingAfterRtmp:
			return QStringLiteral("Checking YouTube Live");
		case YouTubePhase::WaitingForSignal:
			return QStringLiteral("YouTube preparing - waiting for signal");
		case YouTubePhase::Preparing:
			return QStringLiteral("YouTube preparing");
		case YouTubePhase::StartInStudio:
			return QStringLiteral("YouTube preparing - start in Studio");
		case YouTubePhase::LoginFailed:
			return QStringLiteral("YouTube preparing - login expired");
		case YouTubePhase::QuotaExhausted:
			return QStringLiteral("YouTube preparing - API quota");
		case YouTubePhase::NoKeyMatch:
			return QStringLiteral("YouTube preparing - key mismatch");
		case YouTubePhase::Choosing:
			return QStringLiteral("YouTube preparing - multiple broadcasts");
		case YouTubePhase::NeedsAttention:
			return QStringLiteral("YouTube preparing - API warning");
		default:
			break;
		}
	}
	return targetStateText(target, runtime);
}

QString streamRowStatusColor(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	// Any stored message, even one that is not an error status, turns the row to the error color,
	// ahead of transition and active states.
	if (target.status == TargetStatus::Error || !target.statusMessage.isEmpty()) {
		return QStringLiteral("#ff646d");
	}
	if (isYouTubeWaitingPhase(runtime.phase) || isInTransitionStatus(runtime)) {
		return QStringLiteral("#e8bd59");
	}
	if (isTargetActive(target, runtime)) {
		return QStringLiteral("#58e58a");
	}
	return target.enabled ? QStringLiteral("#2ed47a") : QStringLiteral("#78828a");
}

QString youtubeArchiveStatusText(const OutputTarget &target, const QString &stateText)
{
	const QString text = stateText.trimmed();
	// The first check is case-insensitive, so "Archive" matches. The later checks compare against
	// a lowercased copy for the same reason.
	if (!isYouTubeTarget(target) || !text.contains(QLatin1StringView("archive"), Qt::CaseInsensitive)) {
		return text;
	}
	const QString lower = text.toLower();
	// The tests run in order, so a text that contains both "retry" and "complete" reads as
	// retrying. Archive text that matches none of them reads as switching.
	if (lower.contains(QLatin1StringView("retry"))) {
		return QStringLiteral("YouTube Live - retrying");
	}
	if (lower.contains(QLatin1StringView("complete"))) {
		return QStringLiteral("YouTube Live");
	}
	if (lower.contains(QLatin1StringView("attention"))) {
		return QStringLiteral("YouTube Live - action needed");
	}
	return QStringLiteral("YouTube Live - switching");
}

QString dualFormatStatusText(int state)
{
	// Any value not listed, including 0 and negatives, gives "Ready".
	switch (state) {
	case 1:
		return QStringLiteral("VRX Vertical unavailable");
	case 2:
		return QStringLiteral("Enable Enhanced Broadcasting");
	case 3:
		return QStringLiteral("Select VRX Vertical canvas");
	case 4:
		return QStringLiteral("Dual Format ready");
	default:
		return QStringLiteral("Ready");
	}
}

QString primaryActionText(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	const OutputState state = runtime.outputState;
	// The transition checks come before the active check, so a connecting target offers "Starting"
	// rather than "Stop".
	if (target.status == TargetStatus::Starting || state == OutputState::Connecting) {
		return QStringLiteral("Starting");
	}
	if (target.status == TargetStatus::Stopping || state == OutputState::Stopping) {
		return QStringLiteral("Stopping");
	}
	return isTargetActive(target, runtime) ? QStringLiteral("Stop") : QStringLiteral("Start");
}

} // namespace vrx
