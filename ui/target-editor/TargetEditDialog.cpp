/*
 * Edits one output target in a dialog. buildForm makes a basic form and a hidden advanced panel
 * inside a scroll area, and connectForm mirrors each control into a member as it changes.
 * setNewTarget or setTarget fills the controls and mirrors while loading_ is set. writeTarget
 * writes them into an OutputTarget and drops sign-in data that the chosen connection mode does not
 * keep. Fields with no control, such as status and scene routes, are carried from the loaded
 * target into the written one.
 */
#include "TargetEditDialog.hpp"

#include "OAuthClientJson.hpp"
#include "TargetEditTexts.hpp"

#include <auth/OAuthConnector.hpp>
#include <core/Log.hpp>
#include <core/OAuthProvider.hpp>
#include <core/TargetValidation.hpp>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vrx {

namespace {

// The same text as the "twitch" preset's server, so that a new target starts on Twitch without a catalog lookup.
constexpr char kTwitchIngestServer[] = "rtmp://live.twitch.tv/app";

// The fixed encoder list; the engine falls back to an available H.264 encoder when the chosen one is missing.
struct EncoderChoice {
	const char *id;
	const char *name;
};
// Each name is shown and each id is stored as the item's data. The combo's first item, with empty
// data, is the automatic choice and comes before these.
constexpr EncoderChoice kEncoderChoices[] = {
	{"obs_nvenc_h264_tex", "NVIDIA NVENC H.264"},
	{"obs_nvenc_hevc_tex", "NVIDIA NVENC HEVC"},
	{"ffmpeg_nvenc", "NVIDIA NVENC H.264 (fallback)"},
	{"h264_texture_amf", "AMD AMF H.264"},
	{"obs_qsv11_v2", "Intel QSV H.264"},
	{"obs_x264", "x264 (CPU)"},
};

bool experimentalSceneRoutingEnabled()
{
	// Accepts "1", "true" or "on" in any case and with surrounding spaces. Any other value, an
	// unset variable included, leaves the scene rows hidden for follow-obs targets.
	const QString value = qEnvironmentVariable("VRX_EXPERIMENTAL_SCENE_ROUTING").trimmed().toLower();
	return value == QLatin1StringView("1") || value == QLatin1StringView("true") ||
	       value == QLatin1StringView("on");
}

QLabel *wrappingLabel(QWidget *parent, const char *objectName = nullptr)
{
	// The label wraps, is top-aligned and grows in height with its text. An object name is set
	// only when one is given.
	auto *label = new QLabel(parent);
	if (objectName) {
		label->setObjectName(QLatin1StringView(objectName));
	}
	label->setWordWrap(true);
	label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
	label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
	// Texts that came from the user or a service must never be read as markup.
	label->setTextFormat(Qt::PlainText);
	return label;
}

QSpinBox *spinBox(QWidget *parent, int minimum, int maximum, const ModuleText &suffix)
{
	auto *spin = new QSpinBox(parent);
	spin->setRange(minimum, maximum);
	spin->setSuffix(targetEditText(suffix));
	return spin;
}

QCheckBox *checkBox(QWidget *parent, const ModuleText &text, bool checked)
{
	auto *check = new QCheckBox(targetEditText(text), parent);
	check->setChecked(checked);
	return check;
}

QHBoxLayout *rowBox(QWidget *stretched, QWidget *beside)
{
	// The first widget takes all spare width and the second keeps its size hint. With no margins,
	// the row lines up with the form's other fields.
	auto *box = new QHBoxLayout;
	box->setContentsMargins(0, 0, 0, 0);
	box->addWidget(stretched, 1);
	box->addWidget(beside);
	return box;
}

} // namespace

// MARK: - Form helpers

QString TargetEditDialog::comboValue(QComboBox *combo, const QString &fallback)
{
	if (!combo) {
		return fallback;
	}
	// The item's data, not its text, is the value. A null combo, or an item with no data or empty
	// data, gives the fallback.
	const QVariant data = combo->currentData(Qt::UserRole);
	if (!data.isValid() || data.toString().isEmpty()) {
		return fallback;
	}
	return data.toString();
}

QString TargetEditDialog::lineEditText(QLineEdit *edit)
{
	return edit ? edit->text() : QString();
}

bool TargetEditDialog::isChecked(QAbstractButton *button, bool defaultValue)
{
	return button ? button->isChecked() : defaultValue;
}

void TargetEditDialog::applyFormStyle(QFormLayout *layout)
{
	if (!layout) {
		return;
	}
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setHorizontalSpacing(12);
	layout->setVerticalSpacing(8);
	layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	layout->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
	layout->setFormAlignment(Qt::AlignTop);
	layout->setRowWrapPolicy(QFormLayout::DontWrapRows);
}

int TargetEditDialog::preferredDialogHeight(QWidget *widget)
{
	// The widget's own screen is preferred, then the primary screen. With no screen at all, a
	// height of 720 is assumed.
	QScreen *screen = widget ? widget->screen() : nullptr;
	if (!screen) {
		screen = QGuiApplication::primaryScreen();
	}
	const int available = screen ? screen->availableGeometry().height() : 720;
	// Leaves 120 pixels of the available height, kept within 420 to 760. For example, 1040
	// available gives 760, 700 gives 580 and 500 gives 420.
	return std::clamp(available - 120, 420, 760);
}

// MARK: - Labels

QString TargetEditDialog::loginModeLabel(AuthMode mode)
{
	// Any mode other than the three sign-ins, manual RTMP included, gets the manual RTMP label.
	switch (mode) {
	case AuthMode::TwitchOAuth:
		return targetEditText(EditText::LoginTwitch);
	case AuthMode::YouTubeOAuth:
		return targetEditText(EditText::LoginYouTube);
	case AuthMode::KickOAuth:
		return targetEditText(EditText::LoginKick);
	default:
		return targetEditText(EditText::ManualRtmp);
	}
}

QString TargetEditDialog::broadcastModeLabel(YouTubeBroadcastMode mode)
{
	return targetEditText(mode == YouTubeBroadcastMode::ArchiveRotation ? EditText::BroadcastArchive
									    : EditText::BroadcastNormal);
}

QString TargetEditDialog::sceneModeLabel(SceneMode mode)
{
	// FollowObs's label is also used for any mode not listed.
	switch (mode) {
	case SceneMode::FixedScene:
		return targetEditText(EditText::SceneFixed);
	case SceneMode::LinkedScene:
		return targetEditText(EditText::SceneLinked);
	default:
		return targetEditText(EditText::SceneFollowObs);
	}
}

QString TargetEditDialog::platformLabel(const PlatformPreset &preset)
{
	// Only the "custom" preset gets the translated manual label; every other preset shows its
	// catalog name.
	return preset.id == QLatin1StringView("custom") ? targetEditText(EditText::PlatformManualRtmp) : preset.name;
}

// MARK: - Construction

TargetEditDialog::TargetEditDialog(const PlatformCatalog &catalog, QWidget *parent)
	: QDialog(parent),
	  catalog_(catalog),
	  experimentalSceneRouting_(experimentalSceneRoutingEnabled())
{
	setWindowTitle(targetEditText(EditText::Title));
	setMinimumWidth(540);
	// The connector is a child of the dialog and must exist before connectForm wires its finished
	// signal.
	oauthConnector_ = new OAuthConnector(this);
	buildForm();
	connectForm();
	// The width is at least 620 and never below the minimum width. The height is the screen-based
	// preferred height capped at 680; for example, a 700-pixel available height gives 580.
	resize(std::max(minimumWidth(), 620), std::min(preferredDialogHeight(parentWidget()), 680));
}

TargetEditDialog::~TargetEditDialog() = default;

void TargetEditDialog::buildForm()
{
	// The content sits in a scroll area, so a tall advanced panel scrolls while the line and the
	// buttons below stay in view.
	auto *outer = new QVBoxLayout(this);
	outer->setContentsMargins(10, 10, 10, 10);
	outer->setSpacing(8);

	auto *content = new QWidget(this);
	content->setObjectName(QStringLiteral("vrxTargetContent"));
	auto *contentLayout = new QVBoxLayout(content);
	contentLayout->setContentsMargins(0, 0, 0, 0);
	contentLayout->setSpacing(8);
	contentLayout->setAlignment(Qt::AlignTop);

	auto *intro = wrappingLabel(content);
	intro->setText(targetEditText(EditText::Intro));
	// A fixed vertical policy keeps the intro from taking spare height.
	intro->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
	contentLayout->addWidget(intro);

	nameEdit_ = new QLineEdit(content);
	nameEdit_->setPlaceholderText(targetEditText(EditText::NamePlaceholder));

	platformCombo_ = new QComboBox(content);
	platformCombo_->setObjectName(QStringLiteral("vrxTargetPlatform"));
	for (const PlatformPreset &preset : catalog_.platforms()) {
		// Each platform's id is the item data that comboValue returns.
		platformCombo_->addItem(platformLabel(preset), preset.id);
	}

	authModeCombo_ = new QComboBox(content);
	connectButton_ = new QPushButton(targetEditText(EditText::Connect), content);
	connectButton_->setObjectName(QStringLiteral("vrxConnectOAuth"));

	broadcastModeCombo_ = new QComboBox(content);
	broadcastModeCombo_->setObjectName(QStringLiteral("vrxYouTubeBroadcastMode"));
	broadcastModeCombo_->addItem(broadcastModeLabel(YouTubeBroadcastMode::Normal), QStringLiteral("normal"));
	broadcastModeCombo_->addItem(broadcastModeLabel(YouTubeBroadcastMode::ArchiveRotation),
				     QStringLiteral("archive-rotation"));
	broadcastModeCombo_->setToolTip(targetEditText(EditText::YouTubeBroadcastTooltip));

	youtubeStreamCombo_ = new QComboBox(content);
	youtubeStreamCombo_->setObjectName(QStringLiteral("vrxYouTubeStream"));
	// The first item, with data -1, stands for a typed key; streamKeyEdit_'s textEdited handler
	// returns the combo to it.
	youtubeStreamCombo_->addItem(targetEditText(EditText::YouTubeManualKey), -1);
	youtubeStreamCombo_->setToolTip(targetEditText(EditText::YouTubeStreamTooltip));

	authStatusLabel_ = wrappingLabel(content, "vrxTargetAuthStatus");

	legalLinksLabel_ = new QLabel(targetEditText(EditText::YouTubeLegalLinks), content);
	legalLinksLabel_->setObjectName(QStringLiteral("vrxYouTubeLegalLinks"));
	// This label alone is rich text, so its links can be followed and opened externally.
	legalLinksLabel_->setTextFormat(Qt::RichText);
	legalLinksLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
						  Qt::LinksAccessibleByKeyboard);
	legalLinksLabel_->setOpenExternalLinks(true);
	legalLinksLabel_->setWordWrap(true);
	legalLinksLabel_->hide();

	platformHintLabel_ = wrappingLabel(content, "vrxPlatformHint");

	serverEdit_ = new QLineEdit(content);
	serverEdit_->setObjectName(QStringLiteral("vrxTargetServer"));
	serverEdit_->setPlaceholderText(targetEditText(EditText::ServerPlaceholder));
	usePresetButton_ = new QPushButton(targetEditText(EditText::UsePreset), content);
	usePresetButton_->setObjectName(QStringLiteral("vrxUsePresetServer"));

	streamKeyEdit_ = new QLineEdit(content);
	streamKeyEdit_->setObjectName(QStringLiteral("vrxTargetStreamKey"));
	// The key stays masked until showKeyCheck_ switches it through updateStreamKeyVisibility.
	streamKeyEdit_->setEchoMode(QLineEdit::Password);
	streamKeyEdit_->setPlaceholderText(targetEditText(EditText::StreamKeyPlaceholder));
	showKeyCheck_ = checkBox(content, EditText::ShowKey, false);

	outputCombo_ = new QComboBox(content);
	// The item data are the group strings that encoderGroupFromString reads back in writeTarget.
	outputCombo_->addItem(targetEditText(EditText::OutputMain), QStringLiteral("vrx-horizontal"));
	outputCombo_->addItem(targetEditText(EditText::OutputHorizontalCanvas),
			      QStringLiteral("vrx-horizontal-canvas"));
	outputCombo_->addItem(targetEditText(EditText::OutputVertical), QStringLiteral("vrx-vertical"));

	includeStartAllCheck_ = checkBox(content, EditText::IncludeStartAll, true);
	includeStartAllCheck_->setToolTip(targetEditText(EditText::IncludeStartAllTooltip));

	auto *basicForm = new QFormLayout;
	basicForm->setObjectName(QStringLiteral("vrxTargetBasicForm"));
	applyFormStyle(basicForm);
	basicForm->addRow(targetEditText(EditText::Name), nameEdit_);
	basicForm->addRow(targetEditText(EditText::Platform), platformCombo_);
	basicForm->addRow(targetEditText(EditText::Connection), rowBox(authModeCombo_, connectButton_));
	broadcastModeRowLabel_ = new QLabel(targetEditText(EditText::YouTubeBroadcast), content);
	basicForm->addRow(broadcastModeRowLabel_, broadcastModeCombo_);
	youtubeStreamRowLabel_ = new QLabel(targetEditText(EditText::YouTubeStream), content);
	basicForm->addRow(youtubeStreamRowLabel_, youtubeStreamCombo_);
	// Status, legal links and hint are label-less rows that span the form's width.
	basicForm->addRow(authStatusLabel_);
	basicForm->addRow(legalLinksLabel_);
	basicForm->addRow(platformHintLabel_);
	basicForm->addRow(targetEditText(EditText::Server), rowBox(serverEdit_, usePresetButton_));
	basicForm->addRow(targetEditText(EditText::StreamKey), rowBox(streamKeyEdit_, showKeyCheck_));
	basicForm->addRow(targetEditText(EditText::OutputMode), outputCombo_);
	// An empty label keeps the check box in the field column, in line with the fields above it.
	basicForm->addRow(QString(), includeStartAllCheck_);
	contentLayout->addLayout(basicForm);

	advancedToggle_ = new QToolButton(content);
	advancedToggle_->setObjectName(QStringLiteral("vrxAdvancedSettingsToggle"));
	advancedToggle_->setText(targetEditText(EditText::Advanced));
	advancedToggle_->setCheckable(true);
	advancedToggle_->setArrowType(Qt::RightArrow);
	advancedToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
	contentLayout->addWidget(advancedToggle_);

	advancedPanel_ = new QWidget(content);
	advancedPanel_->setObjectName(QStringLiteral("vrxAdvancedSettingsPanel"));
	advancedForm_ = new QFormLayout(advancedPanel_);
	advancedForm_->setObjectName(QStringLiteral("vrxTargetAdvancedForm"));
	applyFormStyle(advancedForm_);

	customOAuthCheck_ = checkBox(advancedPanel_, EditText::CustomOAuth, false);
	customOAuthCheck_->setObjectName(QStringLiteral("vrxUseCustomOAuthApp"));
	customOAuthCheck_->setToolTip(targetEditText(EditText::CustomOAuthTooltip));
	clientIdEdit_ = new QLineEdit(advancedPanel_);
	clientIdEdit_->setObjectName(QStringLiteral("vrxOAuthClientId"));
	clientIdEdit_->setPlaceholderText(targetEditText(EditText::OAuthClientIdPlaceholder));
	clientSecretEdit_ = new QLineEdit(advancedPanel_);
	clientSecretEdit_->setObjectName(QStringLiteral("vrxOAuthClientSecret"));
	clientSecretEdit_->setEchoMode(QLineEdit::Password);
	clientSecretEdit_->setPlaceholderText(targetEditText(EditText::OAuthClientSecretPlaceholder));

	encoderCombo_ = new QComboBox(advancedPanel_);
	encoderCombo_->setObjectName(QStringLiteral("vrxTargetVideoEncoder"));
	// An empty id means the automatic encoder and is the first item, so selectComboData's fallback
	// to index 0 also lands on it.
	encoderCombo_->addItem(targetEditText(EditText::AutoEncoder), QString());
	for (const EncoderChoice &choice : kEncoderChoices) {
		encoderCombo_->addItem(QString::fromUtf8(choice.name), QString::fromUtf8(choice.id));
	}
	encoderCombo_->setToolTip(targetEditText(EditText::AutoEncoderTooltip));

	sceneModeCombo_ = new QComboBox(advancedPanel_);
	for (SceneMode mode : {SceneMode::FollowObs, SceneMode::FixedScene, SceneMode::LinkedScene}) {
		// The item data are the strings from sceneModeToString, which writeTarget parses back.
		sceneModeCombo_->addItem(sceneModeLabel(mode), sceneModeToString(mode));
	}
	sceneModeCombo_->setToolTip(targetEditText(EditText::SceneRoutingTooltip));
	sceneEdit_ = new QLineEdit(advancedPanel_);
	sceneEdit_->setPlaceholderText(targetEditText(EditText::ScenePlaceholder));

	shareEncoderCheck_ = checkBox(advancedPanel_, EditText::ShareEncoder, true);
	shareEncoderCheck_->setToolTip(targetEditText(EditText::ShareEncoderTooltip));
	allowBulkCheck_ = checkBox(advancedPanel_, EditText::AllowBulk, true);
	allowBulkCheck_->setToolTip(targetEditText(EditText::AllowBulkTooltip));
	autoStartCheck_ = checkBox(advancedPanel_, EditText::AutoStartObs, false);
	autoStopCheck_ = checkBox(advancedPanel_, EditText::AutoStopObs, true);
	autoReconnectCheck_ = checkBox(advancedPanel_, EditText::AutoReconnect, true);

	// The ranges are the validator's, so whatever a spin box shows can be saved.
	reconnectRetriesSpin_ = spinBox(advancedPanel_, 0, kMaxReconnectRetries, EditText::ReconnectRetrySuffix);
	// These starting values are replaced by loadSwitchesAndNumbers whenever a target is loaded.
	reconnectRetriesSpin_->setValue(20);
	reconnectDelaySpin_ =
		spinBox(advancedPanel_, kMinReconnectDelaySeconds, kMaxReconnectDelaySeconds, EditText::SecondsSuffix);
	reconnectDelaySpin_->setValue(2);
	videoBitrateSpin_ = spinBox(advancedPanel_, 0, kMaxVideoBitrateKbps, EditText::KbpsSuffix);
	videoBitrateSpin_->setSingleStep(500);
	// At 0 the box shows the default text instead of a number.
	videoBitrateSpin_->setSpecialValueText(targetEditText(EditText::DefaultValue));
	audioBitrateSpin_ = spinBox(advancedPanel_, 0, kMaxAudioBitrateKbps, EditText::KbpsSuffix);
	audioBitrateSpin_->setSingleStep(32);
	audioBitrateSpin_->setSpecialValueText(targetEditText(EditText::DefaultValue));
	// 0 leaves the interval to the encoder, as it does for the bitrates.
	keyframeSpin_ = spinBox(advancedPanel_, 0, kMaxKeyframeSeconds, EditText::SecondsSuffix);
	keyframeSpin_->setSpecialValueText(targetEditText(EditText::DefaultValue));
	keyframeSpin_->setValue(2);

	advancedForm_->addRow(QString(), customOAuthCheck_);
	clientIdRowLabel_ = new QLabel(targetEditText(EditText::OAuthClientId), advancedPanel_);
	advancedForm_->addRow(clientIdRowLabel_, clientIdEdit_);
	clientSecretRowLabel_ = new QLabel(targetEditText(EditText::OAuthClientSecret), advancedPanel_);
	advancedForm_->addRow(clientSecretRowLabel_, clientSecretEdit_);
	advancedForm_->addRow(targetEditText(EditText::VideoEncoder), encoderCombo_);
	advancedForm_->addRow(targetEditText(EditText::SceneRouting), sceneModeCombo_);
	advancedForm_->addRow(targetEditText(EditText::Scene), sceneEdit_);
	for (QCheckBox *check :
	     {shareEncoderCheck_, allowBulkCheck_, autoStartCheck_, autoStopCheck_, autoReconnectCheck_}) {
		advancedForm_->addRow(QString(), check);
	}
	advancedForm_->addRow(targetEditText(EditText::ReconnectRetries), reconnectRetriesSpin_);
	advancedForm_->addRow(targetEditText(EditText::ReconnectDelay), reconnectDelaySpin_);
	advancedForm_->addRow(targetEditText(EditText::VideoBitrate), videoBitrateSpin_);
	advancedForm_->addRow(targetEditText(EditText::AudioBitrate), audioBitrateSpin_);
	advancedForm_->addRow(targetEditText(EditText::Keyframe), keyframeSpin_);
	// The scene rows are shown only with the experimental switch on; setTarget can show them for a
	// target that uses a scene.
	setSceneRowsVisible(experimentalSceneRouting_);
	// The advanced panel starts closed, matching the toggle's unchecked state.
	advancedPanel_->hide();
	contentLayout->addWidget(advancedPanel_);

	auto *scrollArea = new QScrollArea(this);
	scrollArea->setObjectName(QStringLiteral("vrxTargetScrollArea"));
	scrollArea->setWidgetResizable(true);
	scrollArea->setFrameShape(QFrame::NoFrame);
	scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
	scrollArea->setWidget(content);
	// The scroll area is capped at the preferred height less 96, but never below 280. For example,
	// a preferred height of 760 allows 664.
	scrollArea->setMaximumHeight(std::max(preferredDialogHeight(parentWidget()) - 96, 280));
	outer->addWidget(scrollArea, 1);

	auto *line = new QFrame(this);
	line->setFrameShape(QFrame::HLine);
	outer->addWidget(line);

	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
	// OK is relabelled Save, and both buttons only close the dialog through accept or reject.
	buttons->button(QDialogButtonBox::Ok)->setText(targetEditText(EditText::Save));
	buttons->button(QDialogButtonBox::Cancel)->setText(targetEditText(EditText::Cancel));
	connect(buttons, &QDialogButtonBox::accepted, this, &TargetEditDialog::accept);
	connect(buttons, &QDialogButtonBox::rejected, this, &TargetEditDialog::reject);
	outer->addWidget(buttons);
}

void TargetEditDialog::connectForm()
{
	connect(connectButton_, &QPushButton::clicked, this, &TargetEditDialog::toggleOAuthConnection);
	connect(oauthConnector_, &OAuthConnector::finished, this, &TargetEditDialog::handleOAuthFinished);
	connect(usePresetButton_, &QPushButton::clicked, this, &TargetEditDialog::usePresetServer);
	connect(showKeyCheck_, &QCheckBox::toggled, this, &TargetEditDialog::updateStreamKeyVisibility);

	connect(platformCombo_, &QComboBox::currentIndexChanged, this, [this](int index) {
		applyPlatformDefaults(index);
		updateAuthModes();
		updatePlatformHint();
		platformId_ = comboValue(platformCombo_, QStringLiteral("custom"));
	});
	connect(authModeCombo_, &QComboBox::currentIndexChanged, this, [this] {
		updatePlatformHint();
		authMode_ = comboValue(authModeCombo_, QStringLiteral("manual-rtmp"));
	});
	connect(broadcastModeCombo_, &QComboBox::currentIndexChanged, this,
		[this] { youtubeBroadcastMode_ = comboValue(broadcastModeCombo_, QStringLiteral("normal")); });
	connect(youtubeStreamCombo_, &QComboBox::currentIndexChanged, this,
		&TargetEditDialog::applySelectedYouTubeStream);
	connect(customOAuthCheck_, &QCheckBox::toggled, this, [this](bool checked) {
		updatePlatformHint();
		// Turning on a custom client also opens the advanced panel, where its fields are; turning
		// it off leaves the panel as it is.
		if (checked) {
			advancedToggle_->setChecked(true);
		}
	});
	connect(clientIdEdit_, &QLineEdit::textChanged, this, [this](const QString &text) {
		updatePlatformHint();
		oauthClientId_ = text.trimmed();
	});
	connect(nameEdit_, &QLineEdit::textChanged, this, [this](const QString &text) { name_ = text.trimmed(); });
	// Client JSON pasted here can carry the client id, which decides whether a YouTube authorization still fits.
	connect(clientSecretEdit_, &QLineEdit::textChanged, this, [this](const QString &text) {
		updatePlatformHint();
		// The secret is kept as typed, unlike the id, name, server and scene, which are stored
		// trimmed.
		oauthClientSecret_ = text;
	});
	connect(serverEdit_, &QLineEdit::textChanged, this,
		[this](const QString &text) { serverUrl_ = text.trimmed(); });
	// textEdited fires for the user's typing only, never for a text the dialog put there.
	connect(serverEdit_, &QLineEdit::textEdited, this, [this] { serverIsPreset_ = false; });
	connect(streamKeyEdit_, &QLineEdit::textChanged, this, [this](const QString &text) { streamKey_ = text; });
	connect(streamKeyEdit_, &QLineEdit::textEdited, this, [this] {
		// The stream list goes back to its manual item with signals blocked, so
		// applySelectedYouTubeStream does not run for this change.
		if (youtubeStreamCombo_->currentIndex() > 0) {
			const QSignalBlocker blocker(youtubeStreamCombo_);
			youtubeStreamCombo_->setCurrentIndex(0);
		}
	});
	connect(outputCombo_, &QComboBox::currentIndexChanged, this,
		[this] { encoderGroup_ = comboValue(outputCombo_, QStringLiteral("vrx-horizontal")); });
	connect(encoderCombo_, &QComboBox::currentIndexChanged, this,
		[this] { videoEncoderId_ = comboValue(encoderCombo_, QString()); });
	connect(sceneModeCombo_, &QComboBox::currentIndexChanged, this,
		[this] { sceneMode_ = comboValue(sceneModeCombo_, QStringLiteral("follow-obs")); });
	connect(sceneEdit_, &QLineEdit::textChanged, this,
		[this](const QString &text) { sceneName_ = text.trimmed(); });

	// Each check box is paired with the bool member it mirrors. The lambdas keep member pointers,
	// which stay valid because the connections end with the dialog.
	const std::pair<QCheckBox *, bool *> checks[] = {
		{shareEncoderCheck_, &useSharedEncoder_},
		{autoStartCheck_, &autoStartWithObs_},
		{autoStopCheck_, &autoStopWithObs_},
		{autoReconnectCheck_, &reconnectEnabled_},
		{allowBulkCheck_, &enabled_},
		{includeStartAllCheck_, &startWithAll_},
	};
	for (const auto &[check, mirror] : checks) {
		connect(check, &QCheckBox::toggled, this, [mirror](bool on) { *mirror = on; });
	}
	// spinMirrors gives the same spin-and-member pairs that loadSwitchesAndNumbers fills, so both
	// sides stay in step.
	for (const auto &[spin, mirror] : spinMirrors()) {
		connect(spin, &QSpinBox::valueChanged, this, [mirror](int value) { *mirror = value; });
	}

	connect(advancedToggle_, &QToolButton::toggled, this, [this](bool open) {
		advancedPanel_->setVisible(open);
		// The arrow points down while the panel is open and right while it is closed.
		advancedToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
	});
}

std::array<std::pair<QSpinBox *, qint32 *>, 5> TargetEditDialog::spinMirrors()
{
	// The order of these five pairs must match the values array in loadSwitchesAndNumbers;
	// changing one order without the other loads numbers into the wrong boxes.
	return {{{reconnectRetriesSpin_, &reconnectMaxRetries_},
		 {reconnectDelaySpin_, &reconnectDelaySeconds_},
		 {videoBitrateSpin_, &videoBitrateKbps_},
		 {audioBitrateSpin_, &audioBitrateKbps_},
		 {keyframeSpin_, &keyframeSeconds_}}};
}

void TargetEditDialog::setSceneRowsVisible(bool visible)
{
	// Rows are found by their field widgets. Hidden rows keep their values, and writeTarget still
	// reads them.
	advancedForm_->setRowVisible(sceneModeCombo_, visible);
	advancedForm_->setRowVisible(sceneEdit_, visible);
}

void TargetEditDialog::selectComboData(QComboBox *combo, const QString &data) const
{
	// Data that is not in the combo selects the first item; for example, an unknown encoder id
	// selects the automatic item.
	combo->setCurrentIndex(std::max(combo->findData(data), 0));
}

// MARK: - Loading and writing

void TargetEditDialog::loadSwitchesAndNumbers(const OutputTarget &target)
{
	shareEncoderCheck_->setChecked(target.useSharedEncoder);
	autoStartCheck_->setChecked(target.autoStartWithObs);
	autoStopCheck_->setChecked(target.autoStopWithObs);
	autoReconnectCheck_->setChecked(target.reconnectEnabled);
	allowBulkCheck_->setChecked(target.enabled);
	includeStartAllCheck_->setChecked(target.startWithAll);
	// The mirrors are also set directly, because setChecked emits toggled only when the state
	// changes. A box already in the loaded state would otherwise leave its mirror stale.
	useSharedEncoder_ = target.useSharedEncoder;
	autoStartWithObs_ = target.autoStartWithObs;
	autoStopWithObs_ = target.autoStopWithObs;
	reconnectEnabled_ = target.reconnectEnabled;
	enabled_ = target.enabled;
	startWithAll_ = target.startWithAll;
	// What a spin box shows is what is saved: a stored number outside its range is taken as the box clamps it.
	const auto spins = spinMirrors();
	const qint32 values[] = {target.reconnectMaxRetries, target.reconnectDelaySeconds, target.videoBitrateKbps,
				 target.audioBitrateKbps, target.keyframeSeconds};
	for (size_t i = 0; i < std::size(spins); ++i) {
		// For example, a stored retry count above kMaxReconnectRetries is shown as
		// kMaxReconnectRetries and saved that way.
		spins[i].first->setValue(values[i]);
		*spins[i].second = spins[i].first->value();
	}
}

void TargetEditDialog::setNewTarget(const QString &targetId)
{
	loading_ = true;
	clearYouTubeStreams();

	// Every field is reset, including those with no control, so nothing from a previously loaded
	// target is written back.
	targetId_ = targetId;
	authAccountName_.clear();
	authCredentialRef_.clear();
	oauthClientSecretRef_.clear();
	oauthRefreshToken_.clear();
	oauthRefreshTokenRef_.clear();
	oauthClientId_.clear();
	savedOAuthClientId_.clear();
	connectedOAuthClientId_.clear();
	oauthClientSecret_.clear();

	customOAuthCheck_->setChecked(false);
	advancedToggle_->setChecked(false);
	clientIdEdit_->clear();
	clientSecretEdit_->clear();

	videoEncoderId_.clear();
	selectComboData(encoderCombo_, QString());
	audioEncoderId_.clear();

	sceneMode_ = QStringLiteral("follow-obs");
	selectComboData(sceneModeCombo_, sceneMode_);
	sceneName_.clear();
	savedSceneName_.clear();
	sceneUuid_.clear();
	sceneEdit_->clear();
	sceneRoutes_.clear();
	statusMessage_.clear();
	status_ = 0;
	savedAuthMode_ = 0;
	connectedAuthMode_ = 0;
	connectionChanged_ = false;

	youtubeBroadcastMode_ = QStringLiteral("normal");
	selectComboData(broadcastModeCombo_, youtubeBroadcastMode_);

	name_ = targetEditText(EditText::NewTarget);
	nameEdit_->setText(name_);

	serverUrl_ = QString::fromLatin1(kTwitchIngestServer);
	serverEdit_->setText(serverUrl_);
	// serverIsPreset_ stays true until the user types in the server field.
	serverIsPreset_ = true;

	streamKey_.clear();
	streamKeyEdit_->clear();

	// A default-constructed target supplies the switches and numbers, clamped to the spin boxes'
	// ranges.
	loadSwitchesAndNumbers(OutputTarget());

	selectComboData(platformCombo_, QStringLiteral("twitch"));
	platformId_ = comboValue(platformCombo_, QStringLiteral("custom"));
	// The connection modes are rebuilt for the chosen platform before a mode is selected from
	// them.
	updateAuthModes();
	selectComboData(authModeCombo_, QStringLiteral("manual-rtmp"));
	authMode_ = comboValue(authModeCombo_, QStringLiteral("manual-rtmp"));
	selectComboData(outputCombo_, QStringLiteral("vrx-horizontal"));
	encoderGroup_ = comboValue(outputCombo_, QStringLiteral("vrx-horizontal"));

	setSceneRowsVisible(experimentalSceneRouting_);
	updatePlatformHint();
	loading_ = false;
}

void TargetEditDialog::setTarget(const OutputTarget &target)
{
	loading_ = true;
	clearYouTubeStreams();

	targetId_ = target.id;
	authAccountName_ = target.authAccountName;
	authCredentialRef_ = target.authCredentialRef;
	oauthClientSecretRef_ = target.oauthClientSecretRef;
	oauthRefreshToken_ = target.oauthRefreshToken;
	oauthRefreshTokenRef_ = target.oauthRefreshTokenRef;
	// The id's mirror is trimmed, but the field shows it as stored. savedOAuthClientId_ remembers
	// the loaded id, and no connection has yet been made in this dialog.
	oauthClientId_ = target.oauthClientId.trimmed();
	savedOAuthClientId_ = oauthClientId_;
	connectedOAuthClientId_.clear();
	oauthClientSecret_ = target.oauthClientSecret;

	// Any stored client id, secret or secret reference checks the custom client and opens the
	// advanced panel.
	const bool customClient = !target.oauthClientId.trimmed().isEmpty() ||
				  !target.oauthClientSecret.trimmed().isEmpty() ||
				  !target.oauthClientSecretRef.trimmed().isEmpty();
	customOAuthCheck_->setChecked(customClient);
	advancedToggle_->setChecked(customClient);
	clientIdEdit_->setText(target.oauthClientId);
	clientSecretEdit_->setText(target.oauthClientSecret);

	videoEncoderId_ = target.videoEncoderId;
	// An encoder id outside the fixed list gets its own item named after it, so it stays selected.
	// An empty or blank id selects the automatic item.
	if (encoderCombo_->findData(videoEncoderId_) < 0 && !videoEncoderId_.trimmed().isEmpty()) {
		encoderCombo_->addItem(targetEditText(EditText::CustomEncoder).arg(videoEncoderId_), videoEncoderId_);
	}
	selectComboData(encoderCombo_, videoEncoderId_);

	audioEncoderId_ = target.audioEncoderId;
	selectComboData(sceneModeCombo_, sceneModeToString(target.sceneMode));
	sceneMode_ = comboValue(sceneModeCombo_, QStringLiteral("follow-obs"));
	sceneName_ = target.sceneName.trimmed();
	savedSceneName_ = sceneName_;
	// The uuid is kept with the loaded scene name; writeTarget keeps it only while the name is
	// unchanged.
	sceneUuid_ = target.sceneUuid.trimmed();
	sceneEdit_->setText(target.sceneName);
	sceneRoutes_ = target.sceneRoutes;
	status_ = qint32(target.status);
	statusMessage_ = target.statusMessage;
	savedAuthMode_ = qint32(target.authMode);
	connectedAuthMode_ = 0;
	connectionChanged_ = false;

	name_ = target.name.trimmed();
	nameEdit_->setText(target.name);
	serverUrl_ = target.serverUrl.trimmed();
	serverEdit_->setText(target.serverUrl);
	// The server counts as the preset when it is empty or equals the platform preset's default
	// server. For example, a Twitch target storing the Twitch ingest text is preset, and a custom
	// URL is not.
	serverIsPreset_ =
		serverUrl_.isEmpty() || serverUrl_ == findPlatformPreset(catalog_, target.platformId).defaultServer;

	streamKey_ = target.streamKey;
	streamKeyEdit_->setText(target.streamKey);

	loadSwitchesAndNumbers(target);

	const int platformIndex = platformCombo_->findData(target.platformId);
	// An unknown platform id falls back to the custom item, or to index 0 if there is no custom
	// item.
	platformCombo_->setCurrentIndex(
		platformIndex >= 0 ? platformIndex : std::max(platformCombo_->findData(QStringLiteral("custom")), 0));
	platformId_ = comboValue(platformCombo_, QStringLiteral("custom"));
	updateAuthModes();
	selectComboData(authModeCombo_, authModeToString(target.authMode));
	authMode_ = comboValue(authModeCombo_, QStringLiteral("manual-rtmp"));
	selectComboData(broadcastModeCombo_, youtubeBroadcastModeToString(target.youtubeBroadcastMode));
	youtubeBroadcastMode_ = comboValue(broadcastModeCombo_, QStringLiteral("normal"));
	selectComboData(outputCombo_, encoderGroupToString(target.encoderGroup));
	encoderGroup_ = comboValue(outputCombo_, QStringLiteral("vrx-horizontal"));

	// A target that uses a scene must be able to show and change it, whatever the experimental switch says.
	setSceneRowsVisible(experimentalSceneRouting_ || target.sceneMode != SceneMode::FollowObs);
	updatePlatformHint();
	loading_ = false;
}

void TargetEditDialog::writeTarget(OutputTarget &target)
{
	const QString name = nameEdit_->text().trimmed();
	// The name, server, key, platform, modes, output and encoder are read from the controls; the
	// switches and numbers come from the mirrors.
	AuthMode mode = authModeFromString(comboValue(authModeCombo_, QStringLiteral("manual-rtmp")));

	QString clientSecret;
	bool jsonDetected = false;
	bool secretTooLarge = false;
	// recordOAuthClientId returns the client id to save and fills the secret and the two flags.
	// The flags only produce log lines here.
	const QString clientId = recordOAuthClientId(mode, &clientSecret, &jsonDetected, &secretTooLarge);
	if (jsonDetected) {
		logInfo(QStringLiteral("OAuth client JSON detected; extracted Client ID and Client Secret."));
	}
	if (secretTooLarge) {
		logWarning(QStringLiteral(
			"OAuth Client Secret was too large for Windows Credential Manager; not saving it."));
	}

	const QString keyText = streamKeyEdit_->text();
	// An empty key field with a stored credential reference keeps the saved key: no key text is
	// written, and the reference is copied below.
	const bool keepSavedKey = keyText.trimmed().isEmpty() && !authCredentialRef_.trimmed().isEmpty();

	QString platformId = comboValue(platformCombo_, QStringLiteral("custom"));
	// A mode that does not fit the chosen platform is saved as manual RTMP, after the client id
	// was already recorded for the mode as selected.
	if (!authModeMatchesPlatform(platformId, mode)) {
		mode = AuthMode::ManualRtmp;
	}
	const bool youtubeLogin = platformId == QLatin1StringView("youtube") && mode == AuthMode::YouTubeOAuth;

	target.serverUrl = serverEdit_->text().trimmed();
	target.streamKey = keepSavedKey ? QString() : keyText;
	target.id = targetId_;
	target.name = name;
	target.platformId = platformId;
	target.authMode = mode;
	// A broadcast mode is kept only for a YouTube sign-in on the YouTube platform; every other
	// target gets Normal.
	target.youtubeBroadcastMode =
		youtubeLogin ? youtubeBroadcastModeFromString(comboValue(broadcastModeCombo_, youtubeBroadcastMode_))
			     : YouTubeBroadcastMode::Normal;
	target.authAccountName = authAccountName_;
	target.authCredentialRef = authCredentialRef_;
	target.oauthRefreshToken = oauthRefreshToken_;
	target.oauthRefreshTokenRef = oauthRefreshTokenRef_;
	const bool customClient = customOAuthClientInUse(mode);
	target.oauthClientId = clientId;
	target.oauthClientSecret = clientSecret;
	// The secret reference is kept only while a custom client is in use for the mode.
	target.oauthClientSecretRef = customClient ? oauthClientSecretRef_ : QString();

	const bool belongs = connectionBelongsToMode(mode);
	// When the dialog's connection does not belong to the mode, the account name is dropped; for
	// YouTube, the refresh token and its reference go too.
	if (!belongs) {
		target.authAccountName.clear();
	}
	switch (mode) {
	// Manual RTMP keeps no sign-in data at all. Twitch and Kick clear only what
	// clearRelayOAuthFields clears.
	case AuthMode::ManualRtmp:
		target.authAccountName.clear();
		target.oauthClientId.clear();
		target.oauthClientSecret.clear();
		target.oauthClientSecretRef.clear();
		target.oauthRefreshToken.clear();
		target.oauthRefreshTokenRef.clear();
		break;
	case AuthMode::TwitchOAuth:
	case AuthMode::KickOAuth:
		clearRelayOAuthFields(target);
		break;
	case AuthMode::YouTubeOAuth:
		if (!belongs) {
			target.oauthRefreshToken.clear();
			target.oauthRefreshTokenRef.clear();
		}
		break;
	}

	target.encoderGroup = encoderGroupFromString(comboValue(outputCombo_, QStringLiteral("vrx-horizontal")));
	target.sceneMode = sceneModeFromString(comboValue(sceneModeCombo_, QStringLiteral("follow-obs")));
	target.sceneName = sceneEdit_->text().trimmed();
	// The uuid names the loaded scene; the manager prefers it, so another name must not keep it.
	target.sceneUuid = target.sceneName == savedSceneName_ ? sceneUuid_ : QString();
	// Routes, status, its message and the audio encoder have no control and are written back as
	// loaded.
	target.sceneRoutes = sceneRoutes_;
	target.useSharedEncoder = useSharedEncoder_;
	target.autoStartWithObs = autoStartWithObs_;
	target.autoStopWithObs = autoStopWithObs_;
	target.reconnectEnabled = reconnectEnabled_;
	target.reconnectMaxRetries = reconnectMaxRetries_;
	target.reconnectDelaySeconds = reconnectDelaySeconds_;
	target.videoBitrateKbps = videoBitrateKbps_;
	target.audioBitrateKbps = audioBitrateKbps_;
	target.keyframeSeconds = keyframeSeconds_;
	target.enabled = enabled_;
	target.startWithAll = startWithAll_;
	target.audioEncoderId = audioEncoderId_;
	target.status = TargetStatus(status_);
	target.statusMessage = statusMessage_;
	target.videoEncoderId = comboValue(encoderCombo_, QString());

	// An empty name becomes the platform's label, that is the catalog name or the manual label for
	// custom. If that is also empty, the new-target text is used.
	if (target.name.isEmpty()) {
		target.name = platformLabel(findPlatformPreset(catalog_, platformId));
	}
	if (target.name.isEmpty()) {
		target.name = targetEditText(EditText::NewTarget);
	}
}

} // namespace vrx
