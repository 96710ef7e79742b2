// What the Targets page's buttons, its Auto check boxes and the stream controls' Edit do. Every change goes
// through the output manager, whose signals then refresh the table.
#include "MainDock.hpp"
#include "TargetStatePresentation.hpp"

#include <ui/target-editor/TargetEditDialog.hpp>

#include <engine/OutputManager.hpp>
#include <engine/TargetPredicates.hpp>

#include <core/Log.hpp>
#include <core/PlatformCatalog.hpp>
#include <core/TargetValidation.hpp>

#include <QMessageBox>
#include <QTableWidget>

namespace vrx {

namespace {

// Target names come from users: the box must never read them as rich text.
void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
	// `exec` runs a modal event loop. Plain text format shows user-entered names literally.
	QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
	box.setTextFormat(Qt::PlainText);
	box.exec();
}

} // namespace

// The dialog receives a fresh id. The manager is checked again after `exec`, because the dialog's
// event loop may let it be deleted and the `QPointer` then reads null. On success nothing else
// happens here: the manager's `targetsChanged` signal refreshes the table.
void MainDock::addTarget()
{
	if (!outputManager_) {
		return;
	}
	TargetEditDialog dialog(outputManager_->platformCatalog(), this);
	dialog.setNewTarget(newTargetId());
	if (dialog.exec() != QDialog::Accepted || !outputManager_) {
		return;
	}
	OutputTarget target;
	dialog.writeTarget(target);
	if (!outputManager_->addTarget(target)) {
		showMessage(this, QMessageBox::Warning, QStringLiteral("Add Target"),
			    QStringLiteral("VRX could not save the new target. No target was added."));
	}
}

void MainDock::editSelectedTarget()
{
	logInfo(QStringLiteral("Edit target requested"));
	// With no current row `targetIdAt` gives an empty id, and `editTargetById` then returns.
	if (!settled_ || !outputManager_ || !table_) {
		return;
	}
	const int row = table_->currentRow();
	const QString id = targetIdAt(row);
	logInfo(QStringLiteral("Edit target row=%1 id=%2").arg(row).arg(id));
	editTargetById(id);
}

void MainDock::editTargetById(const QString &targetId)
{
	// Shared by the table and the stream controls. An empty or unknown id, or a call before the
	// dock settles, does nothing silently. A busy target gets a message instead of the dialog.
	if (!settled_ || !outputManager_ || targetId.isEmpty()) {
		return;
	}
	const OutputTarget *found = outputManager_->findTarget(targetId);
	if (!found) {
		return;
	}
	// A copy: the manager's list may change while the dialog runs its own event loop.
	const OutputTarget target = *found;
	if (isTargetBusy(target, outputManager_->runtimeStatus(targetId))) {
		logInfo(QStringLiteral("Edit target blocked while state=%1 id=%2")
				.arg(targetStatusLabel(target.status), targetId));
		showMessage(this, QMessageBox::Information, QStringLiteral("Edit Target"),
			    QStringLiteral("Stop the target before editing it."));
		return;
	}
	logInfo(QStringLiteral("Edit target source ready: %1 platform=%2").arg(targetId, target.platformId));
	{
		// The scope ends the dialog before the final log line.
		TargetEditDialog dialog(outputManager_->platformCatalog(), this);
		logInfo(QStringLiteral("Edit target dialog constructed"));
		dialog.setTarget(target);
		logInfo(QStringLiteral("Edit target dialog populated"));
		// `exec` runs a nested event loop, so the manager is checked again before the edit is
		// applied.
		if (dialog.exec() == QDialog::Accepted && outputManager_) {
			logInfo(QStringLiteral("Edit target dialog accepted"));
			// The manager keeps the record's run-time fields: the dialog's copy of them is as old as the dialog.
			if (outputManager_->applyTargetEdit(
				    targetId, [&dialog](OutputTarget &record) { dialog.writeTarget(record); })) {
				logInfo(QStringLiteral("Edit target updated"));
			} else {
				showMessage(this, QMessageBox::Warning, QStringLiteral("Save Target"),
					    QStringLiteral("VRX could not save the target settings. The edit was not "
							   "applied."));
			}
		}
	}
	logInfo(QStringLiteral("Edit target finished"));
}

void MainDock::removeSelectedTarget()
{
	const QString id = selectedTargetId();
	if (id.isEmpty() || !outputManager_) {
		return;
	}
	QMessageBox box(QMessageBox::Question, QStringLiteral("Remove Target"),
			QStringLiteral("Remove selected stream target?"), QMessageBox::Yes | QMessageBox::No, this);
	// Leaves the question without a default button.
	box.setDefaultButton(QMessageBox::NoButton);
	if (box.exec() == QMessageBox::Yes && outputManager_) {
		// Only requests removal; the table changes when the manager signals.
		outputManager_->requestTargetRemoval(id);
	}
}

void MainDock::handleRouteCheckChanged(QTableWidgetItem *item)
{
	// Ignores changes made by `refresh` and any column other than Auto, which is column 0.
	if (updatingTable_ || !item || !item->tableWidget() || item->column() != 0 || !outputManager_) {
		return;
	}
	const QString id = item->data(Qt::UserRole).toString();
	if (id.isEmpty()) {
		return;
	}
	// The check state becomes the target's enabled flag, which the tooltip in `fillRow` describes
	// as allowing automatic starts.
	outputManager_->setTargetEnabled(id, item->checkState() == Qt::Checked);
}

// Puts each target in exactly one count, testing in this order: off, live or starting, ready with
// a YouTube warning, issue with a status message, invalid, ready. For example, one disabled, one
// live and one valid stopped target report "1 ready / 1 live / 0 issues / 1 off". A stopped target
// with a message and an API warning counts as ready.
void MainDock::checkRoutes()
{
	if (!outputManager_) {
		return;
	}
	const QList<OutputTarget> targets = outputManager_->targets();
	if (targets.isEmpty()) {
		showMessage(this, QMessageBox::Information, QStringLiteral("Check Routes"),
			    QStringLiteral("No stream targets are configured."));
		return;
	}
	int ready = 0;
	int live = 0;
	int issues = 0;
	int off = 0;
	QStringList lines;
	for (const OutputTarget &target : targets) {
		const TargetRuntimeStatus runtime = outputManager_->runtimeStatus(target.id);
		const QString label =
			QStringLiteral("%1 - %2 - %3")
				.arg(target.name,
				     findPlatformPreset(outputManager_->platformCatalog(), target.platformId).name,
				     encoderGroupToString(target.encoderGroup));
		QString problem;
		if (!target.enabled) {
			++off;
			lines << QStringLiteral("Off: %1").arg(label);
		} else if (target.status == TargetStatus::Live || isStartingOrLiveStatus(runtime)) {
			++live;
			const QString shortState = targetShortStateText(target, runtime);
			if (isYouTubeTarget(target) &&
			    (isYouTubeWaitingPhase(runtime.phase) || hasYouTubeApiWarning(target))) {
				lines << QStringLiteral("%1: %2 - %3")
						 .arg(shortState, label, targetStateText(target, runtime));
			} else {
				lines << QStringLiteral("%1: %2").arg(shortState, label);
			}
		} else if (!target.statusMessage.isEmpty() && hasYouTubeApiWarning(target)) {
			++ready;
			lines << (hasYouTubeTokenRefreshFailure(target)
					  ? QStringLiteral("Ready with warning: %1: reconnect YouTube login for "
							   "automatic Live start.")
					  : QStringLiteral(
						    "Ready with warning: %1: YouTube API start needs attention."))
					 .arg(label);
		} else if (!target.statusMessage.isEmpty()) {
			++issues;
			lines << QStringLiteral("Issue: %1: %2").arg(label, target.statusMessage);
		} else if (!validateTarget(target, &problem, true)) {
			++issues;
			lines << QStringLiteral("Issue: %1: %2").arg(label, problem);
		} else {
			++ready;
			lines << QStringLiteral("Ready: %1").arg(label);
		}
	}
	const QString summary =
		QStringLiteral("%1 ready / %2 live / %3 issues / %4 off").arg(ready).arg(live).arg(issues).arg(off);
	const QString report = lines.isEmpty() ? summary : QStringLiteral("%1\n\n%2").arg(summary, lines.join(u'\n'));
	showMessage(this, QMessageBox::Information, QStringLiteral("Target Check"), report);
}

} // namespace vrx
