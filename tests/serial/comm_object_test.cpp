// TCommObject's own logic, against the scripted device.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <numeric>
#include <vector>

#include "serial/Comm32Pas.h"
#include "serial/CommDriver.h"
#include "serial/FakeCommDriver.h"

namespace {

using Calls = std::vector<std::string>;

// What the main window asks for: port 3, 23040/2048-byte queues.
TCommParams MainWindowParams()
{
    TCommParams p;
    p.PortNbr = 3;
    p.BitRate = 9600;
    p.InQueueSize = 23040;
    p.OutQueueSize = 2048;
    p.Parity = 0;
    p.StopBits = 0;
    p.FlowCntl = 0;
    p.DataBits = 8;
    return p;
}

class CommObjectTest : public ::testing::Test {
protected:
    std::unique_ptr<TCommObject> Make(const TCommParams& params = MainWindowParams())
    {
        return std::make_unique<TCommObject>(params, NewFakeCommDriver(fake));
    }

    // An open object with the call log cleared.
    std::unique_ptr<TCommObject> MakeOpen(const TCommParams& params = MainWindowParams())
    {
        auto comm = Make(params);
        EXPECT_EQ(comm->Open(), 0);
        fake->Calls.clear();
        return comm;
    }

    std::shared_ptr<TFakeComm> fake = std::make_shared<TFakeComm>();
};

TEST_F(CommObjectTest, StartsClosedWithItsStartValuesAndTouchesNoDevice)
{
    TCommParams params = MainWindowParams();
    params.PortNbr = 7;
    params.BitRate = 57600;
    auto comm = Make(params);

    EXPECT_FALSE(comm->IsOpen());
    EXPECT_EQ(comm->LastError(), 0);
    EXPECT_EQ(comm->LineErrors(), 0u);
    EXPECT_EQ(comm->BytesWritten(), 0u);
    EXPECT_EQ(comm->BytesRead(), 0u);
    EXPECT_EQ(comm->ModemStatus(), 0u);
    EXPECT_EQ(comm->ComStat().Flags, 0x7F);
    EXPECT_EQ(comm->ComStat().cbInQue, 0u);
    EXPECT_EQ(comm->ComStat().cbOutQue, 0u);
    EXPECT_EQ(comm->Handle(), CommInvalidHandle);
    EXPECT_EQ(comm->Params().PortNbr, 7);
    EXPECT_EQ(comm->Params().BitRate, 57600u);
    EXPECT_EQ(comm->Dcb(), TDCB{});
    EXPECT_TRUE(fake->Calls.empty());
}

TEST_F(CommObjectTest, OpenTalksToTheDriverInTheWrittenOrder)
{
    auto comm = Make();
    ASSERT_EQ(comm->Open(), 0);
    EXPECT_TRUE(comm->IsOpen());
    EXPECT_EQ(comm->LastError(), 0);
    EXPECT_NE(comm->Handle(), CommInvalidHandle);
    EXPECT_EQ(fake->Calls, (Calls{"Open COM3", "SetupQueues 23040 2048", "Purge 5", "Purge 10",
                               "GetState", "SetState"}));
    EXPECT_EQ(fake->OpenHandles.size(), 1u);
}

struct OpenFailureCase {
    const char* name;
    bool TFakeComm::*refusal;
    uint8_t code;
    const char* text;
    Calls calls;
    TCommFailure kind;  // what LastFailure says without a scripted reason
};

class OpenFailureTest : public CommObjectTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, ReturnsItsCodeAndLeavesNoDeviceOpen)
{
    const OpenFailureCase& c = GetParam();
    (*fake).*(c.refusal) = true;
    auto comm = Make();

    EXPECT_EQ(comm->Open(), c.code);
    EXPECT_EQ(comm->LastError(), c.code);
    EXPECT_STREQ(CommOpenErrorText[c.code], c.text);
    EXPECT_FALSE(comm->IsOpen());
    EXPECT_TRUE(fake->OpenHandles.empty());
    EXPECT_EQ(fake->Calls, c.calls);
    EXPECT_EQ(comm->LastFailure(), (TCommFailureInfo{c.kind, 0, "COM3", ""}));

    // Closed: Close and the transfers touch nothing.
    fake->Calls.clear();
    comm->Close();
    uint8_t buffer[4] = {};
    EXPECT_EQ(comm->ReadData(buffer, 4), 0);
    EXPECT_EQ(comm->WriteData(buffer, 4), 0);
    EXPECT_TRUE(fake->Calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"DeviceMissing", &TFakeComm::RefuseOpen, 3, "Open failed", {"Open COM3"},
            TCommFailure::NotFound},
        OpenFailureCase{"QueuesRefused", &TFakeComm::RefuseQueues, 2, "Invalid buffer length",
            {"Open COM3", "SetupQueues 23040 2048", "Close"}, TCommFailure::Other},
        OpenFailureCase{"StateUnreadable", &TFakeComm::RefuseGetState, 4, "Get comm state failed",
            {"Open COM3", "SetupQueues 23040 2048", "Purge 5", "Purge 10", "GetState", "Close"},
            TCommFailure::Other},
        OpenFailureCase{"StateRefused", &TFakeComm::RefuseSetState, 1, "Set DCB error",
            {"Open COM3", "SetupQueues 23040 2048", "Purge 5", "Purge 10", "GetState", "SetState",
                "Close"}, TCommFailure::SettingRefused}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommObjectTest, ScriptedFailureReasonIsPassedOnAndClearedByASuccessfulOpen)
{
    fake->RefuseSetState = true;
    fake->Failure = {TCommFailure::SettingRefused, 22, "/dev/ttyUSB0", "bit rate 300 (device kept 1200)"};
    auto comm = Make();
    EXPECT_EQ(comm->Open(), 1);
    EXPECT_EQ(comm->LastFailure(), fake->Failure);

    fake->RefuseSetState = false;
    EXPECT_EQ(comm->Open(), 0);
    EXPECT_EQ(comm->LastFailure(), TCommFailureInfo{});
    // Opening an open object changes nothing, the failure included.
    EXPECT_EQ(comm->Open(), 0);
    EXPECT_EQ(comm->LastFailure(), TCommFailureInfo{});
}

TEST_F(CommObjectTest, OpenDiscardsWhatWasQueuedBefore)
{
    fake->QueueInput("stale");
    auto comm = MakeOpen();
    uint8_t buffer[8];
    EXPECT_EQ(comm->ReadData(buffer, 8), 0);
}

TEST_F(CommObjectTest, FailedOpenKeepsNoHandleAndCanBeRetried)
{
    fake->RefuseOpen = true;
    auto comm = Make();
    ASSERT_EQ(comm->Open(), 3);
    EXPECT_EQ(comm->Handle(), CommInvalidHandle);

    fake->RefuseOpen = false;
    EXPECT_EQ(comm->Open(), 0);
    EXPECT_EQ(comm->LastError(), 0);
    EXPECT_TRUE(comm->IsOpen());
}

TEST_F(CommObjectTest, OpenOnAnOpenObjectChangesNothing)
{
    auto comm = MakeOpen();
    const TCommHandle handle = comm->Handle();
    EXPECT_EQ(comm->Open(), 0);
    EXPECT_EQ(comm->Handle(), handle);
    EXPECT_TRUE(fake->Calls.empty());
    EXPECT_EQ(fake->OpenHandles.size(), 1u);
}

TEST_F(CommObjectTest, DeviceNameIsComAndThePortNumber)
{
    for (int32_t port : {1, 12, 0, -4}) {
        TCommParams params = MainWindowParams();
        params.PortNbr = port;
        Make(params)->Open();
        EXPECT_EQ(fake->LastOpenName, "COM" + std::to_string(port));
    }
}

TEST(CommPortNumberTest, ReadsComAndADecimalNumberOnly)
{
    const std::pair<const char*, int32_t> cases[] = {{"COM1", 1}, {"COM12", 12}, {"COM007", 7},
        {"COM2147483647", 2147483647}, {"COM2147483648", 0}, {"COM99999999999", 0}, {"COM0", 0},
        {"COM-4", 0}, {"COM", 0}, {"COM3 ", 0}, {"com3", 0}, {"LPT1", 0}, {"", 0}};
    for (const auto& [name, port] : cases)
        EXPECT_EQ(CommPortNumber(name), port) << name;
}

struct DcbCase {
    uint8_t parity, stopBits, flowCntl;
    uint32_t flags;
    uint8_t dcbParity, dcbStopBits;
};

class DcbTest : public CommObjectTest, public ::testing::WithParamInterface<DcbCase> {};

TEST_P(DcbTest, FlagsWordIsRebuiltFromZero)
{
    const DcbCase& c = GetParam();
    // Every flag the device reports set: none of them may survive.
    fake->DeviceDcb.Flags = 0x7FFF;
    TCommParams params = MainWindowParams();
    params.Parity = c.parity;
    params.StopBits = c.stopBits;
    params.FlowCntl = c.flowCntl;
    auto comm = Make(params);
    ASSERT_EQ(comm->Open(), 0);

    EXPECT_EQ(comm->Dcb().Flags, c.flags) << std::hex << comm->Dcb().Flags;
    EXPECT_EQ(comm->Dcb().Parity, c.dcbParity);
    EXPECT_EQ(comm->Dcb().StopBits, c.dcbStopBits);
    EXPECT_EQ(fake->LastSetDcb, comm->Dcb());
}

INSTANTIATE_TEST_SUITE_P(Examples, DcbTest,
    ::testing::Values(
        // no parity, no flow control
        DcbCase{0, 0, 0, 0x1011, parityNone, stopOne},
        // even parity, hardware handshake
        DcbCase{2, 0, 1, 0x2017, parityEven, stopOne},
        // XON/XOFF both ways, RTS held on
        DcbCase{0, 0, 2, 0x1311, parityNone, stopOne},
        // out-of-range codes fall back: no parity, one stop bit, no flow control
        DcbCase{3, 5, 9, 0x1011, parityNone, stopOne},
        DcbCase{1, 1, 0, 0x1013, parityOdd, stopOneAndHalf},
        DcbCase{2, 2, 2, 0x1313, parityEven, stopTwo}));

TEST_F(CommObjectTest, OpenSetsRateSizeAndThresholdsAndKeepsTheRest)
{
    fake->DeviceDcb.XonChar = 0x21;
    fake->DeviceDcb.XoffChar = 0x23;
    fake->DeviceDcb.ErrorChar = 0x3F;
    const TDCB device = fake->DeviceDcb;
    TCommParams params = MainWindowParams();
    params.BitRate = 123457;
    params.DataBits = 264;  // 0x108: only the low 8 bits count
    auto comm = Make(params);
    ASSERT_EQ(comm->Open(), 0);

    const TDCB& dcb = comm->Dcb();
    EXPECT_EQ(dcb.BaudRate, 123457u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.XonLim, 2304);
    EXPECT_EQ(dcb.XoffLim, 11520);
    EXPECT_EQ(dcb.XonChar, 0x21);
    EXPECT_EQ(dcb.XoffChar, 0x23);
    EXPECT_EQ(dcb.ErrorChar, 0x3F);
    EXPECT_EQ(dcb.EofChar, device.EofChar);
    EXPECT_EQ(dcb.DCBlength, device.DCBlength);
}

TEST_F(CommObjectTest, ThresholdsAreStoredIn16Bits)
{
    TCommParams params = MainWindowParams();
    params.InQueueSize = 200000;
    auto comm = Make(params);
    ASSERT_EQ(comm->Open(), 0);
    EXPECT_EQ(comm->Dcb().XonLim, 20000);
    EXPECT_EQ(comm->Dcb().XoffLim, 100000 % 65536);
}

TEST_F(CommObjectTest, ReadsQueuedBytesInBlocksUntilNoneAreLeft)
{
    std::vector<uint8_t> sent(5000);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7);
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
class TUntimedDriver : public TCommDriver {
public:
    explicit TUntimedDriver(std::unique_ptr<TCommDriver> inner) : FInner(std::move(inner)) {}
    TCommHandle Open(const std::string& name) override { return FInner->Open(name); }
    bool SetupQueues(TCommHandle h, uint32_t in, uint32_t out) override { return FInner->SetupQueues(h, in, out); }
    bool GetState(TCommHandle h, TDCB& dcb) override { return FInner->GetState(h, dcb); }
    bool SetState(TCommHandle h, const TDCB& dcb) override { return FInner->SetState(h, dcb); }
    bool Purge(TCommHandle h, uint32_t flags) override { return FInner->Purge(h, flags); }
    TCommResult ClearError(TCommHandle h, uint32_t& errors, TComStat& stat) override
    {
        return FInner->ClearError(h, errors, stat);
    }
    TCommResult Read(TCommHandle h, void* buffer, uint32_t count, uint32_t& done) override
    {
        return FInner->Read(h, buffer, count, done);
    }
    // What a driver that cannot tell when bytes arrived does.
    TCommResult ReadTimed(TCommHandle h, void* buffer, uint32_t count, uint32_t& done,
        std::vector<TCommArrival>& arrivals) override
    {
        return CommReadStampedNow(*this, h, buffer, count, done, arrivals);
    }
    TCommResult Write(TCommHandle h, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return FInner->Write(h, buffer, count, done);
    }
    TCommResult WriteQueued(TCommHandle h, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return FInner->WriteQueued(h, buffer, count, done);
    }
    bool GetModemStatus(TCommHandle h, uint32_t& status) override { return FInner->GetModemStatus(h, status); }
    void Close(TCommHandle h) override { FInner->Close(h); }
    void CloseGone(TCommHandle h, TInputQueue& left) override { FInner->CloseGone(h, left); }
    TCommFailureInfo LastFailure() const override { return FInner->LastFailure(); }
    TCommTiming ArrivalTiming() const override { return FInner->ArrivalTiming(); }
    intptr_t ReceiveWaitable(TCommHandle h) override { return FInner->ReceiveWaitable(h); }

private:
    std::unique_ptr<TCommDriver> FInner;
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
        WriteCase{"OneShort", 2047, -1, 1028}, WriteCase{"AboveTheSize", 4096, -1, 1028},
        WriteCase{"DriverTakesPart", 0, 100, 100}, WriteCase{"DriverTakesNothing", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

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
    std::string got = c.write ? std::string() : std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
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
