// libobs draws on X11 through a child window that it makes inside ours, at the size the X server reports for
// ours at that moment, and keeps that size until the display is resized. Qt gives a widget's native window its
// size only after the widget's show event and sends its requests lazily, so the window is sized here and the
// server is waited for; Qt later sends the same size itself.
#include "DisplayWindow.hpp"

#include <obs-nix-platform.h>

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>

namespace vrx {

bool fillDisplayWindow(QWidget *widget, const QSize &pixelSize, gs_window &window)
{
	// Only the xcb platform's windows are X windows: the offscreen platform may offer an X connection too.
	auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
	if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb") ||
	    obs_get_nix_platform() != OBS_NIX_PLATFORM_X11_EGL) {
		return false;
	}
	const auto id = static_cast<::Window>(widget->winId());
	XResizeWindow(x11->display(), id, unsigned(pixelSize.width()), unsigned(pixelSize.height()));
	XSync(x11->display(), False);
	window.id = uint32_t(id);
	window.display = obs_get_nix_platform_display();
	return true;
}

} // namespace vrx
