/*
 * Builds and refreshes the stream control list: a scrolling column of rows, one per output target
 * plus an optional row for the host's own stream, and the START ALL / STOP ALL toggle. Output
 * manager signals and a delayed probe timer call scheduleRefresh, which the DeferredRefresh member
 * turns into refresh calls while the dock is visible; showEvent catches up on a request that came
 * in while it was hidden. Each refresh reads the targets and their runtime status from the
 * manager, removes rows of vanished targets, reuses or creates the rest, reorders them in the
 * layout and recomputes the toggle's mode and enabled state. Rows are kept in rows_, keyed by
 * target id, and in obsNativeRow_; their widgets are children of the dock and are freed with
 * deleteLater when a row is removed.
 */
#include "StreamControlsDock.hpp"
#include "DockTexts.hpp"
#include "PlatformBadge.hpp"
#include "ReferenceActionButton.hpp"
#include "ReferenceAllButton.hpp"
#include "ReferenceMenuButton.hpp"
#include "ReferencePainting.hpp"
#include "RowStateLabel.hpp"
#include "StatusLight.hpp"
#include "StreamRowPresentation.hpp"
#include "TargetStatePresentation.hpp"

#include <engine/OutputManager.hpp>
#include <engine/TargetPredicates.hpp>

#include <core/Log.hpp>

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace vrx {

namespace {

// Delay in milliseconds after construction before refresh may query the host's streaming service.
// Until then the host row appears only if the host already streams or a host action is pending.
constexpr int kObsNativeProbeDelayMs = 2500;

QString displayName(const QString &name)
{
	// Only an exactly empty name is replaced; a name of spaces is shown as it is.
	return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

// The selector only matches labels whose object name is vrxTargetState, as buildRowWidgets sets
// it.
QString stateLabelStyle(const char *colour)
{
	return QStringLiteral("QLabel#vrxTargetState { color: %1; font-family: 'Bahnschrift Light Condensed'; "
			      "font-size: 12px; letter-spacing: 0.5px; border: 0; background: transparent; }")
		.arg(QLatin1StringView(colour));
}

// Comparing first avoids re-applying an identical stylesheet, which would make Qt re-polish the
// widget on every refresh.
void setStyleSheetIfChanged(QWidget *widget, const QString &styleSheet)
{
	if (widget->styleSheet() != styleSheet) {
		widget->setStyleSheet(styleSheet);
	}
}

// Names and service titles come from users and services: never rich text.
QLabel *plainLabel(QWidget *parent)
{
	auto *label = new QLabel(parent);
	label->setTextFormat(Qt::PlainText);
	return label;
}

} // namespace

// Delegates to the full constructor with the host control from createObsHostStreamControl and a
// clock reading systemClockMs.
StreamControlsDock::StreamControlsDock(OutputManager *manager, QWidget *parent)
	: StreamControlsDock(manager, createObsHostStreamControl(), Clock(&systemClockMs), parent)
{
}

StreamControlsDock::StreamControlsDock(OutputManager *manager, std::unique_ptr<HostStreamControl> host, Clock clock,
				       QWidget *parent)
	: QWidget(parent),
	  outputManager_(manager),
	  host_(std::move(host)),
	  clock_(std::move(clock)),
	  rowsRefresh_(this, [this] { return isVisible(); }, [this] { refresh(); })
{
	logInfo(QStringLiteral("Stream Controls dock constructor begin"));
	setObjectName(QStringLiteral("vrxStreamingControlSurface"));
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(0);

	// Rows sit in a scroll area that sizes its content to the viewport width and never scrolls
	// horizontally. The top alignment keeps a few rows from spreading out over the height.
	auto *viewport = new QScrollArea(this);
	viewport->setObjectName(QStringLiteral("vrxStreamingRowsViewport"));
	viewport->setWidgetResizable(true);
	viewport->setFrameShape(QFrame::NoFrame);
	viewport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	viewport->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
	auto *rowsWidget = new QWidget(viewport);
	rowsWidget->setObjectName(QStringLiteral("vrxStreamingRows"));
	rowsLayout_ = new QVBoxLayout(rowsWidget);
	rowsLayout_->setContentsMargins(5, 5, 5, 0);
	rowsLayout_->setSpacing(5);
	rowsLayout_->setAlignment(Qt::AlignTop);
	viewport->setWidget(rowsWidget);
	layout->addWidget(viewport, 1);

	// The toggle is a child of the dock but is never added to its layout; allStreamsButton hands
	// it out for placement.
	allStreamsToggle_ = new ReferenceAllButton(this);
	allStreamsToggle_->setText(QStringLiteral("START ALL"));
	allStreamsToggle_->setObjectName(QStringLiteral("vrxAllStreamsToggle"));
	allStreamsToggle_->setFixedSize(90, 28);
	allStreamsToggle_->setAccessibleName(QStringLiteral("Start all streams"));
	allStreamsToggle_->setStyleSheet(allStreamsToggleStyle(false));
	connect(allStreamsToggle_, &QPushButton::clicked, this, &StreamControlsDock::handleAllToggle);

	setStyleSheet(QStringLiteral(
		"QWidget#vrxStreamingControlSurface, QWidget#vrxStreamingRows { background-color: #0f141d; }"
		"QScrollArea#vrxStreamingRowsViewport { background-color: #0f141d; border: 0; }"
		"QScrollBar:vertical { width: 8px; background: #0c1114; margin: 0; }"
		"QScrollBar::handle:vertical { min-height: 28px; background: #34434b; border-radius: 4px; }"
		"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));

	// With no manager the dock still builds, but only the probe timer and showEvent lead to
	// refreshes, and refresh then lists no targets.
	if (outputManager_) {
		// Queued connections defer each request to the event loop, so the dock does not react
		// inside the manager's own signal emission.
		connect(outputManager_, &OutputManager::targetsChanged, this, &StreamControlsDock::scheduleRefresh,
			Qt::QueuedConnection);
		connect(outputManager_, &OutputManager::targetRuntimeChanged, this,
			&StreamControlsDock::scheduleRefresh, Qt::QueuedConnection);
		connect(outputManager_, &OutputManager::youtubeBroadcastSelectionRequired, this,
			&StreamControlsDock::handleYouTubeBroadcastSelection, Qt::QueuedConnection);
		// Default connection type, unlike the queued ones above: start results are handled as the
		// manager emits them.
		connect(outputManager_, &OutputManager::targetsStartFinished, this,
			&StreamControlsDock::handleTargetsStartFinished);
	}
	logInfo(QStringLiteral("Stream Controls dock initial refresh deferred until visible"));
	// Reading the host's streaming service early in the host's start-up is what the delay avoids.
	clock_.singleShot(this, kObsNativeProbeDelayMs, [this] {
		obsNativeProbeEnabled_ = true;
		logInfo(QStringLiteral("Stream Controls dock OBS native probe enabled"));
		scheduleRefresh();
	});
	logInfo(QStringLiteral("Stream Controls dock constructor complete"));
}

StreamControlsDock::~StreamControlsDock() = default;

QPushButton *StreamControlsDock::allStreamsButton() const
{
	return allStreamsToggle_;
}

// MARK: - Refresh

void StreamControlsDock::scheduleRefresh()
{
	rowsRefresh_.request();
}

void StreamControlsDock::showEvent(QShowEvent *event)
{
	QWidget::showEvent(event);
	// A refresh requested while the dock was hidden did not run; it runs here now that the dock is
	// visible.
	rowsRefresh_.refreshIfDue();
}

bool StreamControlsDock::isDualFormatReady() const
{
	// Dual Format counts as ready only in the UsesVerticalCanvas state; a missing manager means
	// not ready.
	return outputManager_ && outputManager_->twitchDualFormatState() == TwitchDualFormatState::UsesVerticalCanvas;
}

void StreamControlsDock::refresh()
{
	// The picker bookkeeping runs before the guards, so stale YouTube dialogs and queued requests
	// are cleared even when the rows cannot be rebuilt.
	purgeYouTubeSelections();
	showNextYouTubeBroadcastPicker();
	// refreshing_ rejects a nested call while one is in progress. The layout and toggle must exist
	// before anything is placed.
	if (refreshing_ || !rowsLayout_ || !allStreamsToggle_) {
		return;
	}
	refreshing_ = true;
	const QList<OutputTarget> targets = outputManager_ ? outputManager_->targets() : QList<OutputTarget>();
	// The host state is read once for the toggle logic here; updateObsNativeRow reads it again for
	// itself.
	const bool hostActive = host_->streamingActive();
	ObsNativeStreamInfo info;
	// Until the probe delay has passed, info stays default-constructed. So no service title or
	// summary, and no availability, reaches the host row or the toggle.
	if (obsNativeProbeEnabled_) {
		OBSServiceAutoRelease service = host_->acquireStreamingService();
		info = describeObsNativeStream(service);
	}
	const int dualState = outputManager_ ? int(outputManager_->twitchDualFormatState()) : 0;
	const bool dualReady = dualState == int(TwitchDualFormatState::UsesVerticalCanvas);
	// The host row shows while the host streams, while a host start or stop is pending, or once
	// probing finds a usable host service. Example: the host is idle, nothing is pending and the
	// probe is not yet enabled, so there is no host row.
	const bool hostRowShown = hostActive || obsNativeActionPending_ || (obsNativeProbeEnabled_ && info.available);
	// Rows of targets that are no longer listed go first, so the indices used below count only
	// current rows.
	removeStaleRows(targets);
	if (!hostRowShown) {
		removeTargetRow(obsNativeRow_);
	}
	// Nothing at all to show: display the empty label and reset the toggle to a disabled START
	// ALL. refreshing_ must be cleared before this early return.
	if (targets.isEmpty() && !hostRowShown) {
		updateEmptyState(true);
		allStreamsStopMode_ = false;
		allStreamsToggle_->setText(QStringLiteral("START ALL"));
		allStreamsToggle_->setAccessibleName(QStringLiteral("Start all streams"));
		setStyleSheetIfChanged(allStreamsToggle_, allStreamsToggleStyle(false));
		allStreamsToggle_->setEnabled(false);
		refreshing_ = false;
		return;
	}
	updateEmptyState(false);
	// index is the layout position. The host row, when shown, takes 0, and targets follow in the
	// manager's order.
	int index = 0;
	if (hostRowShown) {
		if (!obsNativeRow_.widget) {
			obsNativeRow_ = createObsNativeRow();
		}
		updateObsNativeRow(obsNativeRow_, info.platformKey, info.title, dualFormatStatusText(dualState),
				   info.summary);
		placeRow(obsNativeRow_.widget, index++);
	}
	int startableCount = 0;
	bool anyIncludedBusy = false;
	bool anyActive = false;
	bool anyStopping = false;
	for (const OutputTarget &target : targets) {
		const TargetRuntimeStatus runtime = outputManager_->runtimeStatus(target.id);
		// Under Dual Format, Twitch targets neither count as startable nor block START ALL by
		// being busy; their rows point the user to the host's Twitch row instead.
		if (!(dualReady && isTwitchTarget(target))) {
			startableCount += isStartAllCandidate(target, runtime) ? 1 : 0;
			anyIncludedBusy = anyIncludedBusy || isIncludedBusy(target, runtime);
		}
		// Twitch targets under Dual Format still count as running: STOP ALL stops them too.
		anyActive = anyActive || isTargetActive(target, runtime);
		anyStopping = anyStopping || target.status == TargetStatus::Stopping ||
			      runtime.outputState == OutputState::Stopping;
		// operator[] inserts an empty row for a new id. Its null widget tells the next line to
		// build the widgets.
		StreamControlRow &row = rows_[target.id];
		if (!row.widget) {
			row = createTargetRow(target);
		}
		updateTargetRow(row, target, runtime, dualReady);
		placeRow(row.widget, index++);
	}

	// The toggle state is chosen in priority order. A pending host start gives a disabled STOP
	// ALL. Anything running gives an enabled STOP ALL. Anything stopping gives a disabled STOP
	// ALL. Otherwise START ALL is enabled only if no included target is busy and at least one
	// target, or the host, can start. Example: two idle startable targets and no host service give
	// an enabled START ALL whose tooltip counts 2 targets.
	const bool hostStartPending = obsNativeActionPending_ && obsNativeActionStarting_;
	const bool hostCanStart = info.available && !hostActive && !obsNativeActionPending_;
	bool stopMode = false;
	bool enabled = false;
	if (hostStartPending) {
		stopMode = true;
	} else if (hostActive || anyActive) {
		stopMode = true;
		enabled = true;
	} else if (anyStopping) {
		stopMode = true;
	} else if (!anyIncludedBusy) {
		enabled = startableCount > 0 || hostCanStart;
	}
	allStreamsStopMode_ = stopMode;
	if (stopMode) {
		allStreamsToggle_->setText(QStringLiteral("STOP ALL"));
		allStreamsToggle_->setAccessibleName(QStringLiteral("Stop all streams"));
		allStreamsToggle_->setToolTip(QStringLiteral("Stop OBS native streaming and all running VRX targets."));
	} else {
		allStreamsToggle_->setText(QStringLiteral("START ALL"));
		allStreamsToggle_->setAccessibleName(QStringLiteral("Start all streams"));
		allStreamsToggle_->setToolTip(
			QStringLiteral("Start OBS native streaming and %1 included VRX target(s).")
				.arg(startableCount));
	}
	setStyleSheetIfChanged(allStreamsToggle_, allStreamsToggleStyle(stopMode));
	allStreamsToggle_->setEnabled(enabled);
	refreshing_ = false;
}

// MARK: - Rows

void StreamControlsDock::placeRow(QWidget *widget, int index)
{
	// A widget is moved only when it is not already at the wanted index, so unchanged rows are not
	// re-laid out on each refresh. A widget missing from the layout has index -1 and is inserted.
	if (!rowsLayout_ || !widget) {
		return;
	}
	if (rowsLayout_->indexOf(widget) != index) {
		rowsLayout_->removeWidget(widget);
		rowsLayout_->insertWidget(index, widget);
	}
	// The empty label is hidden when it is taken out, so placing it again must show it.
	widget->show();
}

void StreamControlsDock::removeStaleRows(const QList<OutputTarget> &targets)
{
	// Ids of the current targets. Any row keyed by another id is removed, and erase returns the
	// next iterator so the loop can go on.
	QSet<QString> listed;
	for (const OutputTarget &target : targets) {
		listed.insert(target.id);
	}
	for (auto it = rows_.begin(); it != rows_.end();) {
		if (listed.contains(it.key())) {
			++it;
			continue;
		}
		removeTargetRow(it.value());
		it = rows_.erase(it);
	}
}

void StreamControlsDock::removeTargetRow(StreamControlRow &row)
{
	// Also used on obsNativeRow_; a row that was never built is left alone.
	if (!row.widget) {
		return;
	}
	if (rowsLayout_) {
		rowsLayout_->removeWidget(row.widget);
	}
	// Disabling the button, clearing its targetId and disconnecting its signals from the dock keep
	// a late click from acting on the target before the widget is gone.
	if (row.primaryAction) {
		row.primaryAction->setEnabled(false);
		row.primaryAction->setProperty("targetId", QVariant());
		row.primaryAction->disconnect(this);
	}
	row.widget->hide();
	// deleteLater defers freeing to the event loop, so the widgets are not destroyed while one of
	// their signals may still be on the stack.
	row.widget->deleteLater();
	// Reset to defaults, so the null widget marks the row as absent to later checks.
	row = StreamControlRow();
}

void StreamControlsDock::updateEmptyState(bool empty)
{
	// The label is created once and kept. It is hidden, not deleted, when rows appear.
	if (empty) {
		if (!emptyStateLabel_) {
			emptyStateLabel_ = plainLabel(this);
			emptyStateLabel_->setText(QStringLiteral("No stream targets configured."));
			emptyStateLabel_->setAlignment(Qt::AlignCenter);
			emptyStateLabel_->setMinimumHeight(48);
			// On the dock's own dark background, whatever the host's theme gives its labels.
			emptyStateLabel_->setStyleSheet(QStringLiteral("QLabel { color: #9fa4ac; }"));
		}
		placeRow(emptyStateLabel_, 0);
	} else if (emptyStateLabel_) {
		if (rowsLayout_) {
			rowsLayout_->removeWidget(emptyStateLabel_);
		}
		emptyStateLabel_->hide();
	}
}

void StreamControlsDock::buildRowWidgets(StreamControlRow &row, const QString &platformId, const QString &name)
{
	row.widget = new QWidget(this);
	row.widget->setObjectName(QStringLiteral("vrxTargetRow"));
	// Fixed 50-pixel height with expanding width: rows do not grow taller when the scroll area has
	// spare room.
	row.widget->setFixedHeight(50);
	row.widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
	row.widget->setStyleSheet(QStringLiteral(
		"QWidget#vrxTargetRow { background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1a202b, "
		"stop:0.5 #141a24, stop:1 #1b212c); border: 1px solid #2d3541; border-radius: 9px; }"));
	auto *grid = new QGridLayout(row.widget);
	grid->setContentsMargins(10, 4, 10, 4);
	grid->setHorizontalSpacing(8);
	grid->setVerticalSpacing(0);
	grid->setColumnStretch(2, 1);

	row.badge = new PlatformBadge(platformId, name, row.widget);
	grid->addWidget(row.badge, 0, 1, 2, 1, Qt::AlignCenter);

	row.nameLabel = plainLabel(row.widget);
	row.nameLabel->setText(displayName(name));
	row.nameLabel->setObjectName(QStringLiteral("vrxTargetName"));
	row.nameLabel->setMinimumWidth(0);
	// An Ignored horizontal policy with minimum width 0 lets a long name be cut to the cell width
	// instead of widening the row.
	row.nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
	row.nameLabel->setToolTip(plainToolTip(name));
	row.nameLabel->setStyleSheet(QStringLiteral(
		"QLabel#vrxTargetName { color: #f1f3f5; font-family: 'Bahnschrift SemiBold Condensed'; font-size: "
		"15px; font-weight: 650; letter-spacing: 0.5px; border: 0; background: transparent; }"));
	// The shadow is parented to the label and then set as its effect.
	auto *shadow = new QGraphicsDropShadowEffect(row.nameLabel);
	shadow->setBlurRadius(1.2);
	shadow->setOffset(1.0, 1.0);
	shadow->setColor(QColor(0, 0, 0, 220));
	row.nameLabel->setGraphicsEffect(shadow);
	grid->addWidget(row.nameLabel, 0, 2, Qt::AlignLeft | Qt::AlignBottom);

	auto *statusLine = new QWidget(row.widget);
	statusLine->setObjectName(QStringLiteral("vrxTargetStatusLine"));
	statusLine->setMinimumWidth(0);
	statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
	statusLine->setStyleSheet(
		QStringLiteral("QWidget#vrxTargetStatusLine { background: transparent; border: 0; }"));
	auto *statusLayout = new QHBoxLayout(statusLine);
	statusLayout->setContentsMargins(0, 0, 0, 0);
	statusLayout->setSpacing(5);
	row.statusLight = new StatusLight(statusLine);
	row.stateLabel = new RowStateLabel(statusLine);
	row.stateLabel->setObjectName(QStringLiteral("vrxTargetState"));
	row.stateLabel->setMinimumWidth(0);
	// Preferred, not Ignored: the status line is aligned left in its cell and sized by its own size hint,
	// which would leave an ignored label no width at all. The minimum width 0 still lets the text shrink.
	row.stateLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
	// Lets the state text be selected with the mouse and copied.
	row.stateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
	row.stateLabel->setStyleSheet(QStringLiteral(
		"QLabel#vrxTargetState { color: #aeb7c1; font-family: 'Bahnschrift Light Condensed'; font-size: 12px; "
		"font-weight: 350; letter-spacing: 0.5px; border: 0; background: transparent; }"));
	statusLayout->addWidget(row.statusLight, 0);
	statusLayout->addWidget(row.stateLabel, 1);
	grid->addWidget(statusLine, 1, 2, Qt::AlignLeft | Qt::AlignTop);

	auto *actionBox = new QWidget(row.widget);
	actionBox->setFixedWidth(80);
	actionBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	auto *actionLayout = new QHBoxLayout(actionBox);
	actionLayout->setContentsMargins(0, 0, 0, 0);
	actionLayout->setSpacing(6);
	row.primaryAction = new ReferenceActionButton(actionBox);
	row.primaryAction->setObjectName(QStringLiteral("vrxTargetPrimaryAction"));
	row.primaryAction->setFixedSize(42, 30);
	row.menuButton = new ReferenceMenuButton(actionBox);
	row.menuButton->setObjectName(QStringLiteral("vrxTargetActionMenu"));
	row.menuButton->setPopupMode(QToolButton::InstantPopup);
	row.menuButton->setFixedSize(32, 30);
	row.menuButton->setStyleSheet(
		QStringLiteral("QToolButton#vrxTargetActionMenu { background: transparent; border: 0; padding: 0; }"
			       "QToolButton#vrxTargetActionMenu::menu-indicator { image: none; width: 0; height: 0; }"
			       "QToolButton#vrxTargetActionMenu:hover { background: transparent; }"));
	// The menu button is added first, so the primary action sits at the right edge of the box.
	actionLayout->addWidget(row.menuButton);
	actionLayout->addWidget(row.primaryAction);
	grid->addWidget(actionBox, 0, 3, 2, 1, Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
}

StreamControlRow StreamControlsDock::createTargetRow(const OutputTarget &target)
{
	StreamControlRow row;
	buildRowWidgets(row, target.platformId, target.name);
	// Copied, so the lambdas hold the id by value; the target reference does not outlive this
	// call.
	const QString targetId = target.id;
	// The row's actions capture their target; the property names it for whoever reads the widgets.
	row.primaryAction->setProperty("targetId", targetId);
	connect(row.primaryAction, &QPushButton::clicked, this, [this, targetId] { handleButtonClicked(targetId); });
	auto *menu = new QMenu(row.menuButton);
	ReferenceActionButton *primary = row.primaryAction;
	// The menu's start/stop item just clicks the primary button, so both paths go through the same
	// handler and a disabled button ignores the click. The connection's context is the button, so
	// it goes away with it.
	connect(menu->addAction(QStringLiteral("Start or stop this target")), &QAction::triggered, primary,
		[primary] { primary->click(); });
	connect(menu->addAction(QStringLiteral("Edit target")), &QAction::triggered, this,
		[this, targetId] { Q_EMIT editTargetRequested(targetId); });
	row.menuButton->setMenu(menu);
	return row;
}

StreamControlRow StreamControlsDock::createObsNativeRow()
{
	StreamControlRow row;
	// The host row starts with the generic custom badge and a fixed title; updateObsNativeRow
	// replaces both on each refresh.
	buildRowWidgets(row, QStringLiteral("custom"), QStringLiteral("OBS Native Stream"));
	connect(row.primaryAction, &QPushButton::clicked, this, &StreamControlsDock::handleObsNativeClicked);
	auto *menu = new QMenu(row.menuButton);
	ReferenceActionButton *primary = row.primaryAction;
	connect(menu->addAction(QStringLiteral("Start or stop OBS native stream")), &QAction::triggered, primary,
		[primary] { primary->click(); });
	// A disabled item that serves only as a note.
	menu->addAction(QStringLiteral("Managed by OBS stream settings"))->setEnabled(false);
	row.menuButton->setMenu(menu);
	return row;
}

void StreamControlsDock::updateTargetRow(StreamControlRow &row, const OutputTarget &target,
					 const TargetRuntimeStatus &runtime, bool dualFormatReady)
{
	if (!row.widget) {
		return;
	}
	const bool active = isTargetActive(target, runtime);
	// A Twitch target counts as handled by Dual Format only while it is not itself active, so a
	// running Twitch target keeps its own stop button.
	const bool dualHandled = !active && dualFormatReady && isTwitchTarget(target);
	row.badge->setPlatform(target.platformId, target.name);
	row.nameLabel->setText(displayName(target.name));
	row.nameLabel->setToolTip(plainToolTip(target.name));

	const QString stateText = streamRowStatusText(target, runtime, dualHandled);
	const QString shown = youtubeArchiveStatusText(target, stateText);
	// When the archive text differs from the plain state text, the plain text is passed as the
	// second argument; when the two are the same, an empty string is passed.
	row.stateLabel->setState(shown, shown == stateText ? QString() : stateText);
	const bool waitingForYouTube =
		isYouTubeTarget(target) && isYouTubeWaitingPhase(runtime.phase) && isStartingOrLiveStatus(runtime);
	// Amber while a YouTube target waits in a waiting phase and is starting or live, a lighter
	// grey while active, and the default grey otherwise.
	setStyleSheetIfChanged(row.stateLabel, stateLabelStyle(waitingForYouTube ? "#e8bd59"
							       : active          ? "#b8c4cc"
										 : "#aeb7c1"));
	// Rows handled by Dual Format get a fixed dim grey light; all other rows take their colour
	// from streamRowStatusColor.
	row.statusLight->setColor(
		QColor(dualHandled ? QStringLiteral("#66717a") : streamRowStatusColor(target, runtime)));

	const QString action = primaryActionText(target, runtime);
	// Set again on each update, so the property always names this row's target.
	row.primaryAction->setProperty("targetId", target.id);
	row.primaryAction->setText(action.toUpper());
	row.primaryAction->setAccessibleName(QStringLiteral("%1 %2").arg(action, target.name));
	if (dualHandled) {
		row.primaryAction->setToolTip(QStringLiteral("Use the OBS Twitch row for Dual Format streaming."));
	} else {
		row.primaryAction->setToolTip(
			plainToolTip((active ? QStringLiteral("Stop only %1.") : QStringLiteral("Start only %1."))
					     .arg(target.name)));
	}
	if (row.menuButton) {
		row.menuButton->setAccessibleName(QStringLiteral("More stream actions for %1").arg(target.name));
		row.menuButton->setToolTip(
			plainToolTip(QStringLiteral("More stream actions for %1.").arg(target.name)));
	}
	// A target stuck starting (a YouTube preflight, an open broadcast choice) must stay stoppable on its own;
	// only one that is already stopping has nothing left to ask for.
	const bool stopping = target.status == TargetStatus::Stopping || runtime.outputState == OutputState::Stopping;
	row.primaryAction->setEnabled(!dualHandled && !stopping);
	setStyleSheetIfChanged(row.primaryAction, primaryActionStyle(target, runtime, dualHandled));
}

void StreamControlsDock::updateObsNativeRow(StreamControlRow &row, const QString &platformKey, const QString &title,
					    const QString &dualFormatText, const QString &summary)
{
	if (!row.widget) {
		return;
	}
	// The host state is read here rather than passed in, so the row matches the host at the time
	// it is drawn.
	const bool hostActive = host_->streamingActive();
	row.badge->setPlatform(platformKey, title);
	row.nameLabel->setText(title);

	// The defaults describe the idle host: green light, the Start action and the Dual Format
	// status as the state text. A pending action overrides them first; otherwise an active host
	// does.
	QString stateText = dualFormatText;
	QString action = QStringLiteral("Start");
	QString tooltip = QStringLiteral("Start OBS native streaming with the OBS account/settings.");
	const char *light = "#2ed47a";
	const char *colour = "#e6e9ec";
	if (obsNativeActionPending_) {
		stateText = obsNativeActionStarting_ ? QStringLiteral("Starting OBS native stream")
						     : QStringLiteral("Stopping OBS native stream");
		action = obsNativeActionStarting_ ? QStringLiteral("Starting") : QStringLiteral("Stopping");
		tooltip = QStringLiteral("OBS native streaming is changing state.");
		light = "#e8bd59";
		colour = "#8e979f";
	} else if (hostActive) {
		// Only the exact text "Dual Format ready" selects the Twitch Dual Format wording; any
		// other status gives the plain live text.
		stateText = dualFormatText == QLatin1StringView("Dual Format ready")
				    ? QStringLiteral("Live - Twitch Dual Format")
				    : QStringLiteral("Live - OBS native stream");
		action = QStringLiteral("Stop");
		tooltip = QStringLiteral("Stop OBS native streaming.");
		light = "#58e58a";
		colour = "#ff6c72";
	}
	row.stateLabel->setState(stateText, summary);
	row.primaryAction->setText(action.toUpper());
	row.primaryAction->setAccessibleName(QStringLiteral("%1 OBS native streaming").arg(action));
	row.primaryAction->setToolTip(tooltip);
	// Disabled while a host start or stop is pending, so the action cannot be sent twice.
	row.primaryAction->setEnabled(!obsNativeActionPending_);
	row.statusLight->setColor(QColor(QLatin1StringView(light)));
	// Same selector as the target rows, but the colour is chosen above: red for Stop, grey while
	// pending, near-white otherwise.
	setStyleSheetIfChanged(row.primaryAction,
			       QStringLiteral("QPushButton#vrxTargetPrimaryAction { color: %1; background: "
					      "transparent; border: 0; font-family: 'Bahnschrift SemiBold Condensed'; "
					      "font-size: 12px; font-weight: 700; }QPushButton#vrxTargetPrimaryAction:"
					      "hover { color: white; }")
				       .arg(QLatin1StringView(colour)));
}

} // namespace vrx
