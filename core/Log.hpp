#pragma once

#include <QString>

namespace vrx {

// The module's only log sink, declared below every library so that each can log. The module links the host's
// implementation (platform/Log_Obs.cpp): one line in the host's log, prefixed "[VRX Ruzerevorov] ", with the
// message passed as the "%s" argument, never as the format, so a "%" in it is printed as is. Tests link an
// in-memory capture instead. Safe from any thread.
void logError(const QString &message);
void logWarning(const QString &message);
void logInfo(const QString &message);

} // namespace vrx
