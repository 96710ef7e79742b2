/*
 * Builds the module's three dock shells, fills them, and keeps their content loading in step with
 * the host. registerDockShells creates empty shells and holds them in ModuleState.
 * onFrontendFinishedLoading creates the output manager, installs the close filter and schedules
 * the content load. That load fills the streaming dock, hands the manager to both layout hosts and
 * then schedules a delayed editor load. At most one editor load is pending; it is a QObject
 * tracked in state.editorLoad, so cancelling it means deleting it. Most steps first ask
 * moduleMayAct and return early, and content steps register any missing shell again.
 */
#include "DockShells.hpp"

#include <core/Log.hpp>
#include <plugin/MainWindowCloseFilter.hpp>
#include <plugin/ModuleState.hpp>
#include <plugin/ShellFrontend.hpp>
#include <plugin/VerticalLayoutDockHost.hpp>

#include <ui/docks/MainDock.hpp>

#include <obs.h>

#include <QDockWidget>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vrx {

namespace {

// Delay between attaching the output manager to the layout hosts and loading their editors.
constexpr int kEditorLoadDelayMs = 250;
// Used only when VRX_AUTO_OPEN_SETTINGS is set: the wait before the streaming dock is opened.
constexpr int kAutoOpenDelayMs = 3000;
// Pixels kept clear on each side of the screen's available area when a floating dock is fitted.
constexpr int kScreenMargin = 12;
// Upper bound on a floating dock's height, applied only when the dock has to be fitted to its
// screen.
constexpr int kFloatingDockMaxHeight = 760;

// The host refuses a dock whose id it already has; the widget is then still ours.
template<typename Widget>
void registerShell(QPointer<Widget> &shell, Widget *widget, const char *id, const char *title, bool *added = nullptr)
{
	const bool accepted = shellFrontend().addDock(id, title, widget);
	if (added) {
		*added = accepted;
	}
	// A refused widget is deleted and the caller's pointer stays null, so a later
	// registerDockShells tries that shell again.
	if (accepted) {
		shell = widget;
	} else {
		delete widget;
	}
}

void runEditorLoad(QObject *load)
{
	ModuleState &state = moduleState();
	// Clears editorLoad only while it still points at this load, so a newer request is not
	// forgotten.
	if (state.editorLoad == load) {
		state.editorLoad.clear();
	}
	// Not deleted at once: the clock is still inside this call of the load's context.
	load->deleteLater();
	// The load object is released even when the module may no longer act.
	if (!moduleMayAct()) {
		return;
	}
	// A hidden layout dock is loaded when it is shown (its showEvent schedules again).
	if ((state.verticalHost && state.verticalHost->isVisible()) ||
	    (state.horizontalHost && state.horizontalHost->isVisible())) {
		loadVisibleLayoutEditors();
	}
}

bool deselectItem(obs_scene_t *, obs_sceneitem_t *item, void *)
{
	// Recurses into groups so their children are deselected too; returning true keeps the
	// enumeration going.
	if (obs_sceneitem_is_group(item)) {
		obs_sceneitem_group_enum_items(item, deselectItem, nullptr);
	}
	obs_sceneitem_select(item, false);
	return true;
}

QDockWidget *enclosingDock(QWidget *widget)
{
	// Starts at the parent, so a QDockWidget passed in is not returned for itself; a null widget
	// gives null.
	for (QWidget *parent = widget ? widget->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
		if (auto *dock = qobject_cast<QDockWidget *>(parent)) {
			return dock;
		}
	}
	return nullptr;
}

// Into [low, high]; a high below low gives high first, then low wins, as for an area smaller than the window.
int clampInto(int value, int low, int high)
{
	// Example: clampInto(50, 10, 0) is first capped to 0, then raised to 10; clampInto(5, 10, 40)
	// gives 10.
	if (value > high) {
		value = high;
	}
	return value < low ? low : value;
}

CommentViewerIntegration &commentViewer()
{
	ModuleState &state = moduleState();
	// Created on first use and kept in ModuleState until unload resets it.
	if (!state.commentViewer) {
		state.commentViewer = std::make_unique<CommentViewerIntegration>(shellFrontend());
	}
	return *state.commentViewer;
}

} // namespace

void registerDockShells()
{
	if (!moduleMayAct()) {
		return;
	}
	QMainWindow *window = shellFrontend().mainWindow();
	if (!window) {
		logWarning(QStringLiteral("OBS main window is unavailable; VRX dock-shell registration is deferred."));
		return;
	}
	ModuleState &state = moduleState();
	// Each shell is created only while its pointer is null, so repeated calls fill only the gaps.
	if (!state.streamingHost) {
		// Parented to the main window until the host takes it as a dock; its empty layout later
		// receives MainDock.
		auto *widget = new QWidget(window);
		widget->setObjectName(QStringLiteral("vrxStreamingHost"));
		auto *layout = new QVBoxLayout(widget);
		layout->setContentsMargins(0, 0, 0, 0);
		layout->setSpacing(0);
		registerShell(state.streamingHost, widget, kStreamingDockId, "VRX Streaming");
	}
	if (!state.verticalHost) {
		logInfo(QStringLiteral("Creating VRX Vertical dock host"));
		auto *host = new VerticalLayoutDockHost(nullptr, window, EncoderGroup::Vertical);
		logInfo(QStringLiteral("Registering VRX Vertical dock"));
		bool added = false;
		registerShell(state.verticalHost, host, kVerticalDockId, "VRX Vertical", &added);
		logInfo(QStringLiteral("Registered VRX Vertical dock: %1")
				.arg(added ? QStringLiteral("true") : QStringLiteral("false")));
	}
	if (!state.horizontalHost) {
		auto *host = new VerticalLayoutDockHost(nullptr, window, EncoderGroup::HorizontalCanvas);
		registerShell(state.horizontalHost, host, kHorizontalDockId, "VRX Horizontal");
	}
	commentViewer().registerDockShellIfInstalled();
	logInfo(QStringLiteral("Registered lightweight VRX dock shells before OBS window-state restoration."));
}

void onFrontendFinishedLoading()
{
	ModuleState &state = moduleState();
	// Runs once: a later FINISHED_LOADING event returns here.
	if (state.finishedLoading) {
		return;
	}
	state.finishedLoading = true;
	// The manager is created only if it does not exist yet.
	if (!state.outputManager) {
		state.outputManager = shellFrontend().createOutputManager();
	}
	state.outputManager->migrateObsSceneIdentities();
	// The host reports its scene before it has finished loading, while no manager listens yet: without this
	// the canvases would show their stored scene instead of the one linked to the host's until the next switch.
	state.outputManager->applySceneLinks();
	prepareVerticalCanvas();
	QMainWindow *window = shellFrontend().mainWindow();
	// Installed once and only when a main window exists; mainWindow is kept so unloading can
	// remove the filter from it.
	if (!state.closeFilter && window) {
		auto *filter = new MainWindowCloseFilter(window);
		state.closeFilter = filter;
		state.mainWindow = window;
		window->installEventFilter(filter);
	}
	commentViewer().start();
	scheduleDockContentLoad();
	logInfo(QStringLiteral("VRX docks registered without duplicate Tools menu shortcuts."));
	if (qEnvironmentVariableIsSet("VRX_AUTO_OPEN_SETTINGS")) {
		// Opens the streaming dock after three seconds, tied to the module context.
		state.clock.singleShot(moduleContext(), kAutoOpenDelayMs, openStreamingDock);
	}
	logInfo(QStringLiteral("Frontend UI loaded"));
}

void prepareVerticalCanvas()
{
	ModuleState &state = moduleState();
	if (!state.outputManager || !moduleMayAct()) {
		return;
	}
	QString error;
	// A failure that comes with an empty error text is not logged.
	if (!state.outputManager->ensureVerticalCanvas(&error) && !error.trimmed().isEmpty()) {
		logWarning(QStringLiteral("VRX Vertical canvas preparation failed: %1").arg(error));
	}
}

void scheduleDockContentLoad()
{
	// With a zero delay the content load runs on a later pass of the event loop, not inside the
	// current event handler.
	QTimer::singleShot(0, moduleContext(), loadRegisteredDockContent);
}

void loadRegisteredDockContent()
{
	if (!moduleMayAct()) {
		return;
	}
	logInfo(QStringLiteral("Registering VRX dock shells for OBS restore/menu"));
	ModuleState &state = moduleState();
	// Only an existing, enabled integration gets its dock shell here.
	if (state.commentViewer && state.commentViewer->isEnabled()) {
		state.commentViewer->ensureDockShell();
	}
	loadStreamingContent();
	attachOutputManagerToDockHosts();
	logInfo(QStringLiteral("VRX dock shells registered for OBS restore/menu"));
	// The editors wait another 250 ms once the hosts have their manager.
	scheduleLayoutEditorLoad(kEditorLoadDelayMs);
}

void loadStreamingContent()
{
	ModuleState &state = moduleState();
	// Needs the manager, so nothing happens before FINISHED_LOADING.
	if (!moduleMayAct() || !state.finishedLoading || !state.outputManager) {
		return;
	}
	// Registers again a shell the host refused at post-load before filling it.
	if (!state.streamingHost) {
		registerDockShells();
	}
	// MainDock is made only once; its parent is the shell, and the shell's QVBoxLayout places it.
	if (state.streamingHost && !state.mainDock) {
		auto *dock = new MainDock(state.outputManager.get(), state.streamingHost);
		state.streamingHost->layout()->addWidget(dock);
		state.mainDock = dock;
		logInfo(QStringLiteral("Loaded VRX Streaming content inside its registered dock shell."));
	}
}

void attachOutputManagerToDockHosts()
{
	ModuleState &state = moduleState();
	if (!moduleMayAct() || !state.finishedLoading || !state.outputManager) {
		return;
	}
	if (!state.verticalHost || !state.horizontalHost) {
		registerDockShells();
	}
	// A host the host application refused is null and skipped, and the other host still gets the
	// manager.
	for (VerticalLayoutDockHost *host : {state.verticalHost.data(), state.horizontalHost.data()}) {
		if (host) {
			host->setOutputManager(state.outputManager.get());
		}
	}
}

void scheduleLayoutEditorLoad(int delayMs)
{
	ModuleState &state = moduleState();
	// Nothing is scheduled before FINISHED_LOADING; the content load schedules one later.
	if (!state.finishedLoading || !moduleMayAct()) {
		return;
	}
	// Stops only when both editors are loaded; with either host missing, a load is still
	// scheduled.
	if (state.verticalHost && state.horizontalHost && state.verticalHost->isLoaded() &&
	    state.horizontalHost->isLoaded()) {
		return;
	}
	// Replaces any pending load, so at most one exists.
	cancelLayoutEditorLoad();
	auto *load = new QObject(moduleContext());
	state.editorLoad = load;
	// The load object is the timer's context, so deleting it in cancelLayoutEditorLoad stops the
	// callback. Example: a delay of -5 fires after 0 ms.
	state.clock.singleShot(load, std::max(0, delayMs), [load] { runEditorLoad(load); });
}

void cancelLayoutEditorLoad()
{
	ModuleState &state = moduleState();
	if (!state.editorLoad) {
		return;
	}
	// At once, not later: a load whose time has come would still run before a deferred deletion.
	delete state.editorLoad.data();
	logInfo(QStringLiteral("Cancelled delayed VRX Vertical Layout editor load."));
}

void loadVisibleLayoutEditors()
{
	if (!moduleMayAct()) {
		return;
	}
	// The hosts get the manager before any editor loads.
	attachOutputManagerToDockHosts();
	ModuleState &state = moduleState();
	QElapsedTimer elapsed;
	elapsed.start();
	// The vertical canvas is the one most users edit: it is loaded as soon as either layout dock is seen.
	if (state.verticalHost && !state.verticalHost->isLoaded()) {
		state.verticalHost->loadContent();
	}
	// The horizontal editor loads only while its dock is visible; a hidden one waits until it is
	// shown.
	if (state.horizontalHost && state.horizontalHost->isVisible() && !state.horizontalHost->isLoaded()) {
		state.horizontalHost->loadContent();
	}
	logInfo(QStringLiteral("Loaded VRX Vertical Layout editor in %1 ms").arg(elapsed.elapsed()));
}

void keepFloatingDockOnScreen(QWidget *content)
{
	QDockWidget *dock = enclosingDock(content);
	// Only a floating dock on a known screen is adjusted; a docked one is left to the main window.
	if (!dock || !dock->isFloating() || !dock->screen()) {
		return;
	}
	const QRect area = dock->screen()->availableGeometry().adjusted(kScreenMargin, kScreenMargin, -kScreenMargin,
									-kScreenMargin);
	// A dock already inside the margin area is left untouched.
	if (area.contains(dock->frameGeometry())) {
		return;
	}
	// The window frame lies around the dock's own size: it must fit inside the area too.
	const QSize frame = dock->frameGeometry().size() - dock->size();
	// Example: area height 1000, frame height 30 and dock height 900 give min(970, 760, 900) =
	// 760; a 500-wide dock in a 1900-wide area keeps 500.
	const QSize size(std::min(area.width() - frame.width(), dock->width()),
			 std::min({area.height() - frame.height(), kFloatingDockMaxHeight, dock->height()}));
	dock->resize(size);
	// QRect::right() is inclusive, hence the +1. Example: area 12..1907 and a framed width of 510
	// put the left edge at 1398 at most.
	dock->move(clampInto(dock->x(), area.left(), area.right() - (size.width() + frame.width()) + 1),
		   clampInto(dock->y(), area.top(), area.bottom() - (size.height() + frame.height()) + 1));
}

void openStreamingDock()
{
	// Fills the dock first in case it is opened before the content load ran; mainDock may still be
	// null, which raiseEnclosingDock ignores.
	loadStreamingContent();
	MainDock *mainDock = moduleState().mainDock;
	raiseEnclosingDock(mainDock);
	// A dock the host floats before it was ever shown has the size of the empty shell it registered.
	if (QDockWidget *dock = enclosingDock(mainDock); dock && dock->isFloating()) {
		// Only grows the dock: one already larger than its size hint keeps its size, then it is
		// moved back inside its screen.
		dock->resize(dock->size().expandedTo(dock->sizeHint()));
		keepFloatingDockOnScreen(mainDock);
	}
}

void raiseEnclosingDock(QWidget *widget)
{
	if (!widget) {
		return;
	}
	QDockWidget *dock = enclosingDock(widget);
	// Without an enclosing dock, the widget itself is shown, raised and activated.
	QWidget *target = dock ? static_cast<QWidget *>(dock) : widget;
	if (dock) {
		dock->setVisible(true);
	}
	target->show();
	target->raise();
	target->activateWindow();
}

void deselectPreviewSceneItems()
{
	OBSSourceAutoRelease source = shellFrontend().acquireCurrentPreviewScene();
	// Falls back to the current scene when no preview scene is returned.
	if (!source) {
		source = shellFrontend().acquireCurrentScene();
	}
	// obs_scene_from_source gives null for a source that is not a scene, which is then skipped.
	obs_scene_t *scene = source ? obs_scene_from_source(source) : nullptr;
	if (scene) {
		obs_scene_enum_items(scene, deselectItem, nullptr);
	}
}

} // namespace vrx
