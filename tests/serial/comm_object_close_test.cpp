// TCommObject's own logic against the scripted device: closing, a device
// that goes, failed status queries, the totals.
#include "tests/serial/CommObjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

TEST_F(CommObjectTest, ClosedObjectTransfersNothing)
{
    auto comm = Make();
    fake->QueueInput("abc");
    uint8_t buffer[8] = {};
    EXPECT_EQ(comm->ReadData(buffer, 8), 0);
    EXPECT_EQ(comm->WriteData(buffer, 8), 0);
    EXPECT_TRUE(fake->Calls.empty());

    ASSERT_EQ(comm->Open(), 0);
    fake->QueueInput("abc");
    ASSERT_EQ(comm->WriteData(buffer, 8), 8);
    ASSERT_EQ(comm->ReadData(buffer, 8), 3);
    comm->Close();
    fake->Calls.clear();
    fake->QueueInput("more");
    EXPECT_EQ(comm->ReadData(buffer, 8), 0);
    EXPECT_EQ(comm->WriteData(buffer, 8), 0);
    EXPECT_EQ(comm->BytesRead(), 3u);
    EXPECT_EQ(comm->BytesWritten(), 8u);
    EXPECT_TRUE(fake->Calls.empty());
}

TEST_F(CommObjectTest, CloseTwiceClosesOnce)
{
    auto comm = MakeOpen();
    const TCommHandle handle = comm->Handle();
    comm->Close();
    EXPECT_FALSE(comm->IsOpen());
    EXPECT_EQ(fake->Calls, (Calls{"Purge 5", "Purge 10", "Close"}));
    EXPECT_TRUE(fake->OpenHandles.empty());
    // The handle value stays; only IsOpen tells.
    EXPECT_EQ(comm->Handle(), handle);

    comm->Close();
    EXPECT_EQ(fake->Calls.size(), 3u);
    EXPECT_EQ(comm->LastError(), 0);
}

TEST_F(CommObjectTest, DestroyingAnOpenObjectClosesTheDevice)
{
    MakeOpen().reset();
    EXPECT_EQ(fake->Calls, (Calls{"Purge 5", "Purge 10", "Close"}));
    EXPECT_TRUE(fake->OpenHandles.empty());
}

TEST_F(CommObjectTest, FailedStatusQueryTransfersNothing)
{
    auto comm = MakeOpen();
    fake->QueueInput("abc");
    fake->FailStatus = true;
    uint8_t buffer[8] = {};
    EXPECT_EQ(comm->ReadData(buffer, 8), 0);
    EXPECT_EQ(comm->WriteData(buffer, 8), 0);
    EXPECT_EQ(fake->Calls, (Calls{"ClearError", "ClearError"}));
    EXPECT_EQ(comm->BytesRead(), 0u);
    EXPECT_EQ(comm->BytesWritten(), 0u);
    EXPECT_EQ(comm->ComStat().Flags, 0x7F);
    // A failed query is not a vanished device.
    EXPECT_TRUE(comm->IsOpen());
}

TEST_F(CommObjectTest, UnreadableModemStatusKeepsTheLastOne)
{
    auto comm = MakeOpen();
    fake->Modem = msCtsOn;
    fake->QueueInput("ab");
    uint8_t buffer[1];
    ASSERT_EQ(comm->ReadData(buffer, 1), 1);
    ASSERT_EQ(comm->ModemStatus(), msCtsOn);
    fake->FailModemStatus = true;
    fake->Modem = msDsrOn;
    ASSERT_EQ(comm->ReadData(buffer, 1), 1);
    EXPECT_EQ(comm->ModemStatus(), msCtsOn);
}

// Where the device vanishes, what the transfer returns and adds.
struct GoneCase {
    const char* name;
    bool TFakeComm::*where;
    bool write;
    int32_t expected;
};

class DeviceGoneTest : public CommObjectTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(DeviceGoneTest, ObjectClosesItself)
{
    const GoneCase& c = GetParam();
    auto comm = MakeOpen();
    fake->QueueInput("abcdef");
    (*fake).*(c.where) = true;
    uint8_t buffer[6] = {};
    EXPECT_EQ(c.write ? comm->WriteData(buffer, 6) : comm->ReadData(buffer, 6), c.expected);
    EXPECT_FALSE(comm->IsOpen());
    EXPECT_TRUE(fake->OpenHandles.empty());
    EXPECT_EQ(c.write ? comm->BytesWritten() : comm->BytesRead(), static_cast<uint32_t>(c.expected));

    fake->Calls.clear();
    EXPECT_EQ(comm->ReadData(buffer, 6), 0);
    EXPECT_EQ(comm->WriteData(buffer, 6), 0);
    EXPECT_TRUE(fake->Calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Where, DeviceGoneTest,
                         ::testing::Values(GoneCase{"StatusBeforeRead", &TFakeComm::Gone, false, 0},
                                           GoneCase{"StatusBeforeWrite", &TFakeComm::Gone, true, 0},
                                           // Bytes taken before the device went still count.
                                           GoneCase{"DuringRead", &TFakeComm::GoneOnRead, false, 6},
                                           GoneCase{"DuringWrite", &TFakeComm::GoneOnWrite, true, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes the device's reader commits just after the object's last look are
// still handed over, whichever call met the end: the driver's CloseGone
// hands over what it holds once nothing can be added.
TEST_P(DeviceGoneTest, BytesCommittedAfterTheLastLookAreLeftOver)
{
    const GoneCase& c = GetParam();
    auto comm = MakeOpen();
    fake->QueueInputAt("abc", 7);
    fake->LateInput = "def";
    (*fake).*(c.where) = true;
    uint8_t buffer[16] = {};
    const int32_t n = c.write ? comm->WriteData(buffer, 6) : comm->ReadData(buffer, 3);
    ASSERT_FALSE(comm->IsOpen());
    EXPECT_TRUE(fake->OpenHandles.empty());
    std::string got =
        c.write ? std::string() : std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    std::vector<TCommArrival> arrivals;
    for (int32_t m; (m = comm->ReadLeftOver(buffer, sizeof buffer, arrivals)) > 0;)
        got.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(m));
    EXPECT_EQ(got, "abcdef");
    EXPECT_EQ(fake->CountCalls("CloseGone"), 1);
    EXPECT_EQ(std::count(fake->Calls.begin(), fake->Calls.end(), "Close"), 0);
}

// Reaches the protected fields.
class TProbeComm : public TCommObject {
public:
    using TCommObject::TCommObject;
    void SetTotals(uint32_t value) { FBytesRead = FBytesWritten = value; }
};

TEST_F(CommObjectTest, TotalsWrapModulo2To32)
{
    TProbeComm comm(MainWindowParams(), NewFakeCommDriver(fake));
    ASSERT_EQ(comm.Open(), 0);
    comm.SetTotals(0xFFFFFFF0u);
    uint8_t buffer[32] = {};
    fake->QueueInput(buffer, 32);
    EXPECT_EQ(comm.ReadData(buffer, 32), 32);
    EXPECT_EQ(comm.WriteData(buffer, 32), 32);
    EXPECT_EQ(comm.BytesRead(), 16u);
    EXPECT_EQ(comm.BytesWritten(), 16u);
}

TEST_F(CommObjectTest, FakeScopeReachesObjectsBuiltWithoutADriver)
{
    {
        TFakeCommScope scope(fake);
        TCommParams params = MainWindowParams();
        params.PortNbr = 9;
        TCommObject comm(params);
        EXPECT_EQ(comm.Open(), 0);
        EXPECT_EQ(fake->LastOpenName, "COM9");
    }
    EXPECT_TRUE(fake->OpenHandles.empty());
}

}  // namespace
