// The serial driver for Linux ttys (serial/posix_driver.h says which file
// does what): opening and closing the device, and why an open failed.
#include "serial/posix_driver.h"

#include "serial/posix_seams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>

namespace {

std::function<bool(int)>& PseudoTerminalSeam()
{
    static std::function<bool(int)> seam;
    return seam;
}

// Unix 98 pseudo-terminal slaves have majors 136 to 143, the old BSD ones 3.
bool IsPseudoTerminal(int fd)
{
    if (PseudoTerminalSeam()) return PseudoTerminalSeam()(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned kind = major(st.st_rdev);
    return (kind >= 136 && kind <= 143) || kind == 3;
}

// Why open() failed, in the port object's terms.
TCommFailure OpenFailureKind(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:  // a device node with no device behind it
    case ENODEV: return TCommFailure::NotFound;
    case EACCES:
    case EPERM:
    case EROFS: return TCommFailure::AccessDenied;
    case EBUSY:  // held exclusively (TIOCEXCL) by another opener
        return TCommFailure::InUse;
    case EIO:  // a pseudo-terminal whose far end has gone
        return TCommFailure::Gone;
    case EISDIR: return TCommFailure::NotSerial;
    default: return TCommFailure::Other;
    }
}

}  // namespace

bool PosixIsGone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

TPosixCommDriver::~TPosixCommDriver()
{
    if (FFd >= 0) Close(FFd);
}

TCommHandle TPosixCommDriver::Open(const std::string& name)
{
    if (FFd >= 0) return CommInvalidHandle;
    FFailure = TCommFailureInfo{};
    std::string path;
    if (!name.empty() && name.front() == '/') {
        path = name;  // a device path given directly
    } else {
        const int32_t port = CommPortNumber(name);
        if (port <= 0) {
            // Named as asked (a PortNbr of 0: "COM0"): the reason says what is missing.
            FFailure.Path = name;
            return Refuse(TCommFailure::NotFound, 0, "no device for " + name);
        }
        path = CommResolveDevice(port);
        if (path.empty()) path = "/dev/ttyS" + std::to_string(port - 1);
    }
    FFailure.Path = path;

    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return Refuse(OpenFailureKind(error), error);
    }
    if (!isatty(fd)) {
        const int error = errno;
        close(fd);
        return Refuse(TCommFailure::NotSerial, error);
    }
    // flock keeps out every other program that asks the same way
    // (EWOULDBLOCK: in use); TIOCEXCL keeps out the others, except root.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return Refuse(error == EWOULDBLOCK ? TCommFailure::InUse : TCommFailure::Other, error);
    }
    ioctl(fd, TIOCEXCL);
    FFd = fd;
    // Fine arrival times where the device batches what it receives.
    FLatency = AskLowLatency(fd, TtyName(path));
    FPseudoTerminal = IsPseudoTerminal(fd);
    FHaveCounts = ioctl(fd, TIOCGICOUNT, &FCounts) == 0;
    FKept = TDCB{};
    return fd;
}

void TPosixCommDriver::Close(TCommHandle handle)
{
    if (!Holds(handle)) return;
    StopReader();
    CloseDevice();
}

void TPosixCommDriver::CloseDevice()
{
    RestoreLatency(FFd, FLatency);
    FLatency = TLowLatency();
    // The exclusive flag belongs to the tty, not to this descriptor.
    ioctl(FFd, TIOCNXCL);
    close(FFd);
    FFd = -1;
    std::lock_guard<std::mutex> lock(FReceive.Mutex());
    FLossNoticed = false;
}

TCommTiming TPosixCommDriver::ArrivalTiming() const
{
    // The reader thread notes each chunk as it comes; the timing file
    // keeps milliseconds. An adapter's latency timer is the coarser.
    TCommTiming timing;
    if (FFd < 0) return timing;
    timing.ResolutionMicros = static_cast<uint32_t>(std::max(FLatency.TimerMs, 1)) * 1000;
    if (FLatency.TimerMs > 1 && FLatency.TimerError != 0) {
        const std::string name = std::filesystem::path(FLatency.TimerPath).parent_path().parent_path().filename();
        timing.Advice = "the latency timer of " + name + " could not be set to 1 ms ("
                        + std::strerror(FLatency.TimerError)
                        + "); the udev rule 99-wirescribe-low-latency.rules allows it";
    }
    return timing;
}

// The tty's name in sysfs: the last part of the path the device's links
// lead to ("ttyUSB0" for a /dev/serial/by-id link).
std::string TPosixCommDriver::TtyName(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? std::string() : real.filename().string();
}

// Notes why the latest Open failed; the invalid handle for Open to return.
TCommHandle TPosixCommDriver::Refuse(TCommFailure kind, int error, std::string detail)
{
    FFailure.Kind = kind;
    FFailure.SystemError = error;
    FFailure.Detail = std::move(detail);
    return CommInvalidHandle;
}

bool TPosixCommDriver::RefuseSetting(std::string setting)
{
    Refuse(TCommFailure::SettingRefused, 0, std::move(setting));
    return false;
}

void SetPosixPseudoTerminalSeam(std::function<bool(int fd)> seam)
{
    PseudoTerminalSeam() = std::move(seam);
}

std::unique_ptr<TCommDriver> NewPlatformCommDriver()
{
    return std::make_unique<TPosixCommDriver>();
}
