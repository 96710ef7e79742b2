#pragma once

#include <QSizeF>
#include <QString>

namespace vrx {

// The size of the host's source of that name; empty for an empty name or a missing source.
QSizeF sourceSizeByName(const QString &name);

} // namespace vrx
