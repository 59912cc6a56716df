// The proxy's pseudo-terminal: the tap holds its master side (in packet
// mode, so that the host program's changes of the line are reported) and a
// descriptor of its slave side, so that the host program may open and close
// the link as often as it likes without the tap seeing a hang-up.

#include "tap/TapEnd.h"

#include "serial/CommDriver.h"
#include "serial/posix_termios2.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Without a packet-mode report (a host program that cleared EXTPROC), the
// line is read this often.
constexpr int64_t LineLookEveryNs = 100'000'000;

class TTapPtyEnd final : public TTapEnd {
public:
    TTapPtyEnd(int master, int slave, std::string link, std::string ptyPath, const TPortSettings& line)
        : FMaster(master),
          FSlave(slave),
          FLink(std::move(link)),
          FPtyPath(std::move(ptyPath)),
          FLine(line)
    {
        FLookedNs = CommClockNs();
    }
    ~TTapPtyEnd() override { Close(); }

    int32_t Read(uint8_t* buffer, int32_t count, std::vector<TCommArrival>& arrivals) override
    {
        arrivals.clear();
        if (FMaster < 0) return 0;
        const int64_t now = CommClockNs();
        if (now - FLookedNs >= LineLookEveryNs) LookAtLine(now);
        int32_t total = 0;
        // Packet mode: each read gives one status byte, then data when it is 0.
        while (total < count) {
            FPacket.resize(static_cast<size_t>(count - total) + 1);
            const ssize_t n = ::read(FMaster, FPacket.data(), FPacket.size());
            if (n <= 0) break;
            if (FPacket[0] != TIOCPKT_DATA) {
                if (FPacket[0] & TIOCPKT_IOCTL) LookAtLine(CommClockNs());
                continue;
            }
            if (n == 1) break;
            arrivals.push_back({static_cast<uint32_t>(total), CommClockNs()});
            std::memcpy(buffer + total, FPacket.data() + 1, static_cast<size_t>(n - 1));
            total += static_cast<int32_t>(n - 1);
        }
        return total;
    }
    int32_t Write(const uint8_t* data, int32_t count) override
    {
        if (FMaster < 0) return 0;
        const ssize_t n = ::write(FMaster, data, static_cast<size_t>(count));
        return n > 0 ? static_cast<int32_t>(n) : 0;
    }
    bool Alive() const override { return FMaster >= 0; }
    intptr_t WaitHandle() const override { return FMaster; }
    std::string Port() const override { return FLink; }
    TPortSettings Line() const override { return FLine; }
    bool TakeLineChange(TPortSettings& line) override
    {
        if (!FChanged) return false;
        FChanged = false;
        line = FLine;
        return true;
    }
    void Close() override
    {
        if (FMaster < 0) return;
        std::error_code ignored;
        if (fs::is_symlink(fs::symlink_status(FLink, ignored)) && fs::read_symlink(FLink, ignored) == FPtyPath)
            fs::remove(FLink, ignored);
        ::close(FSlave);
        ::close(FMaster);
        FMaster = FSlave = -1;
    }

private:
    void LookAtLine(int64_t now)
    {
        FLookedNs = now;
        TPosixLine line;
        if (!PosixGetLine(FSlave, line)) return;
        const uint8_t stop = line.StopBits2 ? 2 : 0;
        if (line.BitRate == 0 || (line.BitRate == FLine.BitRate && stop == FLine.StopBits)) return;
        FLine.BitRate = line.BitRate;
        FLine.StopBits = stop;
        FChanged = true;
    }

    int FMaster = -1;
    int FSlave = -1;
    std::string FLink;
    std::string FPtyPath;
    TPortSettings FLine;
    bool FChanged = false;
    int64_t FLookedNs = 0;
    std::vector<uint8_t> FPacket;
};

speed_t SpeedCode(uint32_t bitRate)
{
    static const std::pair<uint32_t, speed_t> codes[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
        {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000}};
    for (const auto& [rate, code] : codes)
        if (rate == bitRate) return code;
    return B9600;
}

}  // namespace

bool TapPtyAvailable()
{
    return true;
}

std::unique_ptr<TTapEnd> OpenTapPty(const std::string& link, const TPortSettings& line, std::string& ptyPath,
                                    std::string& error)
{
    std::error_code code;
    const fs::file_status status = fs::symlink_status(link, code);
    if (fs::exists(status)) {
        // Only a link left by an earlier tap (to a pseudo-terminal) is replaced.
        const std::string target = fs::is_symlink(status) ? fs::read_symlink(link, code).string() : std::string();
        if (target.rfind("/dev/pts/", 0) != 0) {
            error =
                "Cannot make the pty link " + link + ": something else is there (only a link to /dev/pts/ is replaced)";
            return nullptr;
        }
        fs::remove(link, code);
    }
    int master = -1;
    int slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    raw.c_cflag |= CREAD | CLOCAL;
    if (line.StopBits == 2) raw.c_cflag |= CSTOPB;
    // Reported through packet mode when the host program changes the line.
    raw.c_lflag |= EXTPROC;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    cfsetspeed(&raw, SpeedCode(line.BitRate));
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
        error = std::string("Cannot make a pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    int one = 1;
    if (::ioctl(master, TIOCPKT, &one) != 0 || ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0
        || ::fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(slave, F_SETFD, FD_CLOEXEC) != 0) {
        error = std::string("Cannot set up the pseudo-terminal: ") + std::strerror(errno);
        ::close(master);
        ::close(slave);
        return nullptr;
    }
    ptyPath = name;
    fs::create_symlink(ptyPath, link, code);
    if (code) {
        error = "Cannot make the pty link " + link + ": " + code.message();
        ::close(master);
        ::close(slave);
        return nullptr;
    }
    TPortSettings shown = line;
    shown.DataLength = 8;
    shown.Parity = 0;
    TPosixLine now;
    if (PosixGetLine(slave, now) && now.BitRate != 0) shown.BitRate = now.BitRate;
    return std::make_unique<TTapPtyEnd>(master, slave, link, ptyPath, shown);
}
