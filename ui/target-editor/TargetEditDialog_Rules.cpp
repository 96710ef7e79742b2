// Keeps the form consistent while the platform or the login mode changes.
#include "TargetEditDialog.hpp"

#include "TargetEditTexts.hpp"

#include <auth/OAuthConnector.hpp>
#include <core/OAuthProvider.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

namespace vrx {

// Fills the server for the platform at the given combo index. Nothing happens while loading_ is
// set, for a negative index, or before the widgets exist. A server the user typed (serverIsPreset_
// false with a non-empty serverUrl_) is left alone.
void TargetEditDialog::applyPlatformDefaults(int index)
{
	if (loading_ || index < 0 || !serverEdit_ || !outputCombo_) {
		return;
	}
	// The user's own server stays.
	if (!serverIsPreset_ && !serverUrl_.trimmed().isEmpty()) {
		return;
	}
	const PlatformPreset preset = findPlatformPreset(catalog_, platformCombo_->itemData(index).toString());
	serverIsPreset_ = true;
	serverEdit_->setText(preset.defaultServer);
	selectCommonOutput(preset);
}

// Switches to the vertical output only when the preset marks it common and the combo offers it.
// Otherwise the current output stays; it is never reset to horizontal here.
void TargetEditDialog::selectCommonOutput(const PlatformPreset &preset)
{
	const int vertical = outputCombo_->findData(QStringLiteral("vrx-vertical"));
	if (preset.verticalCommon && vertical >= 0) {
		outputCombo_->setCurrentIndex(vertical);
	}
}

// Unlike applyPlatformDefaults, this overwrites any server the user typed. It fills the name only
// when the name is empty.
void TargetEditDialog::usePresetServer()
{
	if (!serverEdit_ || !nameEdit_ || !outputCombo_) {
		return;
	}
	const PlatformPreset preset = findPlatformPreset(catalog_, comboValue(platformCombo_, QString()));
	serverIsPreset_ = true;
	serverEdit_->setText(preset.defaultServer);
	if (nameEdit_->text().trimmed().isEmpty()) {
		nameEdit_->setText(platformLabel(preset));
	}
	selectCommonOutput(preset);
}

void TargetEditDialog::updateAuthModes()
{
	if (!authModeCombo_) {
		return;
	}
	const QString platformId = platformCombo_ ? platformCombo_->currentData().toString() : QString();
	const QString previous = authModeCombo_->currentData().toString();

	// Signals stay blocked while the list is rebuilt, so the clear and re-add steps do not emit
	// change signals for an intermediate selection.
	authModeCombo_->blockSignals(true);
	authModeCombo_->clear();
	authModeCombo_->addItem(loginModeLabel(AuthMode::ManualRtmp), authModeToString(AuthMode::ManualRtmp));
	// Manual RTMP is always offered first. A login mode is added only where
	// authModeMatchesPlatform allows it for the platform.
	for (AuthMode mode : {AuthMode::TwitchOAuth, AuthMode::YouTubeOAuth, AuthMode::KickOAuth}) {
		if (authModeMatchesPlatform(platformId, mode)) {
			authModeCombo_->addItem(loginModeLabel(mode), authModeToString(mode));
		}
	}
	selectComboData(authModeCombo_, previous);
	authModeCombo_->blockSignals(false);
	// authMode_ mirrors the combo's data, with the manual-rtmp string passed as comboValue's
	// fallback.
	authMode_ = comboValue(authModeCombo_, QStringLiteral("manual-rtmp"));
}

// Refreshes the hints, the labels and the control states from the current platform, mode and login
// state. Because it rewrites the status label, callers that show a specific message set that
// message after calling this.
void TargetEditDialog::updatePlatformHint()
{
	if (!platformHintLabel_) {
		return;
	}
	const PlatformPreset preset = findPlatformPreset(catalog_, comboValue(platformCombo_, QString()));
	const AuthMode mode = currentAuthMode();

	const bool youtubeRows = preset.id == QLatin1StringView("youtube") && mode == AuthMode::YouTubeOAuth;
	for (QWidget *widget : std::initializer_list<QWidget *>{broadcastModeCombo_, broadcastModeRowLabel_,
								youtubeStreamCombo_, youtubeStreamRowLabel_}) {
		widget->setVisible(youtubeRows);
	}

	const QString defaultServer = preset.defaultServer.trimmed();
	// Example: a preset recommending vrx-vertical with verticalBitrateKbps 4500 appends "
	// Recommended: VRX Vertical at 4500 kbps." Any unrecognised output id is named OBS Main.
	QString hint = defaultServer.isEmpty() ? targetEditText(EditText::PlatformHintManual)
					       : targetEditText(EditText::PlatformHintPreset).arg(defaultServer);
	const bool vertical = preset.recommendedOutput == QLatin1StringView("vrx-vertical");
	hint += targetEditText(EditText::PlatformHintRecommended)
			.arg(outputModeLabel(preset.recommendedOutput),
			     QString::number(vertical ? preset.verticalBitrateKbps : preset.horizontalBitrateKbps));
	const QString note = platformNote(preset);
	if (!note.isEmpty()) {
		hint += u' ' + note;
	}
	platformHintLabel_->setText(hint);

	usePresetButton_->setEnabled(!defaultServer.isEmpty());
	usePresetButton_->setToolTip(
		targetEditText(defaultServer.isEmpty() ? EditText::NoPresetTooltip : EditText::RestorePresetTooltip));

	// The saved-key placeholder appears only when the field is empty and a stored key reference
	// exists, telling the user that a blank field keeps the stored key.
	streamKeyEdit_->setPlaceholderText(
		targetEditText(streamKeyEdit_->text().trimmed().isEmpty() && !authCredentialRef_.trimmed().isEmpty()
				       ? EditText::SavedStreamKeyPlaceholder
				       : EditText::StreamKeyPlaceholder));

	if (!authStatusLabel_) {
		return;
	}
	const bool saved = hasSavedConnection(mode);
	const bool busy = oauthConnector_->isLoginInProgress();
	const bool builtIn = hasBuiltInOAuthClient(AuthMode::YouTubeOAuth);
	const bool custom = customOAuthClientInUse(mode);
	const auto accountName = [this](const char *fallback) {
		const QString name = authAccountName_.trimmed();
		return name.isEmpty() ? QString::fromUtf8(fallback) : name;
	};

	QString status;
	bool loginSupported = true;
	// A running login takes precedence over the connected state, so the waiting text shows even
	// when a connection exists.
	if (busy && mode == AuthMode::TwitchOAuth) {
		status = targetEditText(EditText::AuthWaitingTwitch);
	} else if (busy && mode == AuthMode::YouTubeOAuth) {
		status = targetEditText(EditText::AuthWaitingYouTube);
	} else if (busy && mode == AuthMode::KickOAuth) {
		status = targetEditText(EditText::AuthWaitingKick);
	} else if (mode == AuthMode::TwitchOAuth) {
		status = saved ? targetEditText(EditText::AuthConnectedTwitch).arg(accountName("Twitch"))
			       : targetEditText(EditText::AuthConnectTwitchHelp);
	} else if (mode == AuthMode::YouTubeOAuth) {
		if (saved) {
			status = targetEditText(EditText::AuthConnectedYouTube).arg(accountName("YouTube"));
		} else if (youtubeClientChanged()) {
			status = targetEditText(EditText::AuthClientChanged);
		} else {
			status = targetEditText(custom ? EditText::AuthCustomYouTubeHelp
						       : EditText::AuthConnectYouTubeHelp);
		}
	} else if (mode == AuthMode::KickOAuth) {
		status = saved ? targetEditText(EditText::AuthConnectedKick).arg(accountName("Kick"))
			       : targetEditText(EditText::AuthConnectKickHelp);
	} else {
		status = targetEditText(EditText::AuthManualHelp);
		loginSupported = false;
	}
	authStatusLabel_->setText(status);

	legalLinksLabel_->setVisible(mode == AuthMode::YouTubeOAuth);
	platformCombo_->setEnabled(!busy);
	authModeCombo_->setEnabled(!busy);
	// Without a built-in client the custom client is forced, so the checkbox is hidden, the client
	// fields are shown and the advanced panel is opened below.
	customOAuthCheck_->setVisible(mode == AuthMode::YouTubeOAuth && builtIn);
	customOAuthCheck_->setEnabled(!busy);
	for (QWidget *widget : std::initializer_list<QWidget *>{clientIdEdit_, clientIdRowLabel_, clientSecretEdit_,
								clientSecretRowLabel_}) {
		widget->setVisible(custom);
	}
	clientIdEdit_->setEnabled(!busy);
	clientSecretEdit_->setEnabled(!busy);
	connectButton_->setEnabled(loginSupported && !busy);
	if (custom && !builtIn) {
		advancedToggle_->setChecked(true);
	}
	// Waiting takes precedence over Disconnect, matching toggleOAuthConnection, which ignores
	// clicks during a login.
	connectButton_->setText(busy    ? targetEditText(EditText::Waiting)
				: saved ? targetEditText(EditText::Disconnect)
					: targetEditText(EditText::Connect));
}

void TargetEditDialog::updateStreamKeyVisibility(bool show)
{
	streamKeyEdit_->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
}

// The four known platform ids get translated notes. Any other preset shows its own note text
// unchanged.
QString TargetEditDialog::platformNote(const PlatformPreset &preset) const
{
	if (preset.id == QLatin1StringView("twitch")) {
		return targetEditText(EditText::PlatformNoteTwitch);
	}
	if (preset.id == QLatin1StringView("youtube")) {
		return targetEditText(EditText::PlatformNoteYouTube);
	}
	if (preset.id == QLatin1StringView("kick")) {
		return targetEditText(EditText::PlatformNoteKick);
	}
	if (preset.id == QLatin1StringView("custom")) {
		return targetEditText(EditText::PlatformNoteCustom);
	}
	return preset.note;
}

// Unrecognised encoder group ids, including an empty one, are labelled OBS Main.
QString TargetEditDialog::outputModeLabel(const QString &encoderGroupId) const
{
	if (encoderGroupId == QLatin1StringView("vrx-horizontal-canvas")) {
		return targetEditText(EditText::OutputHorizontalName);
	}
	if (encoderGroupId == QLatin1StringView("vrx-vertical")) {
		return targetEditText(EditText::OutputVerticalName);
	}
	return targetEditText(EditText::OutputMainName);
}

// MARK: - YouTube streams

void TargetEditDialog::clearYouTubeStreams()
{
	// Item 0 is always the manual-key entry, with data -1. The blocker keeps the reset from
	// emitting the combo's change signals.
	youtubeStreams_.clear();
	if (!youtubeStreamCombo_) {
		return;
	}
	const QSignalBlocker blocker(youtubeStreamCombo_);
	youtubeStreamCombo_->clear();
	youtubeStreamCombo_->addItem(targetEditText(EditText::YouTubeManualKey), -1);
	youtubeStreamCombo_->setCurrentIndex(0);
}

// Combo index equals list index plus one because of the manual row. Example: if the typed key
// equals streams[2].streamName, match becomes 3; when several streams match, the last one wins.
// With no match, keepManualKey leaves index 0; otherwise the first stream (index 1) is chosen.
void TargetEditDialog::setYouTubeStreams(const QList<YouTubeStream> &streams, bool keepManualKey)
{
	const QString typedKey = streamKeyEdit_->text();
	clearYouTubeStreams();
	youtubeStreams_ = streams;

	int selected = 0;
	{
		const QSignalBlocker blocker(youtubeStreamCombo_);
		int match = -1;
		for (int i = 0; i < streams.size(); ++i) {
			youtubeStreamCombo_->addItem(youtubeStreamDisplayName(streams.at(i)), i);
			if (!typedKey.isEmpty() && typedKey == streams.at(i).streamName) {
				match = i + 1;
			}
		}
		if (match > 0) {
			selected = match;
		} else if (!keepManualKey && !streams.isEmpty()) {
			selected = 1;
		}
		youtubeStreamCombo_->setCurrentIndex(selected);
	}
	// The stream is applied by hand because signals were blocked while it was selected.
	if (selected > 0) {
		applySelectedYouTubeStream(selected);
	}
}

void TargetEditDialog::applySelectedYouTubeStream(int index)
{
	// Index 0 is the manual entry, which keeps whatever key the user typed. Other items map back
	// to youtubeStreams_ through their data, which is checked against the list bounds.
	if (index <= 0 || !youtubeStreamCombo_) {
		return;
	}
	bool ok = false;
	const int streamIndex = youtubeStreamCombo_->itemData(index).toInt(&ok);
	if (!ok || streamIndex < 0 || streamIndex >= youtubeStreams_.size()) {
		return;
	}
	const YouTubeStream &stream = youtubeStreams_.at(streamIndex);
	serverIsPreset_ = true;
	serverEdit_->setText(stream.serverUrl);
	streamKeyEdit_->setText(stream.streamName);
}

} // namespace vrx
