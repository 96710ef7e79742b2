#pragma once

#include <QJsonObject>
#include <QString>

namespace vrx {

// A Google OAuth client taken from what the user pasted into the client id and secret fields.
struct OAuthClientJsonResult {
	QString clientId;
	QString clientSecret;        // empty when a pasted plain secret was too large
	bool jsonDetected = false;   // pasted JSON supplied the id or the secret
	bool secretTooLarge = false; // a plain secret was dropped: the credential store could not hold it
};

// Reads either field as the Google console's client download (with its "installed" or "web" wrapper) or as a bare
// object with client_id and client_secret; otherwise the trimmed texts are the id and the secret.
OAuthClientJsonResult parseOAuthClientJson(QString clientIdText, QString clientSecretText);

// The object that holds the client's members: "installed", else "web", else the top level. Empty when the text is
// not a JSON object.
QJsonObject oauthClientJsonObject(const QString &text);

} // namespace vrx
