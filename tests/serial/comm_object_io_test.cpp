// TCommObject's own logic against the scripted device: reading, the
// status queries, arrival times, writing.
#include "tests/serial/CommObjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>
#include "tests/serial/ForwardingDriver.h"

namespace {

TEST_F(CommObjectTest, ReadsQueuedBytesInBlocksUntilNoneAreLeft)
{
    std::vector<uint8_t> sent(5000);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
    auto comm = MakeOpen();
    fake->QueueInput(sent.data(), sent.size());
    fake->Modem = msCtsOn | msRlsdOn;

    std::vector<int32_t> counts;
    std::vector<uint8_t> received;
    uint8_t buffer[1028];
    for (int i = 0; i < 6; ++i) {
        const int32_t n = comm->ReadData(buffer, sizeof buffer);
        counts.push_back(n);
        received.insert(received.end(), buffer, buffer + n);
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{1028, 1028, 1028, 1028, 888, 0}));
    EXPECT_EQ(received, sent);
    EXPECT_EQ(comm->BytesRead(), 5000u);
    EXPECT_EQ(comm->ModemStatus(), msCtsOn | msRlsdOn);
    // No read ever asks for more than is queued; the empty pass asks the
    // status only.
    EXPECT_EQ(fake->CountCalls("Read 1028"), 4);
    EXPECT_EQ(fake->CountCalls("Read 888"), 1);
    EXPECT_EQ(fake->CountCalls("GetModemStatus"), 5);
    EXPECT_EQ(fake->Calls.back(), "ClearError");
}

TEST_F(CommObjectTest, EmptyQueueReadsNothingAndLeavesModemStatus)
{
    auto comm = MakeOpen();
    fake->Modem = msRingOn;
    uint8_t buffer[16];
    EXPECT_EQ(comm->ReadData(buffer, sizeof buffer), 0);
    EXPECT_EQ(fake->Calls, Calls{"ClearError"});
    EXPECT_EQ(comm->ModemStatus(), 0u);
}

TEST_F(CommObjectTest, ReadAsksForTheSmallerOfCountAndQueue)
{
    auto comm = MakeOpen();
    fake->QueueInput("0123456789");
    char buffer[16] = {};
    EXPECT_EQ(comm->ReadData(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(comm->ReadData(buffer, 16), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(fake->CountCalls("Read 4"), 1);
    EXPECT_EQ(fake->CountCalls("Read 6"), 1);
}

TEST_F(CommObjectTest, NegativeReadCountTakesNothing)
{
    auto comm = MakeOpen();
    fake->QueueInput("abc");
    char buffer[4] = {};
    EXPECT_EQ(comm->ReadData(buffer, -1), 0);
    EXPECT_EQ(fake->Input.size(), 3u);
    EXPECT_EQ(comm->BytesRead(), 0u);
}

TEST_F(CommObjectTest, StatusQueryKeepsTheStatusAndGathersLineErrors)
{
    auto comm = MakeOpen();
    uint8_t buffer[8];
    fake->PendingErrors = ceFrame;
    fake->StatFlags = csCtsHold;
    fake->OutQueue = 17;
    fake->QueueInput("xy");
    comm->WriteData(buffer, 0);
    EXPECT_EQ(comm->ComStat(), (TComStat{csCtsHold, 2, 17}));

    fake->PendingErrors = ceOverrun;
    comm->ReadData(buffer, 8);
    EXPECT_EQ(comm->LineErrors(), ceFrame | ceOverrun);
    comm->ReadData(buffer, 8);
    EXPECT_EQ(comm->LineErrors(), ceFrame | ceOverrun);
}

// Each status query that reports input lost (queue overflow or overrun)
// counts once, whether a read or a write asked; taking the count resets it.
TEST_F(CommObjectTest, InputLossesAreCountedPerStatusQueryAndTakenOnce)
{
    auto comm = MakeOpen();
    uint8_t buffer[8];
    EXPECT_EQ(comm->TakeInputLosses(), 0u);

    fake->PendingErrors = ceOverrun;
    comm->ReadData(buffer, 8);
    fake->PendingErrors = ceRxOver | ceOverrun;
    comm->WriteData(buffer, 0);
    fake->PendingErrors = ceFrame | ceBreak;  // damaged bytes, none lost
    comm->ReadData(buffer, 8);
    comm->ReadData(buffer, 8);
    EXPECT_EQ(comm->TakeInputLosses(), 2u);
    EXPECT_EQ(comm->TakeInputLosses(), 0u);

    fake->PendingErrors = ceRxOver;
    std::vector<TCommArrival> arrivals;
    comm->ReadDataTimed(buffer, 8, arrivals);
    EXPECT_EQ(comm->TakeInputLosses(), 1u);

    // Breaks are counted apart, once for each query that reports one (the
    // damaged bytes above came with one).
    EXPECT_EQ(comm->TakeBreaks(), 1u);
    fake->PendingErrors = ceBreak;
    comm->ReadData(buffer, 1);
    fake->PendingErrors = ceBreak | ceFrame;
    comm->ReadData(buffer, 1);
    EXPECT_EQ(comm->TakeBreaks(), 2u);
    EXPECT_EQ(comm->TakeBreaks(), 0u);
    EXPECT_EQ(comm->TakeInputLosses(), 0u);
}

TEST_F(CommObjectTest, ReadDataTimedGivesEachChunksTimeWithinWhatWasCopied)
{
    auto comm = MakeOpen();
    fake->QueueInputAt("abc", 1000);
    fake->QueueInputAt("de", 2000);
    fake->QueueInputAt("fgh", 3000);
    char buffer[16] = {};
    std::vector<TCommArrival> arrivals = {{9, 9}};

    EXPECT_EQ(comm->ReadDataTimed(buffer, 4, arrivals), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(arrivals, (std::vector<TCommArrival>{{0, 1000}, {3, 2000}}));
    EXPECT_EQ(comm->ReadDataTimed(buffer, 16, arrivals), 4);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
    EXPECT_EQ(arrivals, (std::vector<TCommArrival>{{0, 2000}, {1, 3000}}));
    EXPECT_EQ(comm->BytesRead(), 8u);
    EXPECT_EQ(fake->CountCalls("ClearError"), 2);
    EXPECT_EQ(fake->CountCalls("GetModemStatus"), 2);

    // Nothing queued, or closed: nothing read, no entries.
    EXPECT_EQ(comm->ReadDataTimed(buffer, 16, arrivals), 0);
    EXPECT_TRUE(arrivals.empty());
    fake->QueueInputAt("x", 4000);
    comm->Close();
    arrivals = {{9, 9}};
    EXPECT_EQ(comm->ReadDataTimed(buffer, 16, arrivals), 0);
    EXPECT_TRUE(arrivals.empty());
}

TEST_F(CommObjectTest, ReadDataTimedOnAVanishingDeviceKeepsWhatItTook)
{
    auto comm = MakeOpen();
    fake->QueueInputAt("ab", 5);
    fake->GoneOnRead = true;
    char buffer[4] = {};
    std::vector<TCommArrival> arrivals;
    EXPECT_EQ(comm->ReadDataTimed(buffer, 4, arrivals), 2);
    EXPECT_EQ(arrivals, (std::vector<TCommArrival>{{0, 5}}));
    EXPECT_FALSE(comm->IsOpen());
}

// A driver that keeps no arrival times (the Windows one): the time of the
// read stands in.
class TUntimedDriver : public TForwardingDriver {
public:
    using TForwardingDriver::TForwardingDriver;
    // What a driver that cannot tell when bytes arrived does.
    TCommResult ReadTimed(TCommHandle h, void* buffer, uint32_t count, uint32_t& done,
                          std::vector<TCommArrival>& arrivals) override
    {
        return CommReadStampedNow(*this, h, buffer, count, done, arrivals);
    }
};

TEST_F(CommObjectTest, DriverWithoutArrivalTimesGivesTheTimeOfTheRead)
{
    TCommObject comm(MainWindowParams(), std::make_unique<TUntimedDriver>(NewFakeCommDriver(fake)));
    ASSERT_EQ(comm.Open(), 0);
    fake->QueueInputAt("abc", 1);
    fake->QueueInputAt("de", 2);
    char buffer[8] = {};
    std::vector<TCommArrival> arrivals;
    const int64_t before = CommClockNs();
    EXPECT_EQ(comm.ReadDataTimed(buffer, 8, arrivals), 5);
    const int64_t after = CommClockNs();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].Offset, 0u);
    EXPECT_GE(arrivals[0].ArrivalNs, before);
    EXPECT_LE(arrivals[0].ArrivalNs, after);
}

struct WriteCase {
    const char* name;
    uint32_t outQueued;  // cbOutQue the device reports (OutQueueSize is 2048)
    int64_t writeLimit;
    int32_t expected;
};

class WriteTest : public CommObjectTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, WritesTheWholeBlockUnlessTheOutputQueueIsExactlyFull)
{
    const WriteCase& c = GetParam();
    auto comm = MakeOpen();
    fake->OutQueue = c.outQueued;
    fake->WriteLimit = c.writeLimit;
    fake->Modem = msDsrOn;
    std::vector<uint8_t> block(1028);
    std::iota(block.begin(), block.end(), uint8_t{0});

    EXPECT_EQ(comm->WriteData(block.data(), 1028), c.expected);
    EXPECT_EQ(comm->BytesWritten(), static_cast<uint32_t>(c.expected));
    EXPECT_EQ(fake->Output, std::vector<uint8_t>(block.begin(), block.begin() + c.expected));
    EXPECT_EQ(fake->CountCalls("Write 1028"), c.outQueued == 2048 ? 0 : 1);
    // The modem status is read either way.
    EXPECT_EQ(comm->ModemStatus(), msDsrOn);
}

INSTANTIATE_TEST_SUITE_P(Queue, WriteTest,
                         ::testing::Values(WriteCase{"Empty", 0, -1, 1028}, WriteCase{"ExactlyFull", 2048, -1, 0},
                                           WriteCase{"OneShort", 2047, -1, 1028},
                                           WriteCase{"AboveTheSize", 4096, -1, 1028},
                                           WriteCase{"DriverTakesPart", 0, 100, 100},
                                           WriteCase{"DriverTakesNothing", 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
