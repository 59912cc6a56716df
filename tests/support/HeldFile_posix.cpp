#include "tests/support/HeldFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

THeldFile::THeldFile(const QString& path)
{
    const int fd = open(path.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    FHandle = fd;
}

void THeldFile::Release()
{
    if (FHandle != -1) close(static_cast<int>(FHandle));
    FHandle = -1;
}
