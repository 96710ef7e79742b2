/*
 * Builds the streaming dock's widgets: a stack of pages with a toolbar below it. The pages are the
 * stream controls, a Targets page with a five-column table and buttons, and an optional
 * scene-routing page. The gear button's menu switches pages, sets the toolbar label and shows the
 * all-streams button only on the Controls page. Output manager signals arrive queued at
 * `scheduleRefresh`, which asks `tableRefresh_` to run `refresh`. It also gives `tableRefresh_` a
 * test for whether the Targets page is current and visible. `refresh` rebuilds every row from the
 * manager's targets and runtime status and keeps the selection by target id. Edit and Remove stay
 * off until `settled_` turns true one second after construction.
 */
#include "MainDock.hpp"
#include "DockTexts.hpp"
#include "GearPainting.hpp"
#include "PlatformLogos.hpp"
#include "SceneRouterDock.hpp"
#include "StreamControlsDock.hpp"
#include "TargetStatePresentation.hpp"

#include <ui/target-editor/TargetEditTexts.hpp>

#include <engine/OutputManager.hpp>
#include <engine/TargetPredicates.hpp>

#include <core/Log.hpp>
#include <core/PlatformCatalog.hpp>
#include <core/TargetValidation.hpp>

#include <QActionGroup>
#include <QDesktopServices>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace vrx {

namespace {

// The delay after construction before Edit and Remove can enable and before the edit slots stop
// returning early.
constexpr int kSettledDelayMs = 1000;
// The fixed width of the check-box column; `refresh` applies it again after sizing columns to
// their contents.
constexpr int kAutoColumnWidth = 42;
// Set on the enclosing `QDockWidget`; the current page's name goes to the toolbar label instead.
constexpr char kDockTitle[] = "VRX Streaming";

// The maker's own pages are not published yet: these placeholders stand in until they are.
constexpr char kPrivacyPolicyUrl[] = "https://vrx-ruzerevorov.invalid/privacy";
constexpr char kTermsOfUseUrl[] = "https://vrx-ruzerevorov.invalid/terms";
constexpr char kGooglePermissionsUrl[] = "https://myaccount.google.com/settings/security/permissions";
constexpr char kTwitchSimulcastingUrl[] = "https://www.twitch.tv/p/terms-of-service#simulcasting";

// Follows the order of the header labels set in the constructor. Only the `AutoColumn` item
// carries the target id, in `Qt::UserRole`, which `targetIdAt` reads back.
enum Column { AutoColumn, TargetColumn, ServiceColumn, OutputColumn, StatusColumn };

// The letters drawn on a service icon, the plate colour and the letter colour.
struct PlatformIconStyle {
	QString label;
	QColor fill;
	QColor text;
};

// Matches exact lower-case ids only. An unknown id gets its first letter upper-cased on the
// generic plate, so "myserver" becomes "M", and an empty id gets an empty label.
PlatformIconStyle platformIconStyle(const QString &platformId)
{
	const QColor generic(92, 126, 166);
	if (platformId == QLatin1StringView("twitch")) {
		return {QStringLiteral("T"), QColor(145, 70, 255), Qt::white};
	}
	if (platformId == QLatin1StringView("youtube")) {
		return {QStringLiteral("YT"), QColor(230, 33, 23), Qt::white};
	}
	if (platformId == QLatin1StringView("kick")) {
		return {QStringLiteral("K"), QColor(83, 252, 24), QColor(12, 12, 12)};
	}
	if (platformId == QLatin1StringView("tiktok")) {
		return {QStringLiteral("TT"), QColor(17, 17, 24), Qt::white};
	}
	if (platformId == QLatin1StringView("custom")) {
		return {QStringLiteral("RT"), generic, Qt::white};
	}
	return {platformId.left(1).toUpper(), generic, Qt::white};
}

// A new `QPixmap` has undefined contents, so the canvas is cleared to transparent before either
// icon is painted on it.
QPixmap iconCanvas()
{
	QPixmap pixmap(24, 24);
	pixmap.fill(Qt::transparent);
	return pixmap;
}

// The plate is 20 by 20 inset 2 px on the 24 px canvas, and the label is centred over the whole
// canvas. One letter uses 12 px; two letters drop to 8 px so they fit on the plate.
QIcon platformIcon(const QString &platformId)
{
	const PlatformIconStyle style = platformIconStyle(platformId);
	QPixmap pixmap = iconCanvas();
	QPainter painter(&pixmap);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setPen(Qt::NoPen);
	painter.setBrush(style.fill);
	painter.drawRoundedRect(QRectF(2, 2, 20, 20), 4, 4);
	QFont font = painter.font();
	font.setWeight(QFont::Bold);
	font.setPixelSize(style.label.size() == 1 ? 12 : 8);
	painter.setFont(font);
	painter.setPen(style.text);
	painter.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, style.label);
	return QIcon(pixmap);
}

// Both shapes are centred on the 24 px canvas: 8 by 18 at x 8 leaves 8 px each side, and 18 by 10
// at y 7 leaves 7 px above and below.
QIcon orientationIcon(bool vertical)
{
	QPixmap pixmap = iconCanvas();
	QPainter painter(&pixmap);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setPen(QPen(QColor(185, 185, 185), 2));
	painter.setBrush(QColor(70, 70, 70));
	painter.drawRoundedRect(vertical ? QRectF(8, 3, 8, 18) : QRectF(3, 7, 18, 10), 2, 2);
	return QIcon(pixmap);
}

// Shown for users of the host's dark themes, so its look is the dock's own.
class GearMenuButton final : public QToolButton {
public:
	explicit GearMenuButton(QWidget *parent) : QToolButton(parent), gear_(settingsButtonPixmap())
	{
		setObjectName(QStringLiteral("vrxStreamingMenu"));
		setFixedSize(22, 22);
		setCursor(Qt::PointingHandCursor);
	}
	~GearMenuButton() override = default;

protected:
	// Replaces the tool button's painting entirely, so no text or menu arrow of `QToolButton`
	// appears. If the gear pixmap loaded, it is stretched over the whole button. Otherwise the
	// button gets a framed gradient plate whose colours change on hover, with `paintGear` drawn on
	// top.
	void paintEvent(QPaintEvent *) override
	{
		QPainter painter(this);
		painter.setRenderHint(QPainter::Antialiasing);
		painter.setRenderHint(QPainter::SmoothPixmapTransform);
		if (!gear_.isNull()) {
			painter.drawPixmap(rect(), gear_);
			return;
		}
		const bool hovered = underMouse();
		// Inset by 2 px so the 2 px border pen stays inside the widget.
		const QRectF frame = QRectF(rect()).adjusted(2, 2, -2, -2);
		QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
		fill.setColorAt(0, QColor(hovered ? "#273239" : "#20282e"));
		fill.setColorAt(1, QColor("#0d1215"));
		painter.setPen(QPen(QColor(hovered ? "#35e6f2" : "#4b5962"), 2));
		painter.setBrush(fill);
		painter.drawRoundedRect(frame, 5, 5);

		// `paintGear` draws around the origin in units scaled so that 92 of them span the button;
		// at 22 px one unit is about 0.24 px.
		painter.translate(width() / 2.0, height() / 2.0);
		painter.scale(width() / 92.0, height() / 92.0);
		paintGear(painter);
	}

private:
	QPixmap gear_;
};

// Leaves out the editable and checkable flags; the table takes ownership once the item is passed
// to `setItem`.
QTableWidgetItem *readOnlyItem(const QString &text)
{
	auto *item = new QTableWidgetItem(text);
	item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
	return item;
}

} // namespace

// Uses the OBS frontend for the host's stream and the system clock for delayed work.
MainDock::MainDock(OutputManager *manager, QWidget *parent)
	: MainDock(manager, createObsHostStreamControl(), Clock(&systemClockMs), parent)
{
}

// `tableRefresh_` gets the visibility test and the refresh as callbacks. `targetsPageShown` checks
// `pages_` for null, so the test holds even before the stack exists.
MainDock::MainDock(OutputManager *manager, std::unique_ptr<HostStreamControl> host, Clock clock, QWidget *parent)
	: QWidget(parent),
	  outputManager_(manager),
	  clock_(clock),
	  tableRefresh_(this, [this] { return targetsPageShown(); }, [this] { refresh(); })
{
	auto *root = new QVBoxLayout(this);
	root->setContentsMargins(0, 0, 0, 0);
	root->setSpacing(0);
	// Style sheets name a class by its qualified name, and a plain widget paints such a background only when
	// asked to.
	setAttribute(Qt::WA_StyledBackground);
	setStyleSheet(QStringLiteral("vrx--MainDock { background-color: #080c0f; border: 0; }"));

	gearButton_ = new GearMenuButton(this);
	gearButton_->setToolTip(QStringLiteral("Choose VRX Streaming page"));
	gearButton_->setAccessibleName(QStringLiteral("VRX Streaming menu"));
	// Opens the page menu on the first click instead of needing a separate arrow.
	gearButton_->setPopupMode(QToolButton::InstantPopup);

	table_ = new QTableWidget(0, 5, this);
	table_->setHorizontalHeaderLabels({QStringLiteral("Auto"), QStringLiteral("Target"), QStringLiteral("Service"),
					   QStringLiteral("Output"), QStringLiteral("Status")});
	table_->verticalHeader()->setVisible(false);
	table_->verticalHeader()->setDefaultSectionSize(28);
	table_->setSelectionBehavior(QAbstractItemView::SelectRows);
	table_->setSelectionMode(QAbstractItemView::SingleSelection);
	table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
	table_->setShowGrid(false);
	table_->setAlternatingRowColors(true);
	table_->setWordWrap(false);
	table_->setFrameShape(QFrame::StyledPanel);
	QHeaderView *header = table_->horizontalHeader();
	header->setStretchLastSection(false);
	header->setHighlightSections(false);
	// Target takes the spare width, the three right-hand columns size to their contents, and Auto
	// keeps its fixed width.
	header->setSectionResizeMode(TargetColumn, QHeaderView::Stretch);
	for (int column : {ServiceColumn, OutputColumn, StatusColumn}) {
		header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
	}
	table_->setColumnWidth(AutoColumn, kAutoColumnWidth);

	auto *buttonRow = new QHBoxLayout;
	buttonRow->setContentsMargins(0, 0, 0, 0);
	buttonRow->setSpacing(4);
	// Creates a button wired to a `MainDock` slot and appends it to the row. It returns the button
	// so Edit and Remove can be kept for enabling.
	const auto addButton = [this, buttonRow](const char *text, const char *tooltip, void (MainDock::*slot)()) {
		auto *button = new QPushButton(QString::fromUtf8(text), this);
		button->setMinimumSize(72, 24);
		button->setToolTip(QString::fromUtf8(tooltip));
		connect(button, &QPushButton::clicked, this, slot);
		buttonRow->addWidget(button);
		return button;
	};
	addButton("Add", "Add a stream target.", &MainDock::addTarget);
	addButton("Check", "Check which targets are ready before starting OBS streaming.", &MainDock::checkRoutes);
	editButton_ = addButton("Edit", "Edit the selected target.", &MainDock::editSelectedTarget);
	removeButton_ = addButton("Remove", "Remove the selected target.", &MainDock::removeSelectedTarget);
	buttonRow->addStretch();

	// The host control is moved into the stream controls, which share the clock. Their edit
	// request runs the same `editTargetById` path as the table.
	streamControls_ = new StreamControlsDock(manager, std::move(host), clock_, this);
	streamControls_->setObjectName(QStringLiteral("vrxStreamingControls"));
	connect(streamControls_, &StreamControlsDock::editTargetRequested, this, &MainDock::editTargetById);

	// Without the environment flag, `sceneRouter_` stays null, and each later use checks it.
	if (parseBoolFlag(qgetenv("VRX_EXPERIMENTAL_SCENE_ROUTING"))) {
		sceneRouter_ = new SceneRouterDock(outputManager_, this);
		sceneRouter_->setObjectName(QStringLiteral("vrxStreamingScenes"));
	}
	table_->setObjectName(QStringLiteral("vrxStreamingRoutes"));

	targetsPage_ = new QWidget(this);
	targetsPage_->setObjectName(QStringLiteral("vrxStreamingTargetsPage"));
	auto *targetsLayout = new QVBoxLayout(targetsPage_);
	targetsLayout->setContentsMargins(0, 0, 0, 0);
	targetsLayout->setSpacing(4);
	targetsLayout->addWidget(table_, 1);
	targetsLayout->addLayout(buttonRow);

	// Controls is added first, so it is the page shown at start, matching the checked menu entry
	// and the toolbar label.
	pages_ = new QStackedWidget(this);
	pages_->setObjectName(QStringLiteral("vrxStreamingPages"));
	pages_->addWidget(streamControls_);
	pages_->addWidget(targetsPage_);
	if (sceneRouter_) {
		pages_->addWidget(sceneRouter_);
	}

	// Must follow page creation, because the menu actions capture the page pointers.
	buildMenu();
	root->addWidget(pages_, 1);
	root->addWidget(buildToolbar());

	// The slot takes no arguments, so the row and column from the signal are dropped and the
	// current row is used.
	connect(table_, &QTableWidget::cellDoubleClicked, this, &MainDock::editSelectedTarget);
	connect(table_, &QTableWidget::currentCellChanged, this, &MainDock::updateActionStates);
	// Fires when an Auto box is toggled. `refresh` blocks the table's signals so its own rebuild
	// does not reach this slot.
	connect(table_, &QTableWidget::itemChanged, this, &MainDock::handleRouteCheckChanged);
	if (outputManager_) {
		// Queued, so the table rebuilds after the manager's emitting call returns rather than
		// inside it.
		connect(outputManager_, &OutputManager::targetsChanged, this, &MainDock::scheduleRefresh,
			Qt::QueuedConnection);
		connect(outputManager_, &OutputManager::targetRuntimeChanged, this, &MainDock::scheduleRefresh,
			Qt::QueuedConnection);
	}
	// Both buttons start disabled because `settled_` is still false.
	updateActionStates();

	// Runs after the constructor, once the event loop turns, so `updateDockTitle` can find a
	// `QDockWidget` ancestor set after construction.
	QTimer::singleShot(0, this, [this] {
		updateDockTitle();
		scheduleRefresh();
	});
	// A double click that opened the dock must not also open an editor.
	clock_.singleShot(this, kSettledDelayMs, [this] {
		// Until this runs, `editSelectedTarget` and `editTargetById` return early and
		// `updateActionStates` keeps both buttons off.
		settled_ = true;
		updateActionStates();
	});
}

MainDock::~MainDock() = default;

// The menu belongs to the gear button. The exclusive group keeps exactly one page entry checked,
// starting with Controls to match the stack. The link entries open their address in the desktop
// browser.
void MainDock::buildMenu()
{
	auto *menu = new QMenu(gearButton_);
	auto *pageGroup = new QActionGroup(menu);
	pageGroup->setExclusive(true);
	const auto addPage = [this, menu, pageGroup](const QString &name, QWidget *page) {
		QAction *action = menu->addAction(name);
		action->setCheckable(true);
		pageGroup->addAction(action);
		// Captures the page and its name by value, so each entry always shows the same page.
		connect(action, &QAction::triggered, this, [this, page, name] { showPage(page, name); });
		return action;
	};
	addPage(QStringLiteral("Controls"), streamControls_)->setChecked(true);
	addPage(QStringLiteral("Targets"), targetsPage_);
	if (sceneRouter_) {
		addPage(QStringLiteral("Scene Routing (Experimental)"), sceneRouter_);
	}
	menu->addSeparator();
	const std::pair<ModuleText, const char *> links[] = {{MenuText::Privacy, kPrivacyPolicyUrl},
							     {MenuText::Terms, kTermsOfUseUrl},
							     {MenuText::GooglePermissions, kGooglePermissionsUrl},
							     {MenuText::TwitchSimulcasting, kTwitchSimulcastingUrl}};
	for (const auto &[text, address] : links) {
		// Each address is parsed once, while the menu is built, and copied into its action's
		// lambda.
		const QUrl url(QString::fromUtf8(address));
		connect(menu->addAction(targetEditText(text)), &QAction::triggered, this,
			[url] { QDesktopServices::openUrl(url); });
	}
	gearButton_->setMenu(menu);
}

// A 60 px host with 5 px margins holds the 50 px rounded bar: 5 + 50 + 5 = 60. The host's own
// background matches the dock's around the bar.
QWidget *MainDock::buildToolbar()
{
	auto *toolbarHost = new QWidget(this);
	toolbarHost->setObjectName(QStringLiteral("vrxStreamingToolbarHost"));
	toolbarHost->setFixedHeight(60);
	toolbarHost->setStyleSheet(
		QStringLiteral("QWidget#vrxStreamingToolbarHost { background-color: #080c0f; border: 0; }"));
	auto *hostLayout = new QHBoxLayout(toolbarHost);
	hostLayout->setContentsMargins(5, 5, 5, 5);
	hostLayout->setSpacing(0);

	auto *toolbar = new QWidget(toolbarHost);
	toolbar->setObjectName(QStringLiteral("vrxStreamingToolbar"));
	toolbar->setFixedHeight(50);
	toolbar->setStyleSheet(QStringLiteral(
		"QWidget#vrxStreamingToolbar { background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 "
		"#1a202b, stop:0.5 #141a24, stop:1 #1b212c); border: 1px solid #2d3541; border-radius: 9px; }"));
	auto *toolbarLayout = new QHBoxLayout(toolbar);
	toolbarLayout->setContentsMargins(6, 4, 8, 4);
	toolbarLayout->setSpacing(8);

	// Starts as "Controls" to match the first page; `showPage` changes it.
	pageLabel_ = new QLabel(QStringLiteral("Controls"), toolbar);
	pageLabel_->setObjectName(QStringLiteral("vrxStreamingPageLabel"));
	pageLabel_->setStyleSheet(QStringLiteral(
		"QLabel#vrxStreamingPageLabel { color: #b8c0c7; border: 0; background: transparent; font-family: "
		"'Bahnschrift Light Condensed'; font-size: 15px; font-weight: 350; letter-spacing: 1px; }"));

	toolbarLayout->addWidget(gearButton_);
	toolbarLayout->addWidget(pageLabel_);
	toolbarLayout->addStretch();
	// `addWidget` reparents the stream controls' button into the toolbar; `showPage` hides it away
	// from the Controls page.
	toolbarLayout->addWidget(streamControls_->allStreamsButton());
	hostLayout->addWidget(toolbar);
	return toolbarHost;
}

QSize MainDock::sizeHint() const
{
	return QSize(380, 440);
}

// Forwards to the stream controls, which show the host's stream state.
void MainDock::setObsNativeStreamingActive(bool active)
{
	if (streamControls_) {
		streamControls_->setObsNativeStreamingActive(active);
	}
}

// Does nothing when scene routing is off.
void MainDock::handleObsSceneChanged()
{
	if (sceneRouter_) {
		sceneRouter_->scheduleRefresh();
	}
}

// Switches the stack, the label, the logged page name and the all-streams button together.
// Entering Targets requests a refresh so the table is rebuilt now that it is current.
void MainDock::showPage(QWidget *page, const QString &name)
{
	if (!pages_ || !page) {
		return;
	}
	pages_->setCurrentWidget(page);
	currentPageName_ = name;
	logInfo(QStringLiteral("Showing the %1 page").arg(name));
	pageLabel_->setText(name);
	streamControls_->allStreamsButton()->setVisible(page == streamControls_);
	updateDockTitle();
	if (page == targetsPage_) {
		scheduleRefresh();
	}
}

// The page shows in the toolbar; the host's Docks menu keeps one name.
void MainDock::updateDockTitle()
{
	// Walks up the parents to the first `QDockWidget`. Without one, for example before the host
	// docks the widget, it changes nothing.
	for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
		if (auto *dock = qobject_cast<QDockWidget *>(ancestor)) {
			dock->setWindowTitle(QString::fromUtf8(kDockTitle));
			return;
		}
	}
}

void MainDock::showEvent(QShowEvent *event)
{
	QWidget::showEvent(event);
	updateDockTitle();
	// Resumes the deferred table refresh only when the dock becomes visible with the Targets page
	// current.
	if (pages_ && pages_->currentWidget() == targetsPage_) {
		tableRefresh_.resume();
	}
}

// The status colours are picked for the table's background, which the host's theme sets.
void MainDock::changeEvent(QEvent *event)
{
	QWidget::changeEvent(event);
	// The status text colours in `fillRow` are computed against palette colours, so a new palette
	// or style needs the rows rebuilt.
	if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
		scheduleRefresh();
	}
}

bool MainDock::targetsPageShown() const
{
	// `isVisible` is false when any ancestor is hidden, so a closed or tabbed-away dock counts as
	// not shown.
	return pages_ && pages_->currentWidget() == targetsPage_ && targetsPage_->isVisible();
}

// MARK: - Target table

void MainDock::scheduleRefresh()
{
	tableRefresh_.request();
}

QString MainDock::targetIdAt(int row) const
{
	// Returns empty for row -1 (no current row), for a row past the end, or for a missing Auto
	// item; callers treat empty as no target.
	if (!table_ || row < 0 || row >= table_->rowCount()) {
		return QString();
	}
	const QTableWidgetItem *item = table_->item(row, AutoColumn);
	return item ? item->data(Qt::UserRole).toString() : QString();
}

QString MainDock::selectedTargetId() const
{
	return table_ ? targetIdAt(table_->currentRow()) : QString();
}

void MainDock::refresh()
{
	// `updatingTable_` stops a nested refresh while one is rebuilding.
	if (updatingTable_ || !outputManager_ || !table_) {
		return;
	}
	const QString selectedId = selectedTargetId();
	updatingTable_ = true;
	// Blocking signals keeps `clearContents` and the new items' check states from reaching
	// `handleRouteCheckChanged` and `updateActionStates`. The previous blocking state is restored
	// at the end rather than forced back on.
	const bool wasBlocked = table_->blockSignals(true);

	const QList<OutputTarget> targets = outputManager_->targets();
	// Suspends repainting so the whole rebuild paints once.
	table_->setUpdatesEnabled(false);
	table_->clearContents();
	table_->setRowCount(int(targets.size()));
	int selectedRow = -1;
	for (int row = 0; row < targets.size(); ++row) {
		const OutputTarget &target = targets.at(row);
		// The selection follows the target id, not the row number. A target that moved keeps its
		// selection, and a removed target leaves none.
		if (target.id == selectedId) {
			selectedRow = row;
		}
		fillRow(row, target, outputManager_->runtimeStatus(target.id));
	}
	// Sizing to contents sets every column's width, so the Target stretch and the Auto width are
	// applied again afterwards.
	table_->resizeColumnsToContents();
	table_->horizontalHeader()->setSectionResizeMode(TargetColumn, QHeaderView::Stretch);
	table_->setColumnWidth(AutoColumn, kAutoColumnWidth);
	if (selectedRow >= 0) {
		table_->setCurrentCell(selectedRow, TargetColumn);
	}
	table_->setUpdatesEnabled(true);
	updatingTable_ = false;
	// Runs after the flag clears, because `updateActionStates` returns early while
	// `updatingTable_` is set.
	updateActionStates();
	table_->blockSignals(wasBlocked);
}

void MainDock::fillRow(int row, const OutputTarget &target, const TargetRuntimeStatus &runtime)
{
	// The Auto item is the only checkable cell and holds the id read by `targetIdAt` and
	// `handleRouteCheckChanged`.
	auto *autoItem = new QTableWidgetItem;
	autoItem->setData(Qt::UserRole, target.id);
	autoItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
	autoItem->setCheckState(target.enabled ? Qt::Checked : Qt::Unchecked);
	autoItem->setTextAlignment(Qt::AlignCenter);
	autoItem->setToolTip(target.enabled
				     ? QStringLiteral("Allow Start All and OBS-linked automatic starts.")
				     : QStringLiteral("Automatic starts are off; individual Start remains available."));
	table_->setItem(row, AutoColumn, autoItem);

	table_->setItem(row, TargetColumn, readOnlyItem(target.name));

	const PlatformPreset preset = findPlatformPreset(outputManager_->platformCatalog(), target.platformId);
	auto *serviceItem = readOnlyItem(preset.name);
	serviceItem->setIcon(platformIcon(target.platformId));
	serviceItem->setToolTip(plainToolTip(QStringLiteral("Stream service: %1").arg(preset.name)));
	table_->setItem(row, ServiceColumn, serviceItem);

	const bool vertical = target.encoderGroup == EncoderGroup::Vertical;
	auto *outputItem = readOnlyItem(encoderGroupToString(target.encoderGroup));
	outputItem->setIcon(orientationIcon(vertical));
	outputItem->setToolTip(vertical ? QStringLiteral("Vertical VRX output")
					: QStringLiteral("Horizontal VRX output"));
	table_->setItem(row, OutputColumn, outputItem);

	const bool running = isStartingOrLiveStatus(runtime);
	// An issue is an enabled, stopped target that fails validation.
	const bool issue =
		target.enabled && target.status == TargetStatus::Stopped && !validateTarget(target, nullptr, true);
	const bool warning = hasYouTubeApiWarning(target) ||
			     (isYouTubeTarget(target) && isYouTubeWaitingPhase(runtime.phase) && running);
	// A non-empty status message without a warning marks an error unless the target is starting or
	// live; otherwise only an issue does. For example, a stopped target with message "failed" is
	// an error, and the same target while running is not.
	const bool error = (!target.statusMessage.isEmpty() && !warning) ? !running : (issue && !running);
	auto *statusItem = readOnlyItem(targetBadgeText(target, runtime));
	statusItem->setTextAlignment(Qt::AlignCenter);
	// On odd rows with alternating colours the background is `AlternateBase`, so row 3 uses it and
	// row 2 uses `Base`; `readableOn` is given that exact colour.
	const QPalette::ColorRole background =
		table_->alternatingRowColors() && row % 2 ? QPalette::AlternateBase : QPalette::Base;
	statusItem->setForeground(readableOn(targetStatusColor(int(target.status), target.enabled, error, warning),
					     table_->palette().color(background)));
	statusItem->setToolTip(plainToolTip(targetStatusTooltip(target, runtime)));
	table_->setItem(row, StatusColumn, statusItem);
}

// Both buttons are cleared first and re-enabled only when every check passes. Remove needs just an
// existing selected target. Edit also needs the target not to be busy.
void MainDock::updateActionStates()
{
	editButton_->setEnabled(false);
	removeButton_->setEnabled(false);
	if (updatingTable_ || !outputManager_ || !table_ || !settled_) {
		return;
	}
	const QString id = selectedTargetId();
	if (id.isEmpty()) {
		return;
	}
	const OutputTarget *target = outputManager_->findTarget(id);
	if (!target) {
		return;
	}
	editButton_->setEnabled(!isTargetBusy(*target, outputManager_->runtimeStatus(id)));
	removeButton_->setEnabled(true);
}

} // namespace vrx
