/*
 * Lets the user build the canvas layout's item list: add host sources, remove and reorder items,
 * edit an item's rectangle, fit mode and visibility through spin boxes, a combo and a check box,
 * and mirror preview drags into those fields. Most edits copy workingLayout(), change the copy and
 * hand it to commitItemEdit, which stores it, saves, rebuilds the lists and reselects a row. The
 * updatingLists_ flag is raised while code writes into the widgets, so slots reacting to those
 * widgets return instead of writing values back. refreshItems rebuilds the scene, link and item
 * lists from the manager and restores the row, link and combo choices that were current before.
 */
#include "LayoutEditing.hpp"
#include "PreviewGeometry.hpp"
#include "SourceIcons.hpp"
#include "SourceSize.hpp"
#include "VerticalLayoutEditor.hpp"
#include "VerticalPreviewWidget.hpp"

#include <engine/OutputManager.hpp>

#include <obs.hpp>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace vrx {

namespace {

// The fields show whole canvas pixels, rounded half away from zero.
int roundedPixels(double value)
{
	// For example 539.5 becomes 540 and -0.5 becomes -1, where a plain int() cast would give 539
	// and 0.
	return int(std::lround(value));
}

// A rect at (10.4, 20.6) sized 1080 by 607.5 gives "1080x608 at 10,21".
QString itemRowTooltip(const QRectF &rect)
{
	return QStringLiteral("%1x%2 at %3,%4")
		.arg(roundedPixels(rect.width()))
		.arg(roundedPixels(rect.height()))
		.arg(roundedPixels(rect.x()))
		.arg(roundedPixels(rect.y()));
}

} // namespace

// MARK: - Addable sources

void VerticalLayoutEditor::refreshSourceList()
{
	// The combo is rebuilt from scratch on each call, so removed or renamed sources drop out.
	sourceCombo_->clear();
	// The lambda captures nothing, so it converts to the plain C callback libobs expects; the
	// combo reaches it through the data pointer.
	obs_enum_sources(
		[](void *data, obs_source_t *source) {
			auto *combo = static_cast<QComboBox *>(data);
			const char *rawName = obs_source_get_name(source);
			// A null name becomes an empty string, which the filter below skips.
			const QString name = rawName ? QString::fromUtf8(rawName) : QString();
			// A canvas showing one of the module's own scenes would render into itself.
			if (!name.isEmpty() && !isModuleSourceName(name)) {
				combo->addItem(sourceIcon(source), name);
			}
			// Returning true keeps the enumeration going over every source.
			return true;
		},
		sourceCombo_);
}

void VerticalLayoutEditor::showSourcePickMenu(QMenu *menu)
{
	// The combo is refreshed first so the menu lists the sources that exist now, in the combo's
	// row order.
	refreshSourceList();
	menu->clear();
	for (int row = 0; row < sourceCombo_->count(); ++row) {
		const QString name = sourceCombo_->itemText(row);
		QAction *action = menu->addAction(sourceCombo_->itemIcon(row), name);
		// The action keeps the name, not the row, and looks it up again when triggered, since the
		// combo may have been rebuilt in between.
		connect(action, &QAction::triggered, this, [this, name] {
			const int found = sourceCombo_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
			if (found >= 0) {
				sourceCombo_->setCurrentIndex(found);
			}
			addItem();
		});
	}
	// Every source may have been filtered out; a disabled entry then stands in for an empty menu.
	if (menu->isEmpty()) {
		menu->addAction(QStringLiteral("No OBS sources available"))->setEnabled(false);
	}
}

// MARK: - Adding, removing and ordering

void VerticalLayoutEditor::addItem()
{
	// The name is kept exactly as the host has it: sources are found by their exact name.
	const QString name = sourceCombo_->currentText();
	// Blank names and a missing manager add nothing.
	if (name.trimmed().isEmpty() || !manager_) {
		return;
	}
	VerticalLayout layout = workingLayout();
	VerticalLayoutItem item;
	item.id = newTargetId();
	item.sourceName = name;
	item.fitMode = FitMode::Fit;
	item.visible = true;
	// A zero crop keeps the whole source picture.
	item.crop = QRectF(0, 0, 0, 0);
	// The starting rectangle comes from the source's size and the canvas size, so it depends on
	// the source being found by name.
	item.rect = fitSizeInCanvas(sourceSizeByName(name), QSizeF(layout.width, layout.height));
	layout.items.append(item);
	// The new item is the last row, and selected.
	commitItemEdit(layout, int(layout.items.size()) - 1);
}

void VerticalLayoutEditor::removeItem()
{
	const int row = selectedItemIndex();
	if (row < 0) {
		return;
	}
	VerticalLayout layout = workingLayout();
	// No row is reselected here; refreshItems restores the old row index only while the setup
	// panel is shown, so removing row 0 of 3 selects what was row 1, while removing the last row
	// clears the selection.
	layout.items.removeAt(row);
	setWorkingLayout(layout);
	saveLayoutNow();
	refreshItems();
}

void VerticalLayoutEditor::moveItemUp()
{
	const int row = selectedItemIndex();
	// A row below 1 covers both no selection and the top row, which cannot move up.
	if (row < 1) {
		return;
	}
	VerticalLayout layout = workingLayout();
	// Moving row 2 up puts it at 1, and commitItemEdit selects row 1 so the selection follows the
	// item.
	layout.items.move(row, row - 1);
	commitItemEdit(layout, row - 1);
}

void VerticalLayoutEditor::moveItemDown()
{
	const int row = selectedItemIndex();
	// The row < 0 test runs first, so an empty layout, where size() - 1 is -1, never reaches the
	// move; with 3 items, row 2 is the last and stays.
	if (row < 0 || row >= workingLayout().items.size() - 1) {
		return;
	}
	VerticalLayout layout = workingLayout();
	layout.items.move(row, row + 1);
	commitItemEdit(layout, row + 1);
}

void VerticalLayoutEditor::applySourceListOrder(const QStringList &ids)
{
	if (!manager_) {
		return;
	}
	VerticalLayout layout = workingLayout();
	QList<VerticalLayoutItem> reordered;
	// The ids are item ids taken from the list rows; when they cannot be matched or match nothing,
	// refreshItems puts the list back in the model's order.
	if (!reorderItemsByNames(layout.items, ids, &reordered) || reordered.isEmpty()) {
		refreshItems();
		return;
	}
	bool sameOrder = true;
	// Ids are compared position by position; one difference means the user really moved something.
	for (qsizetype i = 0; i < reordered.size(); ++i) {
		sameOrder = sameOrder && reordered.at(i).id == layout.items.at(i).id;
	}
	// A drop that left the order unchanged only redraws the list, without saving.
	if (sameOrder) {
		refreshItems();
		return;
	}
	// The list already shows the new order; the save's layout signal rebuilds it from the model.
	layout.items = reordered;
	setWorkingLayout(layout);
	manager_->saveCanvasLayout(group_);
}

void VerticalLayoutEditor::commitItemEdit(const VerticalLayout &layout, int row)
{
	// Order matters: the layout is stored and saved before the lists are rebuilt from it, and the
	// row is set last because refreshItems may clear the selection.
	setWorkingLayout(layout);
	saveLayoutNow();
	refreshItems();
	itemList_->setCurrentRow(row);
}

// MARK: - Visibility and transform fields

void VerticalLayoutEditor::updateItemVisibility(QListWidgetItem *rowItem)
{
	// The flag is up while the lists are filled, so check states set by code are not taken as user
	// edits.
	if (updatingLists_ || !rowItem || !manager_) {
		return;
	}
	const int row = itemList_->row(rowItem);
	const bool visible = rowItem->checkState() == Qt::Checked;
	// itemChanged also fires when other data of a row changes; comparing with the stored flag
	// ignores those and stale rows.
	if (row < 0 || row >= workingLayout().items.size() || workingLayout().items.at(row).visible == visible) {
		return;
	}
	VerticalLayout layout = workingLayout();
	layout.items[row].visible = visible;
	setWorkingLayout(layout);
	// The preview gets the change at once, before the deferred save.
	preview_->setLayout(layout);
	// Saved after the check box's own event: the save rebuilds the list that sent it.
	QTimer::singleShot(0, this, [this] { saveLayoutNow(); });
}

int VerticalLayoutEditor::selectedItemIndex() const
{
	const int row = itemList_ ? itemList_->currentRow() : -1;
	// A current row past the end of the layout means the list is stale, and it counts as no
	// selection.
	return row >= 0 && row < workingLayout().items.size() ? row : -1;
}

void VerticalLayoutEditor::selectItem(int row)
{
	// An invalid row clears the preview selection and disables the fields.
	if (row < 0 || row >= workingLayout().items.size()) {
		preview_->setSelectedIndex(-1);
		setTransformControlsEnabled(false);
		return;
	}
	const VerticalLayoutItem &item = workingLayout().items.at(row);
	// The setValue calls below would otherwise reach updateTransformField, which returns while
	// this flag is up.
	updatingLists_ = true;
	setTransformControlsEnabled(true);
	// Truncated, as the spin boxes hold whole pixels; only a field the user edits is written back.
	xSpin_->setValue(int(item.rect.x()));
	ySpin_->setValue(int(item.rect.y()));
	widthSpin_->setValue(int(item.rect.width()));
	heightSpin_->setValue(int(item.rect.height()));
	const int mode = fitModeCombo_->findData(fitModeToString(item.fitMode));
	// A mode string the combo does not hold falls back to its second entry.
	fitModeCombo_->setCurrentIndex(mode >= 0 ? mode : 1);
	visibleCheck_->setChecked(item.visible);
	updatingLists_ = false;
	preview_->setSelectedIndex(row);
}

void VerticalLayoutEditor::clearItemSelection()
{
	{
		// The blocker keeps the cleared row from reaching the list's row-change slots; the braces
		// limit it to these two calls.
		const QSignalBlocker blocker(itemList_);
		itemList_->setCurrentRow(-1);
		itemList_->clearSelection();
	}
	preview_->setSelectedIndex(-1);
	setTransformControlsEnabled(false);
}

void VerticalLayoutEditor::setTransformControlsEnabled(bool enabled)
{
	// Null fields are skipped, so this can run before every control exists.
	for (QWidget *field : {static_cast<QWidget *>(xSpin_), static_cast<QWidget *>(ySpin_),
			       static_cast<QWidget *>(widthSpin_), static_cast<QWidget *>(heightSpin_),
			       static_cast<QWidget *>(fitModeCombo_), static_cast<QWidget *>(visibleCheck_)}) {
		if (field) {
			field->setEnabled(enabled);
		}
	}
}

void VerticalLayoutEditor::updateSelectedItem()
{
	// All writes every field from the controls, including their rounded values.
	updateTransformField(TransformField::All);
}

void VerticalLayoutEditor::updateTransformField(TransformField field)
{
	const int row = selectedItemIndex();
	if (updatingLists_ || row < 0) {
		return;
	}
	// Only the edited field is written: the others show rounded or clamped values of the stored item.
	VerticalLayout layout = workingLayout();
	VerticalLayoutItem &item = layout.items[row];
	// With a stored x of 10.7 and only the width edited, x stays 10.7 instead of becoming the 10
	// the spin box shows.
	const auto writes = [field](TransformField one) {
		return field == TransformField::All || field == one;
	};
	if (writes(TransformField::X)) {
		// moveLeft and moveTop shift the rect keeping its size; setWidth and setHeight keep its
		// top-left corner.
		item.rect.moveLeft(xSpin_->value());
	}
	if (writes(TransformField::Y)) {
		item.rect.moveTop(ySpin_->value());
	}
	if (writes(TransformField::Width)) {
		item.rect.setWidth(widthSpin_->value());
	}
	if (writes(TransformField::Height)) {
		item.rect.setHeight(heightSpin_->value());
	}
	if (writes(TransformField::Mode)) {
		item.fitMode = fitModeFromString(fitModeCombo_->currentData().toString());
	}
	if (writes(TransformField::Visible)) {
		item.visible = visibleCheck_->isChecked();
	}
	commitItemEdit(layout, row);
}

void VerticalLayoutEditor::applySelectedItemRect(const QRectF &rect)
{
	const int row = selectedItemIndex();
	if (row < 0) {
		return;
	}
	VerticalLayout layout = workingLayout();
	// The whole rectangle is replaced; fit mode and visibility stay as stored.
	layout.items[row].rect = rect;
	commitItemEdit(layout, row);
}

// MARK: - Preview callbacks and transform commands

void VerticalLayoutEditor::handlePreviewSelection(int index)
{
	if (index < 0) {
		clearItemSelection();
	} else if (itemList_->currentRow() == index) {
		selectItem(index);
	} else {
		itemList_->setCurrentRow(index);
	}
}

void VerticalLayoutEditor::applyPreviewGeometry(int index, const QRectF &rect, bool final)
{
	if (index < 0 || index >= workingLayout().items.size()) {
		return;
	}
	VerticalLayout layout = workingLayout();
	layout.items[index].rect = rect;
	setWorkingLayout(layout);
	// Drag steps arrive with final false and go through scheduleLayoutSave; the release or a key
	// nudge arrives with final true and saves at once.
	if (final) {
		saveLayoutNow();
	} else {
		scheduleLayoutSave();
	}
	// The flag keeps these setValue calls from writing the rounded values back into the stored
	// rect; unlike selectItem, values are rounded, so 10.6 shows as 11 here and 10 there.
	updatingLists_ = true;
	xSpin_->setValue(roundedPixels(rect.x()));
	ySpin_->setValue(roundedPixels(rect.y()));
	widthSpin_->setValue(roundedPixels(rect.width()));
	heightSpin_->setValue(roundedPixels(rect.height()));
	// Only this row's text is set, rather than rebuilding every list on each drag step.
	if (QListWidgetItem *rowItem = itemList_->item(index)) {
		rowItem->setText(itemRowText(layout.items.at(index), index));
	}
	updatingLists_ = false;
	// The preview already holds this rect from its own drag, so its setLayout usually finds no
	// change and returns early.
	preview_->setLayout(layout);
	preview_->setSelectedIndex(index);
	if (itemList_->currentRow() != index) {
		itemList_->setCurrentRow(index);
	}
}

QSizeF VerticalLayoutEditor::selectedSourceSize(int index) const
{
	// The index must be valid; callers pass the result of selectedItemIndex.
	return sourceSizeByName(workingLayout().items.at(index).sourceName);
}

void VerticalLayoutEditor::centerSelectedItem()
{
	const int row = selectedItemIndex();
	if (row < 0) {
		return;
	}
	const VerticalLayout &layout = workingLayout();
	// The content rect is placed in the canvas centre and stored as the item's new rect.
	const QRectF content = contentRect(layout.items.at(row), selectedSourceSize(row));
	applySelectedItemRect(centeredInCanvas(content, QSizeF(layout.width, layout.height)));
}

void VerticalLayoutEditor::fitSelectedItemToCanvas()
{
	scaleSelectedItemToCanvas(FitMode::Fit);
}

void VerticalLayoutEditor::fillSelectedItemToCanvas()
{
	scaleSelectedItemToCanvas(FitMode::Fill);
}

void VerticalLayoutEditor::scaleSelectedItemToCanvas(FitMode mode)
{
	const int row = selectedItemIndex();
	if (row < 0) {
		return;
	}
	VerticalLayout layout = workingLayout();
	VerticalLayoutItem &item = layout.items[row];
	// The cropped size is used, so the visible part of the source is what fits or fills the
	// canvas.
	const QSizeF picture = croppedSourceSize(item, selectedSourceSize(row));
	const QSizeF canvas(layout.width, layout.height);
	// The chosen mode is stored too, so later preview resizes keep the aspect only after Fit.
	item.fitMode = mode;
	item.rect = mode == FitMode::Fill ? fillSizeInCanvas(picture, canvas) : fitSizeInCanvas(picture, canvas);
	commitItemEdit(layout, row);
}

// MARK: - Full refresh

QStringList VerticalLayoutEditor::listRowIds(const QListWidget *list)
{
	QStringList ids;
	// A null list gives an empty list of ids.
	if (!list) {
		return ids;
	}
	for (int row = 0; row < list->count(); ++row) {
		// For the item list these are the item ids set in refreshItems.
		ids.append(list->item(row)->data(Qt::UserRole).toString());
	}
	return ids;
}

QString VerticalLayoutEditor::itemRowText(const VerticalLayoutItem &item, int index)
{
	// Row index 0 with no source name reads "Source 1".
	return item.sourceName.isEmpty() ? QStringLiteral("Source %1").arg(index + 1) : item.sourceName;
}

void VerticalLayoutEditor::refreshItems()
{
	// Any missing widget or manager leaves the lists as they are.
	if (!itemList_ || !sceneList_ || !linkList_ || !linkSceneCombo_ || !preview_ || !manager_) {
		return;
	}
	// Before the row is remembered: showing the setup panel again selects the row it kept.
	syncStoredChoices();
	// The row, link and scene choice are read before the lists are cleared, as clearing loses
	// them.
	const int rememberedRow = itemList_->currentRow();
	QString rememberedLinkName;
	QString rememberedLinkUuid;
	const QListWidgetItem *currentLink = linkList_->currentItem();
	const bool linkRemembered = currentLink != nullptr;
	if (currentLink) {
		rememberedLinkName = currentLink->data(Qt::UserRole).toString();
		rememberedLinkUuid = currentLink->data(Qt::UserRole + 1).toString();
	}
	// The blockers live until the function returns, so the setCurrentRow calls near the end emit
	// nothing either; that is why selectSceneLink and selectItem are called directly.
	updatingLists_ = true;
	const QSignalBlocker itemBlocker(itemList_);
	const QSignalBlocker sceneBlocker(sceneList_);
	const QSignalBlocker comboBlocker(linkSceneCombo_);
	const QSignalBlocker linkBlocker(linkList_);
	itemList_->clear();
	sceneList_->clear();
	linkList_->clear();
	// Read before the combo is cleared, so the chosen canvas scene can be found again by id.
	const QString rememberedSceneId = linkSceneCombo_->currentData().toString();
	linkSceneCombo_->clear();

	const CanvasLayoutModel &model = manager_->canvasLayout(group_);
	int activeRow = -1;
	// Scene list rows and link combo entries are added in the same order, each carrying the scene
	// id.
	for (const VerticalScene &scene : model.scenes()) {
		auto *row = new QListWidgetItem(scene.name, sceneList_);
		if (scene.id == model.activeSceneId()) {
			row->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
			row->setToolTip(canvasWord(QStringLiteral("Active VRX vertical output scene")));
			activeRow = sceneList_->count() - 1;
		} else {
			row->setToolTip(canvasWord(QStringLiteral("VRX vertical scene")));
		}
		row->setData(Qt::UserRole, scene.id);
		linkSceneCombo_->addItem(scene.name, scene.id);
	}
	if (activeRow >= 0) {
		sceneList_->setCurrentRow(activeRow);
	}
	// When the remembered scene is gone, findData gives -1 and the combo keeps the entry it got
	// while being filled.
	const int comboRow = linkSceneCombo_->findData(rememberedSceneId);
	if (comboRow >= 0) {
		linkSceneCombo_->setCurrentIndex(comboRow);
	}

	const QString currentName = manager_->currentObsSceneName();
	const QString currentUuid = manager_->currentObsSceneUuid();
	int rememberedLinkRow = -1;
	for (const SceneLink &link : manager_->sceneLinks(group_)) {
		QString canvasScene = model.sceneName(link.verticalSceneId);
		if (canvasScene.isEmpty()) {
			canvasScene = QStringLiteral("(missing VRX scene)");
		}
		// An empty resolved name means the host scene was not found, shown as "Missing: " with the
		// stored name.
		const QString resolved = OutputManager::resolveObsSceneName(link.sceneUuid, link.sceneName);
		const QString hostScene =
			resolved.isEmpty() ? QStringLiteral("Missing: %1").arg(link.sceneName) : resolved;
		const QString prefix =
			isCurrentSceneLink(link, currentName, currentUuid) ? QStringLiteral("Current: ") : QString();
		auto *row = new QListWidgetItem(QStringLiteral("%1%2 -> %3").arg(prefix, hostScene, canvasScene),
						linkList_);
		// Roles: UserRole holds the stored host name, +1 its uuid, +2 the canvas scene id and +3
		// the resolved host name that the host combo is matched against.
		row->setData(Qt::UserRole, link.sceneName);
		row->setData(Qt::UserRole + 1, link.sceneUuid);
		row->setData(Qt::UserRole + 2, link.verticalSceneId);
		row->setData(Qt::UserRole + 3, resolved);
		row->setToolTip(QStringLiteral("Select this link to edit or unlink it."));
		// A link remembered with a uuid is found by uuid, otherwise by stored name.
		const bool remembered = rememberedLinkUuid.isEmpty() ? rememberedLinkName == link.sceneName
								     : rememberedLinkUuid == link.sceneUuid;
		// linkRemembered stops an empty remembered name from matching a link stored without a
		// name.
		if (linkRemembered && remembered) {
			rememberedLinkRow = linkList_->count() - 1;
		}
	}
	refreshSceneLinkList();

	const VerticalLayout &layout = workingLayout();
	for (qsizetype i = 0; i < layout.items.size(); ++i) {
		const VerticalLayoutItem &item = layout.items.at(i);
		auto *row =
			new QListWidgetItem(sourceIconByName(item.sourceName), itemRowText(item, int(i)), itemList_);
		row->setData(Qt::UserRole, item.id);
		row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
		row->setCheckState(item.visible ? Qt::Checked : Qt::Unchecked);
		row->setToolTip(itemRowTooltip(item.rect));
	}
	preview_->setLayout(layout);
	updateProgramLabel();
	// Lowered before the selection is restored, since selectSceneLink and selectItem return while
	// it is up.
	updatingLists_ = false;

	if (rememberedLinkRow >= 0) {
		linkList_->setCurrentRow(rememberedLinkRow);
		selectSceneLink(rememberedLinkRow);
	} else {
		// With no link remembered, the link for the host scene shown in the combo is selected, if
		// any.
		selectSceneLinkForObsScene(obsSceneCombo_->currentText());
	}
	// A save in the middle of a drag (its debounce fired during a pause) must not take the dragged item away
	// from the preview, whether or not the setup panel shows the list.
	const int draggedRow = preview_->isDragging() ? preview_->selectedIndex() : -1;
	// The dragged row wins; otherwise the old row is kept only while the setup panel is shown, and
	// any row past the end clears the selection.
	const int keptRow = draggedRow >= 0 ? draggedRow : (setupToggle_->isChecked() ? rememberedRow : -1);
	if (keptRow >= 0 && keptRow < layout.items.size()) {
		itemList_->setCurrentRow(keptRow);
		selectItem(keptRow);
	} else {
		clearItemSelection();
	}
}

} // namespace vrx
