/*
 * Shows the YouTube broadcast choices the output manager asks for, one dialog at a time.
 * handleYouTubeBroadcastSelection records the newest selection generation per target in
 * latestSelections_. It then refreshes the open dialog if it belongs to the same session;
 * otherwise it replaces or adds a queued request. showNextYouTubeBroadcastPicker opens the first
 * queued request that is still pending. purgeYouTubeSelections drops records, queue entries and
 * the open dialog whose session ended or whose generation is no longer the latest. Closing the
 * dialog confirms or cancels the choice with the manager; on the next event-loop turn the dock
 * purges and opens the next dialog.
 */
#include "StreamControlsDock.hpp"

#include <engine/OutputManager.hpp>

#include <QComboBox>
#include <QInputDialog>
#include <QTimer>

#include <algorithm>

namespace vrx {

namespace {

// The output manager waits for a choice, or a chosen broadcast went away and another one is asked for.
constexpr char kSelectedBroadcastUnavailable[] = "YouTube broadcast start blocked: selected broadcast unavailable.";

// The dialog's own list; its index, not its text, says which broadcast was chosen.
QComboBox *pickerList(QInputDialog *dialog)
{
	// The first combo box child of the dialog; null for a null dialog or when none is found.
	return dialog ? dialog->findChild<QComboBox *>() : nullptr;
}

// By place: two labels may read alike, and the dialog's text selection would take the first of them.
void chooseEntry(QInputDialog *dialog, qsizetype index)
{
	if (QComboBox *list = pickerList(dialog)) {
		list->setCurrentIndex(int(index));
	}
}

} // namespace

bool StreamControlsDock::isSelectionSessionLive(const YouTubeBroadcastPickerRequest &request) const
{
	// A request is live only while its target's current session matches the request's serial and
	// the target is starting or live. An empty id or a serial of 0 never matches.
	if (!outputManager_ || request.targetId.isEmpty() || request.sessionSerial == 0) {
		return false;
	}
	const TargetRuntimeStatus runtime = outputManager_->runtimeStatus(request.targetId);
	return runtime.session == request.sessionSerial && isStartingOrLiveStatus(runtime);
}

bool StreamControlsDock::isYouTubeSelectionPending(const YouTubeBroadcastPickerRequest &request) const
{
	// Pending also needs the manager to be asking, in Choosing or in NeedsAttention with the
	// unavailable-broadcast detail, and the request to carry the latest generation recorded for
	// its session. Example: with generation 3 recorded, a queued request with 2 is not pending and
	// gets dropped.
	if (!isSelectionSessionLive(request) || request.selectionGeneration == 0) {
		return false;
	}
	const TargetRuntimeStatus runtime = outputManager_->runtimeStatus(request.targetId);
	const bool asking = runtime.phase == YouTubePhase::Choosing ||
			    (runtime.phase == YouTubePhase::NeedsAttention &&
			     runtime.detail.startsWith(QLatin1StringView(kSelectedBroadcastUnavailable)));
	const auto latest = latestSelections_.constFind(request.targetId);
	return asking && latest != latestSelections_.constEnd() && latest->first == request.sessionSerial &&
	       latest->second == request.selectionGeneration;
}

void StreamControlsDock::handleYouTubeBroadcastSelection(const QString &targetId, quint64 sessionSerial,
							 quint64 selectionGeneration, const QJsonArray &broadcasts)
{
	purgeYouTubeSelections();
	// Invalid requests are ignored, but the queue still advances.
	if (!outputManager_ || targetId.trimmed().isEmpty() || sessionSerial == 0 || selectionGeneration == 0) {
		showNextYouTubeBroadcastPicker();
		return;
	}
	const YouTubeBroadcastPickerRequest request =
		makeYouTubeBroadcastPickerRequest(targetId, sessionSerial, selectionGeneration, broadcasts);
	if (!isSelectionSessionLive(request)) {
		showNextYouTubeBroadcastPicker();
		return;
	}
	if (request.labels.isEmpty()) {
		// Nothing to offer: the manager would wait for an answer for good and the target stay starting.
		outputManager_->cancelYouTubeBroadcastSelection(targetId, sessionSerial, selectionGeneration);
		showNextYouTubeBroadcastPicker();
		return;
	}
	const auto latest = latestSelections_.constFind(targetId);
	// A generation no newer than the one recorded for this session is a repeat or came out of
	// order, and it is ignored.
	if (latest != latestSelections_.constEnd() && latest->first == sessionSerial &&
	    latest->second >= selectionGeneration) {
		showNextYouTubeBroadcastPicker();
		return;
	}
	// Recorded before any dialog work, so isYouTubeSelectionPending accepts this generation and
	// rejects older ones.
	latestSelections_.insert(targetId, {sessionSerial, selectionGeneration});
	// A newer list for the session already on screen replaces the dialog's entries in place
	// instead of being queued.
	if (openPicker_ && openPickerRequest_.targetId == targetId &&
	    openPickerRequest_.sessionSerial == sessionSerial) {
		updateOpenPicker(request);
		return;
	}
	// At most one queued entry per target and session: a newer request overwrites it in its place.
	const auto queued = std::find_if(pickerQueue_.begin(), pickerQueue_.end(), [&](const auto &waiting) {
		return waiting.targetId == targetId && waiting.sessionSerial == sessionSerial;
	});
	if (queued != pickerQueue_.end()) {
		*queued = request;
	} else {
		pickerQueue_.append(request);
	}
	showNextYouTubeBroadcastPicker();
}

void StreamControlsDock::purgeYouTubeSelections()
{
	for (auto it = latestSelections_.begin(); it != latestSelections_.end();) {
		// A probe request with generation 0 tests only whether the session is still live.
		if (isSelectionSessionLive({it.key(), it->first, 0, {}, {}})) {
			++it;
		} else {
			it = latestSelections_.erase(it);
		}
	}
	// Walked backwards, so removeAt does not shift the entries still to be checked.
	for (qsizetype i = pickerQueue_.size() - 1; i >= 0; --i) {
		if (!isYouTubeSelectionPending(pickerQueue_.at(i))) {
			pickerQueue_.removeAt(i);
		}
	}
	if (openPicker_ && !isYouTubeSelectionPending(openPickerRequest_)) {
		// reject closes the dialog. Its finished handler clears openPicker_ and, because the
		// request is no longer pending, sends nothing to the manager.
		openPicker_->reject();
	}
}

void StreamControlsDock::showNextYouTubeBroadcastPicker()
{
	// Only one dialog at a time; the queue waits until finishYouTubeBroadcastPicker clears
	// openPicker_.
	if (openPicker_) {
		return;
	}
	while (!pickerQueue_.isEmpty()) {
		const YouTubeBroadcastPickerRequest request = pickerQueue_.takeFirst();
		if (!isYouTubeSelectionPending(request)) {
			// Stale requests are discarded as they are taken.
			continue;
		}
		openPickerRequest_ = request;
		auto *dialog = new QInputDialog(this);
		// Deleted on close; openPicker_ is a QPointer, so it turns null once the dialog is
		// destroyed.
		dialog->setAttribute(Qt::WA_DeleteOnClose);
		dialog->setWindowTitle(QStringLiteral("YouTube配信枠を選択"));
		dialog->setLabelText(QStringLiteral("開始する配信枠を選んでください。予約枠は削除されません。"));
		dialog->setComboBoxItems(request.labels);
		dialog->setComboBoxEditable(false);
		chooseEntry(dialog, 0);
		openPicker_ = dialog;
		// The dialog is captured, so a finish from a dialog that is no longer the open one is
		// ignored.
		connect(dialog, &QDialog::finished, this,
			[this, dialog](int result) { finishYouTubeBroadcastPicker(dialog, result); });
		dialog->open();
		return;
	}
	// With nothing pending, the stored request is reset so it cannot match later checks.
	openPickerRequest_ = YouTubeBroadcastPickerRequest();
}

void StreamControlsDock::updateOpenPicker(const YouTubeBroadcastPickerRequest &request)
{
	if (!openPicker_ || request.labels.isEmpty()) {
		return;
	}
	// The user's current choice stays chosen when the new list still holds that broadcast.
	const QComboBox *list = pickerList(openPicker_);
	// The chosen broadcast is identified by its id in the old request's list; an index of -1 makes
	// value() return an empty id.
	const int chosen = list ? list->currentIndex() : -1;
	const QString chosenId = openPickerRequest_.broadcastIds.value(chosen);
	openPickerRequest_ = request;
	openPicker_->setComboBoxItems(request.labels);
	const qsizetype index = chosenId.isEmpty() ? -1 : request.broadcastIds.indexOf(chosenId);
	// Falls back to the first entry when the old choice is missing from the new list.
	chooseEntry(openPicker_, index >= 0 ? index : 0);
	openPicker_->raise();
	openPicker_->activateWindow();
}

void StreamControlsDock::finishYouTubeBroadcastPicker(QInputDialog *dialog, int result)
{
	if (openPicker_ != dialog) {
		return;
	}
	// Copied, and the open state is cleared before the manager calls, so anything they set off
	// sees no dialog open.
	const YouTubeBroadcastPickerRequest request = openPickerRequest_;
	const QComboBox *list = pickerList(dialog);
	const int chosen = list ? list->currentIndex() : -1;
	openPicker_ = nullptr;
	openPickerRequest_ = YouTubeBroadcastPickerRequest();
	if (outputManager_ && isYouTubeSelectionPending(request)) {
		if (result != QDialog::Accepted) {
			outputManager_->cancelYouTubeBroadcastSelection(request.targetId, request.sessionSerial,
									request.selectionGeneration);
		} else if (chosen >= 0 && chosen < request.broadcastIds.size()) {
			outputManager_->confirmYouTubeBroadcastSelection(request.targetId, request.sessionSerial,
									 request.selectionGeneration,
									 request.broadcastIds.at(chosen));
		}
	}
	// Deferred to the next event-loop turn, after the dialog's own finish handling, before the
	// next dialog opens.
	QTimer::singleShot(0, this, [this] {
		purgeYouTubeSelections();
		showNextYouTubeBroadcastPicker();
	});
}

} // namespace vrx
