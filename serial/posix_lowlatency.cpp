#include "serial/posix_lowlatency.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace {

bool RealGetFlag(int fd, bool& on)
{
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0) return false;
    on = (ss.flags & ASYNC_LOW_LATENCY) != 0;
    return true;
}

bool RealSetFlag(int fd, bool on)
{
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0) return false;
    ss.flags = on ? (ss.flags | ASYNC_LOW_LATENCY) : (ss.flags & ~ASYNC_LOW_LATENCY);
    return ioctl(fd, TIOCSSERIAL, &ss) == 0;
}

int RealWriteTimer(const std::string& path, int value)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const std::string text = std::to_string(value) + "\n";
    const ssize_t n = write(fd, text.data(), text.size());
    const int error = n == static_cast<ssize_t>(text.size()) ? 0 : (n < 0 ? errno : EIO);
    close(fd);
    return error;
}

TLowLatencyCalls& Calls()
{
    static TLowLatencyCalls calls;
    return calls;
}

std::string& SysRoot()
{
    static std::string root = "/sys";
    return root;
}

bool GetFlag(int fd, bool& on)
{
    return Calls().GetFlag ? Calls().GetFlag(fd, on) : RealGetFlag(fd, on);
}

bool SetFlag(int fd, bool on)
{
    return Calls().SetFlag ? Calls().SetFlag(fd, on) : RealSetFlag(fd, on);
}

int WriteTimer(const std::string& path, int value)
{
    return Calls().WriteTimer ? Calls().WriteTimer(path, value) : RealWriteTimer(path, value);
}

// The timer in milliseconds; 0 when it cannot be read.
int ReadTimer(const std::string& path)
{
    std::ifstream in(path);
    int value = 0;
    if (!(in >> value) || value < 0 || value > 255) return 0;
    return value;
}

}  // namespace

void SetLowLatencyCalls(TLowLatencyCalls calls)
{
    Calls() = std::move(calls);
}

void SetPosixSysRoot(const std::string& root)
{
    SysRoot() = root.empty() ? "/sys" : root;
}

const std::string& PosixSysRoot()
{
    return SysRoot();
}

TLowLatency AskLowLatency(int fd, const std::string& ttyName)
{
    TLowLatency asked;
    bool on = false;
    if (GetFlag(fd, on) && !on) asked.FlagSet = SetFlag(fd, true);

    if (ttyName.empty() || ttyName.find('/') != std::string::npos) return asked;
    const std::string path = SysRoot() + "/class/tty/" + ttyName + "/device/latency_timer";
    const int was = ReadTimer(path);
    if (was == 0) return asked;  // no timer (not such an adapter), or none that reads
    asked.TimerPath = path;
    if (was > 1) {
        asked.TimerError = WriteTimer(path, 1);
        if (asked.TimerError == 0) {
            asked.TimerChanged = true;
            asked.TimerWas = was;
        }
    }
    // What is in effect: some drivers set the timer with the flag already.
    asked.TimerMs = ReadTimer(path);
    if (asked.TimerMs == 0) asked.TimerMs = was;
    return asked;
}

void RestoreLatency(int fd, const TLowLatency& asked)
{
    if (asked.TimerChanged) WriteTimer(asked.TimerPath, asked.TimerWas);
    if (asked.FlagSet) SetFlag(fd, false);
}
