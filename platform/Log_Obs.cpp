/*
 * Sends each of the three log functions to the host's blog at the matching level, with the message
 * converted to UTF-8.
 */
#include <core/Log.hpp>

#include <util/base.h>

namespace vrx {

namespace {

void write(int level, const QString &message)
{
	blog(level, "[VRX Ruzerevorov] %s", message.toUtf8().constData());
}

} // namespace

void logError(const QString &message)
{
	write(LOG_ERROR, message);
}

void logWarning(const QString &message)
{
	write(LOG_WARNING, message);
}

void logInfo(const QString &message)
{
	write(LOG_INFO, message);
}

} // namespace vrx
