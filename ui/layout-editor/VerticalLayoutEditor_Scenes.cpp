/*
 * Manages the canvas scene list and the links from host scenes to canvas scenes. Creating,
 * renaming, removing and reordering scenes go through manager_ for this editor's group_;
 * createScene and the link add and remove then rebuild the lists with refreshItems, while the
 * other scene commands only call the manager. Link rows carry the stored host name, its uuid, the
 * canvas scene id and the resolved host name in user roles, and selecting one sets the host and
 * canvas combos from them. The status labels show which canvas scene the current host scene links
 * to and which canvas scene is active.
 */
#include "LayoutEditing.hpp"
#include "VerticalLayoutEditor.hpp"

#include <engine/OutputManager.hpp>

#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTimer>

namespace vrx {

// MARK: - Canvas scenes

void VerticalLayoutEditor::createScene()
{
	if (!manager_) {
		return;
	}
	bool accepted = false;
	// The dialog starts with a default name; the answer is trimmed, so only blanks counts as
	// empty.
	const QString name = QInputDialog::getText(this, canvasWord(QStringLiteral("New VRX Vertical Scene")),
						   QStringLiteral("Scene name"), QLineEdit::Normal,
						   canvasWord(QStringLiteral("Vertical Scene")), &accepted)
				     .trimmed();
	if (!accepted || name.isEmpty()) {
		return;
	}
	const QString id = manager_->createCanvasScene(name, group_);
	// An empty id means the manager created nothing.
	if (id.isEmpty()) {
		return;
	}
	refreshItems();
	// The new scene is found by id after the rebuild, since names can repeat.
	for (int row = 0; row < sceneList_->count(); ++row) {
		if (sceneList_->item(row)->data(Qt::UserRole).toString() == id) {
			sceneList_->setCurrentRow(row);
			break;
		}
	}
}

void VerticalLayoutEditor::removeScene()
{
	QListWidgetItem *row = sceneList_->currentItem();
	// At least one canvas scene must remain, so removal needs two or more.
	if (!manager_ || sceneList_->currentRow() < 0 || manager_->canvasLayout(group_).scenes().size() < 2 || !row) {
		return;
	}
	const QString id = row->data(Qt::UserRole).toString();
	const QString name = row->text();
	// No is the default, so pressing Enter keeps the scene.
	const QMessageBox::StandardButton answer = QMessageBox::question(
		this, canvasWord(QStringLiteral("Remove Vertical Scene")), QStringLiteral("Remove '%1'?").arg(name),
		QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
	if (answer == QMessageBox::Yes) {
		manager_->removeCanvasScene(id, group_);
	}
}

void VerticalLayoutEditor::renameScene()
{
	QListWidgetItem *row = sceneList_->currentItem();
	if (!manager_ || !row) {
		return;
	}
	const QString id = row->data(Qt::UserRole).toString();
	bool accepted = false;
	const QString name =
		QInputDialog::getText(this, canvasWord(QStringLiteral("Rename Vertical Scene")),
				      QStringLiteral("Scene name"), QLineEdit::Normal, row->text(), &accepted)
			.trimmed();
	if (accepted && !name.isEmpty()) {
		manager_->renameCanvasScene(id, name, group_);
	}
}

void VerticalLayoutEditor::moveSceneUp()
{
	const int row = sceneList_->currentRow();
	if (!manager_ || row < 1) {
		return;
	}
	// The selection follows the scene only when the manager reports that it moved.
	if (manager_->moveCanvasScene(sceneList_->item(row)->data(Qt::UserRole).toString(), -1, group_)) {
		sceneList_->setCurrentRow(row - 1);
	}
}

void VerticalLayoutEditor::moveSceneDown()
{
	const int row = sceneList_->currentRow();
	// The last row cannot move down; row < 0 covers no selection.
	if (!manager_ || row < 0 || row >= sceneList_->count() - 1) {
		return;
	}
	if (manager_->moveCanvasScene(sceneList_->item(row)->data(Qt::UserRole).toString(), 1, group_)) {
		sceneList_->setCurrentRow(row + 1);
	}
}

void VerticalLayoutEditor::selectVerticalScene(int row)
{
	QListWidgetItem *item = row >= 0 ? sceneList_->item(row) : nullptr;
	if (updatingLists_ || !item || !manager_) {
		return;
	}
	// No save happens when the model refuses the scene id.
	if (!manager_->canvasLayout(group_).selectScene(item->data(Qt::UserRole).toString())) {
		return;
	}
	// After the list's own signal: the save's layout signal rebuilds the list.
	QTimer::singleShot(0, this, [this] {
		// manager_ is checked again because the save runs later, from the event loop.
		if (manager_) {
			manager_->saveCanvasLayout(group_);
		}
	});
}

// MARK: - Host scenes and links

void VerticalLayoutEditor::refreshSceneList()
{
	// The current text is kept so the same host scene can be chosen again after the combo is
	// refilled.
	const QString remembered = obsSceneCombo_->currentText();
	{
		// The blocker keeps the clear and refill from emitting change signals; it ends before the
		// link is selected below.
		const QSignalBlocker blocker(obsSceneCombo_);
		obsSceneCombo_->clear();
		if (manager_) {
			obsSceneCombo_->addItems(manager_->obsSceneNamesInHostOrder());
		}
		const int row = obsSceneCombo_->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
		if (row >= 0) {
			obsSceneCombo_->setCurrentIndex(row);
		}
	}
	selectSceneLinkForObsScene(obsSceneCombo_->currentText());
}

void VerticalLayoutEditor::addSceneLink()
{
	const QString canvasSceneId = linkSceneCombo_->currentData().toString();
	// Both a host scene name and a canvas scene id are needed.
	if (!manager_ || obsSceneCombo_->currentText().trimmed().isEmpty() || canvasSceneId.isEmpty()) {
		return;
	}
	SceneLink link;
	// The link is made with the host name only; no uuid is set here.
	link.sceneName = obsSceneCombo_->currentText();
	link.verticalSceneId = canvasSceneId;
	manager_->setSceneLink(link, group_);
	refreshItems();
	// After the rebuild the new link is selected by host scene name.
	selectSceneLinkForObsScene(link.sceneName);
}

void VerticalLayoutEditor::removeSceneLink()
{
	if (!manager_) {
		return;
	}
	// Without a selected link row, the host scene in the combo is used with an empty uuid; a
	// selected row gives its stored name and uuid instead.
	QString sceneName = obsSceneCombo_->currentText();
	QString sceneUuid;
	if (QListWidgetItem *row = linkList_->currentItem()) {
		sceneName = row->data(Qt::UserRole).toString();
		sceneUuid = row->data(Qt::UserRole + 1).toString();
	}
	if (sceneName.trimmed().isEmpty()) {
		return;
	}
	manager_->removeSceneLink(sceneName, sceneUuid, group_);
	refreshItems();
}

void VerticalLayoutEditor::selectSceneLink(int row)
{
	QListWidgetItem *item = linkList_ && row >= 0 && row < linkList_->count() ? linkList_->item(row) : nullptr;
	if (updatingLists_ || !item) {
		return;
	}
	// The host combo is matched by the resolved name in role +3, and the canvas combo by scene id
	// in role +2; a value not found leaves that combo unchanged.
	const int hostRow = obsSceneCombo_->findText(item->data(Qt::UserRole + 3).toString(),
						     Qt::MatchExactly | Qt::MatchCaseSensitive);
	if (hostRow >= 0) {
		obsSceneCombo_->setCurrentIndex(hostRow);
	}
	const int canvasRow = linkSceneCombo_->findData(item->data(Qt::UserRole + 2).toString());
	if (canvasRow >= 0) {
		linkSceneCombo_->setCurrentIndex(canvasRow);
	}
}

void VerticalLayoutEditor::selectSceneLinkForObsScene(const QString &sceneName)
{
	if (updatingLists_ || !linkList_) {
		return;
	}
	for (int row = 0; row < linkList_->count(); ++row) {
		// The first row whose resolved host name matches wins; with none, the link selection is
		// cleared.
		if (linkList_->item(row)->data(Qt::UserRole + 3).toString() == sceneName) {
			linkList_->setCurrentRow(row);
			selectSceneLink(row);
			return;
		}
	}
	linkList_->setCurrentRow(-1);
	linkList_->clearSelection();
}

void VerticalLayoutEditor::updateFollowScene(int state)
{
	if (!manager_) {
		return;
	}
	// Only Qt::Checked turns following on; a partly checked state counts as off.
	manager_->setFollowObsScene(state == Qt::Checked, group_);
	syncStoredChoices();
	refreshSceneLinkList();
}

// MARK: - Status labels

void VerticalLayoutEditor::refreshSceneLinkList()
{
	if (!linkInfoLabel_ || !manager_) {
		return;
	}
	const QString name = manager_->currentObsSceneName();
	const QString uuid = manager_->currentObsSceneUuid();
	// Stays "Not linked" unless a link matches the current host scene; the first match wins.
	QString canvasScene = QStringLiteral("Not linked");
	for (const SceneLink &link : manager_->sceneLinks(group_)) {
		if (isCurrentSceneLink(link, name, uuid)) {
			canvasScene = manager_->canvasLayout(group_).sceneName(link.verticalSceneId);
			if (canvasScene.isEmpty()) {
				canvasScene = QStringLiteral("(missing VRX scene)");
			}
			break;
		}
	}
	const QString text =
		QStringLiteral("%1 -> %2").arg(name.isEmpty() ? QStringLiteral("(no OBS scene)") : name, canvasScene);
	linkInfoLabel_->setText(text);
	linkInfoLabel_->setToolTip(text);
	updateProgramLabel();
}

void VerticalLayoutEditor::updateProgramLabel()
{
	if (!manager_) {
		return;
	}
	const CanvasLayoutModel &model = manager_->canvasLayout(group_);
	const QString active = model.activeSceneName();
	programLabel_->setText(canvasWord(QStringLiteral("Vertical Program: %1"))
				       .arg(active.isEmpty() ? QStringLiteral("(none)") : active));
	programLabel_->setToolTip(programLabel_->text());
	// The count comes from the model's layout, not from the editor's working copy.
	itemCountLabel_->setText(QString::number(model.layout().items.size()));
}

} // namespace vrx
