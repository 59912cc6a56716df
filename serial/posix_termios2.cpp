// termios2 lets the bit rate be any number (BOTHER), which the classic
// termios interface cannot. Only <asm/termbits.h> and <sys/ioctl.h> here:
// <termios.h> defines a clashing struct termios.
#include "serial/posix_termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

// Input processing that would change, drop or add bytes: all of it goes.
// PARMRK would double real 0xFF bytes, ISTRIP clear bit 7, the CR/NL
// rules rewrite line ends; IXON/IXOFF/IXANY are set from the flow control.
constexpr tcflag_t kInputBits = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC
    | INPCK | IGNPAR | IXON | IXOFF | IXANY | IMAXBEL;
constexpr tcflag_t kLocalBits = ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
constexpr tcflag_t kControlBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CREAD | CLOCAL;

tcflag_t SizeBits(uint8_t dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

bool SameSettings(const termios2& a, const termios2& b)
{
    return (a.c_iflag & kInputBits) == (b.c_iflag & kInputBits) && a.c_oflag == b.c_oflag
        && (a.c_lflag & kLocalBits) == (b.c_lflag & kLocalBits)
        && (a.c_cflag & kControlBits) == (b.c_cflag & kControlBits) && a.c_ospeed == b.c_ospeed
        && a.c_ispeed == b.c_ispeed && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME]
        && a.c_cc[VSTART] == b.c_cc[VSTART] && a.c_cc[VSTOP] == b.c_cc[VSTOP];
}

}  // namespace

bool PosixGetLine(int fd, TPosixLine& line)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    line.BitRate = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
    case CS5: line.DataBits = 5; break;
    case CS6: line.DataBits = 6; break;
    case CS7: line.DataBits = 7; break;
    default: line.DataBits = 8; break;
    }
    if (!(t.c_cflag & PARENB))
        line.Parity = 0;
    else if (t.c_cflag & CMSPAR)
        line.Parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        line.Parity = (t.c_cflag & PARODD) ? 1 : 2;
    line.StopBits2 = (t.c_cflag & CSTOPB) != 0;
    line.HardwareFlow = (t.c_cflag & CRTSCTS) != 0;
    line.XonXoffOut = (t.c_iflag & IXON) != 0;
    line.XonXoffIn = (t.c_iflag & IXOFF) != 0;
    line.XonChar = t.c_cc[VSTART];
    line.XoffChar = t.c_cc[VSTOP];
    return true;
}

bool PosixSetLine(int fd, const TPosixLine& line)
{
    // A rate of 0 means "hang up" to a tty.
    if (line.BitRate == 0 || line.DataBits < 5 || line.DataBits > 8 || line.Parity > 4)
        return false;

    termios2 old{};
    if (ioctl(fd, TCGETS2, &old) != 0)
        return false;

    termios2 t = old;
    t.c_iflag &= ~kInputBits;
    if (line.XonXoffOut)
        t.c_iflag |= IXON;
    if (line.XonXoffIn)
        t.c_iflag |= IXOFF;
    t.c_oflag = 0;
    t.c_lflag &= ~kLocalBits;
    t.c_cflag &= ~(kControlBits | CBAUD | CIBAUD);
    t.c_cflag |= CREAD | CLOCAL | SizeBits(line.DataBits) | BOTHER | (BOTHER << IBSHIFT);
    if (line.Parity != 0)
        t.c_cflag |= PARENB;
    if (line.Parity == 1 || line.Parity == 3)
        t.c_cflag |= PARODD;
    if (line.Parity >= 3)
        t.c_cflag |= CMSPAR;
    if (line.StopBits2)
        t.c_cflag |= CSTOPB;
    if (line.HardwareFlow)
        t.c_cflag |= CRTSCTS;
    t.c_ospeed = line.BitRate;
    t.c_ispeed = line.BitRate;
    // One byte is enough and nothing is timed: with the descriptor
    // non-blocking, "no data" is EAGAIN and a read of 0 means hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = line.XonChar;
    t.c_cc[VSTOP] = line.XoffChar;

    // The kernel answers success whatever it kept, so look.
    termios2 kept{};
    if (ioctl(fd, TCSETS2, &t) != 0 || ioctl(fd, TCGETS2, &kept) != 0 || !SameSettings(t, kept)) {
        ioctl(fd, TCSETS2, &old);
        return false;
    }
    return true;
}

bool PosixFlush(int fd, bool input, bool output)
{
    if (!input && !output)
        return true;
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return ioctl(fd, TCFLSH, which) == 0;
}
