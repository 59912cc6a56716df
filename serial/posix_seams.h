#pragma once
// Seams of the Linux driver for tests: what the driver learns from a real
// serial device and a pseudo-terminal cannot show; and an observer of its
// reader threads, for benchmarks. Each setter replaces the
// real look-up while its function is set; an empty function puts the real
// one back. Only the Linux build has them.

#include <cstdint>
#include <functional>

// Whether the open device is a pseudo-terminal. The driver asks the device
// node's major number (Unix 98 pseudo-terminal slaves: 136 to 143). A
// pseudo-terminal holds its writer back when the driver stops reading, so a
// full input queue there never means lost bytes.
void SetPosixPseudoTerminalSeam(std::function<bool(int fd)> seam);

// How many bytes the tty's transmit queue holds (TIOCOUTQ), given what the
// kernel said: a pseudo-terminal's always reads empty, a UART's holds what
// the line has not sent yet.
void SetPosixUnsentSeam(std::function<int(int fd, int unsent)> seam);

// What the driver's reader threads meet, for benchmarks and tests that look
// for who did not read in time or count what the readers took. Each reader
// asks for the observer once, as it starts: set it before opening the ports
// it should see (nullptr: none, and the readers read no clock for it). Its
// calls come from the reader threads, under their queue's lock: keep them
// short and safe to call from several threads at once. All times in
// nanoseconds.
class TPosixReaderObserver {
public:
    virtual ~TPosixReaderObserver() = default;
    // A reader waited `ns` for room in its full queue (0: it had room).
    virtual void WaitedForRoom(int64_t ns) = 0;
    // From bytes ready to the queue's lock taken.
    virtual void LockTaken(int64_t ns) = 0;
    // A read put `bytes` into the queue: `wakeToReadNs` after they were
    // ready, `sinceLastReadNs` after this reader's previous read that took
    // bytes (0 for its first).
    virtual void Queued(uint64_t bytes, int64_t wakeToReadNs, int64_t sinceLastReadNs) = 0;
};
void SetPosixReaderObserver(TPosixReaderObserver* observer);
