#include "RegularFile.hpp"

#include <io.h>
#include <windows.h>

namespace vrx {

bool openRegularFile(QFile &file, const QString &path)
{
	// A named pipe or a device opens at once here; what the handle turned out to be decides.
	if (!file.open(QIODevice::ReadOnly)) {
		return false;
	}
	if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != FILE_TYPE_DISK) {
		file.close();
		return false;
	}
	return true;
}

} // namespace vrx
