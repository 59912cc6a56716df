// TCommObject's own logic against the scripted device: opening, the
// port's name, the line settings it sets.
#include "tests/serial/CommObjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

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
    // Flags starts at 0x7F and not at zero, and keeps that value until a status query succeeds;
    // FailedStatusQueryTransfersNothing relies on the same value.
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
    EXPECT_EQ(fake->Calls,
              (Calls{"Open COM3", "SetupQueues 23040 2048", "Purge 5", "Purge 10", "GetState", "SetState"}));
    EXPECT_EQ(fake->OpenHandles.size(), 1u);
}

struct OpenFailureCase {
    const char* name;
    // A pointer to member lets one table row name the TFakeComm switch to set, so a single test
    // body covers each refused step.
    bool TFakeComm::*refusal;
    uint8_t code;
    const char* text;
    Calls calls;
    TCommFailure kind;  // what LastFailure says without a scripted reason
};

class OpenFailureTest : public CommObjectTest, public ::testing::WithParamInterface<OpenFailureCase> {};

// A refused step ends the sequence at once. If the device was already opened, Close must follow;
// if Open itself was refused, there is no handle and the log holds only that one call.
TEST_P(OpenFailureTest, ReturnsItsCodeAndLeavesNoDeviceOpen)
{
    const OpenFailureCase& c = GetParam();
    (*fake).*(c.refusal) = true;
    auto comm = Make();

    EXPECT_EQ(comm->Open(), c.code);
    EXPECT_EQ(comm->LastError(), c.code);
    // The return code doubles as the index into CommOpenErrorText, so codes and table entries have
    // to change together.
    EXPECT_STREQ(CommOpenErrorText[c.code], c.text);
    EXPECT_FALSE(comm->IsOpen());
    EXPECT_TRUE(fake->OpenHandles.empty());
    EXPECT_EQ(fake->Calls, c.calls);
    // With no scripted reason, the failure still names the device and the kind of failure, with a
    // zero code and an empty detail text.
    EXPECT_EQ(comm->LastFailure(), (TCommFailureInfo{c.kind, 0, "COM3", ""}));

    // Closed: Close and the transfers touch nothing.
    fake->Calls.clear();
    comm->Close();
    uint8_t buffer[4] = {};
    EXPECT_EQ(comm->ReadData(buffer, 4), 0);
    EXPECT_EQ(comm->WriteData(buffer, 4), 0);
    EXPECT_TRUE(fake->Calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{
            "DeviceMissing", &TFakeComm::RefuseOpen, 3, "Open failed", {"Open COM3"}, TCommFailure::NotFound},
        OpenFailureCase{"QueuesRefused",
                        &TFakeComm::RefuseQueues,
                        2,
                        "Invalid buffer length",
                        {"Open COM3", "SetupQueues 23040 2048", "Close"},
                        TCommFailure::Other},
        OpenFailureCase{"StateUnreadable",
                        &TFakeComm::RefuseGetState,
                        4,
                        "Get comm state failed",
                        {"Open COM3", "SetupQueues 23040 2048", "Purge 5", "Purge 10", "GetState", "Close"},
                        TCommFailure::Other},
        OpenFailureCase{"StateRefused",
                        &TFakeComm::RefuseSetState,
                        1,
                        "Set DCB error",
                        {"Open COM3", "SetupQueues 23040 2048", "Purge 5", "Purge 10", "GetState", "SetState", "Close"},
                        TCommFailure::SettingRefused}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommObjectTest, ScriptedFailureReasonIsPassedOnAndClearedByASuccessfulOpen)
{
    fake->RefuseSetState = true;
    // The scripted reason replaces the one derived from the failed step and must come through
    // LastFailure unchanged, device name included, even though the object asked for COM3.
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

// Input is queued before Open runs, so an empty read afterwards shows that opening throws away
// bytes left from an earlier session.
TEST_F(CommObjectTest, OpenDiscardsWhatWasQueuedBefore)
{
    fake->QueueInput("stale");
    auto comm = MakeOpen();
    uint8_t buffer[8];
    EXPECT_EQ(comm->ReadData(buffer, 8), 0);
}

// A failed Open must leave the object as good as new: the same object opens once the device is
// there, and the successful call sets LastError back from 3 to 0.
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
    // An unchanged handle, an empty log and a single open handle together rule out a silent close
    // and reopen, which would lose queued input.
    const TCommHandle handle = comm->Handle();
    EXPECT_EQ(comm->Open(), 0);
    EXPECT_EQ(comm->Handle(), handle);
    EXPECT_TRUE(fake->Calls.empty());
    EXPECT_EQ(fake->OpenHandles.size(), 1u);
}

TEST_F(CommObjectTest, DeviceNameIsComAndThePortNumber)
{
    // The number is not range-checked on the way to the driver: 0 becomes "COM0" and -4 becomes
    // "COM-4". The temporary object dies at the end of its statement, so each port is closed
    // before the next is opened.
    for (int32_t port : {1, 12, 0, -4}) {
        TCommParams params = MainWindowParams();
        params.PortNbr = port;
        Make(params)->Open();
        EXPECT_EQ(fake->LastOpenName, "COM" + std::to_string(port));
    }
}

TEST(CommPortNumberTest, ReadsComAndADecimalNumberOnly)
{
    const std::pair<const char*, int32_t> cases[] = {{"COM1", 1},
                                                     {"COM12", 12},
                                                     {"COM007", 7},
                                                     {"COM2147483647", 2147483647},
                                                     {"COM2147483648", 0},
                                                     {"COM99999999999", 0},
                                                     {"COM0", 0},
                                                     {"COM-4", 0},
                                                     {"COM", 0},
                                                     {"COM3 ", 0},
                                                     {"com3", 0},
                                                     {"LPT1", 0},
                                                     {"", 0}};
    for (const auto& [name, port] : cases) EXPECT_EQ(CommPortNumber(name), port) << name;
}

// The first three fields are codes as TCommParams takes them; the others are what the DCB must
// hold after Open.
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
    // The object's DCB and the one the driver received must be the same, so callers can read the
    // line settings from Dcb without asking the device.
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

// The limits come from the input queue size: a tenth, 23040 / 10 = 2304, for XonLim and half,
// 23040 / 2 = 11520, for XoffLim. The odd bit rate passes through unrounded, and the special
// characters set on the device beforehand must survive.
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

// Both limits are cut to 16 bits without clamping. For a queue of 200000, a tenth is 20000 and
// fits, but half is 100000, which is stored as 100000 - 65536 = 34464.
TEST_F(CommObjectTest, ThresholdsAreStoredIn16Bits)
{
    TCommParams params = MainWindowParams();
    params.InQueueSize = 200000;
    auto comm = Make(params);
    ASSERT_EQ(comm->Open(), 0);
    EXPECT_EQ(comm->Dcb().XonLim, 20000);
    EXPECT_EQ(comm->Dcb().XoffLim, 100000 % 65536);
}

}  // namespace
