// The input queue the POSIX driver keeps: its size limit, bytes in order
// across blocks, the arrival time of each chunk, and memory taken as data
// comes and given back as it goes.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "serial/InputQueue.h"

namespace {

using Arrivals = std::vector<TCommArrival>;

// Puts `size` bytes (the low bits of their stream position) into the queue,
// arrived at `arrivalNs`, in as many Space/Commit steps as the blocks need
// (as the driver's reads would).
void Put(TInputQueue& queue, size_t size, int64_t arrivalNs, uint64_t& position)
{
    while (size > 0) {
        size_t room = 0;
        uint8_t* space = queue.Space(size, room);
        ASSERT_NE(space, nullptr);
        ASSERT_GT(room, 0u);
        for (size_t i = 0; i < room; ++i) space[i] = static_cast<uint8_t>(position + i);
        queue.Commit(room, arrivalNs);
        position += room;
        size -= room;
    }
}

bool Ordered(const std::vector<uint8_t>& bytes, uint64_t from)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != static_cast<uint8_t>(from + i)) return false;
    return true;
}

struct LimitCase {
    const char* name;
    uint32_t asked;
    uint32_t bitRate;
    uint32_t bitsPerChar;
    size_t limit;
};

class InputQueueLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(InputQueueLimitTest, HoldsSecondsOfTheLineWithinItsBounds)
{
    const LimitCase& c = GetParam();
    EXPECT_EQ(InputQueueLimit(c.asked, c.bitRate, c.bitsPerChar), c.limit);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InputQueueLimitTest,
                         ::testing::Values(
                             // What the main window asks for at 921600 baud: the 1 MiB floor
                             // (ten seconds are 921600 bytes).
                             LimitCase{"WindowAt921600", 23040, 921600, 10, 1048576},
                             LimitCase{"SlowLine", 23040, 9600, 10, 1048576},
                             LimitCase{"NoRateYet", 23040, 0, 10, 1048576},
                             // Ten seconds of the line above the floor.
                             LimitCase{"At2Mbaud", 23040, 2000000, 10, 2000000},
                             LimitCase{"ElevenBitCharacters", 23040, 2200000, 11, 2000000},
                             LimitCase{"At4Mbaud", 23040, 4000000, 10, 4000000},
                             // Bounded above.
                             LimitCase{"At100Mbaud", 23040, 100000000, 10, size_t{64} << 20},
                             LimitCase{"AtTheHighestRate", 23040, UINT32_MAX, 5, size_t{64} << 20},
                             // Never less than asked, the bound included.
                             LimitCase{"AskedMore", 3000000, 921600, 10, 3000000},
                             LimitCase{"AskedAboveTheBound", 100000000, 921600, 10, 100000000},
                             LimitCase{"NoBitsPerChar", 23040, 921600, 0, 9216000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputQueueTest, BytesComeOutInOrderAcrossBlocksInAnyReadSizes)
{
    TInputQueue queue;
    uint64_t in = 0;
    uint64_t out = 0;
    const size_t reads[] = {1, 1028, 65535, 65537, 3, 200000};
    for (const size_t chunk : {size_t{5000}, TInputQueue::kBlockSize, size_t{70000}, size_t{1}, size_t{150000}})
        Put(queue, chunk, 1, in);
    EXPECT_EQ(queue.Size(), in);
    for (const size_t want : reads) {
        std::vector<uint8_t> got(want);
        const size_t n = queue.Take(got.data(), want, nullptr);
        got.resize(n);
        EXPECT_TRUE(Ordered(got, out)) << "after " << out;
        out += n;
        EXPECT_EQ(queue.Size(), in - out);
    }
    EXPECT_EQ(out, in);
    uint8_t none[1];
    EXPECT_EQ(queue.Take(none, 1, nullptr), 0u);
}

TEST(InputQueueTest, MemoryGrowsAsDataArrivesAndGoesBackAsItIsTaken)
{
    TInputQueue queue;
    EXPECT_EQ(queue.BytesAllocated(), 0u);
    uint64_t in = 0;
    Put(queue, 10, 1, in);
    EXPECT_EQ(queue.BytesAllocated(), TInputQueue::kBlockSize);
    Put(queue, 10 * TInputQueue::kBlockSize, 2, in);
    EXPECT_EQ(queue.BytesAllocated(), 11 * TInputQueue::kBlockSize);

    // Read down to a few bytes: one emptied block is kept for reuse.
    std::vector<uint8_t> sink(in);
    queue.Take(sink.data(), in - 5, nullptr);
    EXPECT_LE(queue.BytesAllocated(), 2 * TInputQueue::kBlockSize);

    // Closing the port gives everything back.
    queue.Clear();
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(queue.BytesAllocated(), 0u);
}

TEST(InputQueueTest, SpaceNeverGoesPastWhatWasAllowed)
{
    TInputQueue queue;
    size_t room = 99;
    EXPECT_EQ(queue.Space(0, room), nullptr);
    EXPECT_EQ(room, 0u);
    EXPECT_NE(queue.Space(7, room), nullptr);
    EXPECT_EQ(room, 7u);
    queue.Commit(7, 1);
    // Room ends at the block's end.
    queue.Space(TInputQueue::kBlockSize, room);
    EXPECT_EQ(room, TInputQueue::kBlockSize - 7);
}

TEST(InputQueueTest, EachChunkKeepsItsArrivalTimeAlsoWhenATakeSplitsIt)
{
    TInputQueue queue;
    uint64_t in = 0;
    Put(queue, 5, 100, in);
    Put(queue, 3, 200, in);
    Put(queue, 4, 300, in);

    uint8_t buffer[16];
    Arrivals arrivals;
    EXPECT_EQ(queue.Take(buffer, 2, &arrivals), 2u);
    EXPECT_EQ(arrivals, (Arrivals{{0, 100}}));
    EXPECT_EQ(queue.Take(buffer, 7, &arrivals), 7u);
    EXPECT_EQ(arrivals, (Arrivals{{0, 100}, {3, 200}, {6, 300}}));
    EXPECT_EQ(queue.Take(buffer, 16, &arrivals), 3u);
    EXPECT_EQ(arrivals, (Arrivals{{0, 300}}));
    EXPECT_EQ(queue.Take(buffer, 16, &arrivals), 0u);
    EXPECT_TRUE(arrivals.empty());

    // After emptying, a new chunk starts afresh.
    Put(queue, 2, 400, in);
    EXPECT_EQ(queue.Take(buffer, 16, &arrivals), 2u);
    EXPECT_EQ(arrivals, (Arrivals{{0, 400}}));
}

TEST(InputQueueTest, ChunkEndingExactlyWhereATakeEndsIsNotReportedAgain)
{
    TInputQueue queue;
    uint64_t in = 0;
    Put(queue, 4, 10, in);
    Put(queue, 4, 20, in);
    uint8_t buffer[8];
    Arrivals arrivals;
    EXPECT_EQ(queue.Take(buffer, 4, &arrivals), 4u);
    EXPECT_EQ(arrivals, (Arrivals{{0, 10}}));
    EXPECT_EQ(queue.Take(buffer, 4, &arrivals), 4u);
    EXPECT_EQ(arrivals, (Arrivals{{0, 20}}));
}

TEST(InputQueueTest, ChunksPastTheMarkLimitJoinTheChunkBefore)
{
    TInputQueue queue;
    queue.SetMarkLimit(2);
    uint64_t in = 0;
    Put(queue, 1, 1, in);
    Put(queue, 1, 2, in);
    Put(queue, 1, 3, in);  // no mark left: counts as arriving with the one before
    uint8_t buffer[4];
    Arrivals arrivals;
    EXPECT_EQ(queue.Take(buffer, 4, &arrivals), 3u);
    EXPECT_EQ(arrivals, (Arrivals{{0, 1}, {1, 2}}));
    // Marks taken out make room again.
    Put(queue, 1, 4, in);
    Put(queue, 1, 5, in);
    EXPECT_EQ(queue.Take(buffer, 4, &arrivals), 2u);
    EXPECT_EQ(arrivals, (Arrivals{{0, 4}, {1, 5}}));
}

TEST(InputQueueTest, ClearDropsBytesAndTimes)
{
    TInputQueue queue;
    uint64_t in = 0;
    Put(queue, 100, 7, in);
    queue.Clear();
    in = 0;
    Put(queue, 3, 8, in);
    uint8_t buffer[8];
    Arrivals arrivals;
    EXPECT_EQ(queue.Take(buffer, 8, &arrivals), 3u);
    EXPECT_EQ(arrivals, (Arrivals{{0, 8}}));
    EXPECT_TRUE(Ordered(std::vector<uint8_t>(buffer, buffer + 3), 0));
}

}  // namespace
