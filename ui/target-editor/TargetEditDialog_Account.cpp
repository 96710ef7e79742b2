// Connecting and disconnecting the target's account. Nothing is stored here: a login only fills the form.
#include "TargetEditDialog.hpp"

#include "OAuthClientJson.hpp"
#include "TargetEditTexts.hpp"

#include <auth/OAuthConnector.hpp>
#include <core/OAuthProvider.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace vrx {

// Reads the mode back from the combo's item data. Before the combo exists, the dialog behaves as
// Manual RTMP.
AuthMode TargetEditDialog::currentAuthMode() const
{
	return authModeCombo_ ? authModeFromString(authModeCombo_->currentData().toString()) : AuthMode::ManualRtmp;
}

// Twitch and Kick sign in through the relay with no OAuth client of the dialog's own. startLogin
// gets an empty id and secret, and their connections are never tied to a client id.
bool TargetEditDialog::isRelayLoginMode(AuthMode mode)
{
	return mode == AuthMode::TwitchOAuth || mode == AuthMode::KickOAuth;
}

// Only YouTube can use a custom client. Without a built-in YouTube client the custom one is always
// in use; with one, the custom checkbox decides.
bool TargetEditDialog::customOAuthClientInUse(AuthMode mode) const
{
	if (mode != AuthMode::YouTubeOAuth) {
		return false;
	}
	return !hasBuiltInOAuthClient(AuthMode::YouTubeOAuth) || isChecked(customOAuthCheck_, false);
}

// Gives the client id that a connection record would carry. When the custom client is not in use,
// the parse is skipped and the default-constructed result is returned, which is the same value for
// every built-in login. Otherwise the trimmed id field and the secret field go through
// parseOAuthClientJson, so pasted JSON yields its extracted id. Each out-parameter is written only
// when it is non-null.
QString TargetEditDialog::recordOAuthClientId(AuthMode mode, QString *clientSecret, bool *jsonDetected,
					      bool *secretTooLarge) const
{
	OAuthClientJsonResult client;
	if (customOAuthClientInUse(mode)) {
		client = parseOAuthClientJson(lineEditText(clientIdEdit_).trimmed(), lineEditText(clientSecretEdit_));
	}
	if (clientSecret) {
		*clientSecret = client.clientSecret;
	}
	if (jsonDetected) {
		*jsonDetected = client.jsonDetected;
	}
	if (secretTooLarge) {
		*secretTooLarge = client.secretTooLarge;
	}
	return client.clientId;
}

// Decides whether the form's account fields were issued for mode and, for YouTube, for the client
// now in the form. Example: a record saved with custom client id A, after the user types B into
// the id field, gives B != A and so false. hasSavedConnection and youtubeClientChanged both read
// this result.
bool TargetEditDialog::connectionBelongsToMode(AuthMode mode) const
{
	// A login in this dialog replaced the account fields: they belong to its mode and, for YouTube, its client.
	if (connectionChanged_ && AuthMode(connectedAuthMode_) == mode) {
		return mode != AuthMode::YouTubeOAuth || recordOAuthClientId(mode) == connectedOAuthClientId_;
	}
	// Otherwise they are the loaded record's. Its key reference alone is no login: every manual key has one.
	return AuthMode(savedAuthMode_) == mode &&
	       (isRelayLoginMode(mode) || recordOAuthClientId(mode) == savedOAuthClientId_);
}

// True when a YouTube authorization (account name, refresh token or its reference) is present,
// from the record or from a login here, but no longer matches the client in the form.
// updatePlatformHint then shows the client-changed status in place of Connected.
bool TargetEditDialog::youtubeClientChanged() const
{
	const bool hasAuthorization = !authAccountName_.trimmed().isEmpty() ||
				      !oauthRefreshToken_.trimmed().isEmpty() ||
				      !oauthRefreshTokenRef_.trimmed().isEmpty();
	const bool youtubeConnection = AuthMode(savedAuthMode_) == AuthMode::YouTubeOAuth ||
				       (connectionChanged_ && AuthMode(connectedAuthMode_) == AuthMode::YouTubeOAuth);
	return hasAuthorization && youtubeConnection && !connectionBelongsToMode(AuthMode::YouTubeOAuth);
}

// A connection counts only if it belongs to mode. For Twitch and Kick, a credential reference or a
// login in this dialog is enough even without an account name. For YouTube, an account name, a
// refresh token or its reference must be present. Manual RTMP never has one.
bool TargetEditDialog::hasSavedConnection(AuthMode mode) const
{
	if (!connectionBelongsToMode(mode)) {
		return false;
	}
	switch (mode) {
	case AuthMode::TwitchOAuth:
	case AuthMode::KickOAuth:
		return !authAccountName_.trimmed().isEmpty() || !authCredentialRef_.trimmed().isEmpty() ||
		       (connectionChanged_ && AuthMode(connectedAuthMode_) == mode);
	case AuthMode::YouTubeOAuth:
		return !authAccountName_.trimmed().isEmpty() || !oauthRefreshToken_.trimmed().isEmpty() ||
		       !oauthRefreshTokenRef_.trimmed().isEmpty();
	default:
		return false;
	}
}

// One button serves both actions. Clicks during a running login return here without connecting or
// disconnecting.
void TargetEditDialog::toggleOAuthConnection()
{
	if (oauthConnector_->isLoginInProgress()) {
		return;
	}
	if (hasSavedConnection(currentAuthMode())) {
		disconnectOAuthAccount();
	} else {
		connectOAuthAccount();
	}
}

void TargetEditDialog::connectOAuthAccount()
{
	const AuthMode mode = currentAuthMode();
	if (mode == AuthMode::ManualRtmp) {
		authStatusLabel_->setText(targetEditText(EditText::AuthSelectSupported));
		return;
	}
	// When startLogin reports a start, updatePlatformHint replaces the opening text with the
	// waiting text and disables the platform combo, the mode combo and the button.
	if (isRelayLoginMode(mode)) {
		const QString provider = oauthProvider(mode).displayName;
		authStatusLabel_->setText(targetEditText(hasSavedConnection(mode) ? EditText::AuthOpeningExisting
										  : EditText::AuthOpeningNew)
						  .arg(provider));
		if (oauthConnector_->startLogin(mode, QString(), QString())) {
			updatePlatformHint();
		}
		return;
	}

	OAuthClient client;
	QString recordClientId;
	if (customOAuthClientInUse(mode)) {
		const OAuthClientJsonResult pasted =
			parseOAuthClientJson(clientIdEdit_->text(), clientSecretEdit_->text());
		// Writing the extracted values back shows the user the plain id and secret in place of the
		// pasted JSON.
		if (pasted.jsonDetected) {
			clientIdEdit_->setText(pasted.clientId);
			clientSecretEdit_->setText(pasted.clientSecret);
		}
		if (pasted.secretTooLarge) {
			authStatusLabel_->setText(targetEditText(EditText::AuthSecretTooLarge));
			clientSecretEdit_->setFocus(Qt::OtherFocusReason);
			return;
		}
		client = {pasted.clientId, pasted.clientSecret};
		if (!client.isComplete()) {
			authStatusLabel_->setText(targetEditText(EditText::AuthCustomCredentialsRequired));
			(client.clientId.trimmed().isEmpty() ? clientIdEdit_ : clientSecretEdit_)
				->setFocus(Qt::OtherFocusReason);
			return;
		}
		recordClientId = client.clientId.trimmed();
	} else {
		// recordClientId stays empty on this path, so the pending client id of a built-in login is
		// empty.
		client = builtInOAuthClient(AuthMode::YouTubeOAuth);
		if (!client.isComplete()) {
			authStatusLabel_->setText(targetEditText(EditText::AuthNoBundledYouTube));
			return;
		}
	}
	authStatusLabel_->setText(targetEditText(hasSavedConnection(mode) ? EditText::AuthOpeningYouTubeExisting
									  : EditText::AuthOpeningYouTubeNew));
	// The refresh token this login brings works only with this client.
	pendingOAuthClientId_ = recordClientId;
	if (oauthConnector_->startLogin(mode, client.clientId, client.clientSecret)) {
		updatePlatformHint();
	}
}

void TargetEditDialog::handleOAuthFinished(OAuthConnectionResult result)
{
	const AuthMode mode = AuthMode(result.loginMode);
	// A result that arrives after the user switched mode or platform is dropped, so one provider's
	// account never fills another mode's fields.
	if (mode != currentAuthMode() || !authModeMatchesPlatform(comboValue(platformCombo_, QString()), mode)) {
		updatePlatformHint();
		authStatusLabel_->setText(targetEditText(EditText::AuthIgnoredResult));
		return;
	}
	if (!result.error.isEmpty()) {
		const bool saved = hasSavedConnection(mode);
		// updatePlatformHint rewrites the status label, so the error text is set after it.
		updatePlatformHint();
		authStatusLabel_->setText(saved ? targetEditText(EditText::AuthReconnectFailed).arg(result.error)
						: result.error);
		return;
	}

	authAccountName_ = result.accountName;
	// From here the form describes this login: connectionBelongsToMode trusts connectedAuthMode_
	// and, for YouTube, the client id captured when the login started, not whatever the id field
	// holds now.
	connectionChanged_ = true;
	connectedAuthMode_ = qint32(mode);
	if (mode == AuthMode::YouTubeOAuth) {
		oauthRefreshToken_ = result.refreshToken;
		connectedOAuthClientId_ = pendingOAuthClientId_;
	}
	if (!result.server.isEmpty()) {
		// Marking the server as preset lets a later platform change replace it in
		// applyPlatformDefaults.
		serverIsPreset_ = true;
		serverEdit_->setText(result.server);
	}
	if (!result.streamKey.isEmpty()) {
		streamKeyEdit_->setText(result.streamKey);
	}
	if (mode == AuthMode::YouTubeOAuth) {
		// A typed key or a saved key reference keeps the stream combo on the manual entry, unless
		// a returned stream has exactly that key.
		const bool keepManual =
			!streamKeyEdit_->text().trimmed().isEmpty() || !authCredentialRef_.trimmed().isEmpty();
		setYouTubeStreams(result.streams, keepManual);
	}

	const QString name = nameEdit_->text().trimmed();
	// The name is replaced only while it is empty or still equals the translated default name; a
	// name the user typed stays.
	if (name.isEmpty() || name == targetEditText(EditText::NewTarget)) {
		nameEdit_->setText(
			!result.accountName.isEmpty()
				? result.accountName
				: platformLabel(findPlatformPreset(catalog_, comboValue(platformCombo_, QString()))));
	}
	allowBulkCheck_->setChecked(true);
	includeStartAllCheck_->setChecked(true);
	updatePlatformHint();

	// Read after setYouTubeStreams, which may have filled the key. Example: YouTube with no key
	// and zero streams shows the no-streams text; with a key and three streams it reports 3
	// loaded. Twitch and Kick always get the review text.
	const bool hasKey = !streamKeyEdit_->text().trimmed().isEmpty() || !authCredentialRef_.trimmed().isEmpty();
	QString status;
	if (mode == AuthMode::YouTubeOAuth && !hasKey) {
		status = targetEditText(result.streams.isEmpty() ? EditText::AuthConnectedNoStreams
								 : EditText::AuthConnectedChooseStream)
				 .arg(result.accountName);
	} else if (mode == AuthMode::YouTubeOAuth && !result.streams.isEmpty()) {
		status = targetEditText(EditText::AuthConnectedStreamsLoaded)
				 .arg(result.accountName, QString::number(result.streams.size()));
	} else {
		status = targetEditText(EditText::AuthConnectedReview).arg(result.accountName);
	}
	if (!result.warning.isEmpty()) {
		status += u' ' + result.warning;
	}
	authStatusLabel_->setText(status);
}

// Clears only the dialog's copy of the connection, and the status tells the user Save removes it.
// A running login or Manual RTMP makes this a no-op.
void TargetEditDialog::disconnectOAuthAccount()
{
	const AuthMode mode = currentAuthMode();
	if (oauthConnector_->isLoginInProgress() || mode == AuthMode::ManualRtmp) {
		return;
	}
	authAccountName_.clear();
	oauthRefreshToken_.clear();
	oauthRefreshTokenRef_.clear();
	connectedAuthMode_ = 0;
	connectionChanged_ = false;
	connectedOAuthClientId_.clear();

	if (mode == AuthMode::YouTubeOAuth) {
		// A manually entered key and its reference stay.
		clearYouTubeStreams();
	} else {
		// For Twitch and Kick, the key, its reference and the client fields are cleared along with
		// the account.
		authCredentialRef_.clear();
		oauthClientId_.clear();
		oauthClientSecret_.clear();
		oauthClientSecretRef_.clear();
		clientIdEdit_->clear();
		clientSecretEdit_->clear();
		streamKey_.clear();
		streamKeyEdit_->clear();
	}
	updatePlatformHint();
	switch (mode) {
	case AuthMode::TwitchOAuth:
		authStatusLabel_->setText(targetEditText(EditText::AuthDisconnectedTwitch));
		break;
	case AuthMode::KickOAuth:
		authStatusLabel_->setText(targetEditText(EditText::AuthDisconnectedKick));
		break;
	default:
		authStatusLabel_->setText(targetEditText(EditText::AuthDisconnectedYouTube));
		break;
	}
}

} // namespace vrx
