/*
 * Builds one canvas's layout dock and wires it to the output manager. Top to bottom it holds a
 * toolbar, the preview, a hidden transform panel, the scene and source lists, and a hidden link
 * panel. The manager's layout-changed signal for this canvas drives refreshItems, so the lists
 * follow the manager rather than the widgets. Saves are debounced by a single-shot timer, which
 * saveLayoutNow stops and releasePreview flushes. Whether the setup panel is shown is kept in the
 * profile's config under a section chosen by canvas group. Drag reorders are read from the list
 * rows and committed on a later event-loop turn.
 */
#include "VerticalLayoutEditor.hpp"
#include "CanvasSettingsScrollArea.hpp"
#include "ElidedLabel.hpp"
#include "VerticalPreviewWidget.hpp"
#include "VerticalRenderWidget.hpp"
#include "VerticalToolbarWidget.hpp"

#include <engine/OutputManager.hpp>

#include <util/config-file.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vrx {

namespace {

// Delay between the last scheduleLayoutSave call and the save; each call restarts the timer, so a
// burst of edits writes once.
constexpr int kSaveDebounceMs = 250;
// The toolbar's states drawn without the host's theme, which may not show them: OBS Studio 30's theme draws check
// boxes with SVG pictures, which Debian 13's host installs no plug-in to load, and tool buttons alike whether
// checked or not. The palette's colours read on the theme's background, light or dark.
constexpr char kToggleStyle[] = "QToolButton:checked { background-color: palette(highlight); "
				"border: 1px solid palette(highlight); border-radius: 3px; }";
constexpr char kSnapStyle[] = "QCheckBox::indicator { width: 13px; height: 13px; border: 1px solid palette(text); "
			      "border-radius: 2px; background-color: transparent; } "
			      "QCheckBox::indicator:checked { background-color: palette(highlight); "
			      "border-color: palette(highlight); }";
// Key inside the per-canvas section from setupSection; read and written only through
// isSetupVisible and setSetupVisible.
constexpr char kSetupVisibleKey[] = "SetupVisible";

// Every group other than HorizontalCanvas shares the vertical section.
const char *setupSection(EncoderGroup group)
{
	return group == EncoderGroup::HorizontalCanvas ? "VRXHorizontalLayout" : "VRXVerticalLayout";
}

// Single selection plus internal moves let a drag reorder rows in place; the rowsMoved handlers in
// buildLists then read the new order back from the rows.
void setUpReorderableList(QListWidget *list)
{
	list->setSelectionMode(QAbstractItemView::SingleSelection);
	list->setIconSize(QSize(16, 16));
	list->setDragDropMode(QAbstractItemView::InternalMove);
	list->setDefaultDropAction(Qt::MoveAction);
	list->setDropIndicatorShown(true);
}

QLabel *makeTitle(const QString &text, QWidget *parent)
{
	auto *title = new QLabel(text, parent);
	title->setStyleSheet(QStringLiteral("QLabel { font-weight: 700; padding-left: 2px; }"));
	return title;
}

} // namespace

// Order matters here. The timer exists before anything can schedule a save. buildToolbar runs
// before snapCheck_ is connected and before the preview is added, so the toolbar sits above it.
// The refreshes run only after every widget they fill exists.
VerticalLayoutEditor::VerticalLayoutEditor(OutputManager *manager, QWidget *parent, EncoderGroup group)
	: QWidget(parent),
	  manager_(manager),
	  group_(group)
{
	auto *mainLayout = new QVBoxLayout(this);
	mainLayout->setContentsMargins(4, 4, 4, 4);
	mainLayout->setSpacing(4);

	// Single-shot with a fixed interval, so start() on a running timer pushes the save back
	// instead of queuing a second one.
	saveTimer_ = new QTimer(this);
	saveTimer_->setSingleShot(true);
	saveTimer_->setInterval(kSaveDebounceMs);
	connect(saveTimer_, &QTimer::timeout, this, &VerticalLayoutEditor::saveLayoutNow);

	// The signal is picked by group, so each editor rebuilds only on its own canvas's change;
	// without a manager nothing is connected.
	if (manager_) {
		connect(manager_,
			group_ == EncoderGroup::HorizontalCanvas ? &OutputManager::horizontalLayoutChanged
								 : &OutputManager::verticalLayoutChanged,
			this, &VerticalLayoutEditor::refreshItems);
	}

	buildToolbar();
	preview_ = new VerticalPreviewWidget(this, group_);
	preview_->setObjectName(canvasWord(QStringLiteral("vrxVerticalPreview")));
	connect(snapCheck_, &QCheckBox::toggled, this, [this](bool enabled) { preview_->setSnapEnabled(enabled); });
	preview_->onSelectionChanged = [this](int index) {
		handlePreviewSelection(index);
	};
	preview_->onGeometryChanged = [this](int index, const QRectF &rect, bool final) {
		applyPreviewGeometry(index, rect, final);
	};
	// Stretch 1 gives the preview all spare height; the panels and lists added later keep their
	// preferred heights.
	mainLayout->addWidget(preview_, 1);

	buildTransformPanel();
	buildLists();
	buildLinkPanel();
	// Toggles made by the user are written to the profile; the initial apply below passes false,
	// so start-up never writes it.
	connect(setupToggle_, &QToolButton::toggled, this,
		[this](bool checked) { applySetupVisibility(checked, true); });

	updatingLists_ = false;
	refreshSceneList();
	refreshSourceList();
	refreshItems();
	// The toggle was set from the profile in buildToolbar before this connection existed, so its
	// state is applied here by hand.
	applySetupVisibility(setupToggle_->isChecked(), false);
	clearItemSelection();
}

VerticalLayoutEditor::~VerticalLayoutEditor() = default;

// MARK: - Construction

void VerticalLayoutEditor::buildToolbar()
{
	// At ordinary dock widths the scene's name would be cut off its end.
	programLabel_ = new ElidedLabel(this);
	programLabel_->setObjectName(canvasWord(QStringLiteral("vrxVerticalProgramLabel")));
	programLabel_->setStyleSheet(QStringLiteral("QLabel { font-weight: 700; padding: 2px 4px; }"));
	programLabel_->setMinimumWidth(0);
	// The ignored horizontal policy lets the label shrink below its text's width, so a long scene
	// name never widens the dock.
	programLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

	snapCheck_ = new QCheckBox(QStringLiteral("Snap"), this);
	// Snap starts on in every new editor.
	snapCheck_->setChecked(true);
	snapCheck_->setToolTip(QStringLiteral("Snap source edges and centers. Hold Alt while dragging to bypass."));
	snapCheck_->setStyleSheet(QLatin1String(kSnapStyle));

	// Shared look for the three checkable toolbar buttons; the style sheet gives the checked state
	// its colour.
	auto makeToggle = [this](const QString &text, QStyle::StandardPixmap icon, const QString &tip) {
		auto *toggle = new QToolButton(this);
		toggle->setText(text);
		toggle->setIcon(style()->standardIcon(icon));
		toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
		toggle->setCheckable(true);
		toggle->setAutoRaise(true);
		toggle->setToolTip(tip);
		toggle->setStyleSheet(QLatin1String(kToggleStyle));
		return toggle;
	};
	setupToggle_ = makeToggle(QStringLiteral("Setup"), QStyle::SP_FileDialogDetailedView,
				  canvasWord(QStringLiteral("Show vertical scene and source setup.")));
	setupToggle_->setObjectName(canvasWord(QStringLiteral("vrxVerticalSetupToggle")));
	// No slot is connected yet, so this only sets the button's state; the constructor applies it
	// afterwards without writing it back.
	setupToggle_->setChecked(isSetupVisible());
	transformToggle_ =
		makeToggle(QStringLiteral("Transform"), QStyle::SP_FileDialogContentsView,
			   canvasWord(QStringLiteral("Show transform controls for the selected vertical source.")));
	obsLinkToggle_ = makeToggle(QStringLiteral("OBS Link"), QStyle::SP_BrowserReload,
				    QStringLiteral("Show OBS scene link controls."));

	auto *toolbar = new VerticalToolbarWidget(programLabel_, snapCheck_, setupToggle_, transformToggle_,
						  obsLinkToggle_, this);
	toolbar->setObjectName(canvasWord(QStringLiteral("vrxVerticalResponsiveToolbar")));
	layout()->addWidget(toolbar);
}

void VerticalLayoutEditor::buildTransformPanel()
{
	// Every box spans minimum to 4000. Positions go down to -4000, placing an item left of or
	// above the canvas. Sizes start at 1, so width and height never reach zero.
	auto makeSpin = [this](int minimum, TransformField field) {
		auto *spin = new QSpinBox(this);
		spin->setRange(minimum, 4000);
		spin->setMinimumWidth(74);
		// A typed number is applied once, when its editing finishes: each keystroke would save the settings
		// and move the item on the live canvas.
		spin->setKeyboardTracking(false);
		// With keyboard tracking off, valueChanged still fires at once for arrow keys, the wheel
		// and the step buttons; only typed digits wait.
		connect(spin, &QSpinBox::valueChanged, this, [this, field] { updateTransformField(field); });
		return spin;
	};
	xSpin_ = makeSpin(-4000, TransformField::X);
	ySpin_ = makeSpin(-4000, TransformField::Y);
	widthSpin_ = makeSpin(1, TransformField::Width);
	heightSpin_ = makeSpin(1, TransformField::Height);
	fitModeCombo_ = new QComboBox(this);
	fitModeCombo_->addItem(QStringLiteral("Fit"), fitModeToString(FitMode::Fit));
	fitModeCombo_->addItem(QStringLiteral("Fill"), fitModeToString(FitMode::Fill));
	fitModeCombo_->addItem(QStringLiteral("Stretch"), fitModeToString(FitMode::Stretch));
	connect(fitModeCombo_, &QComboBox::currentIndexChanged, this,
		[this] { updateTransformField(TransformField::Mode); });
	visibleCheck_ = new QCheckBox(QStringLiteral("Visible"), this);
	connect(visibleCheck_, &QCheckBox::checkStateChanged, this,
		[this] { updateTransformField(TransformField::Visible); });
	auto *center = new QPushButton(QStringLiteral("Center"), this);
	connect(center, &QPushButton::clicked, this, &VerticalLayoutEditor::centerSelectedItem);
	auto *fitCanvas = new QPushButton(QStringLiteral("Fit Canvas"), this);
	connect(fitCanvas, &QPushButton::clicked, this, &VerticalLayoutEditor::fitSelectedItemToCanvas);
	auto *fillCanvas = new QPushButton(QStringLiteral("Fill Canvas"), this);
	connect(fillCanvas, &QPushButton::clicked, this, &VerticalLayoutEditor::fillSelectedItemToCanvas);

	auto *content = new QWidget(this);
	auto *form = new QFormLayout(content);
	form->setContentsMargins(4, 3, 4, 3);
	form->setHorizontalSpacing(5);
	form->setVerticalSpacing(3);
	form->setRowWrapPolicy(QFormLayout::WrapLongRows);
	form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	form->addRow(QStringLiteral("X"), xSpin_);
	form->addRow(QStringLiteral("Y"), ySpin_);
	form->addRow(QStringLiteral("W"), widthSpin_);
	form->addRow(QStringLiteral("H"), heightSpin_);
	form->addRow(QStringLiteral("Mode"), fitModeCombo_);
	form->addRow(visibleCheck_);
	form->addRow(center);
	form->addRow(fitCanvas);
	form->addRow(fillCanvas);

	auto *panel = new CanvasSettingsScrollArea(content, this);
	panel->setObjectName(canvasWord(QStringLiteral("vrxVerticalTransformPanel")));
	// Hidden until the Transform toggle is checked; the toggle drives visibility directly, and
	// applySetupVisibility unchecks it to hide the panel again.
	panel->hide();
	connect(transformToggle_, &QToolButton::toggled, panel, &QWidget::setVisible);
	layout()->addWidget(panel);
}

void VerticalLayoutEditor::buildLists()
{
	listsSplitter_ = new QSplitter(Qt::Horizontal, this);
	listsSplitter_->setObjectName(canvasWord(QStringLiteral("vrxVerticalLists")));
	// Neither list can be collapsed to zero width by dragging the handle.
	listsSplitter_->setChildrenCollapsible(false);
	listsSplitter_->setMinimumHeight(170);

	auto *scenePanel = new QWidget(listsSplitter_);
	auto *sceneLayout = new QVBoxLayout(scenePanel);
	sceneLayout->setContentsMargins(0, 0, 0, 0);
	sceneLayout->setSpacing(3);
	sceneLayout->addWidget(makeTitle(canvasWord(QStringLiteral("Vertical Scenes")), scenePanel));
	sceneList_ = new QListWidget(scenePanel);
	sceneList_->setObjectName(canvasWord(QStringLiteral("vrxVerticalScenes")));
	setUpReorderableList(sceneList_);
	sceneList_->setAccessibleName(canvasWord(QStringLiteral("Vertical scenes. Drag to reorder.")));
	sceneList_->setContextMenuPolicy(Qt::CustomContextMenu);
	connect(sceneList_, &QListWidget::currentRowChanged, this, &VerticalLayoutEditor::selectVerticalScene);
	connect(sceneList_, &QListWidget::itemDoubleClicked, this, &VerticalLayoutEditor::renameScene);
	// A right-click first makes the clicked row current, so renameScene acts on that row; a click
	// on empty space shows no menu.
	connect(sceneList_, &QListWidget::customContextMenuRequested, this, [this](const QPoint &point) {
		QListWidgetItem *row = sceneList_->itemAt(point);
		if (!row) {
			return;
		}
		sceneList_->setCurrentItem(row);
		QMenu menu(this);
		QAction *rename = menu.addAction(QStringLiteral("Rename"));
		if (menu.exec(sceneList_->viewport()->mapToGlobal(point)) == rename) {
			renameScene();
		}
	});
	// The view has already moved the row when this fires. The new id order is captured now and
	// committed from a zero-delay timer, outside the model's rowsMoved signal. If the manager
	// refuses the order, refreshItems rebuilds the lists from the manager, which puts the rows
	// back.
	connect(sceneList_->model(), &QAbstractItemModel::rowsMoved, this, [this] {
		// Moves while updatingLists_ is set are ignored, as are all moves without a manager.
		if (updatingLists_ || !manager_) {
			return;
		}
		const QStringList ids = listRowIds(sceneList_);
		// The ids are captured by value, so the commit uses the order as it was at the drop, even
		// if the rows change before the timer fires.
		QTimer::singleShot(0, this, [this, ids] {
			if (!manager_->commitCanvasSceneEdit(ids, group_)) {
				refreshItems();
			}
		});
	});
	sceneLayout->addWidget(sceneList_, 1);
	auto *sceneButtons = new QHBoxLayout;
	sceneButtons->setContentsMargins(0, 0, 0, 0);
	sceneButtons->setSpacing(1);
	QToolButton *createButton =
		makeToolButton(QStringLiteral("+"), canvasWord(QStringLiteral("Create vertical scene")));
	connect(createButton, &QToolButton::clicked, this, &VerticalLayoutEditor::createScene);
	QToolButton *removeButton =
		makeToolButton(QStringLiteral("-"), canvasWord(QStringLiteral("Remove vertical scene")));
	connect(removeButton, &QToolButton::clicked, this, &VerticalLayoutEditor::removeScene);
	QToolButton *sceneUp = makeArrowButton(true, canvasWord(QStringLiteral("Move vertical scene up")));
	connect(sceneUp, &QToolButton::clicked, this, &VerticalLayoutEditor::moveSceneUp);
	QToolButton *sceneDown = makeArrowButton(false, canvasWord(QStringLiteral("Move vertical scene down")));
	connect(sceneDown, &QToolButton::clicked, this, &VerticalLayoutEditor::moveSceneDown);
	sceneButtons->addWidget(createButton);
	sceneButtons->addWidget(removeButton);
	sceneButtons->addStretch();
	sceneButtons->addWidget(sceneUp);
	sceneButtons->addWidget(sceneDown);
	sceneLayout->addLayout(sceneButtons);

	auto *itemPanel = new QWidget(listsSplitter_);
	auto *itemLayout = new QVBoxLayout(itemPanel);
	itemLayout->setContentsMargins(0, 0, 0, 0);
	itemLayout->setSpacing(3);
	auto *itemHeader = new QHBoxLayout;
	itemHeader->addWidget(makeTitle(canvasWord(QStringLiteral("Vertical Sources")), itemPanel));
	itemCountLabel_ = new QLabel(itemPanel);
	itemCountLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	itemCountLabel_->setStyleSheet(QStringLiteral("QLabel { color: #aeb4be; padding-right: 2px; }"));
	itemHeader->addWidget(itemCountLabel_, 1);
	itemLayout->addLayout(itemHeader);
	itemList_ = new QListWidget(itemPanel);
	itemList_->setObjectName(canvasWord(QStringLiteral("vrxVerticalSources")));
	setUpReorderableList(itemList_);
	itemList_->setAccessibleName(canvasWord(QStringLiteral("Vertical sources. Drag to reorder layers.")));
	connect(itemList_, &QListWidget::currentRowChanged, this, &VerticalLayoutEditor::selectItem);
	connect(itemList_, &QListWidget::itemChanged, this, &VerticalLayoutEditor::updateItemVisibility);
	// A double-click opens the transform panel by checking its toggle, whose toggled signal shows
	// the panel.
	connect(itemList_, &QListWidget::itemDoubleClicked, this, [this] { transformToggle_->setChecked(true); });
	connect(itemList_->model(), &QAbstractItemModel::rowsMoved, this, [this] {
		if (updatingLists_) {
			return;
		}
		const QStringList ids = listRowIds(itemList_);
		// Deferred like the scene list, but with no manager check here: applySourceListOrder
		// receives the ids either way.
		QTimer::singleShot(0, this, [this, ids] { applySourceListOrder(ids); });
	});
	itemLayout->addWidget(itemList_, 1);

	sourceCombo_ = new QComboBox(this);
	sourceCombo_->hide();

	auto *itemButtons = new QHBoxLayout;
	itemButtons->setContentsMargins(0, 0, 0, 0);
	itemButtons->setSpacing(1);
	QToolButton *addButton =
		makeToolButton(QStringLiteral("+"), canvasWord(QStringLiteral("Add OBS source to vertical scene")));
	// showSourcePickMenu is handed the menu each time, just before it opens.
	auto *pickMenu = new QMenu(addButton);
	connect(pickMenu, &QMenu::aboutToShow, this, [this, pickMenu] { showSourcePickMenu(pickMenu); });
	// The menu pops up at the button's bottom-left corner, mapped to global coordinates.
	connect(addButton, &QToolButton::clicked, this,
		[addButton, pickMenu] { pickMenu->popup(addButton->mapToGlobal(QPoint(0, addButton->height()))); });
	QToolButton *removeItemButton =
		makeToolButton(QStringLiteral("-"), canvasWord(QStringLiteral("Remove vertical source")));
	connect(removeItemButton, &QToolButton::clicked, this, &VerticalLayoutEditor::removeItem);
	QToolButton *itemUp = makeArrowButton(true, QStringLiteral("Move source up"));
	connect(itemUp, &QToolButton::clicked, this, &VerticalLayoutEditor::moveItemUp);
	QToolButton *itemDown = makeArrowButton(false, QStringLiteral("Move source down"));
	connect(itemDown, &QToolButton::clicked, this, &VerticalLayoutEditor::moveItemDown);
	itemButtons->addWidget(addButton);
	itemButtons->addWidget(removeItemButton);
	itemButtons->addStretch();
	itemButtons->addWidget(itemUp);
	itemButtons->addWidget(itemDown);
	itemLayout->addLayout(itemButtons);

	listsSplitter_->addWidget(scenePanel);
	listsSplitter_->addWidget(itemPanel);
	listsSplitter_->setStretchFactor(0, 1);
	listsSplitter_->setStretchFactor(1, 1);
	// Initial widths of 260 and 340 set the ratio; equal stretch factors then share later resizes
	// evenly.
	listsSplitter_->setSizes({260, 340});
	layout()->addWidget(listsSplitter_);
}

void VerticalLayoutEditor::buildLinkPanel()
{
	followSceneCheck_ = new QCheckBox(QStringLiteral("Follow OBS scene"), this);
	followSceneCheck_->setToolTip(
		QStringLiteral("Activate the linked VRX vertical scene when the main OBS scene changes."));
	// Unchecked when there is no manager.
	followSceneCheck_->setChecked(manager_ && manager_->followsObsScene(group_));
	connect(followSceneCheck_, &QCheckBox::checkStateChanged, this, &VerticalLayoutEditor::updateFollowScene);
	obsSceneCombo_ = new QComboBox(this);
	obsSceneCombo_->setObjectName(QStringLiteral("vrxObsLinkScene"));
	// Each change of the OBS scene combo's text calls selectSceneLinkForObsScene with the new
	// name.
	connect(obsSceneCombo_, &QComboBox::currentTextChanged, this,
		&VerticalLayoutEditor::selectSceneLinkForObsScene);
	linkSceneCombo_ = new QComboBox(this);
	linkSceneCombo_->setObjectName(canvasWord(QStringLiteral("vrxObsLinkVerticalScene")));
	linkSceneCombo_->setToolTip(
		QStringLiteral("VRX vertical scene to activate when the selected OBS scene becomes active."));
	// A short minimum content length lets both combos shrink with a narrow dock instead of sizing
	// to their longest entry.
	for (QComboBox *combo : {obsSceneCombo_, linkSceneCombo_}) {
		combo->setMinimumContentsLength(4);
		combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
	}
	auto *linkButton = new QPushButton(QStringLiteral("Link"), this);
	connect(linkButton, &QPushButton::clicked, this, &VerticalLayoutEditor::addSceneLink);
	auto *unlinkButton = new QPushButton(QStringLiteral("Unlink"), this);
	unlinkButton->setObjectName(QStringLiteral("vrxObsUnlinkScene"));
	connect(unlinkButton, &QPushButton::clicked, this, &VerticalLayoutEditor::removeSceneLink);
	auto *refreshButton = new QPushButton(QStringLiteral("Refresh"), this);
	connect(refreshButton, &QPushButton::clicked, this, &VerticalLayoutEditor::refreshSceneList);
	linkList_ = new QListWidget(this);
	linkList_->setObjectName(QStringLiteral("vrxObsSceneLinks"));
	// Capped at 68 pixels tall; longer link lists scroll.
	linkList_->setMaximumHeight(68);
	connect(linkList_, &QListWidget::currentRowChanged, this, &VerticalLayoutEditor::selectSceneLink);
	linkInfoLabel_ = new QLabel(this);
	linkInfoLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
	linkInfoLabel_->setStyleSheet(QStringLiteral("QLabel { color: #cfd4dc; padding: 2px; }"));
	// Plain text, so scene names are never read as rich-text markup.
	linkInfoLabel_->setTextFormat(Qt::PlainText);
	linkInfoLabel_->setMinimumWidth(0);
	linkInfoLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

	auto *content = new QWidget(this);
	auto *panelLayout = new QVBoxLayout(content);
	panelLayout->setContentsMargins(4, 3, 4, 3);
	panelLayout->setSpacing(4);
	panelLayout->addWidget(followSceneCheck_);
	panelLayout->addWidget(linkInfoLabel_);
	auto *form = new QFormLayout;
	form->setRowWrapPolicy(QFormLayout::WrapLongRows);
	form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	form->addRow(QStringLiteral("OBS"), obsSceneCombo_);
	form->addRow(QStringLiteral("VRX"), linkSceneCombo_);
	panelLayout->addLayout(form);
	panelLayout->addWidget(linkButton);
	panelLayout->addWidget(unlinkButton);
	panelLayout->addWidget(refreshButton);
	panelLayout->addWidget(linkList_, 1);

	auto *panel = new CanvasSettingsScrollArea(content, this);
	panel->hide();
	connect(obsLinkToggle_, &QToolButton::toggled, panel, &QWidget::setVisible);
	layout()->addWidget(panel);
}

// The fixed 28×26 size matches the arrow buttons; the tip also serves as the accessible name.
QToolButton *VerticalLayoutEditor::makeToolButton(const QString &text, const QString &tip)
{
	auto *button = new QToolButton(this);
	button->setText(text);
	button->setToolTip(tip);
	button->setAccessibleName(tip);
	button->setAutoRaise(true);
	button->setFixedSize(28, 26);
	button->setStyleSheet(QStringLiteral("QToolButton { font-size: 17px; font-weight: 600; }"));
	return button;
}

QToolButton *VerticalLayoutEditor::makeArrowButton(bool up, const QString &tip)
{
	auto *button = new QToolButton(this);
	button->setIcon(style()->standardIcon(up ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
	button->setToolTip(tip);
	button->setAccessibleName(tip);
	button->setAutoRaise(true);
	button->setFixedSize(28, 26);
	return button;
}

// Both capitalisations are replaced throughout. "Create vertical scene" becomes "Create horizontal
// scene", and vrxVerticalScenes becomes vrxHorizontalScenes. In the vertical editor every text
// passes unchanged.
QString VerticalLayoutEditor::canvasWord(const QString &text) const
{
	if (group_ != EncoderGroup::HorizontalCanvas) {
		return text;
	}
	QString result = text;
	result.replace(QStringLiteral("Vertical"), QStringLiteral("Horizontal"));
	result.replace(QStringLiteral("vertical"), QStringLiteral("horizontal"));
	return result;
}

// MARK: - Life

void VerticalLayoutEditor::reload()
{
	refreshSceneList();
	refreshSourceList();
	refreshItems();
	if (preview_) {
		preview_->reload();
	}
}

void VerticalLayoutEditor::releasePreview()
{
	// The host's objects are going (a scene collection change or the exit): an edit the debounce still holds
	// would otherwise never reach the settings file.
	if (saveTimer_->isActive()) {
		saveLayoutNow();
	}
	if (preview_) {
		preview_->releasePreview();
	}
}

void VerticalLayoutEditor::showEvent(QShowEvent *event)
{
	QWidget::showEvent(event);
	// The layout is activated and the widget repainted on the next event-loop turn, after
	// showEvent has returned.
	QTimer::singleShot(0, this, [this] {
		if (layout()) {
			layout()->activate();
		}
		update();
	});
}

// MARK: - Saving and the setup panel

bool VerticalLayoutEditor::saveLayoutNow()
{
	// Stopping the timer first means a pending debounce cannot save a second time. Returns false
	// without a manager or when the manager's save fails.
	saveTimer_->stop();
	return manager_ && manager_->saveCanvasLayout(group_);
}

void VerticalLayoutEditor::scheduleLayoutSave()
{
	saveTimer_->start();
}

bool VerticalLayoutEditor::isSetupVisible() const
{
	config_t *config = manager_ ? manager_->profileConfig() : nullptr;
	if (!config) {
		return true;
	}
	// Registering true as the default makes a profile without the key read as visible.
	config_set_default_bool(config, setupSection(group_), kSetupVisibleKey, true);
	return config_get_bool(config, setupSection(group_), kSetupVisibleKey);
}

void VerticalLayoutEditor::setSetupVisible(bool visible)
{
	config_t *config = manager_ ? manager_->profileConfig() : nullptr;
	if (!config) {
		return;
	}
	config_set_bool(config, setupSection(group_), kSetupVisibleKey, visible);
	// config_save_safe writes through a temporary file and keeps a backup, using the given
	// extensions.
	config_save_safe(config, "tmp", "bak");
}

void VerticalLayoutEditor::applySetupVisibility(bool visible, bool persist)
{
	// Does nothing until the splitter and both toggles exist.
	if (!listsSplitter_ || !transformToggle_ || !obsLinkToggle_) {
		return;
	}
	listsSplitter_->setVisible(visible);
	transformToggle_->setVisible(visible);
	obsLinkToggle_->setVisible(visible);
	// Hiding remembers the current item row and unchecks both panel toggles, which hides their
	// panels. Showing again restores the remembered row only while it is still inside the list:
	// with row 3 remembered and a list of 2 rows, nothing is selected.
	if (!visible) {
		rememberedItemRow_ = itemList_ ? itemList_->currentRow() : -1;
		transformToggle_->setChecked(false);
		obsLinkToggle_->setChecked(false);
		clearItemSelection();
	} else if (itemList_ && rememberedItemRow_ >= 0 && rememberedItemRow_ < itemList_->count()) {
		itemList_->setCurrentRow(rememberedItemRow_);
		selectItem(rememberedItemRow_);
	}
	if (persist) {
		setSetupVisible(visible);
	}
}

void VerticalLayoutEditor::syncStoredChoices()
{
	if (followSceneCheck_ && manager_) {
		// Signals are blocked, so matching the box to the stored flag does not call
		// updateFollowScene.
		const QSignalBlocker blocker(followSceneCheck_);
		followSceneCheck_->setChecked(manager_->followsObsScene(group_));
	}
	const bool setupVisible = isSetupVisible();
	if (setupToggle_ && setupToggle_->isChecked() != setupVisible) {
		// Blocking the toggle keeps this change from being written back; applySetupVisibility is
		// then called by hand with persist false.
		const QSignalBlocker blocker(setupToggle_);
		setupToggle_->setChecked(setupVisible);
		applySetupVisibility(setupVisible, false);
	}
}

// MARK: - Working layout

const VerticalLayout &VerticalLayoutEditor::workingLayout() const
{
	// A static empty layout gives a valid reference to return when there is no manager, and it
	// lives for the whole program.
	static const VerticalLayout empty;
	return manager_ ? manager_->canvasLayout(group_).layout() : empty;
}

void VerticalLayoutEditor::setWorkingLayout(const VerticalLayout &layout)
{
	// Without a manager the edit is dropped.
	if (manager_) {
		manager_->canvasLayout(group_).setLayout(layout);
	}
}

} // namespace vrx
