/*
 * Classifies targets, host services, encoders and the host's Twitch Dual Format setup from plain
 * fields and text, keeping no state. Platform and service names are compared without regard to
 * case; encoder ids are compared exactly.
 */
#include "TargetPredicates.hpp"

#include <QUrl>

namespace vrx {

namespace {

constexpr QStringView kTwitchWebDomain = u"twitch.tv";
constexpr QStringView kTwitchIngestDomain = u"contribute.live-video.net";

bool isOnDomain(const QString &host, QStringView domain)
{
	// The leading dot means only the domain itself or one of its subdomains matches:
	// "live.twitch.tv" does, "nottwitch.tv" does not.
	return host == domain || host.endsWith(u'.' + domain.toString());
}

} // namespace

bool isYouTubeTarget(const OutputTarget &target)
{
	return target.platformId.compare(u"youtube", Qt::CaseInsensitive) == 0;
}

bool isTwitchTarget(const OutputTarget &target)
{
	const QString platform = target.platformId.trimmed();
	if (platform.compare(u"twitch", Qt::CaseInsensitive) == 0 || target.authMode == AuthMode::TwitchOAuth) {
		return true;
	}
	// Only a blank or "custom" platform that uses manual RTMP gets as far as the server address
	// check.
	if ((!platform.isEmpty() && platform.compare(u"custom", Qt::CaseInsensitive) != 0) ||
	    target.authMode != AuthMode::ManualRtmp) {
		return false;
	}
	// A server text without a scheme has no host, so it never matches.
	const QString host = QUrl(target.serverUrl.trimmed()).host().trimmed().toLower();
	return isOnDomain(host, kTwitchWebDomain) || isOnDomain(host, kTwitchIngestDomain);
}

bool isCustomRtmpService(QStringView text)
{
	return text.trimmed().compare(u"rtmp_custom", Qt::CaseInsensitive) == 0;
}

bool isBuiltInTwitchService(QStringView serviceName, QStringView type, QStringView id)
{
	return !isCustomRtmpService(type) && !isCustomRtmpService(id) &&
	       serviceName.trimmed().compare(u"Twitch", Qt::CaseInsensitive) == 0;
}

TwitchDualFormatState classifyTwitchDualFormat(QStringView platform, bool multitrackEnabled,
					       QStringView extraCanvasUuid, QStringView verticalCanvasUuid)
{
	// The checks run in this order, so the first missing piece is the one reported. Example: a
	// Twitch stream with a vertical canvas and multitrack on, but no extra canvas, is
	// OtherExtraCanvas.
	if (platform.trimmed().compare(u"twitch", Qt::CaseInsensitive) != 0) {
		return TwitchDualFormatState::NotTwitchStream;
	}
	if (verticalCanvasUuid.trimmed().isEmpty()) {
		return TwitchDualFormatState::VerticalCanvasMissing;
	}
	if (!multitrackEnabled) {
		return TwitchDualFormatState::MultitrackVideoOff;
	}
	const QStringView extra = extraCanvasUuid.trimmed();
	// Both UUIDs are trimmed and compared without regard to case.
	if (extra.isEmpty() || extra.compare(verticalCanvasUuid.trimmed(), Qt::CaseInsensitive) != 0) {
		return TwitchDualFormatState::OtherExtraCanvas;
	}
	return TwitchDualFormatState::UsesVerticalCanvas;
}

bool isNewNvencEncoder(QStringView id)
{
	return id.startsWith(u"obs_nvenc_");
}

bool isFfmpegNvencEncoder(QStringView id)
{
	// These are exact, case-sensitive ids.
	return id == u"ffmpeg_nvenc" || id == u"ffmpeg_hevc_nvenc";
}

} // namespace vrx
