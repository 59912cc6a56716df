#pragma once
// A byte queue for received data that grows in blocks as data arrives and
// gives them back as it is taken, and that remembers when each chunk
// arrived. The POSIX driver keeps its input queue in one; it holds no lock
// of its own (the driver's mutex guards it).
//
// Bytes go in without a copy: Space() hands out room at the tail, a read()
// fills it, Commit() makes the bytes part of the queue with their arrival
// time. Take() copies from the head and reports, for what it copied, where
// each chunk starts and when it arrived.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "serial/CommTypes.h"

// How big a driver's own input queue may grow: kInputQueueHeadroom seconds
// of what the line carries at `bitRate` with `bitsPerChar` bits a character
// (start, data, parity and stop bits), at least kInputQueueFloor and at most
// kInputQueueCeiling, but never less than `asked`. The headroom is how long
// the program may fail to read (a busy machine holds a thread off the CPU
// for hundreds of milliseconds, a slow disk more) before the line is held or
// drops bytes.
constexpr uint32_t kInputQueueHeadroom = 10;
constexpr size_t kInputQueueFloor = size_t{1} << 20;
constexpr size_t kInputQueueCeiling = size_t{64} << 20;
size_t InputQueueLimit(uint32_t asked, uint32_t bitRate, uint32_t bitsPerChar);

class TInputQueue {
public:
    // Memory is taken in blocks of this size.
    static constexpr size_t kBlockSize = 64 * 1024;

    // Bytes queued.
    size_t Size() const { return static_cast<size_t>(FTail - FHead); }

    // Room for up to `most` bytes (at least one when `most` is not 0) at the
    // tail, inside one block; a new block is taken when the last is full.
    // Valid until the next call that changes the queue.
    uint8_t* Space(size_t most, size_t& room);
    // The first `count` bytes of the last Space() are queued, arrived at
    // `arrivalNs` (steady clock, ns).
    void Commit(size_t count, int64_t arrivalNs);

    // Copies at most `count` bytes from the head into `out` and removes
    // them; returns how many. When `arrivals` is given it is replaced by one
    // entry for each chunk the copy touches: where the chunk starts in `out`
    // (0 for the first, also when an earlier Take split it) and when it
    // arrived.
    size_t Take(uint8_t* out, size_t count, std::vector<TCommArrival>* arrivals);

    // Drops everything queued and gives back every block.
    void Clear();

    // Bytes of memory held in blocks (what it costs, not what it holds).
    size_t BytesAllocated() const { return (FBlocks.size() + (FSpare ? 1 : 0)) * kBlockSize; }

    // Most arrival marks kept; a chunk that comes when the limit is reached
    // counts as arriving with the chunk before it. Only many tiny chunks
    // left unread for long reach it; the marks then cost no more than the
    // bytes do.
    void SetMarkLimit(size_t limit) { FMarkLimit = limit < 1 ? 1 : limit; }

private:
    struct TMark {
        uint64_t Position;  // stream position of the chunk's first byte
        int64_t ArrivalNs;
    };

    // Stream positions count every byte ever queued, so a mark or a block
    // keeps its position while the head moves.
    uint64_t FHead = 0;  // position of the first byte queued
    uint64_t FTail = 0;  // position after the last byte queued
    uint64_t FFirstBlock = 0;  // position of the first block's first byte
    std::deque<std::unique_ptr<uint8_t[]>> FBlocks;
    std::unique_ptr<uint8_t[]> FSpare;  // one emptied block kept for reuse
    std::deque<TMark> FMarks;  // in position order; the first covers FHead
    size_t FMarkLimit = SIZE_MAX;
};
