/*
 * Builds the scene-routing dock. A header shows the host's current scene and a count, followed by
 * one card per output target. Each card has a mode combo, a fixed-scene combo, and a combo that
 * picks the output scene for the current host scene. Manager signals only request a rebuild
 * through cardsRefresh_, which is given the dock's visibility test and refresh. refresh discards
 * every card and builds new ones, and the combo handlers write choices straight back to the
 * manager.
 */
#include "SceneRouterDock.hpp"
#include "TargetStatePresentation.hpp"

#include <ui/target-editor/TargetEditTexts.hpp>

#include <engine/OutputManager.hpp>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace vrx {

namespace {

// Target and scene names come from the user and the host: never rich text.
QLabel *plainLabel(const QString &text, const char *styleSheet, QWidget *parent)
{
	auto *label = new QLabel(parent);
	label->setTextFormat(Qt::PlainText);
	label->setText(text);
	label->setStyleSheet(QLatin1StringView(styleSheet));
	return label;
}

QString currentSceneText(const QString &name)
{
	return QStringLiteral("Current OBS scene: %1").arg(name.isEmpty() ? QStringLiteral("-") : name);
}

} // namespace

bool canRouteScenes(const OutputTarget &target)
{
	// Only targets in the horizontal group can be routed; every other card is shown with its
	// combos disabled.
	return target.encoderGroup == EncoderGroup::Horizontal;
}

QString targetDisplayName(const OutputTarget &target)
{
	const QString name = target.name.trimmed();
	return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

QString outputKindLabel(int encoderGroup)
{
	// Groups 1 and 2 have their own labels, and any other value reads as the main output.
	switch (encoderGroup) {
	case 1:
		return QStringLiteral("Vertical layout");
	case 2:
		return QStringLiteral("Horizontal layout");
	default:
		return QStringLiteral("OBS main output");
	}
}

QString sceneModeTooltip(const OutputTarget &target)
{
	switch (int(target.encoderGroup)) {
	case 1:
		return QStringLiteral("Uses VRX Vertical Layout");
	case 2:
		return QStringLiteral("Uses VRX Horizontal Layout");
	default:
		return QStringLiteral("Separate scene output");
	}
}

SceneRouterDock::SceneRouterDock(OutputManager *manager, QWidget *parent)
	: QWidget(parent),
	  outputManager_(manager),
	  cardsRefresh_(this, [this] { return isVisible(); }, [this] { refresh(); })
{
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(6, 6, 6, 6);
	layout->setSpacing(6);

	currentSceneLabel_ =
		plainLabel(currentSceneText(QString()), "QLabel { color: #d8d8d8; font-weight: 700; }", this);
	layout->addWidget(currentSceneLabel_);
	summaryLabel_ = plainLabel(QStringLiteral("No stream targets configured."),
				   "QLabel { color: #9fa4ac; font-size: 11px; }", this);
	layout->addWidget(summaryLabel_);

	auto *scrollArea = new QScrollArea(this);
	scrollArea->setWidgetResizable(true);
	scrollArea->setFrameShape(QFrame::NoFrame);
	auto *rowsWidget = new QWidget(scrollArea);
	rowsLayout_ = new QVBoxLayout(rowsWidget);
	rowsLayout_->setContentsMargins(0, 0, 0, 0);
	rowsLayout_->setSpacing(5);
	// The stretch always stays last: refresh inserts cards before it and removes everything else.
	rowsLayout_->addStretch(1);
	scrollArea->setWidget(rowsWidget);
	// The cards sit on the dock's own background.
	scrollArea->viewport()->setAutoFillBackground(false);
	rowsWidget->setAutoFillBackground(false);
	layout->addWidget(scrollArea, 1);

	auto *refreshButton = new QPushButton(QStringLiteral("Refresh Scenes"), this);
	refreshButton->setMinimumHeight(26);
	refreshButton->setStyleSheet(QStringLiteral(
		"QPushButton { padding: 4px 10px; color: #e8e8e8; background-color: #34383f; border: 1px "
		"solid #4b515a; border-radius: 3px; font-weight: 700; }QPushButton:hover { "
		"background-color: #3e444d; }"));
	connect(refreshButton, &QPushButton::clicked, this, &SceneRouterDock::scheduleRefresh);
	layout->addWidget(refreshButton, 0, Qt::AlignLeft);

	// Style sheets name a class by its qualified name, and a plain widget paints such a background only when
	// asked to.
	setAttribute(Qt::WA_StyledBackground);
	setStyleSheet(QStringLiteral("vrx--SceneRouterDock { background-color: #1f1f1f; }"));

	if (outputManager_) {
		// Queued, so the refresh is requested from the event loop after the emitting call returns,
		// not inside it.
		connect(outputManager_, &OutputManager::targetsChanged, this, &SceneRouterDock::scheduleRefresh,
			Qt::QueuedConnection);
		connect(outputManager_, &OutputManager::verticalLayoutChanged, this, &SceneRouterDock::scheduleRefresh,
			Qt::QueuedConnection);
		// A target that starts or stops changes whether its card may be edited.
		connect(outputManager_, &OutputManager::targetRuntimeChanged, this, &SceneRouterDock::scheduleRefresh,
			Qt::QueuedConnection);
	}
	scheduleRefresh();
}

// MARK: - Refresh

void SceneRouterDock::scheduleRefresh()
{
	cardsRefresh_.request();
}

void SceneRouterDock::showEvent(QShowEvent *event)
{
	QWidget::showEvent(event);
	// Lets cardsRefresh_ run a requested refresh now that the dock is visible.
	cardsRefresh_.refreshIfDue();
}

void SceneRouterDock::refresh()
{
	// While refreshing_ is set, a nested rebuild is refused and every combo handler returns
	// without writing to the manager.
	if (refreshing_ || !outputManager_ || !rowsLayout_) {
		return;
	}
	refreshing_ = true;
	// Keeps the trailing stretch. Cards and the empty-list label are hidden at once and deleted
	// once control returns to the event loop.
	while (rowsLayout_->count() > 1) {
		QLayoutItem *item = rowsLayout_->takeAt(0);
		if (QWidget *widget = item->widget()) {
			widget->hide();
			widget->deleteLater();
		}
		delete item;
	}

	// Read at every rebuild: the cards' route handlers act on the host scene current when they were built.
	const QString currentName = outputManager_->currentObsSceneName();
	const QString currentUuid = outputManager_->currentObsSceneUuid();
	currentSceneLabel_->setText(currentSceneText(currentName));
	const QStringList names = outputManager_->obsSceneNames();

	// Counts only routable targets for the summary, but a card is built for every target.
	int routable = 0;
	const QList<OutputTarget> targets = outputManager_->targets();
	for (const OutputTarget &target : targets) {
		routable += canRouteScenes(target) ? 1 : 0;
		QWidget *card = createOutputSceneRow(target, names, currentName, currentUuid);
		// count() - 1 places each card just above the stretch, so the cards follow the manager's
		// order.
		rowsLayout_->insertWidget(rowsLayout_->count() - 1, card);
	}
	if (targets.isEmpty()) {
		auto *empty =
			plainLabel(QStringLiteral("No stream targets configured."), "QLabel { color: #9fa4ac; }", this);
		empty->setAlignment(Qt::AlignCenter);
		empty->setMinimumHeight(42);
		// Index 0, because the layout holds only the stretch when there are no targets.
		rowsLayout_->insertWidget(0, empty);
	}
	// The suffix follows the count: 1 gives "1 output can", while 0 or 3 give "outputs".
	summaryLabel_->setText(QStringLiteral("%1 output%2 can use separate scenes")
				       .arg(routable)
				       .arg(routable == 1 ? QString() : QStringLiteral("s")));
	refreshing_ = false;
}

// MARK: - Cards

QWidget *SceneRouterDock::createOutputSceneRow(const OutputTarget &target, const QStringList &names,
					       const QString &currentName, const QString &currentUuid)
{
	// The object-name selector limits the border to the card itself, and the QLabel rule clears
	// borders on its labels.
	auto *card = new QWidget(this);
	card->setObjectName(QStringLiteral("outputSceneRow"));
	card->setAttribute(Qt::WA_StyledBackground);
	card->setStyleSheet(QStringLiteral(
		"QWidget#outputSceneRow { background-color: #292929; border: 1px solid #3a3a3a; border-radius: 4px; }"
		"QLabel { border: 0; background: transparent; }"
		"QComboBox { min-height: 24px; color: #ededed; background-color: #22252a; border: 1px solid #474d56; "
		"border-radius: 3px; padding: 2px 6px; }"
		"QComboBox:disabled { color: #777d85; background-color: #252525; border-color: #333333; }"));
	auto *grid = new QGridLayout(card);
	grid->setContentsMargins(8, 6, 8, 6);
	grid->setHorizontalSpacing(7);
	grid->setVerticalSpacing(4);

	auto *title = plainLabel(targetDisplayName(target),
				 "QLabel { color: #f0f0f0; font-weight: 800; font-size: 12px; }", card);
	auto *detail = plainLabel(
		QStringLiteral("%1 - %2").arg(outputKindLabel(int(target.encoderGroup)), sceneModeTooltip(target)),
		"QLabel { color: #a4a7ad; font-size: 10px; }", card);

	auto *modeCombo = new QComboBox(card);
	for (const SceneMode mode : {SceneMode::FollowObs, SceneMode::FixedScene, SceneMode::LinkedScene}) {
		modeCombo->addItem(sceneModeLabel(mode), sceneModeToString(mode));
	}
	// Item data is the mode's string. An unknown stored mode finds -1 and falls back to the first
	// item, FollowObs. This runs before the handlers are connected, so it sends nothing.
	modeCombo->setCurrentIndex(std::max(0, modeCombo->findData(sceneModeToString(target.sceneMode))));

	auto *sceneCombo = new QComboBox(card);
	// The stored scene as the host names it now, found by uuid or name, or the stored name when it
	// cannot be resolved.
	QString storedScene = OutputManager::resolveObsSceneName(target.sceneUuid, target.sceneName);
	if (storedScene.isEmpty()) {
		storedScene = target.sceneName;
	}
	fillSceneCombo(sceneCombo, names, storedScene, true);
	auto *routeCombo = new QComboBox(card);
	// The output scene this card routes the current host scene to, or the placeholder when there
	// is no route.
	fillSceneCombo(routeCombo, names, routedOutputScene(target, currentName, currentUuid), true);

	const bool capable = canRouteScenes(target);
	// A busy target's combos are locked in the same way as an unroutable target's.
	const bool running = isTargetBusy(target, outputManager_->runtimeStatus(target.id));
	const bool editable = capable && !running;
	const bool hasCurrentScene = !currentName.trimmed().isEmpty();
	const SceneMode mode = sceneModeFromString(modeCombo->currentData().toString());
	modeCombo->setEnabled(editable);
	// A fixed scene means nothing in FollowObs mode, and a route needs a current host scene name
	// to key on.
	sceneCombo->setEnabled(editable && mode != SceneMode::FollowObs);
	routeCombo->setEnabled(editable && mode == SceneMode::LinkedScene && hasCurrentScene);

	const char *captionStyle = "QLabel { color: #8f949c; font-size: 10px; }";
	grid->addWidget(title, 0, 0, 1, 3);
	grid->addWidget(detail, 1, 0, 1, 3);
	grid->addWidget(plainLabel(QStringLiteral("Mode"), captionStyle, card), 2, 0);
	grid->addWidget(plainLabel(QStringLiteral("Scene"), captionStyle, card), 2, 1);
	grid->addWidget(plainLabel(QStringLiteral("This OBS scene"), captionStyle, card), 2, 2);
	grid->addWidget(modeCombo, 3, 0);
	grid->addWidget(sceneCombo, 3, 1);
	grid->addWidget(routeCombo, 3, 2);
	for (int column = 0; column < 3; ++column) {
		grid->setColumnStretch(column, 1);
	}

	if (!editable) {
		// A busy target gets the stop message even when it also cannot route.
		const QString tooltip =
			running ? QStringLiteral("Stop this output before changing its scene routing.")
				: QStringLiteral(
					  "Only VRX horizontal independent outputs can stream a separate OBS scene.");
		modeCombo->setToolTip(tooltip);
		sceneCombo->setToolTip(tooltip);
		routeCombo->setToolTip(tooltip);
	}

	// Copied so the handlers keep the id after the target list in refresh is gone.
	const QString targetId = target.id;
	connect(modeCombo, &QComboBox::currentIndexChanged, this,
		[this, modeCombo, sceneCombo, routeCombo, targetId, currentName] {
			if (refreshing_ || !outputManager_) {
				return;
			}
			const SceneMode chosen = sceneModeFromString(modeCombo->currentData().toString());
			// The enabled states follow the new mode at once, without waiting for a rebuild. The
			// scene combo's data goes with the mode, and it is empty for the placeholder.
			sceneCombo->setEnabled(chosen != SceneMode::FollowObs);
			routeCombo->setEnabled(chosen == SceneMode::LinkedScene && !currentName.trimmed().isEmpty());
			outputManager_->setOutputSceneMode(targetId, chosen, sceneCombo->currentData().toString());
		});
	connect(sceneCombo, &QComboBox::currentIndexChanged, this, [this, modeCombo, sceneCombo, targetId] {
		if (refreshing_ || !outputManager_) {
			return;
		}
		// Sends the card's current mode again, together with the newly picked scene.
		outputManager_->setOutputSceneMode(targetId, sceneModeFromString(modeCombo->currentData().toString()),
						   sceneCombo->currentData().toString());
	});
	connect(routeCombo, &QComboBox::currentIndexChanged, this,
		[this, modeCombo, sceneCombo, routeCombo, targetId, currentName] {
			// Without a current scene name there is nothing to key a route on, and the combo is
			// disabled in that case too.
			if (refreshing_ || !outputManager_ || currentName.trimmed().isEmpty()) {
				return;
			}
			const QString output = routeCombo->currentData().toString();
			// Picking a real output scene also switches the target to linked mode. The placeholder
			// skips that step and only passes an empty output to setSceneRoutes.
			if (!output.trimmed().isEmpty()) {
				outputManager_->setOutputSceneMode(targetId, SceneMode::LinkedScene,
								   sceneCombo->currentData().toString());
			}
			outputManager_->setSceneRoutes(targetId, currentName, output);
			// Selects linked mode. If the combo was on another mode, its handler runs and sends
			// the mode again with the scene combo's value.
			modeCombo->setCurrentIndex(modeCombo->findData(sceneModeToString(SceneMode::LinkedScene)));
		});
	return card;
}

QString SceneRouterDock::routedOutputScene(const OutputTarget &target, const QString &currentName,
					   const QString &currentUuid) const
{
	const QString name = currentName.trimmed();
	if (name.isEmpty()) {
		return QString();
	}
	for (const SceneRoute &route : target.sceneRoutes) {
		const QString uuid = route.obsSceneUuid.trimmed();
		// A route with a stored uuid matches only an equal, non-empty current uuid; a route
		// without one falls back to comparing trimmed names. The first match wins.
		const bool matches = uuid.isEmpty() ? route.obsSceneName.trimmed() == name
						    : !currentUuid.isEmpty() && currentUuid == uuid;
		if (!matches) {
			continue;
		}
		const QString resolved = outputManager_ ? OutputManager::resolveObsSceneName(route.outputSceneUuid,
											     route.outputSceneName)
							: QString();
		// The output scene's name as the host knows it now, or the trimmed stored name when it
		// cannot be resolved.
		return resolved.isEmpty() ? route.outputSceneName.trimmed() : resolved;
	}
	return QString();
}

void SceneRouterDock::fillSceneCombo(QComboBox *combo, const QStringList &names, const QString &selected,
				     bool withPlaceholder)
{
	if (!combo) {
		return;
	}
	// Blocks currentIndexChanged while the combo is cleared and refilled, so rebuilding it never
	// reaches the handlers.
	const QSignalBlocker blocker(combo);
	combo->clear();
	if (withPlaceholder) {
		combo->addItem(QStringLiteral("-"), QString());
	}
	for (const QString &name : names) {
		combo->addItem(name, name);
	}
	const QString scene = selected.trimmed();
	// A stored scene the host no longer lists is kept as a marked item so that it stays selected.
	// For example, names A and B with C stored give "-", A, B and "Missing: C", with index 3
	// chosen.
	if (!scene.isEmpty() && combo->findData(scene) < 0) {
		combo->addItem(QStringLiteral("Missing: %1").arg(scene), scene);
	}
	// An empty selection finds the placeholder's empty data at index 0; without a placeholder, -1
	// becomes 0.
	combo->setCurrentIndex(std::max(0, combo->findData(scene)));
}

} // namespace vrx
