#include "tests/support/Pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <stdexcept>
#include <unistd.h>

uint32_t PtySlaveBitRate(const std::string& slavePath);  // Pty_termios2.cpp
bool PtySlaveXonXoff(const std::string& slavePath);  // Pty_termios2.cpp

TPty::TPty()
{
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave cannot be opened until it has been granted and unlocked.
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
        throw std::runtime_error(std::string("pty: ") + std::strerror(errno));
    char name[128];
    if (ptsname_r(FMaster, name, sizeof name) != 0)
        throw std::runtime_error(std::string("ptsname: ") + std::strerror(errno));
    FSlavePath = name;
    FFarEnd = FMaster;
    // Lets ReadAvailable stop once the line is drained instead of blocking; the flags already set
    // are kept.
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
}

TPty::~TPty()
{
    if (FMaster >= 0) close(FMaster);
}

std::string TPty::ReadAvailable()
{
    std::string result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(FMaster, buffer, sizeof buffer);
        if (n <= 0) break;
        result.append(buffer, static_cast<size_t>(n));
    }
    return result;
}

void TPty::Write(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(FMaster, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
        if (n > 0) done += static_cast<size_t>(n);
    }
}

size_t TPty::WriteSome(const std::string& bytes)
{
    for (;;) {
        const ssize_t n = write(FMaster, bytes.data(), bytes.size());
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EAGAIN) return 0;
        if (errno != EINTR) throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
    }
}

uint32_t TPty::SlaveBitRate() const
{
    return PtySlaveBitRate(FSlavePath);
}

bool TPty::SlaveXonXoff() const
{
    return PtySlaveXonXoff(FSlavePath);
}

bool TPty::SlaveInUse() const
{
    // The serial driver holds its device with an exclusive flock.
    const int fd = open(FSlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;  // held exclusively (TIOCEXCL)
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return locked;
}
