/*
 * Chooses an icon for a host source. sourceIcon maps the source's type id and icon type to the
 * name of a property on the host's main window, and returns the icon stored there. When the window
 * is missing or the property holds no usable icon, it falls back to a style icon of a similar
 * kind. sourceIconByName first looks the source up by name and holds the reference only for the
 * call. Scenes and groups are told apart by type id before the icon type is consulted.
 */
#include "SourceIcons.hpp"

#include <obs-frontend-api.h>
#include <obs.hpp>

#include <QApplication>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace vrx {

namespace {

// The last fallback on every path; an empty icon when the application has no style.
QIcon defaultIcon()
{
	QStyle *style = QApplication::style();
	return style ? style->standardIcon(QStyle::SP_FileIcon) : QIcon();
}

// The style's nearest icon for the host's icon types that have one.
QIcon styleIcon(obs_icon_type iconType)
{
	QStyle *style = QApplication::style();
	if (!style) {
		return QIcon();
	}
	// Icon types without a case here, such as image, colour, slideshow or text, get the generic
	// file icon.
	switch (iconType) {
	case OBS_ICON_TYPE_AUDIO_INPUT:
	case OBS_ICON_TYPE_AUDIO_OUTPUT:
	case OBS_ICON_TYPE_PROCESS_AUDIO_OUTPUT:
		return style->standardIcon(QStyle::SP_MediaVolume);
	case OBS_ICON_TYPE_DESKTOP_CAPTURE:
	case OBS_ICON_TYPE_WINDOW_CAPTURE:
	case OBS_ICON_TYPE_GAME_CAPTURE:
	case OBS_ICON_TYPE_CAMERA:
		return style->standardIcon(QStyle::SP_ComputerIcon);
	case OBS_ICON_TYPE_MEDIA:
		return style->standardIcon(QStyle::SP_MediaPlay);
	case OBS_ICON_TYPE_BROWSER:
		return style->standardIcon(QStyle::SP_DriveNetIcon);
	default:
		return defaultIcon();
	}
}

} // namespace

QString sourceTypeIconName(const QString &typeId, obs_icon_type iconType)
{
	// The type id wins over the icon type: for "scene" or "group" the icon type is never looked
	// at.
	if (typeId == QLatin1String("scene")) {
		return QStringLiteral("sceneIcon");
	}
	if (typeId == QLatin1String("group")) {
		return QStringLiteral("groupIcon");
	}
	// Any icon type not listed maps to "defaultIcon", which is still looked up as a main window
	// property like the others.
	switch (iconType) {
	case OBS_ICON_TYPE_IMAGE:
		return QStringLiteral("imageIcon");
	case OBS_ICON_TYPE_COLOR:
		return QStringLiteral("colorIcon");
	case OBS_ICON_TYPE_SLIDESHOW:
		return QStringLiteral("slideshowIcon");
	case OBS_ICON_TYPE_AUDIO_INPUT:
		return QStringLiteral("audioInputIcon");
	case OBS_ICON_TYPE_AUDIO_OUTPUT:
		return QStringLiteral("audioOutputIcon");
	case OBS_ICON_TYPE_DESKTOP_CAPTURE:
		return QStringLiteral("desktopCapIcon");
	case OBS_ICON_TYPE_WINDOW_CAPTURE:
		return QStringLiteral("windowCapIcon");
	case OBS_ICON_TYPE_GAME_CAPTURE:
		return QStringLiteral("gameCapIcon");
	case OBS_ICON_TYPE_CAMERA:
		return QStringLiteral("cameraIcon");
	case OBS_ICON_TYPE_TEXT:
		return QStringLiteral("textIcon");
	case OBS_ICON_TYPE_MEDIA:
		return QStringLiteral("mediaIcon");
	case OBS_ICON_TYPE_BROWSER:
		return QStringLiteral("browserIcon");
	case OBS_ICON_TYPE_PROCESS_AUDIO_OUTPUT:
		return QStringLiteral("audioProcessOutputIcon");
	default:
		return QStringLiteral("defaultIcon");
	}
}

QIcon sourceIcon(obs_source_t *source)
{
	if (!source) {
		return defaultIcon();
	}
	const char *typeId = obs_source_get_id(source);
	const obs_icon_type iconType = obs_source_get_icon_type(typeId);
	const QString property = sourceTypeIconName(QString::fromUtf8(typeId), iconType);
	// A property that is absent, cannot convert to an icon, or holds a null icon falls through to
	// the style icon for the same icon type.
	if (auto *mainWindow = static_cast<QWidget *>(obs_frontend_get_main_window())) {
		const QVariant value = mainWindow->property(property.toUtf8().constData());
		if (value.canConvert<QIcon>()) {
			const QIcon icon = value.value<QIcon>();
			if (!icon.isNull()) {
				return icon;
			}
		}
	}
	return styleIcon(iconType);
}

QIcon sourceIconByName(const QString &name)
{
	if (name.isEmpty()) {
		return defaultIcon();
	}
	// The auto-release wrapper drops the reference when the function returns, after sourceIcon has
	// finished with the pointer.
	const OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
	return source ? sourceIcon(source) : defaultIcon();
}

} // namespace vrx
