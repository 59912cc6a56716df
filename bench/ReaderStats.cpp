#include "bench/ReaderStats.h"

namespace {

template <typename T>
void KeepLargest(std::atomic<T>& largest, T value)
{
    T seen = largest.load(std::memory_order_relaxed);
    while (value > seen && !largest.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {}
}

}  // namespace

TReaderStats::TReaderStats()
{
    SetPosixReaderObserver(this);
}

TReaderStats::~TReaderStats()
{
    SetPosixReaderObserver(nullptr);
}

TPosixReaderStats TReaderStats::Figures() const
{
    TPosixReaderStats stats;
    stats.LongestLockWaitNs = FLockWaitNs.load();
    stats.LongestWakeToReadNs = FWakeToReadNs.load();
    stats.LongestRoomWaitNs = FRoomWaitNs.load();
    stats.LongestReadGapNs = FReadGapNs.load();
    stats.LargestRead = FLargestRead.load();
    stats.Reads = FReads.load();
    stats.BytesQueued = FBytesQueued.load();
    return stats;
}

void TReaderStats::Reset()
{
    FLockWaitNs = 0;
    FWakeToReadNs = 0;
    FRoomWaitNs = 0;
    FReadGapNs = 0;
    FLargestRead = 0;
    FReads = 0;
    FBytesQueued = 0;
}

void TReaderStats::WaitedForRoom(int64_t ns)
{
    KeepLargest(FRoomWaitNs, ns);
}

void TReaderStats::LockTaken(int64_t ns)
{
    KeepLargest(FLockWaitNs, ns);
}

void TReaderStats::Queued(uint64_t bytes, int64_t wakeToReadNs, int64_t sinceLastReadNs)
{
    KeepLargest(FWakeToReadNs, wakeToReadNs);
    if (sinceLastReadNs != 0) KeepLargest(FReadGapNs, sinceLastReadNs);
    KeepLargest(FLargestRead, bytes);
    FReads.fetch_add(1, std::memory_order_relaxed);
    FBytesQueued.fetch_add(bytes, std::memory_order_relaxed);
}
