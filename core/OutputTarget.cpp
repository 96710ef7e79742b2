/*
 * Maps each stored enumeration to its settings-file id and its display label through small
 * constant tables, which two templates scan in a straight line. The first row of each table is
 * also the fallback, both for unknown text and for out-of-range values. The rest are small helpers
 * for targets: UUID ids, masking secrets for logs, checking a login mode against a platform id,
 * and stripping OAuth fields that the relay owns.
 */
#include "OutputTarget.hpp"

#include <QUuid>

namespace vrx {

namespace {

// One row per value; the first row is the fallback used for unknown ids and out-of-range values.
template<typename Enum> struct EnumRow {
	Enum value;
	// The settings-file id, compared exactly. It is empty in the status table because statuses are
	// never stored.
	const char *id;
	// The text shown to the user. It is empty for encoder groups, since only their ids are looked
	// up here.
	const char *label;
};

constexpr EnumRow<EncoderGroup> kEncoderGroups[] = {
	{EncoderGroup::Horizontal, "vrx-horizontal", ""},
	{EncoderGroup::Vertical, "vrx-vertical", ""},
	{EncoderGroup::HorizontalCanvas, "vrx-horizontal-canvas", ""},
};

// Row order matters only for the first row: any unknown id reads as ManualRtmp. For example,
// "Twitch-OAuth" does not match "twitch-oauth", so it gives ManualRtmp.
constexpr EnumRow<AuthMode> kAuthModes[] = {
	{AuthMode::ManualRtmp, "manual-rtmp", "Manual RTMP key"},
	{AuthMode::TwitchOAuth, "twitch-oauth", "Login with Twitch"},
	{AuthMode::YouTubeOAuth, "youtube-oauth", "Login with YouTube"},
	{AuthMode::KickOAuth, "kick-oauth", "Login with Kick"},
};

constexpr EnumRow<SceneMode> kSceneModes[] = {
	{SceneMode::FollowObs, "follow-obs", "Follow OBS Program"},
	{SceneMode::FixedScene, "fixed-scene", "Fixed OBS Scene"},
	{SceneMode::LinkedScene, "linked-scene", "Linked OBS Scene"},
};

constexpr EnumRow<YouTubeBroadcastMode> kBroadcastModes[] = {
	{YouTubeBroadcastMode::Normal, "normal", "Normal - keep one YouTube broadcast"},
	{YouTubeBroadcastMode::ArchiveRotation, "archive-rotation", "Archive rotation"},
};

constexpr EnumRow<TargetStatus> kStatuses[] = {
	{TargetStatus::Stopped, "", "Stopped"}, {TargetStatus::Starting, "", "Starting"},
	{TargetStatus::Live, "", "Live"},       {TargetStatus::Stopping, "", "Stopping"},
	{TargetStatus::Error, "", "Error"},
};

// Scans linearly. A value with no row, such as a stored 9 cast to AuthMode, returns row 0, so it
// writes as "manual-rtmp".
template<typename Enum, size_t N> const EnumRow<Enum> &rowOf(const EnumRow<Enum> (&rows)[N], Enum value)
{
	for (const auto &row : rows) {
		if (row.value == value) {
			return row;
		}
	}
	return rows[0];
}

// Compares case-sensitively against the Latin-1 id. Empty or unmatched text gives the first row's
// value.
template<typename Enum, size_t N> Enum fromId(const EnumRow<Enum> (&rows)[N], const QString &id)
{
	for (const auto &row : rows) {
		if (id == QLatin1StringView(row.id)) {
			return row.value;
		}
	}
	return rows[0].value;
}

} // namespace

EncoderGroup encoderGroupFromString(const QString &id)
{
	return fromId(kEncoderGroups, id);
}

QString encoderGroupToString(EncoderGroup group)
{
	return QString::fromLatin1(rowOf(kEncoderGroups, group).id);
}

AuthMode authModeFromString(const QString &id)
{
	return fromId(kAuthModes, id);
}

QString authModeToString(AuthMode mode)
{
	return QString::fromLatin1(rowOf(kAuthModes, mode).id);
}

QString authModeLabel(AuthMode mode)
{
	return QString::fromLatin1(rowOf(kAuthModes, mode).label);
}

SceneMode sceneModeFromString(const QString &id)
{
	return fromId(kSceneModes, id);
}

QString sceneModeToString(SceneMode mode)
{
	return QString::fromLatin1(rowOf(kSceneModes, mode).id);
}

QString sceneModeLabel(SceneMode mode)
{
	return QString::fromLatin1(rowOf(kSceneModes, mode).label);
}

YouTubeBroadcastMode youtubeBroadcastModeFromString(const QString &id)
{
	return fromId(kBroadcastModes, id);
}

QString youtubeBroadcastModeToString(YouTubeBroadcastMode mode)
{
	return QString::fromLatin1(rowOf(kBroadcastModes, mode).id);
}

QString youtubeBroadcastModeLabel(YouTubeBroadcastMode mode)
{
	return QString::fromLatin1(rowOf(kBroadcastModes, mode).label);
}

QString targetStatusLabel(TargetStatus status)
{
	return QString::fromLatin1(rowOf(kStatuses, status).label);
}

bool SceneRoute::isComplete() const
{
	// A name made only of whitespace counts as missing. The UUIDs are not checked.
	return !obsSceneName.trimmed().isEmpty() && !outputSceneName.trimmed().isEmpty();
}

QString newTargetId()
{
	return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString maskSecret(const QString &value)
{
	// Empty stays empty, so a log can still tell an unset secret from a set one.
	return value.isEmpty() ? QString() : QStringLiteral("********");
}

bool authModeMatchesPlatform(const QString &platformId, AuthMode mode)
{
	switch (mode) {
	case AuthMode::ManualRtmp:
		// Manual keys match any platform id, even an empty one.
		return true;
	case AuthMode::TwitchOAuth:
		return platformId == QLatin1StringView("twitch");
	case AuthMode::YouTubeOAuth:
		return platformId == QLatin1StringView("youtube");
	case AuthMode::KickOAuth:
		return platformId == QLatin1StringView("kick");
	}
	// Reached only for out-of-range enum values.
	return false;
}

bool clearRelayOAuthFields(OutputTarget &target)
{
	// Other modes, YouTube included, keep their own client and token fields untouched.
	if (target.authMode != AuthMode::TwitchOAuth && target.authMode != AuthMode::KickOAuth) {
		return false;
	}
	bool changed = false;
	// The account name and credential reference are not in this list, so they survive the
	// clearing.
	for (QString *field : {&target.oauthClientId, &target.oauthClientSecret, &target.oauthClientSecretRef,
			       &target.oauthRefreshToken, &target.oauthRefreshTokenRef}) {
		// Only non-empty fields count as a change, so a second call returns false.
		if (!field->isEmpty()) {
			field->clear();
			changed = true;
		}
	}
	return changed;
}

} // namespace vrx
