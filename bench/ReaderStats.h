#pragma once
// What the Linux driver's reader threads met during a benchmark: an
// observer of them (serial/posix_seams.h) that keeps the longest of each
// wait and the counts, for figures that look for who did not read in time.

#include "serial/posix_seams.h"

#include <atomic>
#include <cstdint>

// The figures, since the observer was set or last reset. Times in
// nanoseconds, the longest of each.
struct TPosixReaderStats {
    int64_t LongestLockWaitNs = 0;  // from bytes ready to the queue's lock taken
    int64_t LongestWakeToReadNs = 0;  // from bytes ready to their read done
    int64_t LongestRoomWaitNs = 0;  // waiting for room in a full queue
    int64_t LongestReadGapNs = 0;  // between two reads that took bytes
    uint64_t LargestRead = 0;  // bytes one read() took (a tty holds about 4 KB)
    uint64_t Reads = 0;
    uint64_t BytesQueued = 0;  // every byte the readers put in an input queue
};

// Observes the readers from construction to destruction (construct it
// before opening the ports it should see).
class TReaderStats final : public TPosixReaderObserver {
public:
    TReaderStats();
    ~TReaderStats() override;
    TReaderStats(const TReaderStats&) = delete;
    TReaderStats& operator=(const TReaderStats&) = delete;

    TPosixReaderStats Figures() const;
    void Reset();

    void WaitedForRoom(int64_t ns) override;
    void LockTaken(int64_t ns) override;
    void Queued(uint64_t bytes, int64_t wakeToReadNs, int64_t sinceLastReadNs) override;

private:
    std::atomic<int64_t> FLockWaitNs{0};
    std::atomic<int64_t> FWakeToReadNs{0};
    std::atomic<int64_t> FRoomWaitNs{0};
    std::atomic<int64_t> FReadGapNs{0};
    std::atomic<uint64_t> FLargestRead{0};
    std::atomic<uint64_t> FReads{0};
    std::atomic<uint64_t> FBytesQueued{0};
};
