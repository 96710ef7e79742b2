/*
 * Checks one output target against a fixed series of rules and stops at the first that fails,
 * handing its sentence to the optional message through fail. The rules run in order: the enabled
 * flag, login against platform, YouTube archive splitting, the shape and host of the server URL,
 * TikTok's legacy address, the stream key, the reconnect ranges, the encoder ranges and the fixed
 * scene.
 */
#include "TargetValidation.hpp"

#include <QUrl>

namespace vrx {

namespace {

// Writes the sentence only when a message was passed and always returns false, so each rule can
// return this call directly.
bool fail(QString *message, const char *sentence)
{
	if (message) {
		*message = QString::fromUtf8(sentence);
	}
	return false;
}

// Negative values are as unusable as values above the limit.
bool aboveUnsigned(qint32 value, quint32 limit)
{
	// The cast turns a negative value into a huge one: -1 becomes 4294967295, which is above every
	// limit.
	return static_cast<quint32>(value) > limit;
}

} // namespace

bool validateTarget(const OutputTarget &target, QString *message, bool requireEnabled)
{
	// With requireEnabled false, a disabled target's other settings can still be checked.
	if (requireEnabled && !target.enabled) {
		return fail(message, "Target is disabled.");
	}
	if (!authModeMatchesPlatform(target.platformId, target.authMode)) {
		return fail(message, "Login mode does not match the selected platform.");
	}
	// A YouTube login both permits archive splitting and lifts the stream key requirement further
	// down.
	const bool youtubeLogin =
		target.platformId == QLatin1StringView("youtube") && target.authMode == AuthMode::YouTubeOAuth;
	if (target.youtubeBroadcastMode == YouTubeBroadcastMode::ArchiveRotation && !youtubeLogin) {
		return fail(message, "YouTube archive splitting requires Login with YouTube.");
	}

	const QString server = target.serverUrl.trimmed();
	if (server.isEmpty()) {
		return fail(message, "Server URL is empty.");
	}
	const QUrl url(server, QUrl::TolerantMode);
	const QString scheme = url.scheme().toLower();
	if (!url.isValid() || (scheme != QLatin1StringView("rtmp") && scheme != QLatin1StringView("rtmps"))) {
		return fail(message, "Server URL must start with rtmp:// or rtmps://.");
	}
	if (url.host(QUrl::FullyDecoded).trimmed().isEmpty()) {
		return fail(message, "Server URL must include a host name.");
	}
	// Only the legacy host with exactly the path "/live", in any case, is refused; the same host
	// with a longer path passes.
	if (target.platformId == QLatin1StringView("tiktok") &&
	    url.host(QUrl::FullyDecoded).compare(QLatin1StringView(kTikTokLegacyPushHost), Qt::CaseInsensitive) == 0 &&
	    url.path(QUrl::FullyDecoded).compare(QLatin1StringView("/live"), Qt::CaseInsensitive) == 0) {
		return fail(message,
			    "The legacy generic RTMP URL cannot be used. Paste the server URL issued for this stream.");
	}

	// A stored credential reference stands in for an empty key.
	if (!youtubeLogin && target.streamKey.trimmed().isEmpty() && target.authCredentialRef.trimmed().isEmpty()) {
		return fail(message, "Stream key is empty.");
	}
	// Retries and delay are checked only while reconnecting is on; a delay of 0 fails the lower
	// bound and 3601 fails the upper one.
	if (target.reconnectEnabled && (aboveUnsigned(target.reconnectMaxRetries, kMaxReconnectRetries) ||
					target.reconnectDelaySeconds < kMinReconnectDelaySeconds ||
					aboveUnsigned(target.reconnectDelaySeconds, kMaxReconnectDelaySeconds))) {
		return fail(message, "Reconnect settings are invalid.");
	}
	// Zero passes these checks, so an encoder default stays allowed.
	if (aboveUnsigned(target.videoBitrateKbps, kMaxVideoBitrateKbps) ||
	    aboveUnsigned(target.audioBitrateKbps, kMaxAudioBitrateKbps) ||
	    aboveUnsigned(target.keyframeSeconds, kMaxKeyframeSeconds)) {
		return fail(message, "Encoder settings are outside the supported range.");
	}
	if (target.encoderGroup == EncoderGroup::Horizontal && target.sceneMode == SceneMode::FixedScene &&
	    target.sceneName.trimmed().isEmpty()) {
		return fail(message, "Fixed scene mode needs an OBS scene.");
	}

	// Cleared on success so that a caller reusing one string shows no sentence left from an
	// earlier failure.
	if (message) {
		message->clear();
	}
	return true;
}

} // namespace vrx
