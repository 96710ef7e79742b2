#pragma once

#include "DeferredRefresh.hpp"
#include "HostStreamControl.hpp"

#include <engine/OutputRecords.hpp>

#include <core/OutputTarget.hpp>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QStackedWidget;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

namespace vrx {

class OutputManager;
class SceneRouterDock;
class StreamControlsDock;

// The content of the "VRX Streaming" dock: the stream controls, the target table with its actions and, behind an
// experimental switch, scene routing, as pages of one stack with a toolbar below. It keeps no model: the table
// is rebuilt from the output manager, coalesced into one zero-delay refresh while the Targets page shows.
// User-interface thread only.
//
// How every dock and layout editor holds the output manager: through a QPointer, never owned, asked before each
// use; without a manager an action does nothing and a refresh shows nothing. The shell makes the manager before
// any dock content and, at unload, asks the host to remove the docks before it deletes the manager. But the docks
// belong to the host, which decides when it deletes them, and a modal dialog a dock opens runs the event loop
// while the dock's code is on the stack: nothing on the module's side can promise that a dock goes first.
class MainDock : public QWidget {
	Q_OBJECT

public:
	// On the host's frontend. The manager may be null or go away first.
	MainDock(OutputManager *manager, QWidget *parent);
	// The host's stream through the given control, and the dock's delayed work through the clock.
	MainDock(OutputManager *manager, std::unique_ptr<HostStreamControl> host, Clock clock, QWidget *parent);
	~MainDock() override;

	// The host reported that its own stream started (true) or stopped (false).
	void setObsNativeStreamingActive(bool active);
	// The host switched its program scene: the scene routes shown follow it.
	void handleObsSceneChanged();
	// Room for a few target rows and the toolbar when the host first floats the dock.
	QSize sizeHint() const override;

public Q_SLOTS:
	void scheduleRefresh();
	void refresh();
	void addTarget();
	void editSelectedTarget();
	void removeSelectedTarget();
	void checkRoutes();
	void handleRouteCheckChanged(QTableWidgetItem *item);
	void updateActionStates();

protected:
	void showEvent(QShowEvent *event) override;
	void changeEvent(QEvent *event) override;

private:
	void buildMenu();
	QWidget *buildToolbar();
	void showPage(QWidget *page, const QString &name);
	void updateDockTitle();
	bool targetsPageShown() const;
	QString targetIdAt(int row) const;
	QString selectedTargetId() const;
	void fillRow(int row, const OutputTarget &target, const TargetRuntimeStatus &runtime);
	void editTargetById(const QString &targetId);

	QPointer<OutputManager> outputManager_;
	Clock clock_;
	QTableWidget *table_ = nullptr;
	QStackedWidget *pages_ = nullptr;
	QWidget *targetsPage_ = nullptr;
	StreamControlsDock *streamControls_ = nullptr;
	SceneRouterDock *sceneRouter_ = nullptr;
	QToolButton *gearButton_ = nullptr;
	QLabel *pageLabel_ = nullptr;
	QPushButton *editButton_ = nullptr;
	QPushButton *removeButton_ = nullptr;
	DeferredRefresh tableRefresh_;
	bool updatingTable_ = false;
	bool settled_ = false;
	QString currentPageName_ = QStringLiteral("Controls");
};

} // namespace vrx
