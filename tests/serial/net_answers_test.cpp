// rfc2217:// ports against the tests' own RFC 2217 server, which answers
// every SET-CONTROL command (flow control, DTR, RTS) as a server with real
// modem lines does, the answers together in one packet or apart: each
// answer is matched to its own command. And the host names a user writes
// for such a server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "serial/Comm32Pas.h"
#include "serial/CommFailureText.h"
#include "serial/NetDevice.h"
#include "serial/Rfc2217.h"
#include "tests/support/Rfc2217Server.h"
#include "tests/support/CommParams.h"
#include "tests/support/CommReads.h"
#include "tests/serial/NetPortFixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using TDelivery = TRfc2217TestServer::TDelivery;
constexpr auto kPatience = std::chrono::seconds(10);
constexpr int32_t kNetPort = 6;

const char* DeliveryName(TDelivery delivery)
{
    switch (delivery) {
    case TDelivery::Together: return "together";
    case TDelivery::BackToBack: return "back to back";
    case TDelivery::OnePacketEach: return "one packet each";
    case TDelivery::ByteByByte: return "byte by byte";
    }
    return "?";
}

constexpr TDelivery kDeliveries[] = {TDelivery::Together, TDelivery::BackToBack, TDelivery::OnePacketEach,
                                     TDelivery::ByteByByte};

class NetAnswersTest : public TNetPortTest<kNetPort> {
protected:
    static TCommParams Params(uint8_t flow)
    {
        TCommParams p = WindowCommParams(kNetPort, 115200);
        p.FlowCntl = flow;
        return p;
    }

    static std::string Read(TCommObject& comm, size_t count) { return ReadFromComm(comm, count, kPatience); }
};

struct TFlowCase {
    const char* Name;
    uint8_t FlowCntl;  // TCommParams code
    uint8_t Flow;  // the SET-CONTROL value sent for it
    std::vector<uint8_t> Sent;  // every SET-CONTROL value, in order
};

const TFlowCase kFlows[] = {
    {"no flow control", 0, ComPort::FlowNone, {ComPort::FlowNone, ComPort::DtrOn, ComPort::RtsOn}},
    {"XON/XOFF", 2, ComPort::FlowXonXoff, {ComPort::FlowXonXoff, ComPort::DtrOn, ComPort::RtsOn}},
    // RTS belongs to the handshake: it is not set by hand.
    {"RTS/CTS", 1, ComPort::FlowHardware, {ComPort::FlowHardware, ComPort::DtrOn}},
};

TEST_F(NetAnswersTest, OpensWhenTheServerAnswersEverySetControlHoweverTheAnswersTravel)
{
    for (TDelivery delivery : kDeliveries) {
        for (const TFlowCase& flow : kFlows) {
            SCOPED_TRACE(std::string(DeliveryName(delivery)) + ", " + flow.Name);
            TRfc2217TestServer server({delivery, true, 0});
            device = server.Url();
            TCommObject comm(Params(flow.FlowCntl));
            EXPECT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
            // The server did answer the modem lines too.
            EXPECT_EQ(server.ControlValues(), flow.Sent);
            EXPECT_EQ(server.ControlAnswers(), flow.Sent);
            if (!comm.IsOpen()) continue;

            // The session goes on carrying data after the answers.
            const std::string bytes("\xFF\x00\xFF\xFA\x2C\x05\x08\xFF\xF0z", 10);
            ASSERT_TRUE(server.SendData(bytes));
            EXPECT_EQ(Read(comm, bytes.size()), bytes);
            comm.Close();
        }
    }
}

TEST_F(NetAnswersTest, OpensWhenTheServerAnswersOnlyTheFlowControl)
{
    // ser2net on a port without modem lines (a pseudo-terminal) leaves DTR
    // and RTS unanswered.
    for (TDelivery delivery : kDeliveries) {
        SCOPED_TRACE(DeliveryName(delivery));
        TRfc2217TestServer server({delivery, false, 0});
        device = server.Url();
        TCommObject comm(Params(1));
        EXPECT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
        EXPECT_EQ(server.ControlAnswers(), std::vector<uint8_t>{ComPort::FlowHardware});
    }
}

// A server that sets a rate close to the one asked (118000 for 115200,
// within the tolerance) opens, and the port reports the server's rate as the
// line's; one that answers the rate asked reports that.
TEST_F(NetAnswersTest, TheRateTheServerAnswersIsTheLinesRate)
{
    for (const uint32_t applied : {118000u, 0u}) {
        SCOPED_TRACE(applied);
        TRfc2217TestServer::TBehaviour behaviour;
        behaviour.RateApplied = applied;
        TRfc2217TestServer server(behaviour);
        device = server.Url();
        TCommObject comm(Params(0));
        ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
        EXPECT_EQ(comm.LineBitRate(), applied != 0 ? applied : 115200u);
        EXPECT_EQ(comm.Params().BitRate, 115200u);
        comm.Close();
        // Closed, the port says what it was asked for.
        EXPECT_EQ(comm.LineBitRate(), 115200u);
    }
}

TEST_F(NetAnswersTest, AnotherFlowControlThanAskedFailsTheOpenNamingTheOneTheServerSet)
{
    // The modem lines' answers come after the flow control's and must not
    // be taken for it.
    const struct {
        uint8_t FlowCntl;
        uint8_t Applied;
        const char* Detail;
    } cases[] = {
        {1, ComPort::FlowNone, "flow control RTS/CTS (the server set none)"},
        {0, ComPort::FlowXonXoff, "flow control none (the server set XON/XOFF)"},
        {2, 19, "flow control XON/XOFF (the server set code 19)"},  // DSR flow control
    };
    for (TDelivery delivery : kDeliveries) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(DeliveryName(delivery)) + ", " + c.Detail);
            TRfc2217TestServer server({delivery, true, c.Applied});
            device = server.Url();
            TCommObject comm(Params(c.FlowCntl));
            EXPECT_EQ(comm.Open(), 1);
            EXPECT_FALSE(comm.IsOpen());
            EXPECT_EQ(comm.LastFailure(), (TCommFailureInfo{TCommFailure::SettingRefused, 0, device, c.Detail}));
        }
    }
}

TEST_F(NetAnswersTest, AHostNameOrAnAddressReachesTheServer)
{
    TRfc2217TestServer server({TDelivery::Together, true, 0});
    // "localhost" may name ::1 first, where nothing listens: the next
    // address is tried.
    for (const char* host : {"127.0.0.1", "localhost", "LocalHost"}) {
        SCOPED_TRACE(host);
        device = server.Url(host);
        TCommObject comm(Params(0));
        EXPECT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
        EXPECT_EQ(NetDeviceState(device), TNetState::Connected);
    }
    EXPECT_EQ(server.Connections(), 3);
}

}  // namespace
