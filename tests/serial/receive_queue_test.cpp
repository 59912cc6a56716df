// The receive side shared by the drivers with a reader thread: StopAndTakeAll
// hands over every byte the reader committed, up to its last, whatever it
// was doing when asked to stop.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "serial/ReceiveQueue.h"

namespace {

std::string Drain(TInputQueue& queue)
{
    std::string bytes(queue.Size(), '\0');
    queue.Take(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), nullptr);
    return bytes;
}

// A reader that commits one byte a chunk (0, 1, 2, ... modulo 250) without
// pause and, seeing the stop, commits one chunk more ('\xFF') before it
// ends: the commit just before the stop takes effect.
TEST(ReceiveQueueTest, EveryChunkTheReaderCommittedUpToItsLastIsHandedOver)
{
    constexpr int kTries = 200;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        TReceiveQueue receive;
        std::atomic<size_t> committed{0};
        std::atomic<size_t> started{0};
        receive.Start(
            [&] {
                for (uint8_t next = 0;; next = static_cast<uint8_t>((next + 1) % 250)) {
                    std::lock_guard<std::mutex> lock(receive.Mutex());
                    if (receive.StopAsked()) {
                        const uint8_t last = 0xFF;
                        receive.Append(&last, 1, 2);
                        ++committed;
                        return;
                    }
                    receive.Append(&next, 1, 1);
                    ++committed;
                    ++started;
                }
            },
            [] {});
        // A different moment each try; the reader has begun either way.
        while (started < static_cast<size_t>(attempt % 20)) std::this_thread::yield();
        TInputQueue all = receive.StopAndTakeAll();
        const std::string bytes = Drain(all);
        ASSERT_EQ(bytes.size(), committed.load());
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(static_cast<uint8_t>(bytes.back()), 0xFF);
        for (size_t i = 0; i + 1 < bytes.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(bytes[i]), i % 250) << "at " << i;
        EXPECT_EQ(receive.Look().Queued, 0u);
        EXPECT_FALSE(receive.Running());
    }
}

// A reader held by a full queue is let go by the stop; the full queue is
// handed over with its arrival times.
TEST(ReceiveQueueTest, AReaderWaitingForRoomEndsAndItsFullQueueIsHandedOver)
{
    TReceiveQueue receive;
    receive.SetLimit(0, 0, 10);
    const size_t limit = receive.Look().Limit;
    std::atomic<bool> full{false};
    receive.Start(
        [&] {
            std::unique_lock<std::mutex> lock(receive.Mutex());
            const std::vector<uint8_t> chunk(limit / 2, 7);
            receive.Append(chunk.data(), chunk.size(), 10);
            receive.Append(chunk.data(), limit - chunk.size(), 20);
            full = true;
            int64_t waited = 0;
            EXPECT_TRUE(receive.WaitForRoom(lock, waited));
        },
        [] {});
    while (!full) std::this_thread::yield();
    TInputQueue all = receive.StopAndTakeAll();
    EXPECT_EQ(all.Size(), limit);
    std::vector<uint8_t> out(limit);
    std::vector<TCommArrival> arrivals;
    EXPECT_EQ(all.Take(out.data(), out.size(), &arrivals), limit);
    // Each chunk keeps its time (a chunk larger than a block is marked in
    // each block it fills).
    ASSERT_FALSE(arrivals.empty());
    EXPECT_EQ(arrivals.front(), (TCommArrival{0, 10}));
    for (const TCommArrival& arrival : arrivals)
        EXPECT_EQ(arrival.ArrivalNs, arrival.Offset < limit / 2 ? 10 : 20) << "at " << arrival.Offset;
}

// Take tells the device gone only with the gone flag; Clear and Stop drop
// what is queued, Stop also the flag.
TEST(ReceiveQueueTest, TakeClearAndStopKeepTheirPromises)
{
    TReceiveQueue receive;
    std::atomic<bool> done{false};
    receive.Start(
        [&] {
            std::lock_guard<std::mutex> lock(receive.Mutex());
            const uint8_t bytes[] = {'a', 'b', 'c'};
            receive.Append(bytes, 3, 5);
            receive.MarkGone();
            done = true;
        },
        [] {});
    while (!done) std::this_thread::yield();
    uint8_t out[2] = {};
    bool gone = false;
    EXPECT_EQ(receive.Take(out, 2, nullptr, gone), 2u);
    EXPECT_TRUE(gone);
    EXPECT_EQ(receive.Look().Queued, 1u);
    receive.Clear();
    EXPECT_EQ(receive.Look().Queued, 0u);
    EXPECT_TRUE(receive.Look().Gone);
    receive.Stop();
    EXPECT_FALSE(receive.Look().Gone);
    EXPECT_FALSE(receive.Running());
}

}  // namespace
