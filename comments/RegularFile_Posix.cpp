#include "RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrx {

bool openRegularFile(QFile &file, const QString &path)
{
	// O_NONBLOCK: opening a FIFO without a writer, or a file under another program's lease, would wait.
	const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (fd < 0) {
		return false;
	}
	struct stat status = {};
	if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
	    !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
		::close(fd);
		return false;
	}
	return true;
}

} // namespace vrx
