/*
 * Turns a target's stored settings, status and message, together with its runtime session record,
 * into badge words, state lines, tooltips and colors. The public functions follow a shared
 * precedence: a running session speaks first, then YouTube API warnings and token-refresh
 * failures, then any stored message, then the stored status, and last configuration validation and
 * YouTube login checks. The private helpers keep the YouTube and message tests consistent across
 * the badge, the state line and the tooltip.
 */
#include "TargetStatePresentation.hpp"

#include <engine/TargetPredicates.hpp>
#include <engine/youtube/YouTubeApi.hpp>

#include <core/OAuthProvider.hpp>
#include <core/TargetValidation.hpp>

#include <array>

namespace vrx {

namespace {

// Both checking phases share one text. The default covers NeedsAttention and any phase not listed;
// targetStateText never passes None here.
QString phaseText(YouTubePhase phase)
{
	switch (phase) {
	case YouTubePhase::CheckingBeforeRtmp:
	case YouTubePhase::CheckingAfterRtmp:
		return QStringLiteral("RTMP connected - checking YouTube Live");
	case YouTubePhase::WaitingForSignal:
		return QStringLiteral("RTMP connected - waiting for YouTube signal");
	case YouTubePhase::Preparing:
		return QStringLiteral("RTMP connected - YouTube preparing");
	case YouTubePhase::Testing:
		return QStringLiteral("YouTube monitor is testing");
	case YouTubePhase::SwitchingToLive:
		return QStringLiteral("YouTube is switching to live");
	case YouTubePhase::Live:
		return QStringLiteral("YouTube broadcast is live");
	case YouTubePhase::StartInStudio:
		return QStringLiteral("YouTube preparing - start in YouTube Studio");
	case YouTubePhase::LoginFailed:
		return QStringLiteral("YouTube preparing - reconnect login");
	case YouTubePhase::QuotaExhausted:
		return QStringLiteral("YouTube preparing - API quota blocked");
	case YouTubePhase::NoKeyMatch:
		return QStringLiteral("YouTube preparing - stream key mismatch");
	case YouTubePhase::Choosing:
		return QStringLiteral("YouTube preparing - multiple broadcasts");
	default:
		return QStringLiteral("RTMP connected - YouTube API needs attention");
	}
}

QString statusMessage(const OutputTarget &target)
{
	return target.statusMessage.trimmed();
}

// Sending and Active are treated alike throughout this file.
bool isSending(OutputState state)
{
	return state == OutputState::Sending || state == OutputState::Active;
}

bool failsValidation(const OutputTarget &target, QString *message)
{
	return !validateTarget(target, message, true);
}

// Applies only to YouTube targets set to OAuth. A manual-RTMP YouTube target is never reported as
// missing a login.
bool youtubeLoginMissing(const OutputTarget &target)
{
	return isYouTubeTarget(target) && target.authMode == AuthMode::YouTubeOAuth && !hasYouTubeLogin(target);
}

bool youtubeManual(const OutputTarget &target)
{
	return isYouTubeTarget(target) && target.authMode == AuthMode::ManualRtmp;
}

// Returns the trimmed text, or the fallback when only whitespace is left. For example, "  " with
// "Stopping" returns "Stopping".
QString textOr(const QString &text, const QString &fallback)
{
	const QString trimmed = text.trimmed();
	return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace

QString runtimeStateName(OutputState outputState)
{
	switch (outputState) {
	case OutputState::Idle:
		return QStringLiteral("Idle");
	case OutputState::Connecting:
		return QStringLiteral("Starting");
	case OutputState::Sending:
	case OutputState::Active:
		return QStringLiteral("RTMP sending");
	case OutputState::Reconnecting:
		return QStringLiteral("Reconnecting");
	case OutputState::Stopping:
		return QStringLiteral("Stopping");
	case OutputState::Failed:
		return QStringLiteral("Failed");
	}
	// Reached only for a value outside the listed enumerators, because every case returns.
	return QStringLiteral("Unknown");
}

bool hasYouTubeApiWarning(const OutputTarget &target)
{
	return isYouTubeTarget(target) && isYouTubeApiStatusText(statusMessage(target));
}

bool hasYouTubeTokenRefreshFailure(const OutputTarget &target)
{
	const QString message = statusMessage(target);
	// The prefix match is case-sensitive, but "invalid_grant" matches in any case. A token-refresh
	// failure without it stays an ordinary API warning.
	return hasYouTubeApiWarning(target) && message.startsWith(QLatin1StringView("YouTube token refresh failed")) &&
	       message.contains(QLatin1StringView("invalid_grant"), Qt::CaseInsensitive);
}

bool hasYouTubeLogin(const OutputTarget &target)
{
	// A refresh token counts whether it is stored inline or by reference. A value of only
	// whitespace counts as missing in both places.
	return target.authMode == AuthMode::YouTubeOAuth &&
	       isOAuthClientConfigured(AuthMode::YouTubeOAuth, target.oauthClientId, target.oauthClientSecret,
				       target.oauthClientSecretRef) &&
	       (!target.oauthRefreshToken.trimmed().isEmpty() || !target.oauthRefreshTokenRef.trimmed().isEmpty());
}

bool isTargetBusy(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	// Relies on declaration order: every status declared from Starting through Stopping counts, so
	// reordering TargetStatus changes this test.
	const bool statusBusy = target.status >= TargetStatus::Starting && target.status <= TargetStatus::Stopping;
	return statusBusy || isStartingOrLiveStatus(runtime) || runtime.outputState == OutputState::Stopping;
}

bool parseBoolFlag(const QByteArray &value)
{
	// Trims and lowercases first, so " TRUE " gives true. Anything else, including "yes" and the
	// empty string, gives false.
	const QByteArray flag = value.trimmed().toLower();
	return flag == "1" || flag == "true" || flag == "on";
}

QString targetShortStateText(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	const OutputState state = runtime.outputState;
	// Runtime states decide first. A Stopping or Idle runtime falls through to the configuration
	// checks below.
	if (state == OutputState::Connecting) {
		return QStringLiteral("Starting");
	}
	if (state == OutputState::Reconnecting) {
		return QStringLiteral("Reconnecting");
	}
	if (isSending(state)) {
		if (!isYouTubeTarget(target)) {
			return runtimeStateName(state);
		}
		switch (runtime.phase) {
		case YouTubePhase::Live:
			return QStringLiteral("YouTube Live");
		case YouTubePhase::Testing:
			return QStringLiteral("YouTube testing");
		case YouTubePhase::SwitchingToLive:
			return QStringLiteral("YouTube starting");
		default:
			// A YouTube session still waiting on the API is labeled as carrying only RTMP.
			return isYouTubeWaitingPhase(runtime.phase) ? QStringLiteral("RTMP only")
								    : QStringLiteral("RTMP sending");
		}
	}
	if (!target.enabled) {
		return QStringLiteral("Auto start off");
	}
	// Must come before the generic API-warning test, because every token-refresh failure is also
	// an API warning.
	if (hasYouTubeTokenRefreshFailure(target)) {
		return QStringLiteral("Needs login");
	}
	if (hasYouTubeApiWarning(target)) {
		return QStringLiteral("API warning");
	}
	// Any remaining stored message makes the target read "Failed", even if its status is not
	// Error.
	if (!statusMessage(target).isEmpty() || target.status == TargetStatus::Error) {
		return QStringLiteral("Failed");
	}
	return targetStatusLabel(target.status);
}

QString targetStateText(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	const OutputState state = runtime.outputState;
	switch (state) {
	case OutputState::Connecting:
		return textOr(runtime.stateText, QStringLiteral("Connecting"));
	case OutputState::Stopping:
		return textOr(runtime.stateText, QStringLiteral("Stopping"));
	case OutputState::Reconnecting:
		// A positive countdown wins over the runtime state text. For example, 5 gives
		// "Reconnecting in 5 sec".
		if (runtime.reconnectSeconds > 0) {
			return QStringLiteral("Reconnecting in %1 sec").arg(runtime.reconnectSeconds);
		}
		return textOr(runtime.stateText, QStringLiteral("Reconnecting"));
	default:
		break;
	}
	const bool sending = isSending(state);
	// While sending, the runtime's own YouTube phase text takes priority over any stored target
	// message.
	if (sending && isYouTubeTarget(target) && !runtime.phaseText.trimmed().isEmpty()) {
		return runtime.phaseText.trimmed();
	}
	const QString message = statusMessage(target);
	// With no stored message, the fallback chain is: short text when not sending, otherwise the
	// phase text, the runtime state text, the last message, and finally the state name.
	if (message.isEmpty()) {
		if (!sending) {
			return targetShortStateText(target, runtime);
		}
		if (isYouTubeTarget(target) && runtime.phase != YouTubePhase::None) {
			return phaseText(runtime.phase);
		}
		if (!runtime.stateText.trimmed().isEmpty()) {
			return runtime.stateText.trimmed();
		}
		return textOr(runtime.lastMessage, runtimeStateName(state));
	}
	// A live target keeps a live-style label for its warning; otherwise the warning is phrased as
	// RTMP connected.
	if (target.status == TargetStatus::Live && hasYouTubeApiWarning(target)) {
		return youtubeLiveWarningLabel(message);
	}
	if (hasYouTubeTokenRefreshFailure(target)) {
		return QStringLiteral("RTMP connected - YouTube login expired");
	}
	if (hasYouTubeApiWarning(target)) {
		return youtubeRtmpConnectedFailureText(message);
	}
	return message;
}

bool isYouTubeWaitingPhase(YouTubePhase phase)
{
	// Depends on the declaration order of YouTubePhase: one contiguous range plus everything
	// declared from StartInStudio onward.
	return (phase >= YouTubePhase::CheckingAfterRtmp && phase <= YouTubePhase::Preparing) ||
	       phase >= YouTubePhase::StartInStudio;
}

QString youtubeLiveWarningLabel(const QString &message)
{
	const auto begins = [&message](const char *prefix) {
		return message.startsWith(QLatin1StringView(prefix));
	};
	const bool tokenFailure = begins("YouTube token refresh failed");
	// Archive rotation is checked first, and token-refresh failures before the quota test. All
	// prefix tests are case-sensitive; the quota test is not.
	if (begins("YouTube archive rotation failed")) {
		return QStringLiteral("YouTube Live - retrying");
	}
	if (tokenFailure && message.contains(QLatin1StringView("invalid_grant"), Qt::CaseInsensitive)) {
		return QStringLiteral("RTMP only - login expired");
	}
	if (tokenFailure) {
		return QStringLiteral("Live - YouTube login warning");
	}
	if (message.contains(QLatin1StringView("quota"), Qt::CaseInsensitive)) {
		return QStringLiteral("Live - YouTube API quota warning");
	}
	// The table is searched in order and the first matching prefix wins. The count 9 in the type
	// must match the number of entries.
	static const std::array<std::pair<const char *, const char *>, 9> prefixes{{
		{"YouTube API start failed", "Live signal - API did not confirm live"},
		{"YouTube broadcast lookup blocked", "Live signal - broadcast list too large"},
		{"YouTube broadcast lookup found no broadcasts", "Live signal - no broadcast found"},
		{"YouTube broadcast lookup found no reusable completed broadcast", "No reusable previous broadcast"},
		{"YouTube previous broadcast reuse failed", "Previous broadcast reuse failed"},
		{"YouTube broadcast lookup found no bound stream", "Live signal - no bound stream"},
		{"YouTube broadcast start blocked: no active broadcast matched", "Live signal - stream key mismatch"},
		{"YouTube broadcast start blocked: selected broadcast", "Live signal - selected broadcast unavailable"},
		{"YouTube broadcast start blocked: multiple active broadcasts", "Live signal - multiple broadcasts"},
	}};
	for (const auto &[prefix, label] : prefixes) {
		if (begins(prefix)) {
			return QString::fromLatin1(label);
		}
	}
	return QStringLiteral("Live - YouTube API warning");
}

// Follows the tooltip's order, except that a stored Live, Starting or Stopping status is checked
// before the enabled flag.
QString targetBadgeText(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	// A session whose output is neither idle nor failed speaks for the target.
	if (isRunningStatus(runtime)) {
		return targetShortStateText(target, runtime);
	}
	// A live target with an API warning still shows "LIVE" on its badge; the warning appears in
	// the tooltip instead.
	if (target.status == TargetStatus::Live && hasYouTubeApiWarning(target)) {
		return QStringLiteral("LIVE");
	}
	if (hasYouTubeTokenRefreshFailure(target)) {
		return QStringLiteral("Needs login");
	}
	if (hasYouTubeApiWarning(target)) {
		return QStringLiteral("API warning");
	}
	if (!target.statusMessage.isEmpty()) {
		return QStringLiteral("Error");
	}
	switch (target.status) {
	case TargetStatus::Live:
		return QStringLiteral("LIVE");
	case TargetStatus::Starting:
		return QStringLiteral("STARTING");
	case TargetStatus::Stopping:
		return QStringLiteral("STOPPING");
	default:
		break;
	}
	// A disabled, idle target is labeled "Manual" without being validated, so setup problems show
	// only once it is enabled.
	if (!target.enabled) {
		return QStringLiteral("Manual");
	}
	QString failure;
	if (failsValidation(target, &failure)) {
		// Maps validation messages to short words. Matching is exact, except that any message
		// starting with "Server URL" is accepted; anything unrecognized becomes "Needs setup".
		if (failure == QLatin1StringView("Stream key is empty.")) {
			return QStringLiteral("Needs key");
		}
		if (failure.startsWith(QLatin1StringView("Server URL"))) {
			return QStringLiteral("Needs server");
		}
		if (failure == QLatin1StringView("Login mode does not match the selected platform.")) {
			return QStringLiteral("Login mismatch");
		}
		if (failure == QLatin1StringView("Reconnect settings are invalid.")) {
			return QStringLiteral("Reconnect issue");
		}
		return QStringLiteral("Needs setup");
	}
	if (youtubeLoginMissing(target)) {
		return QStringLiteral("Needs login");
	}
	if (youtubeManual(target)) {
		return QStringLiteral("RTMP ready");
	}
	return QStringLiteral("Ready");
}

QString targetStatusTooltip(const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	// A running session shows the full state line rather than the advice below.
	if (isRunningStatus(runtime)) {
		return targetStateText(target, runtime);
	}
	const QString message = statusMessage(target);
	if (target.status == TargetStatus::Live && hasYouTubeApiWarning(target)) {
		return QStringLiteral("This target is live. YouTube API warning: %1").arg(message);
	}
	if (hasYouTubeTokenRefreshFailure(target)) {
		return QStringLiteral("Reconnect YouTube login to enable automatic YouTube Live start. Manual RTMP can "
				      "still start.");
	}
	if (hasYouTubeApiWarning(target)) {
		return QStringLiteral("YouTube API start needs attention. RTMP can still start. Detail: %1")
			.arg(message);
	}
	if (!target.statusMessage.isEmpty()) {
		return target.statusMessage;
	}
	// Unlike the badge, the disabled check comes before the Live, Starting and Stopping status
	// checks.
	if (!target.enabled) {
		return QStringLiteral("Automatic and bulk starts are off. Individual Start remains available.");
	}
	if (target.status == TargetStatus::Live) {
		return QStringLiteral("This target is live.");
	}
	if (target.status == TargetStatus::Starting || target.status == TargetStatus::Stopping) {
		return targetStatusLabel(target.status);
	}
	QString failure;
	// Shows the validator's own message in full, where the badge shortens it.
	if (failsValidation(target, &failure)) {
		return failure;
	}
	if (youtubeLoginMissing(target)) {
		return QStringLiteral("Connect YouTube login to enable automatic YouTube Live start.");
	}
	if (youtubeManual(target)) {
		return QStringLiteral("Ready to send RTMP signal. YouTube Studio or YouTube login is needed for "
				      "automatic broadcast start.");
	}
	return QStringLiteral("Ready to start.");
}

// Takes the status as an int, so callers pass the TargetStatus value cast to int. The error flag
// or Error status wins over the warning flag. A warning uses the same color as Starting and
// Stopping, and idle targets are colored by the enabled flag.
QColor targetStatusColor(int status, bool enabled, bool error, bool warning)
{
	if (error || status == int(TargetStatus::Error)) {
		return QColor(224, 80, 80);
	}
	if (warning) {
		return QColor(214, 166, 64);
	}
	if (status == int(TargetStatus::Live)) {
		return QColor(72, 186, 105);
	}
	if (status == int(TargetStatus::Starting) || status == int(TargetStatus::Stopping)) {
		return QColor(214, 166, 64);
	}
	return enabled ? QColor(190, 190, 190) : QColor(145, 145, 145);
}

} // namespace vrx
