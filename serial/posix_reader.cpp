// The Linux tty driver's reader (serial/posix_driver.h): the thread that
// moves what arrives into the driver's input queue, and the reads that take
// from it.
#include "serial/posix_driver.h"

#include "serial/posix_seams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

TPosixReaderObserver*& ReaderObserver()
{
    static TPosixReaderObserver* observer = nullptr;
    return observer;
}

}  // namespace

void SetPosixReaderObserver(TPosixReaderObserver* observer)
{
    ReaderObserver() = observer;
}

TCommResult TPosixCommDriver::Take(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                                   std::vector<TCommArrival>* arrivals)
{
    done = 0;
    if (arrivals) arrivals->clear();
    if (!Holds(handle)) return TCommResult::Failed;
    bool gone = false;
    done = static_cast<uint32_t>(FReceive.Take(static_cast<uint8_t*>(buffer), count, arrivals, gone));
    return done == 0 && gone ? TCommResult::DeviceGone : TCommResult::Ok;
}

void TPosixCommDriver::StartReader()
{
    if (FReceive.Running() || pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    FReceive.Start([this] { ReadInput(); },
                   [this] {
                       const char wake = 0;
                       [[maybe_unused]] const ssize_t n = write(FWake[1], &wake, 1);
                   });
}

// Ends the reader and drops what it queued.
void TPosixCommDriver::StopReader()
{
    FReceive.Stop();
    CloseWakePipe();
    std::lock_guard<std::mutex> lock(FReceive.Mutex());
    FLossNoticed = false;
}

void TPosixCommDriver::CloseWakePipe()
{
    for (int& end : FWake) {
        if (end >= 0) close(end);
        end = -1;
    }
}

// The reader thread: fills the queue while it has room, until stopped or
// the device is gone.
void TPosixCommDriver::ReadInput()
{
    // Set before the thread started, if at all: asked once. Without one the
    // reader reads the clock only for the arrival times it queues.
    TPosixReaderObserver* const observer = ReaderObserver();
    int64_t lastReadNs = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(FReceive.Mutex());
            int64_t waitedNs = 0;
            const bool stop = FReceive.WaitForRoom(lock, waitedNs);
            if (observer) observer->WaitedForRoom(waitedNs);
            if (stop) return;
        }
        // Waits outside the lock for bytes, the hang-up or the stop.
        pollfd p[2] = {{FFd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        const int ready = poll(p, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        const int64_t readyNs = observer ? CommClockNs() : 0;
        std::lock_guard<std::mutex> lock(FReceive.Mutex());
        if (observer) observer->LockTaken(CommClockNs() - readyNs);
        if (FReceive.StopAsked()) return;
        if (ready < 0) {
            FReceive.MarkGone();
            return;
        }
        if (p[0].revents == 0) continue;
        // Memory is taken only now that bytes are waiting.
        size_t room = 0;
        uint8_t* space = FReceive.Space(FReceive.Room(), room);
        if (space == nullptr) continue;
        // The read never waits (O_NONBLOCK), so it is done under the lock:
        // a purge or a Read sees the queue and the tty in step.
        const ssize_t n = read(FFd, space, room);
        if (n > 0) {
            const int64_t readNs = CommClockNs();
            FReceive.Commit(static_cast<size_t>(n), readNs);
            if (observer) {
                observer->Queued(static_cast<uint64_t>(n), readNs - readyNs, lastReadNs != 0 ? readNs - lastReadNs : 0);
                lastReadNs = readNs;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // With VMIN 1 on a non-blocking tty, 0 bytes means hang-up; any
        // other failure also ends what this device can deliver.
        FReceive.MarkGone();
        return;
    }
}

bool TPosixCommDriver::HungUp() const
{
    pollfd p{FFd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL)) != 0;
}

void TPosixCommDriver::CloseGone(TCommHandle handle, TInputQueue& left)
{
    left.Clear();
    if (!Holds(handle)) return;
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
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        left.Commit(static_cast<size_t>(n), CommClockNs());
        most -= static_cast<size_t>(n);
    }
    CloseDevice();
}
