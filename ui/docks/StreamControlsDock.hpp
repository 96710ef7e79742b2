#pragma once

#include "DeferredRefresh.hpp"
#include "HostStreamControl.hpp"
#include "YouTubeBroadcastPickerRequest.hpp"

#include <engine/OutputRecords.hpp>

#include <core/OutputTarget.hpp>

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QInputDialog;
class QPushButton;
class QLabel;
class QVBoxLayout;

namespace vrx {

class OutputManager;
class PlatformBadge;
class ReferenceActionButton;
class ReferenceAllButton;
class ReferenceMenuButton;
class RowStateLabel;
class StatusLight;

// The widgets of one row, owned through Qt parentage. A null widget stands for no row.
struct StreamControlRow {
	QWidget *widget = nullptr;
	PlatformBadge *badge = nullptr;
	QLabel *nameLabel = nullptr;
	RowStateLabel *stateLabel = nullptr;
	StatusLight *statusLight = nullptr;
	ReferenceActionButton *primaryAction = nullptr;
	ReferenceMenuButton *menuButton = nullptr;
};

// One row per stream target, a row for the host's own stream while it matters, and the START ALL / STOP ALL
// toggle that the main dock puts into its toolbar. It keeps no target state: each refresh copies the targets and
// their run-time records from the output manager, reusing the rows. Changes are coalesced into one refresh while
// the dock is visible. User-interface thread only.
class StreamControlsDock : public QWidget {
	Q_OBJECT

public:
	// On the host's frontend. The manager is held as MainDock.hpp says; every action skips a missing one.
	StreamControlsDock(OutputManager *manager, QWidget *parent);
	// The host's stream through the given control, and the dock's delayed work through the clock.
	StreamControlsDock(OutputManager *manager, std::unique_ptr<HostStreamControl> host, Clock clock,
			   QWidget *parent);
	~StreamControlsDock() override;

	// Owned by the dock, placed by the main dock.
	QPushButton *allStreamsButton() const;
	// The host reported that its own stream started (true) or stopped (false).
	void setObsNativeStreamingActive(bool active);

Q_SIGNALS:
	void editTargetRequested(const QString &targetId);

public Q_SLOTS:
	void refresh();
	void scheduleRefresh();
	// A target row's primary action.
	void handleButtonClicked(const QString &targetId);
	void handleObsNativeClicked();
	void handleAllToggle();
	void handleYouTubeBroadcastSelection(const QString &targetId, quint64 sessionSerial,
					     quint64 selectionGeneration, const QJsonArray &broadcasts);

protected:
	void showEvent(QShowEvent *event) override;

private:
	// MARK: - Rows

	void buildRowWidgets(StreamControlRow &row, const QString &platformId, const QString &name);
	StreamControlRow createTargetRow(const OutputTarget &target);
	StreamControlRow createObsNativeRow();
	void updateTargetRow(StreamControlRow &row, const OutputTarget &target, const TargetRuntimeStatus &runtime,
			     bool dualFormatReady);
	void updateObsNativeRow(StreamControlRow &row, const QString &platformKey, const QString &title,
				const QString &dualFormatText, const QString &summary);
	void updateEmptyState(bool empty);
	void placeRow(QWidget *widget, int index);
	void removeTargetRow(StreamControlRow &row);
	void removeStaleRows(const QList<OutputTarget> &targets);
	bool isDualFormatReady() const;

	// MARK: - Starting and stopping

	void startAllTargets(const QStringList &targetIds, bool thenStartHost);
	void handleTargetsStartFinished(const QStringList &startedIds, const QStringList &refusedIds);
	void startObsNative();
	void startAll();
	void stopAll();
	void beginObsNativeAction(bool starting);
	void clearObsNativeSuppression();
	// Configured, idle and with no host action pending.
	bool canStartObsNative() const;

	// MARK: - YouTube broadcast picker

	void purgeYouTubeSelections();
	void showNextYouTubeBroadcastPicker();
	bool isSelectionSessionLive(const YouTubeBroadcastPickerRequest &request) const;
	bool isYouTubeSelectionPending(const YouTubeBroadcastPickerRequest &request) const;
	void updateOpenPicker(const YouTubeBroadcastPickerRequest &request);
	void finishYouTubeBroadcastPicker(QInputDialog *dialog, int result);

	// MARK: - Members

	QPointer<OutputManager> outputManager_;
	std::unique_ptr<HostStreamControl> host_;
	Clock clock_;
	QVBoxLayout *rowsLayout_ = nullptr;
	ReferenceAllButton *allStreamsToggle_ = nullptr;
	QPointer<QInputDialog> openPicker_;
	YouTubeBroadcastPickerRequest openPickerRequest_;
	QList<YouTubeBroadcastPickerRequest> pickerQueue_;
	QHash<QString, QPair<quint64, quint64>> latestSelections_;
	QHash<QString, StreamControlRow> rows_;
	StreamControlRow obsNativeRow_;
	QLabel *emptyStateLabel_ = nullptr;
	quint32 obsNativeActionGeneration_ = 0;
	bool obsNativeActionPending_ = false;
	bool obsNativeActionStarting_ = false;
	bool obsNativeProbeEnabled_ = false;
	bool startTargetsPending_ = false;
	bool hostStartAfterTargets_ = false;
	bool allStreamsStopMode_ = false;
	DeferredRefresh rowsRefresh_;
	bool refreshing_ = false;
};

} // namespace vrx
