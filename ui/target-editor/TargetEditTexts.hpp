/*
 * Holds the target editor's user-visible texts in one X-macro list, where each entry is a name and
 * its English text. The list is expanded in two places. Here it becomes ModuleText constants in
 * EditText whose keys are "TargetEdit." plus the name. In allModuleTexts it becomes the list the
 * en-US locale file is checked against. Four menu texts are declared by hand and appended to that
 * list, and targetEditText turns any ModuleText into the shown string through the module's locale
 * lookup.
 */
#pragma once

#include <QList>
#include <QString>

namespace vrx {

// A text the user sees: its key in the module's locale files and the English text used when the locale has none.
struct ModuleText {
	// Compared with the locale lookup's answer: getting the key itself back means the locale has
	// no text, so the English one is used.
	const char *key;
	// Placeholders %1 and %2 in this text are filled by QString::arg where it is used, so a
	// translation must keep them.
	const char *english;
};

// Every text of the target edit dialog, listed once: X(name, English text), keyed "TargetEdit.<name>".
// clang-format off
#define VRX_TARGET_EDIT_TEXTS(X) \
	X(Title, "Edit Destination") \
	X(Intro, "Configure one streaming destination. Start and stop it from Controls in VRX Streaming.") \
	X(Save, "Save") \
	X(Cancel, "Cancel") \
	X(Advanced, "Advanced settings") \
	X(Name, "Destination name") \
	X(NamePlaceholder, "Example: YouTube vertical") \
	X(NewTarget, "New Target") \
	X(Platform, "Platform") \
	X(Connection, "Connection") \
	X(Connect, "Connect") \
	X(Disconnect, "Disconnect") \
	X(Waiting, "Waiting...") \
	X(YouTubeBroadcast, "YouTube broadcast") \
	X(YouTubeBroadcastTooltip, "Archive splitting keeps the RTMP upload running and changes YouTube broadcasts every 11 hours 30 minutes.") \
	X(YouTubeStream, "YouTube stream") \
	X(YouTubeStreamTooltip, "YouTube returns reusable saved RTMP streams here. Single-use streams can still be entered in the Stream key field.") \
	X(YouTubeManualKey, "Manual key (including single-use streams)") \
	X(YouTubeLegalLinks, "VRX reads and manages YouTube Live broadcasts and streams for this account. Before connecting, review the " \
		"<a href=\"https://vrx-ruzerevorov.invalid/privacy\">VRX Privacy Policy</a>, " \
		"<a href=\"https://www.youtube.com/t/terms\">YouTube Terms of Service</a>, " \
		"<a href=\"https://policies.google.com/privacy\">Google Privacy Policy</a>, and " \
		"<a href=\"https://myaccount.google.com/permissions\">Google permissions</a>.") \
	X(Server, "Server") \
	X(ServerPlaceholder, "rtmp:// or rtmps:// server URL") \
	X(UsePreset, "Use preset") \
	X(RestorePresetTooltip, "Restore the built-in server URL.") \
	X(NoPresetTooltip, "This platform does not have a safe built-in server URL.") \
	X(StreamKey, "Stream key") \
	X(StreamKeyPlaceholder, "Enter stream key") \
	X(SavedStreamKeyPlaceholder, "Saved stream key exists - leave blank to keep") \
	X(ConnectTwitchKeyPlaceholder, "Connect Twitch to retrieve the stream key") \
	X(ConnectKickKeyPlaceholder, "Connect Kick to retrieve the stream key") \
	X(ShowKey, "Show key") \
	X(OutputMode, "Output direction") \
	X(OutputMain, "OBS Main") \
	X(OutputHorizontalCanvas, "VRX Horizontal (16:9)") \
	X(OutputVertical, "Vertical (9:16)") \
	X(OutputMainName, "OBS Main") \
	X(OutputHorizontalName, "VRX Horizontal") \
	X(OutputVerticalName, "VRX Vertical") \
	X(IncludeStartAll, "Include in Start All") \
	X(IncludeStartAllTooltip, "When enabled, VRX Streaming includes this destination in Start All.") \
	X(CustomOAuth, "Use custom Google OAuth app") \
	X(CustomOAuthTooltip, "Use your own Google OAuth Client ID and Client Secret instead of the VRX publisher app.") \
	X(OAuthClientId, "OAuth Client ID") \
	X(OAuthClientIdPlaceholder, "OAuth app Client ID") \
	X(OAuthClientSecret, "OAuth Client Secret") \
	X(OAuthClientSecretPlaceholder, "Optional client secret") \
	X(VideoEncoder, "Video encoder") \
	X(AutoEncoder, "Auto (recommended - H.264)") \
	X(AutoEncoderTooltip, "Auto selects a compatible H.264 hardware encoder when possible. VRX creates a separate VRX encoder for this output, including Vertical; it does not reuse OBS's active streaming encoder.") \
	X(CustomEncoder, "Custom: %1") \
	X(SceneRouting, "Scene routing") \
	X(SceneRoutingTooltip, "Choose whether this VRX output follows OBS Program or uses a separate OBS scene.") \
	X(Scene, "Scene") \
	X(ScenePlaceholder, "OBS scene name for Fixed mode, or fallback scene for Linked mode") \
	X(SceneFollowObs, "Follow OBS Program") \
	X(SceneFixed, "Fixed OBS scene") \
	X(SceneLinked, "Linked OBS scenes") \
	X(ShareEncoder, "Share encoder with matching VRX destinations") \
	X(ShareEncoderTooltip, "Destinations with the same VRX output direction, canvas and bitrate can reuse one VRX encoder. The active OBS streaming encoder is not shared.") \
	X(AllowBulk, "Allow automatic and bulk starts") \
	X(AllowBulkTooltip, "Controls Start All and OBS-linked automatic starts. Individual Start remains available.") \
	X(AutoStartObs, "Start this destination when OBS starts streaming") \
	X(AutoStopObs, "Stop this destination when OBS stops streaming") \
	X(AutoReconnect, "Auto reconnect") \
	X(ReconnectRetries, "Reconnect retries") \
	X(ReconnectRetrySuffix, " retries") \
	X(ReconnectDelay, "Reconnect delay") \
	X(SecondsSuffix, " sec") \
	X(VideoBitrate, "Video bitrate") \
	X(AudioBitrate, "Audio bitrate") \
	X(KbpsSuffix, " kbps") \
	X(DefaultValue, "Default") \
	X(Keyframe, "Keyframe interval") \
	X(ManualRtmp, "Manual RTMP") \
	X(LoginTwitch, "Log in with Twitch") \
	X(LoginYouTube, "Log in with YouTube") \
	X(LoginKick, "Log in with Kick") \
	X(BroadcastNormal, "Normal") \
	X(BroadcastArchive, "Archive rotation") \
	X(PlatformManualRtmp, "Manual RTMP") \
	X(PlatformHintManual, "Paste the RTMP or RTMPS server URL supplied by the platform.") \
	X(PlatformHintPreset, "Server preset: %1") \
	X(PlatformHintRecommended, " Recommended: %1 at %2 kbps.") \
	X(PlatformNoteTwitch, "Use Horizontal unless you are intentionally producing a mobile-only layout.") \
	X(PlatformNoteYouTube, "YouTube works well for both horizontal and vertical outputs.") \
	X(PlatformNoteKick, "Kick ingest commonly uses RTMPS.") \
	X(PlatformNoteCustom, "Paste the RTMP URL and stream key issued by the streaming service.") \
	X(AuthManualHelp, "Manual RTMP uses the server URL and stream key entered below. YouTube manual RTMP sends signal only; start the broadcast in YouTube Studio or switch to Login with YouTube.") \
	X(AuthConnectTwitchHelp, "Connect needs the VRX publisher's login relay, which this build cannot vouch for. Where the relay answers, it signs you in to Twitch and VRX retrieves this account's stream key; where it cannot be reached, the login stops with a message. A stream key pasted with Manual RTMP always works.") \
	X(AuthConnectYouTubeHelp, "Connect uses the Google OAuth client built into VRX; this build cannot vouch that Google accepts it. The way known to work is your own Google OAuth client: check Use custom Google OAuth app under Advanced settings and paste the client's JSON. After the login VRX retrieves reusable saved streams for selection; single-use streams can still be entered manually.") \
	X(AuthCustomYouTubeHelp, "Enter a Google OAuth Client ID and Client Secret, then press Connect. VRX retrieves reusable saved streams and uses this login to start YouTube Live. Redirect URI: http://localhost:17371/callback") \
	X(AuthConnectKickHelp, "Connect needs the VRX publisher's login relay, which this build cannot vouch for. Where the relay answers, it signs you in to Kick and VRX retrieves this account's stream URL and key; where it cannot be reached, the login stops with a message. A server URL and stream key pasted with Manual RTMP always work.") \
	X(AuthConnectedTwitch, "Connected as %1. Use Disconnect to remove this connection.") \
	X(AuthConnectedYouTube, "Connected as %1. Use Disconnect to remove this connection.") \
	X(AuthConnectedKick, "Connected as %1. Use Disconnect to remove this connection.") \
	X(AuthWaitingTwitch, "Waiting for Twitch login. The saved connection remains unchanged until this login succeeds and you press Save.") \
	X(AuthWaitingYouTube, "Waiting for YouTube login. The saved connection remains unchanged until this login succeeds and you press Save.") \
	X(AuthWaitingKick, "Waiting for Kick login. The saved connection remains unchanged until this login succeeds and you press Save.") \
	X(AuthSelectSupported, "Select a supported account login first.") \
	X(AuthOpeningNew, "Opening %1 login in your browser...") \
	X(AuthOpeningExisting, "Opening %1 login. The saved connection stays unchanged unless the new login succeeds and you press Save.") \
	X(AuthOpeningYouTubeNew, "Opening YouTube login in your browser...") \
	X(AuthOpeningYouTubeExisting, "Opening YouTube login. The saved connection stays unchanged unless the new login succeeds and you press Save.") \
	X(AuthSecretTooLarge, "OAuth Client Secret is too large. Paste only the client_secret value, or paste the Google OAuth JSON so VRX can extract it.") \
	X(AuthCustomCredentialsRequired, "Google Client ID and Client Secret are both required for a custom OAuth app. Redirect URI: http://localhost:17371/callback.") \
	X(AuthNoBundledYouTube, "This VRX build does not contain a YouTube OAuth application. Enable the custom Google OAuth app option and enter its credentials.") \
	X(AuthClientChanged, "This YouTube authorization belongs to another OAuth client. Press Connect to log in with this client; on Save without a new login the authorization is removed.") \
	X(AuthConnectedReview, "Connected as %1. Review the settings, then press Save.") \
	X(AuthConnectedChooseStream, "Connected as %1. Choose a reusable YouTube stream or enter a key manually, then Save.") \
	X(AuthConnectedNoStreams, "Connected as %1. No reusable RTMP streams were returned; enter a YouTube stream key manually, then Save.") \
	X(AuthConnectedStreamsLoaded, "Connected as %1. %2 reusable YouTube stream(s) loaded; review the selection, then press Save.") \
	X(AuthReconnectFailed, "Reconnect failed; the saved connection was not changed. %1") \
	X(AuthIgnoredResult, "An OAuth result was ignored because the selected platform or login mode changed.") \
	X(AuthDisconnectedTwitch, "Twitch was disconnected in this editor. Press Save to remove the saved key, or Cancel to keep it.") \
	X(AuthDisconnectedYouTube, "YouTube was disconnected in this editor. Press Save to remove the saved authorization, or Cancel to keep it.") \
	X(AuthDisconnectedKick, "Kick was disconnected in this editor. Press Save to remove the saved key, or Cancel to keep it.") \
	X(ValidationTitle, "Check destination settings") \
	X(ValidationAuthMode, "Login mode does not match the selected platform.") \
	X(ValidationServerEmpty, "Enter a server URL.") \
	X(ValidationServerScheme, "The server URL must start with rtmp:// or rtmps://.") \
	X(ValidationServerHost, "The server URL does not contain a host name.") \
	X(ValidationLegacyUrl, "The legacy generic RTMP URL cannot be used. Paste the server URL issued for this stream.") \
	X(ValidationStreamKey, "Enter a stream key.") \
	X(ValidationReconnect, "Check the reconnect settings.") \
	X(ValidationEncoder, "The encoder settings are outside the supported range.") \
	X(ValidationFixedScene, "Select an OBS scene when using Fixed scene mode.")
// clang-format on

namespace EditText {
// The name is stringized into the key: X(Save, "Save") becomes EditText::Save with key
// "TargetEdit.Save" and English "Save". inline constexpr gives one definition shared by every file
// that includes this header.
#define VRX_DECLARE_EDIT_TEXT(name, english) inline constexpr ModuleText name{"TargetEdit." #name, english};
// A name listed twice would be a redefinition and fail to compile, which keeps each dialog key
// unique. Names that share an English text, such as OutputMain and OutputMainName, still have
// separate keys. Some texts are compared as well as shown: NewTarget is matched against the name
// field in handleOAuthFinished, and validationMessage maps validator sentences onto the Validation
// entries.
VRX_TARGET_EDIT_TEXTS(VRX_DECLARE_EDIT_TEXT)
#undef VRX_DECLARE_EDIT_TEXT
} // namespace EditText

// The main dock's menu reads these; they live here so that the locale file has one list to be checked against.
namespace MenuText {
// These keys use the VRXMenu prefix and sit outside the macro, so a new menu text must also be
// added to allModuleTexts by hand, after the dialog texts.
inline constexpr ModuleText Privacy{"VRXMenu.Privacy", "Privacy Policy"};
inline constexpr ModuleText Terms{"VRXMenu.Terms", "Terms of Use"};
inline constexpr ModuleText GooglePermissions{"VRXMenu.GooglePermissions", "Google permissions / revoke access"};
inline constexpr ModuleText TwitchSimulcasting{"VRXMenu.TwitchSimulcasting", "Twitch simulcasting terms"};
} // namespace MenuText

// Every text above, dialog texts first, each once: what the module's en-US locale file must hold.
const QList<ModuleText> &allModuleTexts();

// The module's translation of the key, or the English text when the locale has none, has an empty one or gives
// the key back. Both are read as UTF-8.
QString targetEditText(const char *key, const char *english);
// The form used throughout the dialog: it passes the text's key and English fallback to the
// overload above.
QString targetEditText(const ModuleText &text);

} // namespace vrx
