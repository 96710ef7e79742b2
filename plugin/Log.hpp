#pragma once

#include <QString>

namespace vrx {

// The module's only log sink: one line in the host's log, prefixed "[VRX Ruzerevorov] ". The message is passed
// as the "%s" argument, never as the format, so a "%" in it is printed as is. Safe from any thread.
void logError(const QString &message);
void logWarning(const QString &message);
void logInfo(const QString &message);

} // namespace vrx
