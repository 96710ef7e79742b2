#pragma once

#include <core/OutputTarget.hpp>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace vrx {

// What the module knows about one OAuth 2 login service. Plain record, returned by value.
struct OAuthProvider {
	AuthMode mode = AuthMode::ManualRtmp; // ManualRtmp in the empty record
	QString id;                           // also the publisher relay's path segment
	QString displayName;
	QUrl authorizeUrl;
	QUrl tokenUrl;
	QStringList scopes; // requested by a direct authorization address
	bool usesPkce = true;
	QString relayProfile;       // empty when logins do not go through the publisher relay
	QStringList requiredScopes; // the relay's token reply must report each as granted
};

struct OAuthClient {
	QString clientId;
	QString clientSecret;

	// Both test the trimmed texts.
	bool hasAny() const;
	bool isComplete() const;
};

struct KickChannelResult {
	QString slug;
	QString serverUrl; // rtmp or rtmps ingest address
	QString streamKey;
	QString error; // empty on success
};

// Twitch, YouTube and Kick; any other mode gives the empty record (no endpoints, no scopes, no relay).
OAuthProvider oauthProvider(AuthMode mode);
// Twitch and Kick logins go through the publisher relay, which owns their OAuth application.
bool usesPublisherRelay(AuthMode mode);

// The provider's own authorization address for a login with the given client.
QUrl buildAuthorizeUrl(const OAuthProvider &provider, const QString &clientId, const QUrl &redirectUri,
		       const QString &state, const QString &codeChallenge);

// The publisher relay: an https address with no path of its own. The others take the base address to use, so that
// a caller may point them at another relay.
QUrl relayBaseUrl();
QUrl relayEndpointUrl(const OAuthProvider &provider, const QString &action, const QUrl &base = relayBaseUrl());
QUrl relayAuthorizeUrl(const OAuthProvider &provider, const QUrl &redirectUri, const QString &state,
		       const QString &codeChallenge, const QUrl &base = relayBaseUrl());
QUrl relayTokenUrl(const OAuthProvider &provider, const QUrl &base = relayBaseUrl());

// Whether a token reply's "scope" member (an array of strings or one space-separated string) holds every scope of
// the list.
bool grantsScopes(const QJsonValue &scope, const QStringList &required);

// Checks the relay's token reply. Returns an English sentence, empty on success, in which case clientId (when
// given) receives the relay application's public client id; it is cleared first in every case.
QString validateRelayTokenResponse(const OAuthProvider &provider, const QJsonObject &reply, QString *clientId);

// The client the module carries for YouTube logins; empty for every other mode.
OAuthClient builtInOAuthClient(AuthMode mode);
bool hasBuiltInOAuthClient(AuthMode mode);
// A target's own client (trimmed) whenever it has any value, even a half-filled one; else the built-in client.
OAuthClient effectiveOAuthClient(AuthMode mode, const QString &clientId, const QString &clientSecret);
// With nothing stored, whether a built-in client exists; else an id and a secret, in memory or in the credential
// store (secretRef), are both needed.
bool isOAuthClientConfigured(AuthMode mode, const QString &clientId, const QString &clientSecret,
			     const QString &secretRef);

// Reads Kick's channel lookup reply; error holds an English sentence when the channel cannot be streamed to.
KickChannelResult parseKickChannel(const QJsonObject &reply);

// A one-line text of at most 500 characters for the user from a provider's error reply, with token, secret,
// stream key and code values replaced by "[redacted]". Never empty.
QString providerErrorText(const QByteArray &body);
// The same cleaning for a text a provider sent in some other way (a redirect's error item): secret values
// redacted, control characters replaced, trimmed, at most 500 characters. Empty when the text is.
QString sanitizedProviderText(const QString &text);

} // namespace vrx
