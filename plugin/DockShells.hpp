#pragma once

class QWidget;

// The dock shells: registered empty at post-load, before the host restores its window layout (dock places,
// visibility, the Docks menu), and filled once the host has finished loading. Every step runs on the host's
// user-interface thread; every deferred one stops once the host's exit is under way.
namespace vrx {

inline constexpr char kStreamingDockId[] = "vrx_ruzerevorov";
inline constexpr char kVerticalDockId[] = "vrx_vertical_layout";
inline constexpr char kHorizontalDockId[] = "vrx_horizontal_layout";

// Creates each missing shell; a shell that exists is never made again, so content steps call it to repair one
// that the host refused.
void registerDockShells();
// The host's FINISHED_LOADING, once: the output manager, its scenes and canvas, the close filter, the content.
void onFrontendFinishedLoading();
void prepareVerticalCanvas();
void scheduleDockContentLoad();
void loadRegisteredDockContent();
void loadStreamingContent();
void attachOutputManagerToDockHosts();

// At most one editor load is pending; a later request replaces it. Negative delays count as 0.
void scheduleLayoutEditorLoad(int delayMs);
void cancelLayoutEditorLoad();
void loadVisibleLayoutEditors();
// Shrinks and moves the floating dock around the content so that it lies inside its screen.
void keepFloatingDockOnScreen(QWidget *content);

void openStreamingDock();
// Shows, raises and activates the dock around the widget, or the widget itself without one.
void raiseEnclosingDock(QWidget *widget);
// A selection restored with the scene collection would otherwise draw handles on the preview.
void deselectPreviewSceneItems();

} // namespace vrx
