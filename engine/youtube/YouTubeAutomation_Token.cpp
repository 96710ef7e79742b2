/*
 * Gets OAuth access tokens for YouTube API calls and keeps the token and its expiry time in the
 * session state. refreshYouTubeAccessToken is a step of the start chain: it always asks for a new
 * token, then continues with findYouTubeBroadcast, or retries or ends the chain on failure.
 * withYouTubeSessionToken passes the cached token on while it outlives the caller's margin, and
 * otherwise calls renewYouTubeSessionToken. That function reports failures through the failed
 * callback, with a retryable flag, instead of ending a chain.
 */
#include "YouTubeApi.hpp"
#include "YouTubeAutomation.hpp"

#include <core/HttpClient.hpp>
#include <core/Log.hpp>
#include <core/OAuthProvider.hpp>

namespace vrx {

void YouTubeAutomation::refreshYouTubeAccessToken(const YouTubeStep &step)
{
	const OutputTarget *target = host_.findTarget(step.targetId);
	// A step from an older generation or session stops here before any request is sent.
	if (!isYouTubeStepCurrent(step)) {
		return;
	}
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
	// The reply can arrive after the session has moved on, so currency is checked again before
	// anything in the state is touched.
	httpClient_->send(request, [this, step](const HttpResponse &response) {
		if (!isYouTubeStepCurrent(step)) {
			return;
		}
		const OutputTarget *target = host_.findTarget(step.targetId);
		const QString errorText = youtubeApiErrorText(response);
		if (errorText.isEmpty()) {
			const YouTubeToken token = parseYouTubeToken(response);
			if (token.accessToken.isEmpty()) {
				endYouTubeChain(step,
						QStringLiteral("YouTube token refresh failed: access token missing."));
				return;
			}
			const qint64 seconds = token.lifeSeconds;
			YouTubeSessionState *state = sessionState(step.targetId);
			// A success resets the refresh retry count, so a later failure in the same session
			// starts with full retries.
			state->retryCounts.remove(kYouTubeTokenRefreshStage);
			state->accessToken = token.accessToken;
			// lifeSeconds is in seconds. For example, a reply of 3599 sets the expiry to now +
			// 3599000 ms.
			state->accessTokenExpiresAtMs = now() + seconds * 1000;
			logInfo(QStringLiteral("%1: YouTube OAuth access token refreshed (HTTP %2, expires in %3 sec).")
					.arg(target->name)
					.arg(response.status)
					.arg(seconds));
			YouTubeStep next = step;
			next.accessToken = token.accessToken;
			findYouTubeBroadcast(next);
			return;
		}
		// retryYouTubeRequest returns true when it has taken over with a retry; only after that is
		// refused does the chain end with the error text.
		if (retryYouTubeRequest(step, response, kYouTubeTokenRefreshStage)) {
			return;
		}
		logWarning(QStringLiteral("%1: YouTube OAuth access-token request failed (HTTP %2).")
				   .arg(target->name)
				   .arg(response.status));
		endYouTubeChain(step, QStringLiteral("YouTube token refresh failed: %1").arg(errorText));
	});
}

// Unlike the start chain's refresh, this does not touch retryCounts or end a chain. The caller's
// failed callback decides what happens, using the message and whether a retry could help.
void YouTubeAutomation::renewYouTubeSessionToken(const YouTubeStep &step, std::function<void(const YouTubeStep &)> next,
						 YouTubeTokenFailed failed)
{
	const OutputTarget *target = host_.findTarget(step.targetId);
	if (!target || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
		return;
	}
	const OAuthClient client =
		effectiveOAuthClient(target->authMode, target->oauthClientId, target->oauthClientSecret);
	if (!client.isComplete() || target->oauthRefreshToken.trimmed().isEmpty()) {
		// Nothing changes these while the output runs: asking again would only fail again.
		failed(QStringLiteral("YouTube login credentials are unavailable."), false);
		return;
	}
	const HttpRequest request = youtubeTokenRefreshRequest(youtubeTokenUrl_, client.clientId, client.clientSecret,
							       target->oauthRefreshToken);
	httpClient_->send(request, [this, step, next, failed](const HttpResponse &response) {
		if (!isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
			return;
		}
		const QString errorText = youtubeApiErrorText(response);
		if (!errorText.isEmpty()) {
			failed(QStringLiteral("access-token refresh failed: %1").arg(errorText),
			       isRetryableYouTubeError(response, errorText));
			return;
		}
		const YouTubeToken token = parseYouTubeToken(response);
		if (token.accessToken.isEmpty()) {
			// An HTTP success without a token is treated as worth retrying.
			failed(QStringLiteral("access-token refresh returned no token."), true);
			return;
		}
		YouTubeSessionState *state = sessionState(step.targetId);
		state->accessToken = token.accessToken;
		state->accessTokenExpiresAtMs = now() + token.lifeSeconds * 1000;
		YouTubeStep renewed = step;
		renewed.accessToken = token.accessToken;
		next(renewed);
	});
}

// The cached token must stay valid past now + marginMs. For example, a token that expires at
// 100000 ms, checked at 40000 ms with a margin of 60000, fails the strict check (100000 > 100000
// is false) and is renewed.
void YouTubeAutomation::withYouTubeSessionToken(const YouTubeStep &step, qint64 marginMs,
						std::function<void(const YouTubeStep &)> next,
						YouTubeTokenFailed failed)
{
	const YouTubeSessionState *state = findSessionState(step.targetId);
	if (!state || !isYouTubeRequestCurrent(step.targetId, step.session, step.stamp)) {
		return;
	}
	if (!state->accessToken.isEmpty() && state->accessTokenExpiresAtMs > now() + marginMs) {
		YouTubeStep current = step;
		current.accessToken = state->accessToken;
		next(current);
		return;
	}
	renewYouTubeSessionToken(step, std::move(next), std::move(failed));
}

} // namespace vrx
