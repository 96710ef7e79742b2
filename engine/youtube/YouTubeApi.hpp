#pragma once

#include <core/HttpClient.hpp>
#include <engine/youtube/YouTubePhase.hpp>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vrx {

// The steps of the start path whose passing failures are retried, by the names their messages give them.
inline const QString kYouTubeTokenRefreshStage = QStringLiteral("token refresh");
inline const QString kYouTubeBroadcastLookupStage = QStringLiteral("broadcast lookup");
inline const QString kYouTubeStreamStatusStage = QStringLiteral("stream status");
inline const QString kYouTubeTransitionStage = QStringLiteral("broadcast transition");

// The public addresses the released module talks to; tests give the automation their own.
QUrl youtubeDataApiBaseUrl();
QUrl youtubeTokenEndpointUrl();
QUrl defaultCommentViewerBaseUrl();

// The comment viewer's three endpoints below a base address (scheme, host and port).
QUrl youtubeBroadcastSelectionUrl(const QUrl &base = defaultCommentViewerBaseUrl());
QUrl youtubeLiveStartUrl(const QUrl &base = defaultCommentViewerBaseUrl());
QUrl youtubeRecheckUrl(const QUrl &base = defaultCommentViewerBaseUrl());

// The reason names of a Data API error body ("error.reason", then each "error.errors[].reason"), trimmed, each
// once, in order of first appearance; empty when the body is not such an object.
QStringList youtubeErrorReasons(const HttpResponse &response);
bool youtubeErrorHasReason(const HttpResponse &response, const QStringList &reasons);
bool isYouTubeQuotaText(const QString &text);
bool isRetryableYouTubeError(const HttpResponse &response, const QString &errorText);
// The wait before a step's next try, after it has been retried `spent` times: 1, 2, 4, 8 and then 8 seconds.
int youtubeRetryDelayMs(int spent);
// A step may be retried this often before its failure is final.
inline constexpr int kYouTubeMaxRetries = 5;
// A session's access token is used while it lasts longer than this.
inline constexpr qint64 kYouTubeTokenReuseMarginMs = 30000;
QString stripHtmlTags(const QString &text);
// Empty for a success; else one English text, with secrets of the body redacted.
QString youtubeApiErrorText(const HttpResponse &response);

// Google's refresh-token grant for the client, to the token endpoint.
HttpRequest youtubeTokenRefreshRequest(const QUrl &tokenUrl, const QString &clientId, const QString &clientSecret,
				       const QString &refreshToken);
// A token reply: its "access_token" (empty when missing) and its life in seconds ("expires_in" as whole seconds,
// 3600 when missing or not whole, at least 60).
struct YouTubeToken {
	QString accessToken;
	qint64 lifeSeconds = 0;
};
YouTubeToken parseYouTubeToken(const HttpResponse &response);

// A broadcast's "status"."lifeCycleStatus", and its trimmed "contentDetails"."boundStreamId".
QString youtubeLifeCycleStatus(const QJsonObject &broadcast);
QString youtubeBoundStreamId(const QJsonObject &broadcast);

// The reply body as a JSON object; empty when it is none.
QJsonObject youtubeReplyObject(const HttpResponse &response);
// The bound broadcast, as a bind reply returns it, has an id and is bound to exactly that stream.
bool isYouTubeBindingConfirmed(const QJsonObject &boundBroadcast, const QString &streamId);

// The phase (StartInStudio to NeedsAttention) a failed start's text belongs to.
YouTubePhase youtubeFailureCategory(const QString &failure);
// The hint shown for a failed start once RTMP is connected, and before any video was sent.
QString youtubeRtmpConnectedFailureText(const QString &failure);
QString youtubePreflightFailureText(const QString &failure);
// A message the YouTube flow wrote into a target, as opposed to any other target message.
bool isYouTubeApiStatusText(const QString &text);
// Eleven characters of A-Z, a-z, 0-9, "_" and "-", blanks around them allowed.
bool isYouTubeVideoId(const QString &text);
// The log form of a broadcast or stream id: "none", or its last six characters.
QString abbreviatedYouTubeId(const QString &id);

// The broadcast the comment viewer prepared, from its reply body; nothing unless it is clearly one.
std::optional<QString> parseCommentViewerBroadcastId(const QByteArray &body);
// The live notification's body; empty when the session id or the broadcast id is unfit to send.
QByteArray commentViewerYouTubeStartBody(const QString &sessionId, const QString &broadcastId);

} // namespace vrx
