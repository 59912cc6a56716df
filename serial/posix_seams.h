#pragma once
// Seams of the Linux driver for tests: what the driver learns from a real
// serial device and a pseudo-terminal cannot show; and what its reader
// threads met, for benchmarks. Each setter replaces the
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

// What the driver's reader threads met, since the process started or the
// last reset: for benchmarks that look for who did not read in time. All
// times in nanoseconds; the longest of each.
struct TPosixReaderStats {
    int64_t LongestLockWaitNs = 0;   // from bytes ready to the queue's lock taken
    int64_t LongestWakeToReadNs = 0; // from bytes ready to their read done
    int64_t LongestRoomWaitNs = 0;   // waiting for room in a full queue
    int64_t LongestReadGapNs = 0;    // between two reads that took bytes
    uint64_t LargestRead = 0;        // bytes one read() took (a tty holds about 4 KB)
    uint64_t Reads = 0;
    uint64_t BytesQueued = 0;        // every byte the readers put in an input queue
};
TPosixReaderStats PosixReaderStats();
void ResetPosixReaderStats();
