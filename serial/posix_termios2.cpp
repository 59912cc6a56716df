// termios2 lets the bit rate be any number (BOTHER), which the classic
// termios interface cannot. Only <asm/termbits.h> and <sys/ioctl.h> here:
// <termios.h> defines a clashing struct termios.
#include "serial/posix_termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <utility>

namespace {

// Input processing that would change, drop or add bytes: all of it goes.
// PARMRK would double real 0xFF bytes, ISTRIP clear bit 7, the CR/NL
// rules rewrite line ends; IXON/IXOFF/IXANY are set from the flow control.
constexpr tcflag_t kInputBits =
    IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | INPCK | IGNPAR | IXON | IXOFF | IXANY | IMAXBEL;
// Line editing, echo and signal characters: left on, the tty would hold input back until a line
// end, send bytes back or swallow some of them.
constexpr tcflag_t kLocalBits = ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
// PosixSetLine clears these bits before setting its own, and Difference compares the same set. The
// rate bits are absent because rates are compared as numbers.
constexpr tcflag_t kControlBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CREAD | CLOCAL;

std::function<uint32_t(uint32_t)>& ReadBackSeam()
{
    static std::function<uint32_t(uint32_t)> seam;
    return seam;
}

// The default stands for 8, as PosixSetLine refuses sizes outside 5 to 8 before it gets here.
tcflag_t SizeBits(uint8_t dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// The reverse of the encoding in PosixSetLine. Only the output rate is reported; Difference checks
// the input rate on the raw structures.
TPosixLine LineOf(const termios2& t)
{
    TPosixLine line;
    line.BitRate = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
    case CS5: line.DataBits = 5; break;
    case CS6: line.DataBits = 6; break;
    case CS7: line.DataBits = 7; break;
    default: line.DataBits = 8; break;
    }
    // PARENB is tested first because the other two bits mean nothing without it. CMSPAR then turns
    // odd into mark (3) and even into space (4).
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
    return line;
}

bool RateClose(uint32_t asked, uint32_t kept)
{
    const uint64_t difference = asked > kept ? asked - kept : kept - asked;
    // Widened to 64 bits because a large difference times 100 would overflow 32. For 115200 asked
    // and 115384 kept, the difference of 184 gives 18400, which is within 115200 times a tolerance
    // of 1 percent.
    return difference * 100 <= uint64_t{asked} * kPosixRateTolerancePercent;
}

const char* ParityName(uint8_t parity)
{
    static const char* const names[] = {"none", "odd", "even", "mark", "space"};
    return parity < 5 ? names[parity] : "?";
}

const char* StopBitsName(const TPosixLine& line)
{
    // CSTOPB means one and a half stop bits when a character has 5 data bits, and two otherwise.
    return !line.StopBits2 ? "1" : line.DataBits == 5 ? "1.5" : "2";
}

const char* OnOff(bool on)
{
    return on ? "on" : "off";
}

std::string Kept(const std::string& what, const std::string& asked, const std::string& kept)
{
    return what + " " + asked + " (device kept " + kept + ")";
}

// The first setting of `asked` that `kept` differs in, or empty text when
// the device took them all (the bit rate within the tolerance).
std::string Difference(const termios2& asked, const termios2& kept)
{
    const TPosixLine a = LineOf(asked);
    const TPosixLine k = LineOf(kept);
    if (!RateClose(asked.c_ospeed, kept.c_ospeed))
        return Kept("bit rate", std::to_string(asked.c_ospeed), std::to_string(kept.c_ospeed));
    if (!RateClose(asked.c_ispeed, kept.c_ispeed))
        return Kept("input bit rate", std::to_string(asked.c_ispeed), std::to_string(kept.c_ispeed));
    if (a.DataBits != k.DataBits) return Kept("data bits", std::to_string(a.DataBits), std::to_string(k.DataBits));
    if (a.Parity != k.Parity) return Kept("parity", ParityName(a.Parity), ParityName(k.Parity));
    if (a.StopBits2 != k.StopBits2) return Kept("stop bits", StopBitsName(a), StopBitsName(k));
    if (a.HardwareFlow != k.HardwareFlow)
        return Kept("RTS/CTS flow control", OnOff(a.HardwareFlow), OnOff(k.HardwareFlow));
    if (a.XonXoffOut != k.XonXoffOut)
        return Kept("XON/XOFF output flow control", OnOff(a.XonXoffOut), OnOff(k.XonXoffOut));
    if (a.XonXoffIn != k.XonXoffIn) return Kept("XON/XOFF input flow control", OnOff(a.XonXoffIn), OnOff(k.XonXoffIn));
    if (a.XonChar != k.XonChar || a.XoffChar != k.XoffChar) return "XON/XOFF characters";
    const bool same = (asked.c_iflag & kInputBits) == (kept.c_iflag & kInputBits) && asked.c_oflag == kept.c_oflag
                      && (asked.c_lflag & kLocalBits) == (kept.c_lflag & kLocalBits)
                      && (asked.c_cflag & kControlBits) == (kept.c_cflag & kControlBits)
                      && asked.c_cc[VMIN] == kept.c_cc[VMIN] && asked.c_cc[VTIME] == kept.c_cc[VTIME];
    return same ? std::string() : "raw mode";
}

// Returns false in every case so that callers can return its result directly. The refusal may be
// null; an error of 0 means the setting was turned down without a failed system call.
bool Refuse(TPosixRefusal* refusal, std::string setting, int error = 0)
{
    if (refusal) {
        refusal->Setting = std::move(setting);
        refusal->SystemError = error;
    }
    return false;
}

}  // namespace

bool PosixGetLine(int fd, TPosixLine& line)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    line = LineOf(t);
    return true;
}

bool PosixSetLine(int fd, const TPosixLine& line, TPosixRefusal* refusal)
{
    // A rate of 0 means "hang up" to a tty.
    if (line.BitRate == 0) return Refuse(refusal, "bit rate 0");
    if (line.DataBits < 5 || line.DataBits > 8) return Refuse(refusal, "data bits " + std::to_string(line.DataBits));
    if (line.Parity > 4) return Refuse(refusal, "parity code " + std::to_string(line.Parity));

    termios2 old{};
    if (ioctl(fd, TCGETS2, &old) != 0) return Refuse(refusal, "line settings", errno);

    termios2 t = old;
    t.c_iflag &= ~kInputBits;
    if (line.XonXoffOut) t.c_iflag |= IXON;
    if (line.XonXoffIn) t.c_iflag |= IXOFF;
    t.c_oflag = 0;
    t.c_lflag &= ~kLocalBits;
    t.c_cflag &= ~(kControlBits | CBAUD | CIBAUD);
    t.c_cflag |= CREAD | CLOCAL | SizeBits(line.DataBits) | BOTHER | (BOTHER << IBSHIFT);
    if (line.Parity != 0) t.c_cflag |= PARENB;
    if (line.Parity == 1 || line.Parity == 3) t.c_cflag |= PARODD;
    if (line.Parity >= 3) t.c_cflag |= CMSPAR;
    if (line.StopBits2) t.c_cflag |= CSTOPB;
    if (line.HardwareFlow) t.c_cflag |= CRTSCTS;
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
    if (ioctl(fd, TCSETS2, &t) != 0 || ioctl(fd, TCGETS2, &kept) != 0) {
        const int error = errno;
        ioctl(fd, TCSETS2, &old);
        return Refuse(refusal, "line settings", error);
    }
    if (ReadBackSeam()) {
        kept.c_ospeed = ReadBackSeam()(kept.c_ospeed);
        kept.c_ispeed = ReadBackSeam()(kept.c_ispeed);
    }
    std::string difference = Difference(t, kept);
    if (!difference.empty()) {
        ioctl(fd, TCSETS2, &old);
        return Refuse(refusal, std::move(difference));
    }
    return true;
}

bool PosixFlush(int fd, bool input, bool output)
{
    if (!input && !output) return true;
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return ioctl(fd, TCFLSH, which) == 0;
}

void SetPosixReadBackSeam(std::function<uint32_t(uint32_t bitRate)> seam)
{
    ReadBackSeam() = std::move(seam);
}
