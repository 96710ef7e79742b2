#pragma once

#include <QList>
#include <QString>

namespace vrx {

// Which picture a target streams. Stored as int32; unknown values behave like Horizontal.
enum class EncoderGroup : qint32 {
	Horizontal = 0,       // the host's main output
	Vertical = 1,         // the module's vertical canvas
	HorizontalCanvas = 2, // the module's own horizontal canvas
};

enum class AuthMode : qint32 {
	ManualRtmp = 0,
	TwitchOAuth = 1,
	YouTubeOAuth = 2,
	KickOAuth = 3,
};

enum class SceneMode : qint32 {
	FollowObs = 0,
	FixedScene = 1,
	LinkedScene = 2,
};

enum class YouTubeBroadcastMode : qint32 {
	Normal = 0,
	ArchiveRotation = 1,
};

// Run-time only; never stored.
enum class TargetStatus : qint32 {
	Stopped = 0,
	Starting = 1,
	Live = 2,
	Stopping = 3,
	Error = 4,
};

// The string ids are what the settings file stores; reading compares them exactly, and any other text reads
// as the enumeration's fallback (its value 0). Writing an out-of-range value gives the fallback id.
EncoderGroup encoderGroupFromString(const QString &id);
QString encoderGroupToString(EncoderGroup group);

AuthMode authModeFromString(const QString &id);
QString authModeToString(AuthMode mode);
QString authModeLabel(AuthMode mode);

SceneMode sceneModeFromString(const QString &id);
QString sceneModeToString(SceneMode mode);
QString sceneModeLabel(SceneMode mode);

YouTubeBroadcastMode youtubeBroadcastModeFromString(const QString &id);
QString youtubeBroadcastModeToString(YouTubeBroadcastMode mode);
QString youtubeBroadcastModeLabel(YouTubeBroadcastMode mode);

QString targetStatusLabel(TargetStatus status);

// A host scene routed to the scene a target streams while that host scene is on program.
struct SceneRoute {
	QString obsSceneName;
	QString obsSceneUuid;
	QString outputSceneName;
	QString outputSceneUuid;

	// Both names, trimmed, are non-empty.
	bool isComplete() const;

	bool operator==(const SceneRoute &other) const = default;
};

// One stream target. The three secrets (streamKey, oauthClientSecret, oauthRefreshToken) live in memory only;
// the settings file holds their credential references.
struct OutputTarget {
	QString id;
	QString name;
	QString platformId;
	AuthMode authMode = AuthMode::ManualRtmp;
	YouTubeBroadcastMode youtubeBroadcastMode = YouTubeBroadcastMode::Normal;
	QString authAccountName;
	QString authCredentialRef;
	QString oauthClientId;
	QString oauthClientSecret;
	QString oauthClientSecretRef;
	QString oauthRefreshToken;
	QString oauthRefreshTokenRef;
	QString serverUrl;
	QString streamKey;
	EncoderGroup encoderGroup = EncoderGroup::Horizontal;
	bool useSharedEncoder = true;
	bool autoStartWithObs = false;
	bool autoStopWithObs = true;
	bool reconnectEnabled = true;
	qint32 reconnectMaxRetries = 20;
	qint32 reconnectDelaySeconds = 2;
	qint32 videoBitrateKbps = 0;
	qint32 audioBitrateKbps = 0;
	qint32 keyframeSeconds = 2;
	QString videoEncoderId;
	QString audioEncoderId;
	SceneMode sceneMode = SceneMode::FollowObs;
	QString sceneName;
	QString sceneUuid;
	QList<SceneRoute> sceneRoutes;
	bool enabled = true;
	bool startWithAll = true;
	TargetStatus status = TargetStatus::Stopped;
	QString statusMessage;

	bool operator==(const OutputTarget &other) const = default;
};

// A fresh random UUID, 36 characters, without braces. Also the id of new canvas scenes and layout items.
QString newTargetId();

// Eight asterisks for any non-empty value, so that a secret's length never reaches a log line.
QString maskSecret(const QString &value);

// Manual keys work everywhere; each login mode belongs to exactly one platform id (compared case-sensitively).
bool authModeMatchesPlatform(const QString &platformId, AuthMode mode);

// Twitch and Kick logins go through the publisher relay, which owns the OAuth client: a target of those modes
// must not keep client fields or tokens of its own. Returns whether anything was cleared.
bool clearRelayOAuthFields(OutputTarget &target);

} // namespace vrx
