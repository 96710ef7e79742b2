/*
 * Pulls an OAuth client id and secret out of pasted text. Either field may hold a client JSON
 * object, whose inner object oauthClientJsonObject finds, or plain text. parseOAuthClientJson
 * tries the id field first and the secret field second, and the first JSON that has either member
 * decides the result.
 */
#include "OAuthClientJson.hpp"

#include <core/CredentialStore.hpp>

#include <QJsonDocument>

namespace vrx {

QJsonObject oauthClientJsonObject(const QString &text)
{
	const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
	// Invalid JSON, or a top level that is an array, gives an empty object.
	if (!document.isObject()) {
		return {};
	}
	const QJsonObject top = document.object();
	// "installed" is tried before "web". A wrapper that is missing, not an object or empty is
	// skipped, and the top level is then read as a bare client.
	for (const char *wrapper : {"installed", "web"}) {
		const QJsonObject inner = top.value(QLatin1StringView(wrapper)).toObject();
		if (!inner.isEmpty()) {
			return inner;
		}
	}
	return top;
}

OAuthClientJsonResult parseOAuthClientJson(QString clientIdText, QString clientSecretText)
{
	OAuthClientJsonResult result;
	result.clientId = clientIdText.trimmed();
	result.clientSecret = clientSecretText.trimmed();

	// Only text starting with a brace is read as JSON. For example, a download pasted into the id
	// field that holds both members supplies both, replacing whatever the secret field held.
	for (const QString &text : {result.clientId, result.clientSecret}) {
		if (!text.startsWith(u'{')) {
			continue;
		}
		const QJsonObject client = oauthClientJsonObject(text);
		const QString id = client.value(QLatin1StringView("client_id")).toString().trimmed();
		const QString secret = client.value(QLatin1StringView("client_secret")).toString().trimmed();
		// JSON with neither member is ignored, and the next field is tried.
		if (id.isEmpty() && secret.isEmpty()) {
			continue;
		}
		if (!id.isEmpty()) {
			result.clientId = id;
		}
		if (!secret.isEmpty()) {
			result.clientSecret = secret;
		}
		result.jsonDetected = true;
		return result;
	}

	// The limit is checked on the secret's UTF-8 bytes and applies only on the plain-text path.
	if (!result.clientSecret.isEmpty() && result.clientSecret.toUtf8().size() > maxCredentialBlobBytes()) {
		result.clientSecret.clear();
		result.secretTooLarge = true;
	}
	return result;
}

} // namespace vrx
