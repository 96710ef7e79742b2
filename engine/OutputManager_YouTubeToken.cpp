#include "OutputManager.hpp"
#include "YouTubeApi.hpp"

#include <core/HttpClient.hpp>
#include <core/HttpForm.hpp>
#include <core/Log.hpp>
#include <core/OAuthProvider.hpp>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace vrx {

namespace {

constexpr qint64 kDefaultTokenLifeSeconds = 3600;
constexpr qint64 kShortestTokenLifeSeconds = 60;

// "expires_in" as whole seconds; the default when it is missing or not a whole number.
qint64 tokenLifeSeconds(const QJsonObject &reply)
{
	const QJsonValue value = reply.value(QLatin1StringView("expires_in"));
	const double seconds = value.toDouble(std::nan(""));
	const qint64 whole =
		std::isfinite(seconds) && std::trunc(seconds) == seconds ? qint64(seconds) : kDefaultTokenLifeSeconds;
	return std::max(whole, kShortestTokenLifeSeconds);
}

} // namespace

void OutputManager::refreshYouTubeAccessToken(const YouTubeStep &step)
{
	const OutputTarget *target = findTarget(step.targetId);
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
	HttpRequest request;
	request.url = youtubeTokenUrl_;
	request.method = "POST";
	request.headers.append({QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")});
	request.body = encodeFormFields({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
					 {QStringLiteral("client_id"), client.clientId},
					 {QStringLiteral("client_secret"), client.clientSecret},
					 {QStringLiteral("refresh_token"), target->oauthRefreshToken}});
	request.timeoutMs = 20000;
	logInfo(QStringLiteral("%1: Requesting a YouTube OAuth access token (session %2).")
			.arg(target->name)
			.arg(step.session));
	httpClient_->send(request, [this, step](const HttpResponse &response) {
		if (!isYouTubeStepCurrent(step)) {
			return;
		}
		const OutputTarget *target = findTarget(step.targetId);
		const QString errorText = youtubeApiErrorText(response);
		if (errorText.isEmpty()) {
			const QJsonObject reply = QJsonDocument::fromJson(response.body).object();
			const QString token = reply.value(QLatin1StringView("access_token")).toString();
			if (token.isEmpty()) {
				endYouTubeChain(step,
						QStringLiteral("YouTube token refresh failed: access token missing."));
				return;
			}
			const qint64 seconds = tokenLifeSeconds(reply);
			OutputRuntime *runtime = findRuntime(step.targetId);
			runtime->accessToken = token;
			runtime->accessTokenExpiresAtMs = now() + seconds * 1000;
			logInfo(QStringLiteral("%1: YouTube OAuth access token refreshed (HTTP %2, expires in %3 sec).")
					.arg(target->name)
					.arg(response.status)
					.arg(seconds));
			YouTubeStep next = step;
			next.accessToken = token;
			findYouTubeBroadcast(next);
			return;
		}
		if (retryYouTubeRequest(step, response, QStringLiteral("token refresh"))) {
			return;
		}
		logWarning(QStringLiteral("%1: YouTube OAuth access-token request failed (HTTP %2).")
				   .arg(target->name)
				   .arg(response.status));
		endYouTubeChain(step, QStringLiteral("YouTube token refresh failed: %1").arg(errorText));
	});
}

} // namespace vrx
