#include "serial/InputQueue.h"

#include <algorithm>
#include <cstring>

// At 115200 bits/s and 10 bits a character the headroom is 115200 bytes, so the floor of 1 MiB
// applies. `asked` is compared last and may therefore exceed the ceiling.
size_t InputQueueLimit(uint32_t asked, uint32_t bitRate, uint32_t bitsPerChar)
{
    const uint64_t headroom = uint64_t{bitRate} * kInputQueueHeadroom / std::max<uint32_t>(bitsPerChar, 1);
    const uint64_t bounded = std::clamp<uint64_t>(headroom, kInputQueueFloor, kInputQueueCeiling);
    return static_cast<size_t>(std::max<uint64_t>(bounded, asked));
}

uint8_t* TInputQueue::Space(size_t most, size_t& room)
{
    room = 0;
    if (most == 0) return nullptr;
    const uint64_t used = FTail - FFirstBlock;
    const size_t index = static_cast<size_t>(used / kBlockSize);
    const size_t offset = static_cast<size_t>(used % kBlockSize);
    if (index == FBlocks.size())
        FBlocks.push_back(FSpare ? std::move(FSpare) : std::make_unique<uint8_t[]>(kBlockSize));
    room = std::min(most, kBlockSize - offset);
    return FBlocks[index].get() + offset;
}

void TInputQueue::Commit(size_t count, int64_t arrivalNs)
{
    if (count == 0) return;
    if (FMarks.size() < FMarkLimit) FMarks.push_back({FTail, arrivalNs});
    FTail += count;
}

size_t TInputQueue::Take(uint8_t* out, size_t count, std::vector<TCommArrival>* arrivals)
{
    if (arrivals) arrivals->clear();
    const size_t n = std::min(count, Size());
    if (n == 0) return 0;

    if (arrivals) {
        // The first mark covers the head, also when a chunk was split.
        arrivals->push_back({0, FMarks.front().ArrivalNs});
        for (size_t i = 1; i < FMarks.size() && FMarks[i].Position < FHead + n; ++i)
            arrivals->push_back({static_cast<uint32_t>(FMarks[i].Position - FHead), FMarks[i].ArrivalNs});
    }

    for (size_t copied = 0; copied < n;) {
        const size_t offset = static_cast<size_t>((FHead - FFirstBlock) % kBlockSize);
        const size_t chunk = std::min(n - copied, kBlockSize - offset);
        std::memcpy(out + copied, FBlocks.front().get() + offset, chunk);
        copied += chunk;
        FHead += chunk;
        if (offset + chunk == kBlockSize) {
            // A block emptied: keep one for the next, give the rest back.
            if (!FSpare) FSpare = std::move(FBlocks.front());
            FBlocks.pop_front();
            FFirstBlock += kBlockSize;
        }
    }

    if (FHead == FTail) {
        FMarks.clear();
    } else {
        while (FMarks.size() >= 2 && FMarks[1].Position <= FHead) FMarks.pop_front();
    }
    return n;
}

void TInputQueue::Clear()
{
    FBlocks.clear();
    FSpare.reset();
    FMarks.clear();
    FHead = FTail = FFirstBlock = 0;
}
