#pragma once

#include <QFile>
#include <QString>

namespace vrx {

// Opens the file read-only only when it is a regular file, and never waits to do so: whatever stands at the path
// at the moment of the open is what is checked, so a FIFO, a device or a socket put there after any earlier look
// is refused at once, as is a file that another program holds and would first have to let go of. False leaves the
// file closed.
bool openRegularFile(QFile &file, const QString &path);

} // namespace vrx
