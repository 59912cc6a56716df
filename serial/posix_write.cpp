// The Linux tty driver's writes (serial/posix_driver.h): what the line
// carries in a write window, offered without blocking under XOFF, and the
// wait for the tty's transmit queue to drain before a pause.
#include "serial/posix_driver.h"

#include "serial/posix_seams.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>
#include <utility>

namespace {

using std::chrono::milliseconds;

// A write offers what the line carries in this time and returns within it.
constexpr milliseconds kWriteWindow{100};
// Longest single wait inside a write: poll() can miss the wake-up on a pty.
constexpr milliseconds kWaitSlice{20};

std::function<int(int, int)>& UnsentSeam()
{
    static std::function<int(int, int)> seam;
    return seam;
}

}  // namespace

bool PosixUnsent(int fd, int& unsent)
{
    unsent = 0;
    if (ioctl(fd, TIOCOUTQ, &unsent) != 0) return false;
    if (UnsentSeam()) unsent = UnsentSeam()(fd, unsent);
    return true;
}

// `waitSent`: bytes left from an earlier call leave first, and these
// before the call returns (a pause may follow). Without it the bytes join
// the transmit queue at once, behind what it holds.
TCommResult TPosixCommDriver::Offer(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done,
                                    bool waitSent)
{
    done = 0;
    if (!Holds(handle)) return TCommResult::Failed;
    if (count == 0) return TCommResult::Ok;
    const Clock::time_point deadline = Clock::now() + kWriteWindow;

    // Bytes left from an earlier call go first: while the line is held
    // (XOFF, CTS) nothing new is taken.
    TCommResult result = TCommResult::Ok;
    if (waitSent && !WaitDrained(deadline, result)) return result;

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
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return PosixIsGone(errno) ? TCommResult::DeviceGone : TCommResult::Failed;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{FFd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(std::min(left, kWaitSlice).count()));
    }

    // The caller may pause after this block: let it leave the driver
    // first, so that the pause is on the wire.
    if (waitSent && done > 0) WaitDrained(deadline, result);
    return result;
}

// What the line carries in the write window at the configured settings.
uint32_t TPosixCommDriver::BytesPerWindow() const
{
    return CommBytesPerWindow(FLine.BitRate, FBitsPerChar, static_cast<uint32_t>(kWriteWindow.count()));
}

// Waits until the driver's transmit queue is empty or the deadline has
// passed. True when empty (or the device cannot tell); on false,
// `result` says whether the device is gone.
bool TPosixCommDriver::WaitDrained(Clock::time_point deadline, TCommResult& result) const
{
    for (;;) {
        int unsent = 0;
        if (!PosixUnsent(FFd, unsent)) {
            if (!PosixIsGone(errno)) return true;
            result = TCommResult::DeviceGone;
            return false;
        }
        if (unsent <= 0) return true;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const milliseconds onWire{
            uint64_t{static_cast<uint32_t>(unsent)} * FBitsPerChar * 1000 / std::max<uint32_t>(FLine.BitRate, 1) + 1};
        std::this_thread::sleep_for(std::min({left, kWaitSlice, onWire}));
    }
}

void SetPosixUnsentSeam(std::function<int(int fd, int unsent)> seam)
{
    UnsentSeam() = std::move(seam);
}
