#include "MainWindowCloseFilter.hpp"

#include <plugin/DockShells.hpp>
#include <plugin/ModuleState.hpp>

#include <QEvent>
#include <QTimer>

namespace vrx {

MainWindowCloseFilter::MainWindowCloseFilter(QObject *parent) : QObject(parent) {}

MainWindowCloseFilter::~MainWindowCloseFilter() = default;

bool MainWindowCloseFilter::eventFilter(QObject *watched, QEvent *event)
{
	if (event && event->type() == QEvent::Close) {
		const bool loadWasPending = !moduleState().editorLoad.isNull();
		cancelLayoutEditorLoad();
		// The host may still refuse the close (a "No" to its exit question, or a start-up step it waits
		// for). An accepted close sends EXIT before the event loop runs again, so a window still open then
		// means the load must go on, or a shown layout dock would stay on its placeholder for good.
		if (loadWasPending) {
			QTimer::singleShot(0, moduleContext(), [] {
				const QMainWindow *window = moduleState().mainWindow;
				if (moduleMayAct() && window && window->isVisible()) {
					scheduleLayoutEditorLoad(0);
				}
			});
		}
	}
	return QObject::eventFilter(watched, event);
}

} // namespace vrx
