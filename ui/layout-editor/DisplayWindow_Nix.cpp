// libobs on Linux draws through the window system the host started it with (obs_get_nix_platform), which is the
// one Qt runs on: X11 through EGL, or Wayland.
#include "DisplayWindow.hpp"

#include <obs-nix-platform.h>

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>

namespace vrx {

namespace {

// libobs draws on X11 through a child window that it makes inside ours, at the size the X server reports for
// ours at that moment, and keeps that size until the display is resized. Qt gives a widget's native window its
// size only after the widget's show event and sends its requests lazily, so the window is sized here and the
// server is waited for; Qt later sends the same size itself.
bool fillX11Window(QWidget *widget, const QSize &pixelSize, gs_window &window)
{
	auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
	if (!x11) {
		return false;
	}
	const auto id = static_cast<::Window>(widget->winId());
	XResizeWindow(x11->display(), id, unsigned(pixelSize.width()), unsigned(pixelSize.height()));
	XSync(x11->display(), False);
	window.id = uint32_t(id);
	window.display = obs_get_nix_platform_display();
	return true;
}

// On Wayland libobs takes the window's own surface, which Qt has only while the window is shown, and which takes
// a picture only once the compositor has exposed it; the host's own previews wait for that too.
bool fillWaylandSurface(QWidget *widget, gs_window &window)
{
	QWindow *handle = widget->windowHandle();
	QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
	if (!handle || !handle->isExposed() || !native) {
		return false;
	}
	window.display = native->nativeResourceForWindow("surface", handle);
	return window.display != nullptr;
}

QString windowSystemName(obs_nix_platform_type platform)
{
	switch (platform) {
	case OBS_NIX_PLATFORM_X11_EGL:
		return QStringLiteral("X11");
	case OBS_NIX_PLATFORM_WAYLAND:
		return QStringLiteral("Wayland");
	default:
		return QStringLiteral("no window system");
	}
}

} // namespace

bool fillDisplayWindow(QWidget *widget, const QSize &pixelSize, gs_window &window, QString &error)
{
	const QString platform = QGuiApplication::platformName();
	switch (obs_get_nix_platform()) {
	case OBS_NIX_PLATFORM_X11_EGL:
		// Only the xcb platform's windows are X windows: the offscreen platform may offer an X connection too.
		if (platform == QLatin1String("xcb")) {
			return fillX11Window(widget, pixelSize, window);
		}
		break;
	case OBS_NIX_PLATFORM_WAYLAND:
		if (platform.startsWith(QLatin1String("wayland"))) {
			return fillWaylandSurface(widget, window);
		}
		break;
	default:
		break;
	}
	error = QStringLiteral("libobs draws through %1, and the user interface runs on Qt's \"%2\" platform, which "
			       "gives it no window of that kind.")
			.arg(windowSystemName(obs_get_nix_platform()), platform);
	return false;
}

} // namespace vrx
