#pragma once

#include <auth/OAuthConnectionResult.hpp>
#include <core/OutputTarget.hpp>
#include <core/PlatformCatalog.hpp>

#include <QDialog>
#include <QList>
#include <QString>

#include <array>
#include <utility>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace vrx {

class OAuthConnector;

// The modal dialog that creates or edits one stream target. The caller fills it with setNewTarget or setTarget,
// runs exec, and after Accepted reads the result with writeTarget; the dialog itself stores nothing, so secrets
// typed or fetched here reach the credential store only when the caller saves the record. An account login runs
// on the dialog's own connector and is abandoned silently when the dialog closes.
//
// The dialog never outlives the catalog it is given. User-interface thread only.
class TargetEditDialog : public QDialog {
	Q_OBJECT

public:
	TargetEditDialog(const PlatformCatalog &catalog, QWidget *parent);
	~TargetEditDialog() override;

	void setNewTarget(const QString &targetId);
	void setTarget(const OutputTarget &target);
	// Overwrites every field of the record.
	void writeTarget(OutputTarget &target);

public Q_SLOTS:
	// MARK: - Validation
	// Saves only a form that would give a valid record; otherwise warns and keeps the dialog open.
	void accept() override;

	// MARK: - Platform rules
	void applyPlatformDefaults(int index);
	void usePresetServer();
	void updateAuthModes();
	void updatePlatformHint();
	void updateStreamKeyVisibility(bool show);

	// MARK: - Account connection
	void toggleOAuthConnection();
	void connectOAuthAccount();
	void disconnectOAuthAccount();
	void handleOAuthFinished(vrx::OAuthConnectionResult result);
	void applySelectedYouTubeStream(int index);

public:
	// MARK: - Validation
	bool validateForm(QString *message);
	QString validationMessage(const QString &validatorMessage) const;

private:
	// MARK: - Construction
	void buildForm();
	void connectForm();
	void setSceneRowsVisible(bool visible);
	void selectComboData(QComboBox *combo, const QString &data) const;
	// The check boxes and spin boxes with their mirrors.
	void loadSwitchesAndNumbers(const OutputTarget &target);
	// Each spin box with the form state it mirrors, in form order.
	std::array<std::pair<QSpinBox *, qint32 *>, 5> spinMirrors();

	// MARK: - Platform rules
	// A platform whose audience watches mostly upright gets the vertical canvas.
	void selectCommonOutput(const PlatformPreset &preset);
	void clearYouTubeStreams();
	void setYouTubeStreams(const QList<YouTubeStream> &streams, bool keepManualKey);
	QString platformNote(const PlatformPreset &preset) const;
	QString outputModeLabel(const QString &encoderGroupId) const;

	// MARK: - Account connection
	AuthMode currentAuthMode() const;
	bool customOAuthClientInUse(AuthMode mode) const;
	// The OAuth client id the record would be saved with (empty for the built-in client); reports a pasted
	// client JSON and a dropped secret when asked.
	QString recordOAuthClientId(AuthMode mode, QString *clientSecret = nullptr, bool *jsonDetected = nullptr,
				    bool *secretTooLarge = nullptr) const;
	// Whether the form's account fields (account name, key reference, refresh token) were made by a login of this
	// mode with the client now chosen: the loaded record's, or one made in this dialog.
	bool connectionBelongsToMode(AuthMode mode) const;
	bool youtubeClientChanged() const;
	bool hasSavedConnection(AuthMode mode) const;
	static bool isRelayLoginMode(AuthMode mode);
	QWidget *focusWidgetFor(const QString &validatorMessage) const;

	// MARK: - Form helpers
	static QString comboValue(QComboBox *combo, const QString &fallback);
	static QString lineEditText(QLineEdit *edit);
	static bool isChecked(QAbstractButton *button, bool defaultValue);
	static void applyFormStyle(QFormLayout *layout);
	static int preferredDialogHeight(QWidget *widget);

	// MARK: - Labels
	static QString loginModeLabel(AuthMode mode);
	static QString broadcastModeLabel(YouTubeBroadcastMode mode);
	static QString sceneModeLabel(SceneMode mode);
	static QString platformLabel(const PlatformPreset &preset);

	const PlatformCatalog &catalog_;

	// MARK: - Form state
	QString targetId_;
	QString authAccountName_;
	QString authCredentialRef_;
	QString oauthClientSecretRef_;
	QString oauthRefreshToken_;
	QString oauthRefreshTokenRef_;
	QString videoEncoderId_;
	QString audioEncoderId_;
	QString statusMessage_;
	QString name_;
	QString platformId_ = QStringLiteral("custom");
	QString authMode_ = QStringLiteral("manual-rtmp");
	QString youtubeBroadcastMode_ = QStringLiteral("normal");
	QString oauthClientId_;
	QString savedOAuthClientId_;
	QString connectedOAuthClientId_; // the client id a login in this dialog used, as the record holds it
	QString pendingOAuthClientId_;   // the same for the login that runs
	QString oauthClientSecret_;
	QString serverUrl_;
	QString streamKey_;
	QString encoderGroup_ = QStringLiteral("vrx-horizontal");
	QString sceneMode_ = QStringLiteral("follow-obs");
	QString sceneName_;
	QString savedSceneName_; // the uuid below names this scene only
	QString sceneUuid_;
	QList<SceneRoute> sceneRoutes_;
	qint32 status_ = 0;
	qint32 savedAuthMode_ = 0;
	qint32 connectedAuthMode_ = 0;
	bool connectionChanged_ = false;
	bool useSharedEncoder_ = true;
	bool autoStartWithObs_ = false;
	bool autoStopWithObs_ = true;
	bool reconnectEnabled_ = true;
	qint32 reconnectMaxRetries_ = 20;
	qint32 reconnectDelaySeconds_ = 2;
	qint32 videoBitrateKbps_ = 0;
	qint32 audioBitrateKbps_ = 0;
	qint32 keyframeSeconds_ = 2;
	bool enabled_ = true;
	bool startWithAll_ = true;
	bool serverIsPreset_ = false;
	bool loading_ = false;
	bool experimentalSceneRouting_ = false;

	// MARK: - Widgets (children, owned by Qt's parent chain)
	QLineEdit *nameEdit_ = nullptr;
	QComboBox *platformCombo_ = nullptr;
	QComboBox *authModeCombo_ = nullptr;
	QComboBox *broadcastModeCombo_ = nullptr;
	QLabel *broadcastModeRowLabel_ = nullptr;
	QComboBox *youtubeStreamCombo_ = nullptr;
	QLabel *youtubeStreamRowLabel_ = nullptr;
	QLabel *authStatusLabel_ = nullptr;
	QLabel *legalLinksLabel_ = nullptr;
	QCheckBox *customOAuthCheck_ = nullptr;
	QLineEdit *clientIdEdit_ = nullptr;
	QLabel *clientIdRowLabel_ = nullptr;
	QLineEdit *clientSecretEdit_ = nullptr;
	QLabel *clientSecretRowLabel_ = nullptr;
	QPushButton *connectButton_ = nullptr;
	QLabel *platformHintLabel_ = nullptr;
	QLineEdit *serverEdit_ = nullptr;
	QPushButton *usePresetButton_ = nullptr;
	QLineEdit *streamKeyEdit_ = nullptr;
	QCheckBox *showKeyCheck_ = nullptr;
	QComboBox *outputCombo_ = nullptr;
	QComboBox *encoderCombo_ = nullptr;
	QToolButton *advancedToggle_ = nullptr;
	QWidget *advancedPanel_ = nullptr;
	QFormLayout *advancedForm_ = nullptr;
	QComboBox *sceneModeCombo_ = nullptr;
	QLineEdit *sceneEdit_ = nullptr;
	QCheckBox *shareEncoderCheck_ = nullptr;
	QCheckBox *autoStartCheck_ = nullptr;
	QCheckBox *autoStopCheck_ = nullptr;
	QCheckBox *autoReconnectCheck_ = nullptr;
	QSpinBox *reconnectRetriesSpin_ = nullptr;
	QSpinBox *reconnectDelaySpin_ = nullptr;
	QSpinBox *videoBitrateSpin_ = nullptr;
	QSpinBox *audioBitrateSpin_ = nullptr;
	QSpinBox *keyframeSpin_ = nullptr;
	QCheckBox *allowBulkCheck_ = nullptr;
	QCheckBox *includeStartAllCheck_ = nullptr;

	QList<YouTubeStream> youtubeStreams_;      // indexed by the stream combo's item data
	OAuthConnector *oauthConnector_ = nullptr; // child
};

} // namespace vrx
