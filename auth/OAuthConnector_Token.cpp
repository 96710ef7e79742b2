/*
 * Carries a login on from its accepted callback to the result. The authorization code is traded
 * for tokens, then the provider's API is asked for the account and its stream key or its reusable
 * streams. Each step is a request on the connector's HttpClient whose callback calls the next
 * handler. Each handler either sends the next request, calls fail, or calls finishLogin, so a
 * chain ends only through those two or through resetLogin cancelling its request. The client,
 * secret, code verifier, redirect address and refresh token that startLogin set are read here, and
 * youtubeStreams_ and youtubePageCount_ gather across the pages of one YouTube lookup until
 * resetLogin clears them.
 */
#include "OAuthConnector.hpp"

#include <core/HttpForm.hpp>
#include <core/Log.hpp>
#include <core/OAuthProvider.hpp>
#include <core/OutputTarget.hpp>

#include <QJsonArray>
#include <QJsonDocument>

namespace vrx {

namespace {

// Bounds each token and API request on its own; the login's timer still bounds the whole chain of
// them.
constexpr qint32 kRequestTimeoutMs = 20000;
// At 50 streams per page (the maxResults asked for below), at most 1000 streams are gathered
// before the lookup stops with a warning.
constexpr int kMaxYouTubePages = 20;

// Twitch and YouTube lookups return a key but no address, so their results take these fixed ingest
// addresses; a Kick result takes the address from its channel lookup.
constexpr char kTwitchIngestUrl[] = "rtmp://live.twitch.tv/app";
constexpr char kYouTubeIngestUrl[] = "rtmp://a.rtmp.youtube.com/live2";

// Keeps the base's scheme, host and port but replaces its path, query and fragment, so any path on
// the base is lost; an empty query list sets a null query instead of a bare "?".
QUrl apiUrl(const QUrl &base, const QString &path, const QList<QPair<QString, QString>> &query = {})
{
	QUrl url = base;
	url.setPath(path);
	url.setQuery(query.isEmpty() ? QString() : QString::fromLatin1(encodeFormFields(query)));
	url.setFragment(QString());
	return url;
}

void addHeader(HttpRequest &request, const QByteArray &name, const QByteArray &value)
{
	request.headers.append({name, value});
}

// Every provider API call carries the access token as a bearer header and the same per-request
// time-out.
HttpRequest apiRequest(const QUrl &url, const QString &accessToken)
{
	HttpRequest request;
	request.url = url;
	request.timeoutMs = kRequestTimeoutMs;
	addHeader(request, "Authorization", "Bearer " + accessToken.toUtf8());
	return request;
}

QString presence(bool present)
{
	return present ? QStringLiteral("present") : QStringLiteral("absent");
}

} // namespace

// code_verifier lets the token endpoint check the code against the challenge sent with the
// authorize address (PKCE), and redirect_uri must be the same address the browser was sent back
// to.
void OAuthConnector::exchangeAuthorizationCode(const QString &code)
{
	const AuthMode mode = loginMode_;
	logInfo(QStringLiteral("OAuth token exchange begin: mode=%1").arg(authModeToString(mode)));
	const OAuthProvider provider = oauthProvider(mode);
	HttpRequest request;
	request.method = "POST";
	request.timeoutMs = kRequestTimeoutMs;
	if (usesPublisherRelay(mode)) {
		request.url = relayTokenUrl(provider, endpoints_.relayBaseUrl);
		addHeader(request, "Content-Type", "application/json");
		// The relay body carries no client id or secret; clientId_ and clientSecret_ are empty for
		// relay logins anyway.
		const QJsonObject body{
			{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
			{QStringLiteral("code"), code},
			{QStringLiteral("redirect_uri"), redirectUri_.toString()},
			{QStringLiteral("code_verifier"), codeVerifier_},
		};
		request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
	} else {
		request.url = endpoints_.googleTokenUrl;
		addHeader(request, "Content-Type", "application/x-www-form-urlencoded");
		QList<QPair<QString, QString>> form = {
			{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
			{QStringLiteral("client_id"), clientId_},
		};
		// An empty secret is left out rather than sent as an empty field.
		if (!clientSecret_.isEmpty()) {
			form.append({QStringLiteral("client_secret"), clientSecret_});
		}
		form.append({QStringLiteral("code"), code});
		form.append({QStringLiteral("redirect_uri"), redirectUri_.toString()});
		form.append({QStringLiteral("code_verifier"), codeVerifier_});
		request.body = encodeFormFields(form);
	}
	httpClient_->send(request, [this](const HttpResponse &response) { handleTokenResponse(response); });
}

// Checks run in a fixed order: transport and HTTP status, a non-empty access token, the relay's
// own validation, then the YouTube-only refresh-token and scope checks; the first that fails ends
// the login.
void OAuthConnector::handleTokenResponse(const HttpResponse &response)
{
	QString error;
	const QJsonObject reply = parseJsonResponse(response, &error);
	if (!error.isEmpty()) {
		fail(QStringLiteral("OAuth token exchange failed. %1").arg(error));
		return;
	}
	const QString accessToken = reply.value(QLatin1StringView("access_token")).toString();
	if (accessToken.isEmpty()) {
		fail(QStringLiteral("OAuth token response did not include an access token."));
		return;
	}
	const AuthMode mode = loginMode_;
	const OAuthProvider provider = oauthProvider(mode);
	if (usesPublisherRelay(mode)) {
		// clientId_ is handed over to be filled from the reply; a relay login starts with it
		// empty, and fetchTwitchUser and fetchTwitchStreamKey later send it as the Client-Id
		// header.
		const QString relayError = validateRelayTokenResponse(provider, reply, &clientId_);
		if (!relayError.isEmpty()) {
			fail(relayError);
			return;
		}
	}
	// Only a YouTube login requires a refresh token; Twitch and Kick read it for the log line, but
	// their results carry none.
	refreshToken_ = reply.value(QLatin1StringView("refresh_token")).toString();
	if (mode == AuthMode::YouTubeOAuth) {
		if (refreshToken_.isEmpty()) {
			fail(QStringLiteral(
				"YouTube login did not return an offline refresh token. Revoke the VRX OBS grant "
				"in your Google Account, then connect again."));
			return;
		}
		// Google lets the user untick a permission on its consent page; without this one no stream can start.
		if (!grantsScopes(reply.value(QLatin1StringView("scope")), provider.scopes)) {
			fail(QStringLiteral(
				"YouTube login did not grant access to YouTube. Connect again and approve the "
				"YouTube permission on Google's consent page."));
			return;
		}
	}
	logInfo(QStringLiteral("OAuth token exchange succeeded: mode=%1 refreshToken=%2")
			.arg(authModeToString(mode), presence(!refreshToken_.isEmpty())));
	switch (mode) {
	case AuthMode::TwitchOAuth:
		fetchTwitchUser(accessToken);
		return;
	case AuthMode::YouTubeOAuth:
		fetchYouTubeStreams(accessToken, QString());
		return;
	// The name comes from the token reply's account object: display_name, else username, else
	// empty, which handleKickChannelResponse then replaces.
	case AuthMode::KickOAuth: {
		const QJsonObject account = reply.value(QLatin1StringView("account")).toObject();
		QString accountName = account.value(QLatin1StringView("display_name")).toString().trimmed();
		if (accountName.isEmpty()) {
			accountName = account.value(QLatin1StringView("username")).toString().trimmed();
		}
		fetchKickChannel(accessToken, accountName);
		return;
	}
	default:
		fail(QStringLiteral("Unsupported OAuth login mode."));
		return;
	}
}

void OAuthConnector::fetchTwitchUser(const QString &accessToken)
{
	HttpRequest request = apiRequest(apiUrl(endpoints_.twitchApiUrl, QStringLiteral("/helix/users")), accessToken);
	addHeader(request, "Client-Id", clientId_.toUtf8());
	httpClient_->send(request, [this, accessToken](const HttpResponse &response) {
		handleTwitchUserResponse(response, accessToken);
	});
}

// Only the first user in data is used. display_name wins whenever it is a JSON string, even an
// empty one; login takes its place only when display_name is missing or of another type.
void OAuthConnector::handleTwitchUserResponse(const HttpResponse &response, const QString &accessToken)
{
	QString error;
	const QJsonObject reply = parseJsonResponse(response, &error);
	if (!error.isEmpty()) {
		fail(QStringLiteral("Twitch account lookup failed. %1").arg(error));
		return;
	}
	const QJsonArray users = reply.value(QLatin1StringView("data")).toArray();
	if (users.isEmpty() || !users.first().isObject()) {
		fail(QStringLiteral("Twitch account lookup returned no user."));
		return;
	}
	const QJsonObject user = users.first().toObject();
	const QString id = user.value(QLatin1StringView("id")).toString();
	const QJsonValue displayName = user.value(QLatin1StringView("display_name"));
	const QString name =
		displayName.isString() ? displayName.toString() : user.value(QLatin1StringView("login")).toString();
	if (id.isEmpty()) {
		fail(QStringLiteral("Twitch account lookup returned no broadcaster id."));
		return;
	}
	fetchTwitchStreamKey(accessToken, id, name);
}

// The broadcaster id is passed as a query parameter; the display name only rides along to the
// result.
void OAuthConnector::fetchTwitchStreamKey(const QString &accessToken, const QString &broadcasterId,
					  const QString &displayName)
{
	HttpRequest request = apiRequest(apiUrl(endpoints_.twitchApiUrl, QStringLiteral("/helix/streams/key"),
						{{QStringLiteral("broadcaster_id"), broadcasterId}}),
					 accessToken);
	addHeader(request, "Client-Id", clientId_.toUtf8());
	httpClient_->send(request, [this, displayName](const HttpResponse &response) {
		handleTwitchStreamKeyResponse(response, displayName);
	});
}

void OAuthConnector::handleTwitchStreamKeyResponse(const HttpResponse &response, const QString &displayName)
{
	QString error;
	const QJsonObject reply = parseJsonResponse(response, &error);
	if (!error.isEmpty()) {
		fail(QStringLiteral("Twitch stream key lookup failed. %1").arg(error));
		return;
	}
	const QJsonArray keys = reply.value(QLatin1StringView("data")).toArray();
	if (keys.isEmpty() || !keys.first().isObject()) {
		fail(QStringLiteral("Twitch stream key lookup returned no key."));
		return;
	}
	const QString streamKey = keys.first().toObject().value(QLatin1StringView("stream_key")).toString();
	if (streamKey.isEmpty()) {
		fail(QStringLiteral("Twitch stream key lookup returned an empty key."));
		return;
	}
	OAuthConnectionResult result;
	result.loginMode = int(loginMode_);
	result.accountName = displayName;
	result.server = QString::fromLatin1(kTwitchIngestUrl);
	result.streamKey = streamKey;
	finishLogin(result);
}

void OAuthConnector::fetchKickChannel(const QString &accessToken, const QString &accountName)
{
	HttpRequest request =
		apiRequest(apiUrl(endpoints_.kickApiUrl, QStringLiteral("/public/v1/channels")), accessToken);
	addHeader(request, "Accept", "application/json");
	httpClient_->send(request, [this, accountName](const HttpResponse &response) {
		handleKickChannelResponse(response, accountName);
	});
}

void OAuthConnector::handleKickChannelResponse(const HttpResponse &response, const QString &accountName)
{
	QString error;
	const QJsonObject reply = parseJsonResponse(response, &error);
	if (!error.isEmpty()) {
		fail(QStringLiteral("Kick channel lookup failed. %1").arg(error));
		return;
	}
	const KickChannelResult channel = parseKickChannel(reply);
	if (!channel.error.isEmpty()) {
		fail(channel.error);
		return;
	}
	OAuthConnectionResult result;
	result.loginMode = int(loginMode_);
	// Prefers the channel slug, then the name from the token reply, then the fixed text "Kick".
	result.accountName = !channel.slug.isEmpty()  ? channel.slug
			     : !accountName.isEmpty() ? accountName
						      : QStringLiteral("Kick");
	result.server = channel.serverUrl;
	result.streamKey = channel.streamKey;
	finishLogin(result);
}

void OAuthConnector::fetchYouTubeStreams(const QString &accessToken, const QString &pageToken)
{
	QList<QPair<QString, QString>> query = {
		{QStringLiteral("part"), QStringLiteral("id,snippet,cdn,status,contentDetails")},
		{QStringLiteral("mine"), QStringLiteral("true")},
		{QStringLiteral("maxResults"), QStringLiteral("50")},
	};
	if (!pageToken.isEmpty()) {
		query.append({QStringLiteral("pageToken"), pageToken});
	}
	HttpRequest request = apiRequest(
		apiUrl(endpoints_.youtubeApiUrl, QStringLiteral("/youtube/v3/liveStreams"), query), accessToken);
	addHeader(request, "Accept", "application/json");
	httpClient_->send(request, [this, accessToken](const HttpResponse &response) {
		handleYouTubeStreamsResponse(response, accessToken);
	});
}

// A failed page does not fail the login: streams from earlier pages are kept and the login ends
// with a warning, since the user can still type a key.
void OAuthConnector::handleYouTubeStreamsResponse(const HttpResponse &response, const QString &accessToken)
{
	QString error;
	const QJsonObject reply = parseJsonResponse(response, &error);
	if (!error.isEmpty()) {
		finishYouTubeLogin(QStringLiteral("YouTube stream list could not be loaded. %1 You can still enter a "
						  "stream key manually.")
					   .arg(error));
		return;
	}
	const YouTubeStreamPage page = parseYouTubeStreamPage(reply);
	// appendYouTubeStreams merges each page into youtubeStreams_, which resetLogin empties between
	// logins.
	appendYouTubeStreams(youtubeStreams_, page.streams);
	// Example: with the limit at 20, a 20th page that still has a nextPageToken ends the lookup
	// with the warning below, while a 20th page without one ends it with no warning.
	++youtubePageCount_;
	if (page.nextPageToken.isEmpty()) {
		finishYouTubeLogin(QString());
	} else if (youtubePageCount_ < kMaxYouTubePages) {
		fetchYouTubeStreams(accessToken, page.nextPageToken);
	} else {
		finishYouTubeLogin(
			QStringLiteral("Only the first %1 pages of YouTube streams were loaded. You can still "
				       "select a loaded stream or enter a key manually.")
				.arg(kMaxYouTubePages));
	}
}

// The account name is the fixed "YouTube", as no account lookup is made; streams hold whatever
// pages arrived, possibly none, and the refresh token is the one the exchange checked to be
// non-empty.
void OAuthConnector::finishYouTubeLogin(const QString &lookupWarning)
{
	OAuthConnectionResult result;
	result.loginMode = int(loginMode_);
	result.accountName = QStringLiteral("YouTube");
	result.server = QString::fromLatin1(kYouTubeIngestUrl);
	result.refreshToken = refreshToken_;
	result.streams = youtubeStreams_;
	result.warning = lookupWarning;
	logInfo(QStringLiteral("OAuth YouTube login completed: reusableStreams=%1 lookupWarning=%2")
			.arg(result.streams.size())
			.arg(presence(!lookupWarning.isEmpty())));
	finishLogin(result);
}

// Returns an empty object whenever the error text is set. A transport error takes precedence over
// the status, a status outside 200 to 299 reports the provider's error text, and a 2xx body that
// is not a JSON object, an empty body included, is also an error. With a null error pointer the
// object is still returned.
QJsonObject OAuthConnector::parseJsonResponse(const HttpResponse &response, QString *error)
{
	QString message;
	QJsonObject object;
	if (!response.error.isEmpty()) {
		message = response.error;
	} else if (response.status < 200 || response.status > 299) {
		message = QStringLiteral("HTTP %1: %2").arg(response.status).arg(providerErrorText(response.body));
	} else {
		const QJsonDocument document = QJsonDocument::fromJson(response.body);
		if (document.isObject()) {
			object = document.object();
		} else {
			message = QStringLiteral("OAuth response was not a JSON object.");
		}
	}
	if (error) {
		*error = message;
	}
	return object;
}

} // namespace vrx
