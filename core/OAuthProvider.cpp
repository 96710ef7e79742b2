/*
 * Holds the fixed facts of the three OAuth login providers and builds their authorize and relay
 * URLs. It also checks relay token replies and Kick channel replies, and turns provider error
 * bodies into short texts with secrets masked. oauthProvider expands a table row into an
 * OAuthProvider; the URL builders, the relay check and usesPublisherRelay all work from that
 * record. Client credentials are resolved by effectiveOAuthClient, which prefers the user's own
 * values over the built-in client. Everything here is pure functions over constant tables; nothing
 * keeps state between calls.
 */
#include "OAuthProvider.hpp"

#include "HttpForm.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace vrx {

namespace {

struct ProviderRow {
	AuthMode mode;
	const char *id;
	const char *displayName;
	const char *authorizeUrl;
	const char *tokenUrl;
	const char *scopes;         // separated by blanks
	const char *relayProfile;   // empty: direct login
	const char *requiredScopes; // separated by blanks
};

constexpr char kRelayProfile[] = "ruzerevorov";

// Rows with a relay profile log in through the publisher relay; the row with an empty profile logs
// in directly against the provider.
constexpr ProviderRow kProviders[] = {
	{AuthMode::TwitchOAuth, "twitch", "Twitch", "https://id.twitch.tv/oauth2/authorize",
	 "https://id.twitch.tv/oauth2/token", "channel:read:stream_key", kRelayProfile, "channel:read:stream_key"},
	{AuthMode::YouTubeOAuth, "youtube", "YouTube", "https://accounts.google.com/o/oauth2/v2/auth",
	 "https://oauth2.googleapis.com/token", "https://www.googleapis.com/auth/youtube.force-ssl", "", ""},
	{AuthMode::KickOAuth, "kick", "Kick", "https://id.kick.com/oauth/authorize", "https://id.kick.com/oauth/token",
	 "user:read channel:read streamkey:read", kRelayProfile, "user:read channel:read streamkey:read"},
};

constexpr char kRelayBaseUrl[] = "https://relay.vrx-ruzerevorov.invalid";

// The Google OAuth client the module ships for YouTube logins. Replace both halves together.
constexpr struct {
	const char *clientId;
	const char *clientSecret;
} kBuiltInGoogleClient = {"80265193477-q8m2v5x1c7z4b9n3a6s0d2f8g5h1j7k4.apps.googleusercontent.com",
			  "ZLSBRN-Ny5YgP7ySm0Ot3Ba3Xp2Wu2Yu0Qe"};

// Error replies are read only this far: a provider's error is short, and a huge body must not cost a big parse.
constexpr qsizetype kMaxErrorBodyBytes = 16384;
// Counted in UTF-16 units after masking and trimming.
constexpr qsizetype kMaxErrorTextLength = 500;

QStringList splitScopes(const char *scopes)
{
	return QString::fromLatin1(scopes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString queryText(const QList<QPair<QString, QString>> &items)
{
	return QString::fromLatin1(encodeFormFields(items));
}

QSet<QString> grantedScopes(const QJsonValue &scope)
{
	QSet<QString> granted;
	QStringList parts;
	if (scope.isArray()) {
		// Array entries that are not strings become empty strings, which are dropped below.
		for (const QJsonValue &entry : scope.toArray()) {
			parts.append(entry.toString());
		}
	} else if (scope.isString()) {
		parts = scope.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
	}
	for (const QString &part : std::as_const(parts)) {
		const QString trimmed = part.trimmed();
		if (!trimmed.isEmpty()) {
			granted.insert(trimmed);
		}
	}
	return granted;
}

bool isRtmpServerUrl(const QString &text)
{
	// Tolerant parsing, then rtmp or rtmps in any case and a non-blank host; any other scheme,
	// including http, is refused.
	const QUrl url(text, QUrl::TolerantMode);
	const QString scheme = url.scheme().toLower();
	return url.isValid() && (scheme == QLatin1StringView("rtmp") || scheme == QLatin1StringView("rtmps")) &&
	       !url.host(QUrl::FullyDecoded).trimmed().isEmpty();
}

QString errorTextFromJson(const QJsonObject &object)
{
	QString text;
	const QJsonValue error = object.value(QLatin1StringView("error"));
	if (error.isString()) {
		text = error.toString();
	} else if (error.isObject()) {
		const QJsonObject details = error.toObject();
		text = details.value(QLatin1StringView("message")).toString();
		const QJsonArray errors = details.value(QLatin1StringView("errors")).toArray();
		if (!errors.isEmpty() && errors.first().isObject()) {
			const QString reason = errors.first().toObject().value(QLatin1StringView("reason")).toString();
			if (!reason.isEmpty()) {
				// Example: {"error":{"message":"Forbidden","errors":[{"reason":"quotaExceeded"}]}}
				// gives "Forbidden (quotaExceeded)".
				text = text.isEmpty() ? reason : QStringLiteral("%1 (%2)").arg(text, reason);
			}
		}
	}
	const QString description = object.value(QLatin1StringView("error_description")).toString();
	if (!description.isEmpty() && description != text) {
		// Example: {"error":"invalid_grant","error_description":"Bad code"} gives "invalid_grant:
		// Bad code". A description equal to the error text is not repeated.
		text = text.isEmpty() ? description : QStringLiteral("%1: %2").arg(text, description);
	}
	if (text.isEmpty()) {
		text = object.value(QLatin1StringView("message")).toString();
	}
	return text;
}

// A secret's key, its separator and its value: form and plain text ("code=..", "code: .."), a JSON member
// ("code":".."), also escaped or single-quoted. A value may follow a plain separator inside quotes.
const QRegularExpression &secretPattern()
{
	// Has no word boundary and ignores case, so any key ending in one of these words is masked
	// too; "error_code: 400" becomes "error_code=[redacted]".
	static const QRegularExpression pattern(
		QStringLiteral(R"((access_token|refresh_token|client_secret|stream_key|code))"
			       R"((\s*[=:]\s*["']?|\\?["']\s*:\s*\\?["'])[^\s,}&"]+)"),
		QRegularExpression::CaseInsensitiveOption);
	return pattern;
}

} // namespace

bool OAuthClient::hasAny() const
{
	return !clientId.trimmed().isEmpty() || !clientSecret.trimmed().isEmpty();
}

bool OAuthClient::isComplete() const
{
	return !clientId.trimmed().isEmpty() && !clientSecret.trimmed().isEmpty();
}

OAuthProvider oauthProvider(AuthMode mode)
{
	OAuthProvider provider;
	// A mode with no row returns the provider as default-constructed, with an empty id and an
	// empty relay profile.
	for (const ProviderRow &row : kProviders) {
		if (row.mode != mode) {
			continue;
		}
		provider.mode = row.mode;
		provider.id = QString::fromLatin1(row.id);
		provider.displayName = QString::fromLatin1(row.displayName);
		provider.authorizeUrl = QUrl(QString::fromLatin1(row.authorizeUrl));
		provider.tokenUrl = QUrl(QString::fromLatin1(row.tokenUrl));
		provider.scopes = splitScopes(row.scopes);
		provider.relayProfile = QString::fromLatin1(row.relayProfile);
		provider.requiredScopes = splitScopes(row.requiredScopes);
	}
	return provider;
}

bool usesPublisherRelay(AuthMode mode)
{
	// Only a mode whose table row names a relay profile uses the relay; a mode with no row does
	// not.
	return !oauthProvider(mode).relayProfile.isEmpty();
}

QUrl buildAuthorizeUrl(const OAuthProvider &provider, const QString &clientId, const QUrl &redirectUri,
		       const QString &state, const QString &codeChallenge)
{
	// Encoded through encodeFormFields, so the blank-joined scopes appear as "%20" and a "+" in a
	// value as "%2B".
	QList<QPair<QString, QString>> items = {
		{QStringLiteral("response_type"), QStringLiteral("code")},
		{QStringLiteral("client_id"), clientId},
		{QStringLiteral("redirect_uri"), redirectUri.toString()},
		{QStringLiteral("scope"), provider.scopes.join(QLatin1Char(' '))},
		{QStringLiteral("state"), state},
	};
	if (provider.usesPkce) {
		items.append({QStringLiteral("code_challenge"), codeChallenge});
		items.append({QStringLiteral("code_challenge_method"), QStringLiteral("S256")});
	}
	if (provider.mode == AuthMode::YouTubeOAuth) {
		// Without both, Google hands out a refresh token only on a user's first consent.
		items.append({QStringLiteral("access_type"), QStringLiteral("offline")});
		items.append({QStringLiteral("prompt"), QStringLiteral("consent")});
	}
	QUrl url = provider.authorizeUrl;
	url.setQuery(queryText(items));
	return url;
}

QUrl relayBaseUrl()
{
	return QUrl(QString::fromLatin1(kRelayBaseUrl));
}

QUrl relayEndpointUrl(const OAuthProvider &provider, const QString &action, const QUrl &base)
{
	QUrl url = base;
	// Replaces the base's whole path and clears any query and fragment. Example: provider id
	// "kick" with action "token" gives "/v1/kick/token".
	url.setPath(QStringLiteral("/v1/%1/%2").arg(provider.id, action));
	url.setQuery(QString());
	url.setFragment(QString());
	return url;
}

QUrl relayAuthorizeUrl(const OAuthProvider &provider, const QUrl &redirectUri, const QString &state,
		       const QString &codeChallenge, const QUrl &base)
{
	QUrl url = relayEndpointUrl(provider, QStringLiteral("authorize"), base);
	// The profile is looked up from the table by the provider's mode, not taken from the passed
	// record's relayProfile.
	url.setQuery(queryText({
		{QStringLiteral("profile"), oauthProvider(provider.mode).relayProfile},
		{QStringLiteral("redirect_uri"), redirectUri.toString()},
		{QStringLiteral("state"), state},
		{QStringLiteral("code_challenge"), codeChallenge},
		{QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
	}));
	return url;
}

QUrl relayTokenUrl(const OAuthProvider &provider, const QUrl &base)
{
	return relayEndpointUrl(provider, QStringLiteral("token"), base);
}

bool grantsScopes(const QJsonValue &scope, const QStringList &required)
{
	const QSet<QString> granted = grantedScopes(scope);
	// An empty required list is granted by any reply, including one without a scope member.
	return std::all_of(required.begin(), required.end(),
			   [&granted](const QString &name) { return granted.contains(name); });
}

QString validateRelayTokenResponse(const OAuthProvider &provider, const QJsonObject &reply, QString *clientId)
{
	// Cleared first, so the out-value is non-empty only when the reply passes every check, and the
	// empty text is returned.
	if (clientId) {
		clientId->clear();
	}
	if (provider.relayProfile.isEmpty()) {
		return QStringLiteral("This login provider is not configured for the VRX publisher relay.");
	}
	// The checks run in this order, and the first that fails decides the message.
	if (reply.value(QLatin1StringView("profile")).toString() != provider.relayProfile) {
		return QStringLiteral("VRX OAuth relay returned the wrong application profile.");
	}
	const QString relayClientId = reply.value(QLatin1StringView("client_id")).toString().trimmed();
	if (relayClientId.isEmpty()) {
		return QStringLiteral("VRX OAuth relay did not return its public OAuth Client ID.");
	}
	if (!grantsScopes(reply.value(QLatin1StringView("scope")), provider.requiredScopes)) {
		return QStringLiteral("OAuth login did not grant the required permission. Reconnect and "
				      "approve the requested permission.");
	}
	if (clientId) {
		*clientId = relayClientId;
	}
	return {};
}

OAuthClient builtInOAuthClient(AuthMode mode)
{
	// Only the YouTube mode has a built-in client; every other mode gets an empty one.
	if (mode != AuthMode::YouTubeOAuth) {
		return {};
	}
	return {QString::fromLatin1(kBuiltInGoogleClient.clientId).trimmed(),
		QString::fromLatin1(kBuiltInGoogleClient.clientSecret).trimmed()};
}

bool hasBuiltInOAuthClient(AuthMode mode)
{
	return builtInOAuthClient(mode).isComplete();
}

OAuthClient effectiveOAuthClient(AuthMode mode, const QString &clientId, const QString &clientSecret)
{
	const OAuthClient own{clientId.trimmed(), clientSecret.trimmed()};
	// If either half of the user's own client is non-blank, the user's values win as a whole, even
	// when the other half is blank; the built-in client is never mixed in.
	return own.hasAny() ? own : builtInOAuthClient(mode);
}

bool isOAuthClientConfigured(AuthMode mode, const QString &clientId, const QString &clientSecret,
			     const QString &secretRef)
{
	const bool hasId = !clientId.trimmed().isEmpty();
	// A stored secret reference counts as a secret. Both blank falls back to the built-in client;
	// exactly one present is not configured.
	const bool hasSecret = !clientSecret.trimmed().isEmpty() || !secretRef.trimmed().isEmpty();
	if (!hasId && !hasSecret) {
		return hasBuiltInOAuthClient(mode);
	}
	return hasId && hasSecret;
}

KickChannelResult parseKickChannel(const QJsonObject &reply)
{
	KickChannelResult result;
	const QJsonArray data = reply.value(QLatin1StringView("data")).toArray();
	if (data.isEmpty() || !data.first().isObject()) {
		result.error = QStringLiteral("Kick account lookup returned no channel.");
		return result;
	}
	const QJsonObject channel = data.first().toObject();
	// The slug is kept even when a later check fails.
	result.slug = channel.value(QLatin1StringView("slug")).toString().trimmed();
	const QJsonObject stream = channel.value(QLatin1StringView("stream")).toObject();
	if (stream.isEmpty()) {
		result.error = QStringLiteral("Kick did not return this channel's stream configuration.");
		return result;
	}
	result.serverUrl = stream.value(QLatin1StringView("url")).toString().trimmed();
	result.streamKey = stream.value(QLatin1StringView("key")).toString().trimmed();
	// A bad server URL clears both the URL and the key; a missing key clears the URL. A caller
	// therefore gets a server and a key together or neither.
	if (!isRtmpServerUrl(result.serverUrl)) {
		result.error = QStringLiteral("Kick returned an invalid streaming server URL.");
		result.serverUrl.clear();
		result.streamKey.clear();
	} else if (result.streamKey.isEmpty()) {
		result.error = QStringLiteral(
			"Kick did not return a stream key. Reconnect and approve the stream-key permission.");
		result.serverUrl.clear();
	}
	return result;
}

QString providerErrorText(const QByteArray &body)
{
	const QByteArray head = body.left(kMaxErrorBodyBytes);
	const QJsonDocument document = QJsonDocument::fromJson(head);
	QString text = document.isObject() ? errorTextFromJson(document.object()) : QString();
	if (text.isEmpty()) {
		text = QString::fromUtf8(head);
	}
	// Masking applies to parsed and raw text alike, so a secret echoed in a non-JSON body is
	// masked too.
	text = sanitizedProviderText(text);
	return text.isEmpty() ? QStringLiteral("Provider rejected the request.") : text;
}

QString sanitizedProviderText(const QString &text)
{
	QString clean = text;
	// Example: "code=abc123" becomes "code=[redacted]". A JSON member "refresh_token":"xyz"
	// becomes "refresh_token=[redacted]" inside the quotes.
	clean.replace(secretPattern(), QStringLiteral("\\1=[redacted]"));
	static const QRegularExpression controlCharacters(QStringLiteral("[\\x00-\\x1f\\x7f]+"));
	// Each run of control characters becomes one blank, so a multi-line body reads as one line.
	clean.replace(controlCharacters, QStringLiteral(" "));
	clean = clean.trimmed();
	if (clean.size() > kMaxErrorTextLength) {
		// Never split a surrogate pair: half a character would show as garbage.
		const bool splitsPair = clean.at(kMaxErrorTextLength - 1).isHighSurrogate();
		// Example: when unit 499 is the high half of a pair, the text is cut to 499 units instead
		// of 500.
		clean.truncate(splitsPair ? kMaxErrorTextLength - 1 : kMaxErrorTextLength);
	}
	return clean;
}

} // namespace vrx
