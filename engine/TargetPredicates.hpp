#pragma once

#include <core/OutputTarget.hpp>

#include <QString>
#include <QStringView>

namespace vrx {

// The host's Twitch Dual Format, as the host's own stream and profile say.
enum class TwitchDualFormatState : qint32 {
	NotTwitchStream = 0,
	VerticalCanvasMissing = 1,
	MultitrackVideoOff = 2,
	OtherExtraCanvas = 3,
	UsesVerticalCanvas = 4,
};

// Platform "youtube", compared without regard to case.
bool isYouTubeTarget(const OutputTarget &target);
// Platform "twitch" or a Twitch login; a custom manual target whose server lies on Twitch's web or ingest domain.
bool isTwitchTarget(const OutputTarget &target);

// The trimmed text is "rtmp_custom", ignoring case.
bool isCustomRtmpService(QStringView text);
// The host's own Twitch service: not a custom server (by type or id) and named "Twitch".
bool isBuiltInTwitchService(QStringView serviceName, QStringView type, QStringView id);
TwitchDualFormatState classifyTwitchDualFormat(QStringView platform, bool multitrackEnabled,
					       QStringView extraCanvasUuid, QStringView verticalCanvasUuid);

// The host's current NVENC encoders ("obs_nvenc_...") and FFmpeg's older ones take different settings keys.
bool isNewNvencEncoder(QStringView id);
bool isFfmpegNvencEncoder(QStringView id);

} // namespace vrx
