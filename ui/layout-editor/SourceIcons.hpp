#pragma once

#include <obs.h>

#include <QIcon>
#include <QString>

// The icons the layout editor shows beside host sources: the host's own, which its main window carries as Qt
// properties, or a style icon of the same kind where the host offers none. User-interface thread only.
namespace vrx {

// The main window property that holds the host's icon for a source of that type.
QString sourceTypeIconName(const QString &typeId, obs_icon_type iconType);
// The icon of the source; the style's file icon for null.
QIcon sourceIcon(obs_source_t *source);
// The icon of the host source of that name; the style's file icon when there is none.
QIcon sourceIconByName(const QString &name);

} // namespace vrx
