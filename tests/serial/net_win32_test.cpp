// Network ports on Windows (Winsock) against the same servers as on Linux:
// under wine, scripts/wine-ctest starts them on 127.0.0.1, each with a socat
// pseudo-terminal pair behind it, and names them in the environment:
//
//   WIRESCRIBE_TEST_SER2NET_RFC2217  ser2net's port, rfc2217://127.0.0.1:N
//   WIRESCRIBE_TEST_SER2NET_PEER     its pair's far end, a Z: path
//   WIRESCRIBE_TEST_TCP_LISTENER     a socat listener, tcp://127.0.0.1:M
//   WIRESCRIBE_TEST_TCP_PEER         its pair's far end
//
// Each case skips, saying why, when they are not given. (The server's port
// settings and the server ending are tested on Linux, where the test itself
// can read the server's pseudo-terminal and end the server.)
#include <gtest/gtest.h>

#include "tests/serial/ComFarEnd_win32.h"
#include "tests/support/Windows_win32.h"

#include <chrono>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>

#include "serial/Comm32Pas.h"
#include "tests/support/WaitUntil.h"
#include "serial/CommFailureText.h"
#include "serial/NetDevice.h"
#include "tests/support/CommParams.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);
constexpr int32_t kNetPort = 5;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable reads as an empty one, so callers need one test for both, and no string is
    // built from a null pointer.
    return value ? value : "";
}

template <class Condition>
bool WaitFor(Condition done)
{
    return testkit::WaitUntil(done, kPatience, std::chrono::milliseconds(1));
}

TCommParams NetParams()
{
    return WindowCommParams(kNetPort, 115200);
}

std::string TrickyBytes()
{
    std::string bytes(256, '\0');
    // Counts through all 256 byte values, with char wrapping from 127 to -128 on the way where it
    // is signed.
    std::iota(bytes.begin(), bytes.end(), '\0');
    // The explicit lengths keep the NULs. The result is 256 + 300 + 300 + 5 = 861 bytes, which
    // fits in both queues of NetParams.
    return bytes + std::string(300, '\xFF') + std::string(300, '\0') + std::string("\xFF\xFB\x2C\r\n", 5);
}

// A TCP port on 127.0.0.1 that nothing listens on now.
uint16_t FreeTcpPort()
{
    WSADATA data;
    // Winsock calls fail until the library has been started in the process, and this may run
    // before any port has been opened.
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // sin_port is still 0, which lets the system choose a free port, and getsockname then tells
    // which one it was. The socket is closed without ever listening, so a connection to that port
    // is refused.
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

class NetWin32Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Connection states are looked up by device address alone, outside any one port object, so
        // those of an earlier case are dropped first.
        ForgetNetDeviceStates();
        // The lambda reads `device` when a port is resolved and not now, so a case may set or
        // change it after SetUp. Ports other than kNetPort resolve to a fixed COM name.
        SetCommDeviceResolver([this](int32_t port) { return port == kNetPort ? device : "\\\\.\\COM99"; });
    }
    // The resolver holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { SetCommDeviceResolver({}); }

    // The server `urlVar` names, with the far end `peerVar` names open.
    bool HaveServer(const char* urlVar, const char* peerVar)
    {
        device = Env(urlVar);
        const std::string peer = Env(peerVar);
        if (device.empty() || peer.empty()) return false;
        farEnd = std::make_unique<TComFarEnd>(peer, kPatience);
        return farEnd->IsOpen();
    }

    void BytesPassBothWaysExactly()
    {
        TCommObject comm(NetParams());
        ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
        EXPECT_EQ(NetDeviceState(device), TNetState::Connected);
        const std::string bytes = TrickyBytes();
        ASSERT_TRUE(farEnd->Send(bytes));
        std::string got;
        char block[1028];
        EXPECT_TRUE(WaitFor([&] {
            got.append(block, static_cast<size_t>(comm.ReadData(block, sizeof block)));
            return got.size() >= bytes.size();
        }));
        EXPECT_TRUE(got == bytes);

        size_t sent = 0;
        EXPECT_TRUE(WaitFor([&] {
            sent += static_cast<size_t>(comm.WriteData(bytes.data() + sent, static_cast<int32_t>(bytes.size() - sent)));
            return sent == bytes.size();
        }));
        EXPECT_TRUE(farEnd->Receive(bytes.size()) == std::vector<uint8_t>(bytes.begin(), bytes.end()));
        comm.Close();
        EXPECT_EQ(NetDeviceState(device), TNetState::Reachable);
    }

    std::string device;
    std::unique_ptr<TComFarEnd> farEnd;
};

constexpr const char* kNoServer = "no server named in WIRESCRIBE_TEST_SER2NET_* / WIRESCRIBE_TEST_TCP_*; "
                                  "scripts/wine-ctest starts them";

TEST_F(NetWin32Test, BytesPassBothWaysExactlyThroughSer2net)
{
    // GTEST_SKIP returns from the function it stands in, so it has to be in the test body and not
    // in HaveServer.
    if (!HaveServer("WIRESCRIBE_TEST_SER2NET_RFC2217", "WIRESCRIBE_TEST_SER2NET_PEER")) GTEST_SKIP() << kNoServer;
    BytesPassBothWaysExactly();
}

TEST_F(NetWin32Test, BytesPassBothWaysExactlyOverRawTcp)
{
    if (!HaveServer("WIRESCRIBE_TEST_TCP_LISTENER", "WIRESCRIBE_TEST_TCP_PEER")) GTEST_SKIP() << kNoServer;
    // The bytes include FF FB 2C, a telnet command by its looks, which must arrive unchanged on a
    // plain TCP connection.
    BytesPassBothWaysExactly();
}

TEST_F(NetWin32Test, ASettingTheServerDoesNotAnswerFailsTheOpenNamingIt)
{
    if (!HaveServer("WIRESCRIBE_TEST_SER2NET_RFC2217", "WIRESCRIBE_TEST_SER2NET_PEER")) GTEST_SKIP() << kNoServer;
    TCommParams params = NetParams();
    // The value 1 means 1.5 stop bits here, as in the Windows DCB, and the expected failure text
    // spells it out.
    params.StopBits = 1;
    TCommObject comm(params);
    EXPECT_EQ(comm.Open(), 1);
    EXPECT_EQ(comm.LastFailure().Detail, "stop bits 1.5 (no answer from the server within 2 s)");
}

TEST_F(NetWin32Test, ConnectionFailuresFailTheOpenWithTheirReasons)
{
    const std::string nobody = "tcp://127.0.0.1:" + std::to_string(FreeTcpPort());
    // These cases need no server and so are not skipped. The .invalid domain is reserved and does
    // not resolve, and the last address lacks its closing bracket and its port.
    const struct {
        std::string Device;
        TCommFailure Kind;
    } cases[] = {
        {nobody, TCommFailure::ConnectionRefused},
        {"rfc2217://no-such-host.invalid:7001", TCommFailure::HostNotFound},
        {"tcp://[::1", TCommFailure::BadAddress},
    };
    for (const auto& c : cases) {
        device = c.Device;
        TCommObject comm(NetParams());
        // Failing to connect gives 3, whereas a setting that gets no answer, as in the case above,
        // gives 1. The kind then tells the connection failures apart.
        EXPECT_EQ(comm.Open(), 3) << c.Device;
        EXPECT_EQ(comm.LastFailure().Kind, c.Kind) << c.Device << ": " << CommFailureText(comm.LastFailure());
    }
}

}  // namespace
