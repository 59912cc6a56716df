// Network ports under TCommObject against a real server: Debian's ser2net
// on 127.0.0.1 (RFC 2217 and raw TCP) and a plain socat listener, each with a
// pseudo-terminal pair behind it whose far end the test drives. The test
// resolver maps every port it is asked about: never a /dev/ttyS* device.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>

#include "serial/Comm32Pas.h"
#include "tests/support/WaitUntil.h"
#include "serial/CommFailureText.h"
#include "serial/NetDevice.h"
#include "serial/NetDriver.h"
#include "serial/posix_termios2.h"
#include "tests/support/Ser2Net.h"
#include "tests/support/CommParams.h"
#include "tests/support/CommReads.h"
#include "tests/support/Loopback_posix.h"
#include "tests/serial/NetPortFixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);
// How often a condition is looked at while a test waits for it.
constexpr auto kPollInterval = std::chrono::milliseconds(1);
constexpr int32_t kNetPort = 5;

TCommParams NetParams(uint32_t bitRate = 115200)
{
    return WindowCommParams(kNetPort, bitRate);
}

// Every byte value, runs of 0xFF and NUL, and data that looks like telnet.
std::string TrickyBytes()
{
    std::string bytes(256, '\0');
    std::iota(bytes.begin(), bytes.end(), '\0');
    bytes += std::string(300, '\xFF') + std::string(300, '\0');
    bytes += std::string("\xFF\xFB\x2C\xFF\xFA\x2C\x01\x00\x01\xC2\x00\xFF\xF0\r\n\r\0\r", 19);
    bytes += std::string(5000, '\xFF');
    return bytes;
}

class NetDriverTest : public TNetPortTest<kNetPort> {
protected:
    // Reads through the object until `count` bytes came or the deadline passed.
    static std::string ReadObject(TCommObject& comm, size_t count) { return ReadFromComm(comm, count, kPatience); }

    static size_t WriteObject(TCommObject& comm, const std::string& bytes)
    {
        size_t sent = 0;
        const auto deadline = Clock::now() + kPatience;
        while (sent < bytes.size() && Clock::now() < deadline && comm.IsOpen())
            sent += static_cast<size_t>(
                comm.WriteData(bytes.data() + sent, static_cast<int32_t>(std::min<size_t>(bytes.size() - sent, 1028))));
        return sent;
    }
};

struct TTransport {
    const char* Name;
    bool Rfc2217;
};

class NetTransportTest : public NetDriverTest, public ::testing::WithParamInterface<TTransport> {};

TEST_P(NetTransportTest, BytesPassBothWaysExactly)
{
    TSer2Net server;
    device = GetParam().Rfc2217 ? server.Rfc2217Url() : server.TcpUrl();
    TCommObject comm(NetParams());
    ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure()) << "\n" << server.Log();
    EXPECT_EQ(NetDeviceState(device), TNetState::Connected);
    ASSERT_TRUE(server.WaitServing());

    const std::string bytes = TrickyBytes();
    server.Line().Write(bytes);
    const std::string received = ReadObject(comm, bytes.size());
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes) << "the received bytes differ";

    ASSERT_EQ(WriteObject(comm, bytes), bytes.size());
    const std::string sent = server.Line().Read(bytes.size());
    EXPECT_EQ(sent.size(), bytes.size());
    EXPECT_TRUE(sent == bytes) << "the bytes that arrived differ";
    EXPECT_EQ(comm.BytesRead(), bytes.size());
    EXPECT_EQ(comm.BytesWritten(), bytes.size());

    comm.Close();
    EXPECT_EQ(NetDeviceState(device), TNetState::Reachable);
}

TEST_P(NetTransportTest, ArrivalTimesAreTakenWhenTheSocketReadTookTheBytes)
{
    TSer2Net server;
    device = GetParam().Rfc2217 ? server.Rfc2217Url() : server.TcpUrl();
    TCommObject comm(NetParams());
    ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
    ASSERT_TRUE(server.WaitServing());

    // A read of nothing refreshes the status, so cbInQue tells what is queued.
    const auto queued = [&comm](uint32_t count) {
        char none[1];
        const auto done = [&] {
            if (!comm.IsOpen()) return false;
            comm.ReadData(none, 0);
            return comm.ComStat().cbInQue >= count;
        };
        return testkit::WaitUntil(done, kPatience, kPollInterval);
    };
    const int64_t start = CommClockNs();
    server.Line().Write("first");
    ASSERT_TRUE(queued(5));
    const int64_t between = CommClockNs();
    server.Line().Write("second");
    ASSERT_TRUE(queued(11));
    const int64_t end = CommClockNs();

    char buffer[64];
    std::vector<TCommArrival> arrivals;
    ASSERT_EQ(comm.ReadDataTimed(buffer, sizeof buffer, arrivals), 11);
    EXPECT_EQ(std::string(buffer, 11), "firstsecond");
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[0].Offset, 0u);
    EXPECT_EQ(arrivals[1].Offset, 5u);
    EXPECT_GE(arrivals[0].ArrivalNs, start);
    EXPECT_LE(arrivals[0].ArrivalNs, between);
    EXPECT_GE(arrivals[1].ArrivalNs, between);
    EXPECT_LE(arrivals[1].ArrivalNs, end);
}

TEST_P(NetTransportTest, TheServerEndingIsTheDeviceGoneAfterEveryByteBeforeIt)
{
    TSer2Net server;
    device = GetParam().Rfc2217 ? server.Rfc2217Url() : server.TcpUrl();
    TCommObject comm(NetParams());
    ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
    ASSERT_TRUE(server.WaitServing());

    const std::string bytes = TrickyBytes();
    server.Line().Write(bytes);
    const auto deadline = Clock::now() + kPatience;
    char none[1];
    while (comm.ComStat().cbInQue < bytes.size() && Clock::now() < deadline) {
        comm.ReadData(none, 0);
        std::this_thread::sleep_for(kPollInterval);
    }
    ASSERT_EQ(comm.ComStat().cbInQue, bytes.size());
    server.Kill();

    // What came before the server went is delivered first, then the port
    // closes itself.
    EXPECT_TRUE(ReadObject(comm, bytes.size()) == bytes);
    char buffer[1028];
    while (comm.IsOpen() && Clock::now() < deadline) {
        EXPECT_EQ(comm.ReadData(buffer, sizeof buffer), 0);
        std::this_thread::sleep_for(kPollInterval);
    }
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_EQ(NetDeviceState(device), TNetState::Lost);
    EXPECT_EQ(comm.WriteData("x", 1), 0);
}

TEST_P(NetTransportTest, AWriteToAServerThatEndedClosesThePort)
{
    TSer2Net server;
    device = GetParam().Rfc2217 ? server.Rfc2217Url() : server.TcpUrl();
    TCommObject comm(NetParams());
    ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
    server.Kill();
    const std::string block(1028, 'w');
    const auto deadline = Clock::now() + kPatience;
    while (comm.IsOpen() && Clock::now() < deadline) comm.WriteData(block.data(), static_cast<int32_t>(block.size()));
    EXPECT_FALSE(comm.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Transports, NetTransportTest,
                         ::testing::Values(TTransport{"rfc2217", true}, TTransport{"tcp", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TLineCase {
    const char* Name;
    uint32_t BitRate;
    int32_t DataBits;
    uint8_t Parity;  // TCommParams codes
    uint8_t StopBits;
    uint8_t FlowCntl;
    // What the server's port is set to. (Its data bits and parity are sent
    // and answered too, but a pseudo-terminal keeps 8 bits without parity
    // whatever it is asked.)
    bool TwoStops;
    bool Hardware;
    bool XonXoff;
};

class NetLineTest : public NetDriverTest, public ::testing::WithParamInterface<TLineCase> {};

TEST_P(NetLineTest, TheLineSettingsArriveAtTheServersPort)
{
    const TLineCase& c = GetParam();
    TSer2Net server;
    device = server.Rfc2217Url();
    TCommParams params = NetParams(c.BitRate);
    params.DataBits = c.DataBits;
    params.Parity = c.Parity;
    params.StopBits = c.StopBits;
    params.FlowCntl = c.FlowCntl;
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());

    TPosixLine line;
    ASSERT_TRUE(PosixGetLine(server.Line().PortFd(), line));
    EXPECT_EQ(line.BitRate, c.BitRate);
    EXPECT_EQ(line.StopBits2, c.TwoStops);
    EXPECT_EQ(line.HardwareFlow, c.Hardware);
    EXPECT_EQ(line.XonXoffOut, c.XonXoff);
}

INSTANTIATE_TEST_SUITE_P(Settings, NetLineTest,
                         ::testing::Values(TLineCase{"rate115200_8N1", 115200, 8, 0, 0, 0, false, false, false},
                                           TLineCase{"rate9600_7E2_hardware", 9600, 7, 2, 2, 1, true, true, false},
                                           TLineCase{"rate1234567_8O1_xonxoff", 1234567, 8, 1, 0, 2, false, false,
                                                     true},
                                           TLineCase{"rate300_6N1", 300, 6, 0, 0, 0, false, false, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(NetDriverTest, ASettingTheServerDoesNotAnswerFailsTheOpenNamingIt)
{
    // ser2net on Linux has no one and a half stop bits and leaves the
    // request unanswered.
    TSer2Net server;
    device = server.Rfc2217Url();
    TCommParams params = NetParams();
    params.StopBits = 1;
    TCommObject comm(params);
    EXPECT_EQ(comm.Open(), 1);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_EQ(comm.LastFailure(), (TCommFailureInfo{TCommFailure::SettingRefused, 0, device,
                                                    "stop bits 1.5 (no answer from the server within 2 s)"}));
    EXPECT_EQ(NetDeviceState(device), TNetState::Reachable);

    // The server is free again at once.
    TCommObject again(NetParams());
    EXPECT_EQ(again.Open(), 0) << CommFailureText(again.LastFailure());
}

TEST_F(NetDriverTest, AServerWithoutTheComPortOptionFailsTheOpenWithTheReason)
{
    TSocatListener listener;
    device = "rfc2217://" + TestHost() + ":" + std::to_string(listener.Port());
    TCommObject comm(NetParams());
    EXPECT_EQ(comm.Open(), 1);
    EXPECT_EQ(comm.LastFailure().Kind, TCommFailure::SettingRefused);
    EXPECT_EQ(comm.LastFailure().Detail,
              "bit rate 115200 (the server did not agree to the telnet COM-PORT-OPTION within 2 s: is it an RFC 2217 "
              "server?)");
}

TEST_F(NetDriverTest, AServerBusyWithAnotherClientFailsTheOpen)
{
    TSer2Net server;
    device = server.Rfc2217Url();
    TCommObject first(NetParams());
    ASSERT_EQ(first.Open(), 0) << CommFailureText(first.LastFailure());
    TCommObject second(NetParams());
    EXPECT_EQ(second.Open(), 1);
    EXPECT_EQ(second.LastFailure().Kind, TCommFailure::Gone);
    EXPECT_EQ(CommFailureText(second.LastFailure()),
              "The server of " + device
                  + " closed the connection while the line was being set up (it may be serving another client, or "
                    "unable to open its own port).");
    EXPECT_TRUE(first.IsOpen());
}

TEST_F(NetDriverTest, ConnectionFailuresFailTheOpenWithTheirReasons)
{
    const uint16_t nobody = FreeTcpPort();
    const struct {
        std::string Device;
        TCommFailure Kind;
        TNetState State;
        const char* Text;  // the start of CommFailureText
    } cases[] = {
        {"rfc2217://127.0.0.1:" + std::to_string(nobody), TCommFailure::ConnectionRefused, TNetState::Refused,
         "The connection to 127.0.0.1:"},
        {"tcp://127.0.0.1:" + std::to_string(nobody), TCommFailure::ConnectionRefused, TNetState::Refused,
         "The connection to 127.0.0.1:"},
        {"tcp://[::1]:" + std::to_string(nobody), TCommFailure::ConnectionRefused, TNetState::Refused,
         "The connection to [::1]:"},
        {"rfc2217://no-such-host.invalid:7001", TCommFailure::HostNotFound, TNetState::NameNotFound,
         "The host name no-such-host.invalid was not found"},
        {"rfc2217://127.0.0.1", TCommFailure::BadAddress, TNetState::NotChecked,
         "rfc2217://127.0.0.1 is not a network port address: the port number is missing."},
    };
    for (const auto& c : cases) {
        device = c.Device;
        TCommObject comm(NetParams());
        EXPECT_EQ(comm.Open(), 3) << c.Device;
        EXPECT_FALSE(comm.IsOpen());
        EXPECT_EQ(comm.LastFailure().Kind, c.Kind) << c.Device;
        EXPECT_EQ(comm.LastFailure().Path, c.Device);
        EXPECT_EQ(NetDeviceState(c.Device), c.State) << c.Device;
        EXPECT_EQ(CommFailureText(comm.LastFailure()).rfind(c.Text, 0), 0u) << CommFailureText(comm.LastFailure());
        comm.Close();  // does nothing
    }
}

TEST_F(NetDriverTest, ARawPortCarriesBytesOnlyAndLeavesTheLineAlone)
{
    TSocatListener listener;
    device = listener.Url();
    TPosixLine before;
    ASSERT_TRUE(PosixGetLine(listener.Line().PortFd(), before));
    TCommParams params = NetParams(1200);
    params.Parity = 2;
    params.DataBits = 7;
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());

    const std::string bytes = TrickyBytes();
    listener.Line().Write(bytes);
    EXPECT_TRUE(ReadObject(comm, bytes.size()) == bytes);
    ASSERT_EQ(WriteObject(comm, bytes), bytes.size());
    EXPECT_TRUE(listener.Line().Read(bytes.size()) == bytes);

    TPosixLine after;
    ASSERT_TRUE(PosixGetLine(listener.Line().PortFd(), after));
    EXPECT_EQ(after.BitRate, before.BitRate);
    EXPECT_EQ(after.DataBits, before.DataBits);
}

TEST_F(NetDriverTest, TheCheckTriesAConnectionAndNotesTheState)
{
    TSer2Net server;
    EXPECT_EQ(CheckNetDevice(server.Rfc2217Url()), TNetState::Reachable);
    EXPECT_EQ(NetDeviceState(server.Rfc2217Url()), TNetState::Reachable);
    const std::string nobody = "tcp://127.0.0.1:" + std::to_string(FreeTcpPort());
    EXPECT_EQ(CheckNetDevice(nobody), TNetState::Refused);
    EXPECT_EQ(NetDeviceState(nobody), TNetState::Refused);

    // A port this program has open is left alone.
    device = server.Rfc2217Url();
    TCommObject comm(NetParams());
    ASSERT_EQ(comm.Open(), 0);
    ASSERT_TRUE(server.WaitServing());
    EXPECT_EQ(CheckNetDevice(device), TNetState::Connected);
    server.Line().Write("still here");
    EXPECT_EQ(ReadObject(comm, 10), "still here");
}

}  // namespace

namespace {

TEST_F(NetDriverTest, WhatTheServersLineHasYetToSendCountsAsQueuedOutput)
{
    // Closing purges the server's queue: a caller that waits for the output
    // to leave (wirescribe-cli after a playback) must see what the server's
    // line cannot have sent yet at its rate.
    TSer2Net server;
    device = server.Rfc2217Url();
    TCommObject comm(NetParams(9600));
    ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
    const std::string bytes(2400, 'q');  // 2.5 s of a 9600 bit/s line
    ASSERT_EQ(WriteObject(comm, bytes), bytes.size());
    char none[1];
    comm.ReadData(none, 0);
    EXPECT_GE(comm.ComStat().cbOutQue, 1200u);
    EXPECT_LE(comm.ComStat().cbOutQue, 2400u);
    const auto deadline = Clock::now() + kPatience;
    while (comm.ComStat().cbOutQue > 0 && Clock::now() < deadline) {
        comm.ReadData(none, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(comm.ComStat().cbOutQue, 0u);
    EXPECT_TRUE(server.Line().Read(bytes.size()) == bytes);
}

TEST_F(NetDriverTest, TheConnectionIsKeptAliveSoADeadPeerIsNoticed)
{
    // What the system says of the connection: a keepalive timer running
    // (ss shows "timer:(keepalive,...)" for it).
    TSer2Net server;
    device = server.TcpUrl();
    TCommObject comm(NetParams());
    ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
    const std::string command = "ss -tnoH state established '( dport = :" + std::to_string(server.TcpPort()) + " )'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string shown;
    char line[512];
    while (fgets(line, sizeof line, pipe)) shown += line;
    pclose(pipe);
    EXPECT_NE(shown.find("timer:(keepalive,"), std::string::npos) << shown;
}

TEST_F(NetDriverTest, ThePortOpensAgainAtOnceAfterAClose)
{
    // ser2net refuses a new client for a moment after one left (its port is
    // still being released): the open tries again while it sets the line.
    TSer2Net server;
    device = server.Rfc2217Url();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        TCommObject comm(NetParams());
        ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
        server.Line().Write("hello");
        EXPECT_EQ(ReadObject(comm, 5), "hello");
    }
}

// A server that takes nothing until the port closes: the socket fills, and
// what the driver still holds of a block when its write ends is not taken.
// Every byte counted as sent is one the server then receives, no more.
TEST_F(NetDriverTest, BytesTheSocketDidNotTakeAreNotCountedAsSent)
{
    uint16_t port = 0;
    const int listener = ListenOnLoopback(port, 4096);  // a small receive buffer
    ASSERT_GE(listener, 0);
    device = "tcp://127.0.0.1:" + std::to_string(port);

    std::atomic<bool> closed{false};
    size_t received = 0;
    std::thread server([&] {
        const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return;
        while (!closed) poll(nullptr, 0, 1);
        char buffer[65536];
        for (ssize_t n; (n = read(peer, buffer, sizeof buffer)) > 0;) received += static_cast<size_t>(n);
        close(peer);
    });

    uint64_t counted = 0;
    {
        TCommObject comm(NetParams(4000000));
        ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
        // A write window (100 ms) carries 40,000 bytes at 4 Mbit/s: offer one each.
        const std::string block(40000, 'n');
        const auto deadline = Clock::now() + kPatience;
        for (int32_t n = 0; Clock::now() < deadline;) {
            n = comm.WriteData(block.data(), static_cast<int32_t>(block.size()));
            counted += static_cast<uint64_t>(n);
            if (n < static_cast<int32_t>(block.size())) break;
        }
        EXPECT_TRUE(comm.IsOpen());
        EXPECT_EQ(counted, comm.BytesWritten());
    }
    closed = true;
    server.join();
    close(listener);
    EXPECT_GT(counted, 0u);
    EXPECT_EQ(received, counted);
}

}  // namespace
