// The serial driver for Linux ttys: port n is /dev/ttyS(n-1) unless the
// installed resolver maps it elsewhere (a USB adapter, a pseudo-terminal).
//
// Input queue: a tty holds little (a pseudo-terminal about 20 KB, a UART's
// driver 4 KB) and the program reads only every 200 ms, later when its
// thread is held up (a busy machine, a slow repaint). So once the line is
// configured a reader thread inside the driver moves what arrives into a
// queue of the driver's own, as the Windows driver keeps its own buffers.
// How big it may grow belongs to the driver: the size SetupQueues asks for
// is a request. It holds ten seconds of what the line carries at the
// configured rate, never less than asked, never less than 1 MiB, and at
// most 64 MiB unless more was asked (InputQueueLimit). Memory is taken in
// blocks as data arrives and given back as it is read (TInputQueue), with
// the time each chunk arrived. The program above stays single-threaded: cbInQue is the
// queue's fill and Read takes from it without waiting.
//
// When the queue is full the thread stops reading, the tty fills, and the
// sender is held (RTS/CTS, XON/XOFF) or, on a line without flow control,
// bytes are dropped. The driver says so: the status query reports ceRxOver
// once for each time the queue was found full, with the device holding more
// and no flow control to hold the sender (a pseudo-terminal always holds
// its writer back, so there a full queue is never a loss); the next time
// counts once the queue has been read down to half (the tty's own buffers
// refill it in bursts, so "the device looked empty once" is no sign of
// having caught up). The tty's overrun counters (TIOCGICOUNT) give
// ceOverrun/ceRxOver too. The reader, the queue, its limit and the gone flag
// are one TReceiveQueue (serial/ReceiveQueue.h), shared with the network
// driver; the descriptor is set before the thread starts and closed after it
// ended.
#include "serial/CommDriver.h"
#include "serial/LineSettings.h"
#include "serial/ReceiveQueue.h"
#include "serial/posix_lowlatency.h"
#include "serial/posix_seams.h"
#include "serial/posix_termios2.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A write offers what the line carries in this time and returns within it.
constexpr milliseconds kWriteWindow{100};
// Longest single wait inside a write: poll() can miss the wake-up on a pty.
constexpr milliseconds kWaitSlice{20};

std::function<bool(int)>& PseudoTerminalSeam()
{
    static std::function<bool(int)> seam;
    return seam;
}

std::function<int(int, int)>& UnsentSeam()
{
    static std::function<int(int, int)> seam;
    return seam;
}

// Bytes in the tty's transmit queue (TIOCOUTQ); false with errno set when
// the device cannot tell.
bool Unsent(int fd, int& unsent)
{
    unsent = 0;
    if (ioctl(fd, TIOCOUTQ, &unsent) != 0)
        return false;
    if (UnsentSeam())
        unsent = UnsentSeam()(fd, unsent);
    return true;
}

// The readers' diagnostics (TPosixReaderStats), kept as atomics: a few
// clock readings a read.
struct TReaderDiagnostics {
    std::atomic<int64_t> LockWaitNs{0};
    std::atomic<int64_t> WakeToReadNs{0};
    std::atomic<int64_t> RoomWaitNs{0};
    std::atomic<int64_t> ReadGapNs{0};
    std::atomic<uint64_t> LargestRead{0};
    std::atomic<uint64_t> Reads{0};
    std::atomic<uint64_t> BytesQueued{0};
};

TReaderDiagnostics& Diagnostics()
{
    static TReaderDiagnostics diagnostics;
    return diagnostics;
}

template <typename T>
void KeepLargest(std::atomic<T>& largest, T value)
{
    T seen = largest.load(std::memory_order_relaxed);
    while (value > seen && !largest.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Unix 98 pseudo-terminal slaves have majors 136 to 143, the old BSD ones 3.
bool IsPseudoTerminal(int fd)
{
    if (PseudoTerminalSeam())
        return PseudoTerminalSeam()(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned kind = major(st.st_rdev);
    return (kind >= 136 && kind <= 143) || kind == 3;
}

// Errors that mean the device itself is gone: USB adapter unplugged,
// pseudo-terminal's far end closed (the tty is then hung up).
bool IsGone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

// Why open() failed, in the port object's terms.
TCommFailure OpenFailureKind(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:   // a device node with no device behind it
    case ENODEV:
        return TCommFailure::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return TCommFailure::AccessDenied;
    case EBUSY:   // held exclusively (TIOCEXCL) by another opener
        return TCommFailure::InUse;
    case EIO:     // a pseudo-terminal whose far end has gone
        return TCommFailure::Gone;
    case EISDIR:
        return TCommFailure::NotSerial;
    default:
        return TCommFailure::Other;
    }
}

// Why a settings call on an open descriptor failed.
TCommFailure SettingsFailureKind(int error)
{
    if (IsGone(error))
        return TCommFailure::Gone;
    if (error == ENOTTY || error == EINVAL)
        return TCommFailure::NotSerial;
    return TCommFailure::Other;
}

class TPosixCommDriver final : public TCommDriver {
public:
    ~TPosixCommDriver() override
    {
        if (FFd >= 0)
            Close(FFd);
    }

    TCommHandle Open(const std::string& name) override
    {
        if (FFd >= 0)
            return CommInvalidHandle;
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
            if (path.empty())
                path = "/dev/ttyS" + std::to_string(port - 1);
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

    bool SetupQueues(TCommHandle handle, uint32_t inQueue, uint32_t outQueue) override
    {
        // The tty layer's buffers are fixed and the input queue is our own:
        // any sizes are accepted. The input queue's real size follows from
        // the bit rate once it is set.
        (void)outQueue;
        if (!Holds(handle))
            return false;
        FAskedInQueue = inQueue;
        FReceive.SetLimit(inQueue, 0, 10);
        return true;
    }

    bool GetState(TCommHandle handle, TDCB& dcb) override
    {
        if (!Holds(handle))
            return false;
        TPosixLine line;
        if (!PosixGetLine(FFd, line)) {
            const int error = errno;
            Refuse(SettingsFailureKind(error), error, "the line settings could not be read");
            return false;
        }
        dcb = FKept;
        dcb.DCBlength = sizeof(TDCB);
        dcb.BaudRate = line.BitRate;
        dcb.ByteSize = line.DataBits;
        dcb.Parity = line.Parity;
        dcb.StopBits = !line.StopBits2 ? stopOne : line.DataBits == 5 ? stopOneAndHalf : stopTwo;
        dcb.Flags = dcbBinary | dcbDtrControlEnable;
        if (line.Parity != 0)
            dcb.Flags |= dcbParity;
        dcb.Flags |= line.HardwareFlow ? dcbOutxCtsFlow | dcbRtsControlHandshake : dcbRtsControlEnable;
        if (line.XonXoffOut)
            dcb.Flags |= dcbOutX;
        if (line.XonXoffIn)
            dcb.Flags |= dcbInX;
        dcb.XonChar = static_cast<char>(line.XonChar);
        dcb.XoffChar = static_cast<char>(line.XoffChar);
        return true;
    }

    bool SetState(TCommHandle handle, const TDCB& dcb) override
    {
        if (!Holds(handle))
            return false;
        const std::string unsupported = UnsupportedSetting(dcb);
        if (!unsupported.empty())
            return RefuseSetting(unsupported);
        const uint32_t dtr = dcb.Flags & dcbDtrControlMask;
        const uint32_t rts = dcb.Flags & dcbRtsControlMask;

        TPosixLine line;
        line.BitRate = dcb.BaudRate;
        line.DataBits = dcb.ByteSize;
        line.Parity = dcb.Parity;
        // A UART sends one and a half stop bits for "two" with 5 data bits.
        switch (dcb.StopBits) {
        case stopOne: line.StopBits2 = false; break;
        case stopOneAndHalf:
            if (dcb.ByteSize != 5)
                return RefuseSetting("stop bits 1.5 (only with 5 data bits)");
            line.StopBits2 = true;
            break;
        case stopTwo:
            if (dcb.ByteSize == 5)
                return RefuseSetting("stop bits 2 (not with 5 data bits)");
            line.StopBits2 = true;
            break;
        default: return RefuseSetting("stop bits code " + std::to_string(dcb.StopBits));
        }
        line.HardwareFlow = CommHardwareFlow(dcb);
        line.XonXoffOut = (dcb.Flags & dcbOutX) != 0;
        line.XonXoffIn = (dcb.Flags & dcbInX) != 0;
        line.XonChar = static_cast<uint8_t>(dcb.XonChar);
        line.XoffChar = static_cast<uint8_t>(dcb.XoffChar);
        TPosixRefusal refusal;
        if (!PosixSetLine(FFd, line, &refusal)) {
            const TCommFailure kind =
                IsGone(refusal.SystemError) ? TCommFailure::Gone : TCommFailure::SettingRefused;
            Refuse(kind, refusal.SystemError, refusal.Setting);
            return false;
        }

        // Modem lines: a pseudo-terminal has none, so failures are ignored.
        int bits = TIOCM_DTR;
        ioctl(FFd, dtr == dcbDtrControlEnable ? TIOCMBIS : TIOCMBIC, &bits);
        if (rts != dcbRtsControlHandshake) {
            bits = TIOCM_RTS;
            ioctl(FFd, rts == dcbRtsControlEnable ? TIOCMBIS : TIOCMBIC, &bits);
        }
        {
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            FLine = line;
        }
        FBitsPerChar = CommBitsPerChar(dcb);
        FReceive.SetLimit(FAskedInQueue, line.BitRate, FBitsPerChar);
        // Members with no tty setting (the flow-control thresholds among
        // them) are kept to be reported back.
        FKept = dcb;
        // Raw now: what arrives from here on is data.
        StartReader();
        return true;
    }

    bool Purge(TCommHandle handle, uint32_t flags) override
    {
        // Writes never stay pending here, so the abort bits ask for nothing.
        if (!Holds(handle))
            return false;
        const bool input = (flags & purgeRxClear) != 0;
        const bool output = (flags & purgeTxClear) != 0;
        bool done = false;
        if (!input) {
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            return PosixFlush(FFd, false, output);
        }
        // Under the queue's lock: the reader reads only while holding it, so
        // no byte from before the purge can be queued after it.
        FReceive.Clear([&] {
            done = PosixFlush(FFd, true, output);
            FLossNoticed = false;
        });
        return done;
    }

    TCommResult ClearError(TCommHandle handle, uint32_t& errors, TComStat& stat) override
    {
        errors = 0;
        stat = TComStat{};
        if (!Holds(handle))
            return TCommResult::Failed;
        size_t queued = 0;
        bool gone = false;
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            queued = FReceive.Queued();
            gone = FReceive.Gone();
            if (queued <= FReceive.Limit() / 2)
                FLossNoticed = false;
            // A pseudo-terminal refuses its writer's bytes once the driver
            // stops reading: the sender is held, nothing is dropped.
            full = queued >= FReceive.Limit() && !FLossNoticed && !FLine.HardwareFlow && !FLine.XonXoffIn
                   && !FPseudoTerminal;
        }
        // What came before the device went is delivered first.
        if (queued == 0) {
            int pending = 0;
            if (gone)
                return TCommResult::DeviceGone;
            if (ioctl(FFd, FIONREAD, &pending) != 0)
                return IsGone(errno) ? TCommResult::DeviceGone : TCommResult::Failed;
            if (pending == 0 && HungUp())
                return TCommResult::DeviceGone;
        }
        stat.cbInQue = static_cast<uint32_t>(std::min<size_t>(queued, UINT32_MAX));

        // The queue is full, the device holds more and nothing holds the
        // sender: the line drops what does not fit. Once until read down.
        int pending = 0;
        if (full && ioctl(FFd, FIONREAD, &pending) == 0 && pending > 0) {
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            FLossNoticed = true;
            errors |= ceRxOver;
        }

        int unsent = 0;
        if (Unsent(FFd, unsent))
            stat.cbOutQue = static_cast<uint32_t>(std::max(unsent, 0));
        else if (IsGone(errno) && queued == 0)
            return TCommResult::DeviceGone;

        // Line errors are the growth of the driver's counters since the last
        // look; a device without counters (a pseudo-terminal) reports none.
        serial_icounter_struct now{};
        if (FHaveCounts && ioctl(FFd, TIOCGICOUNT, &now) == 0) {
            if (now.buf_overrun != FCounts.buf_overrun)
                errors |= ceRxOver;
            if (now.overrun != FCounts.overrun)
                errors |= ceOverrun;
            if (now.parity != FCounts.parity)
                errors |= ceRxParity;
            if (now.frame != FCounts.frame)
                errors |= ceFrame;
            if (now.brk != FCounts.brk)
                errors |= ceBreak;
            FCounts = now;
        }
        return TCommResult::Ok;
    }

    TCommResult Read(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done) override
    {
        return Take(handle, buffer, count, done, nullptr);
    }

    TCommResult ReadTimed(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
        std::vector<TCommArrival>& arrivals) override
    {
        return Take(handle, buffer, count, done, &arrivals);
    }

    TCommResult Write(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return Offer(handle, buffer, count, done, true);
    }

    TCommResult WriteQueued(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return Offer(handle, buffer, count, done, false);
    }

    // `waitSent`: bytes left from an earlier call leave first, and these
    // before the call returns (a pause may follow). Without it the bytes join
    // the transmit queue at once, behind what it holds.
    TCommResult Offer(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done, bool waitSent)
    {
        done = 0;
        if (!Holds(handle))
            return TCommResult::Failed;
        if (count == 0)
            return TCommResult::Ok;
        const Clock::time_point deadline = Clock::now() + kWriteWindow;

        // Bytes left from an earlier call go first: while the line is held
        // (XOFF, CTS) nothing new is taken.
        TCommResult result = TCommResult::Ok;
        if (waitSent && !WaitDrained(deadline, result))
            return result;

        // A blocking write under XOFF would wait forever: write non-blocking
        // and retry in short slices until the deadline.
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        const uint32_t limit = std::min(count, BytesPerWindow());
        while (done < limit) {
            const ssize_t n = write(FFd, bytes + done, limit - done);
            if (n > 0) {
                done += static_cast<uint32_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                return IsGone(errno) ? TCommResult::DeviceGone : TCommResult::Failed;
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{FFd, POLLOUT, 0};
            poll(&p, 1, static_cast<int>(std::min(left, kWaitSlice).count()));
        }

        // The caller may pause after this block: let it leave the driver
        // first, so that the pause is on the wire.
        if (waitSent && done > 0)
            WaitDrained(deadline, result);
        return result;
    }

    bool GetModemStatus(TCommHandle handle, uint32_t& status) override
    {
        int lines = 0;
        if (!Holds(handle) || ioctl(FFd, TIOCMGET, &lines) != 0)
            return false;
        status = 0;
        if (lines & TIOCM_CTS)
            status |= msCtsOn;
        if (lines & TIOCM_DSR)
            status |= msDsrOn;
        if (lines & TIOCM_RNG)
            status |= msRingOn;
        if (lines & TIOCM_CAR)
            status |= msRlsdOn;
        return true;
    }

    void Close(TCommHandle handle) override
    {
        if (!Holds(handle))
            return;
        StopReader();
        CloseDevice();
    }

    void CloseGone(TCommHandle handle, TInputQueue& left) override
    {
        left.Clear();
        if (!Holds(handle))
            return;
        // The reader ends first, then its queue changes hands: whatever it
        // was doing when the device went, what it read is in there.
        left = FReceive.StopAndTakeAll();
        CloseWakePipe();
        // What the tty still holds comes after (a hung-up tty holds nothing;
        // a device that failed otherwise may).
        for (size_t most = FReceive.Limit(); most > 0;) {
            size_t room = 0;
            uint8_t* space = left.Space(most, room);
            const ssize_t n = read(FFd, space, room);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            left.Commit(static_cast<size_t>(n), CommClockNs());
            most -= static_cast<size_t>(n);
        }
        CloseDevice();
    }

    TCommFailureInfo LastFailure() const override { return FFailure; }

    TCommTiming ArrivalTiming() const override
    {
        // The reader thread notes each chunk as it comes; the timing file
        // keeps milliseconds. An adapter's latency timer is the coarser.
        TCommTiming timing;
        if (FFd < 0)
            return timing;
        timing.ResolutionMicros = static_cast<uint32_t>(std::max(FLatency.TimerMs, 1)) * 1000;
        if (FLatency.TimerMs > 1 && FLatency.TimerError != 0) {
            const std::string name = std::filesystem::path(FLatency.TimerPath).parent_path().parent_path().filename();
            timing.Advice = "the latency timer of " + name + " could not be set to 1 ms ("
                            + std::strerror(FLatency.TimerError)
                            + "); the udev rule 99-wirescribe-low-latency.rules allows it";
        }
        return timing;
    }

private:
    // The tty's name in sysfs: the last part of the path the device's links
    // lead to ("ttyUSB0" for a /dev/serial/by-id link).
    static std::string TtyName(const std::string& path)
    {
        std::error_code error;
        const std::filesystem::path real = std::filesystem::canonical(path, error);
        return error ? std::string() : real.filename().string();
    }

    bool Holds(TCommHandle handle) const { return FFd >= 0 && handle == FFd; }

    // Notes why the latest Open failed; the invalid handle for Open to return.
    TCommHandle Refuse(TCommFailure kind, int error, std::string detail = std::string())
    {
        FFailure.Kind = kind;
        FFailure.SystemError = error;
        FFailure.Detail = std::move(detail);
        return CommInvalidHandle;
    }

    bool RefuseSetting(std::string setting)
    {
        Refuse(TCommFailure::SettingRefused, 0, std::move(setting));
        return false;
    }

    TCommResult Take(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
        std::vector<TCommArrival>* arrivals)
    {
        done = 0;
        if (arrivals)
            arrivals->clear();
        if (!Holds(handle))
            return TCommResult::Failed;
        bool gone = false;
        done = static_cast<uint32_t>(FReceive.Take(static_cast<uint8_t*>(buffer), count, arrivals, gone));
        return done == 0 && gone ? TCommResult::DeviceGone : TCommResult::Ok;
    }

    void StartReader()
    {
        if (FReceive.Running() || pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        FReceive.Start([this] { ReadInput(); },
            [this] {
                const char wake = 0;
                [[maybe_unused]] const ssize_t n = write(FWake[1], &wake, 1);
            });
    }

    // Ends the reader and drops what it queued.
    void StopReader()
    {
        FReceive.Stop();
        CloseWakePipe();
        std::lock_guard<std::mutex> lock(FReceive.Mutex());
        FLossNoticed = false;
    }

    void CloseWakePipe()
    {
        for (int& end : FWake) {
            if (end >= 0)
                close(end);
            end = -1;
        }
    }

    void CloseDevice()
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

    // The reader thread: fills the queue while it has room, until stopped or
    // the device is gone.
    void ReadInput()
    {
        TReaderDiagnostics& diagnostics = Diagnostics();
        int64_t lastReadNs = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(FReceive.Mutex());
                int64_t waitedNs = 0;
                const bool stop = FReceive.WaitForRoom(lock, waitedNs);
                KeepLargest(diagnostics.RoomWaitNs, waitedNs);
                if (stop)
                    return;
            }
            // Waits outside the lock for bytes, the hang-up or the stop.
            pollfd p[2] = {{FFd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
            const int ready = poll(p, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            const int64_t readyNs = CommClockNs();
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            KeepLargest(diagnostics.LockWaitNs, CommClockNs() - readyNs);
            if (FReceive.StopAsked())
                return;
            if (ready < 0) {
                FReceive.MarkGone();
                return;
            }
            if (p[0].revents == 0)
                continue;
            // Memory is taken only now that bytes are waiting.
            size_t room = 0;
            uint8_t* space = FReceive.Space(FReceive.Room(), room);
            if (space == nullptr)
                continue;
            // The read never waits (O_NONBLOCK), so it is done under the lock:
            // a purge or a Read sees the queue and the tty in step.
            const ssize_t n = read(FFd, space, room);
            if (n > 0) {
                const int64_t readNs = CommClockNs();
                FReceive.Commit(static_cast<size_t>(n), readNs);
                KeepLargest(diagnostics.WakeToReadNs, readNs - readyNs);
                if (lastReadNs != 0)
                    KeepLargest(diagnostics.ReadGapNs, readNs - lastReadNs);
                lastReadNs = readNs;
                KeepLargest(diagnostics.LargestRead, static_cast<uint64_t>(n));
                diagnostics.Reads.fetch_add(1, std::memory_order_relaxed);
                diagnostics.BytesQueued.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // With VMIN 1 on a non-blocking tty, 0 bytes means hang-up; any
            // other failure also ends what this device can deliver.
            FReceive.MarkGone();
            return;
        }
    }

    bool HungUp() const
    {
        pollfd p{FFd, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL)) != 0;
    }

    // What the line carries in the write window at the configured settings.
    uint32_t BytesPerWindow() const
    {
        return CommBytesPerWindow(FLine.BitRate, FBitsPerChar, static_cast<uint32_t>(kWriteWindow.count()));
    }

    // Waits until the driver's transmit queue is empty or the deadline has
    // passed. True when empty (or the device cannot tell); on false,
    // `result` says whether the device is gone.
    bool WaitDrained(Clock::time_point deadline, TCommResult& result) const
    {
        for (;;) {
            int unsent = 0;
            if (!Unsent(FFd, unsent)) {
                if (!IsGone(errno))
                    return true;
                result = TCommResult::DeviceGone;
                return false;
            }
            if (unsent <= 0)
                return true;
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            const milliseconds onWire{uint64_t{static_cast<uint32_t>(unsent)} * FBitsPerChar * 1000
                    / std::max<uint32_t>(FLine.BitRate, 1) + 1};
            std::this_thread::sleep_for(std::min({left, kWaitSlice, onWire}));
        }
    }

    int FFd = -1;
    TPosixLine FLine;  // written before the reader starts, under the queue's lock
    uint32_t FBitsPerChar = 10;
    TDCB FKept;
    serial_icounter_struct FCounts{};
    bool FHaveCounts = false;
    bool FPseudoTerminal = false;  // a full queue holds the sender back
    TLowLatency FLatency;          // asked at open, put back at close
    TCommFailureInfo FFailure;
    uint32_t FAskedInQueue = 0;

    int FWake[2] = {-1, -1};  // written to stop the reader's poll
    TReceiveQueue FReceive;   // the reader, its queue and its lock
    // Under the queue's lock: a loss was reported for the queue being full; cleared once the queue
    // has been read down to half.
    bool FLossNoticed = false;
};

}  // namespace

void SetPosixPseudoTerminalSeam(std::function<bool(int fd)> seam)
{
    PseudoTerminalSeam() = std::move(seam);
}

void SetPosixUnsentSeam(std::function<int(int fd, int unsent)> seam)
{
    UnsentSeam() = std::move(seam);
}

TPosixReaderStats PosixReaderStats()
{
    const TReaderDiagnostics& d = Diagnostics();
    TPosixReaderStats stats;
    stats.LongestLockWaitNs = d.LockWaitNs.load();
    stats.LongestWakeToReadNs = d.WakeToReadNs.load();
    stats.LongestRoomWaitNs = d.RoomWaitNs.load();
    stats.LongestReadGapNs = d.ReadGapNs.load();
    stats.LargestRead = d.LargestRead.load();
    stats.Reads = d.Reads.load();
    stats.BytesQueued = d.BytesQueued.load();
    return stats;
}

void ResetPosixReaderStats()
{
    TReaderDiagnostics& d = Diagnostics();
    d.LockWaitNs = 0;
    d.WakeToReadNs = 0;
    d.RoomWaitNs = 0;
    d.ReadGapNs = 0;
    d.LargestRead = 0;
    d.Reads = 0;
    d.BytesQueued = 0;
}

std::unique_ptr<TCommDriver> NewPlatformCommDriver()
{
    return std::make_unique<TPosixCommDriver>();
}
