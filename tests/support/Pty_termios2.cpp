// termios2 lives in <asm/termbits.h>, which clashes with <termios.h>: kept
// apart in this file.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

uint32_t PtySlaveBitRate(const std::string& slavePath)
{
    const int fd = open(slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct termios2 tio {};
    const int rc = ioctl(fd, TCGETS2, &tio);
    close(fd);
    return rc == 0 ? tio.c_ospeed : 0;
}

bool PtySlaveXonXoff(const std::string& slavePath)
{
    const int fd = open(slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct termios2 tio {};
    const int rc = ioctl(fd, TCGETS2, &tio);
    close(fd);
    return rc == 0 && (tio.c_iflag & IXON) && (tio.c_iflag & IXOFF);
}
