/*
 * Exchanges the target's stored OAuth refresh token for an access token as one step of the YouTube
 * start chain. The request goes out through the HTTP client, and the reply is checked again
 * against the current step before anything changes. On success the token and its expiry go to the
 * runtime and the chain moves on to finding the broadcast; otherwise the request is retried or the
 * chain ends with a message.
 */
#include "OutputManager.hpp"
#include "YouTubeApi.hpp"

#include <core/HttpClient.hpp>
#include <core/Log.hpp>
#include <core/OAuthProvider.hpp>

namespace vrx {

void OutputManager::refreshYouTubeAccessToken(const YouTubeStep &step)
{
	const OutputTarget *target = findTarget(step.targetId);
	if (!isYouTubeStepCurrent(step)) {
		return;
	}
	// The credentials come from the target's auth mode and its own client id and secret;
	// incomplete ones end the chain before any request is sent.
	const OAuthClient client =
		effectiveOAuthClient(target->authMode, target->oauthClientId, target->oauthClientSecret);
	if (!client.isComplete()) {
		endYouTubeChain(step,
				QStringLiteral("YouTube token refresh failed: Google OAuth application credentials "
					       "are missing."));
		return;
	}
	const HttpRequest request = youtubeTokenRefreshRequest(youtubeTokenUrl_, client.clientId, client.clientSecret,
							       target->oauthRefreshToken);
	logInfo(QStringLiteral("%1: Requesting a YouTube OAuth access token (session %2).")
			.arg(target->name)
			.arg(step.session));
	httpClient_->send(request, [this, step](const HttpResponse &response) {
		// A reply to a step that is no longer current is dropped without touching the runtime.
		if (!isYouTubeStepCurrent(step)) {
			return;
		}
		const OutputTarget *target = findTarget(step.targetId);
		const QString errorText = youtubeApiErrorText(response);
		if (errorText.isEmpty()) {
			const YouTubeToken token = parseYouTubeToken(response);
			if (token.accessToken.isEmpty()) {
				endYouTubeChain(step,
						QStringLiteral("YouTube token refresh failed: access token missing."));
				return;
			}
			const qint64 seconds = token.lifeSeconds;
			OutputRuntime *runtime = findRuntime(step.targetId);
			// Clearing the stage's retry count lets a later refresh start its retries from zero.
			runtime->retryCounts.remove(kYouTubeTokenRefreshStage);
			runtime->accessToken = token.accessToken;
			// For example, a life of 3600 s read at now() = 10000 ms gives an expiry of 3610000
			// ms.
			runtime->accessTokenExpiresAtMs = now() + seconds * 1000;
			logInfo(QStringLiteral("%1: YouTube OAuth access token refreshed (HTTP %2, expires in %3 sec).")
					.arg(target->name)
					.arg(response.status)
					.arg(seconds));
			YouTubeStep next = step;
			next.accessToken = token.accessToken;
			findYouTubeBroadcast(next);
			return;
		}
		// Only when no retry is taken is the failure logged and the chain ended.
		if (retryYouTubeRequest(step, response, kYouTubeTokenRefreshStage)) {
			return;
		}
		logWarning(QStringLiteral("%1: YouTube OAuth access-token request failed (HTTP %2).")
				   .arg(target->name)
				   .arg(response.status));
		endYouTubeChain(step, QStringLiteral("YouTube token refresh failed: %1").arg(errorText));
	});
}

} // namespace vrx
