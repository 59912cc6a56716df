// Network port URLs: which texts are network ports, what they parse to, and
// the reasons a malformed one is refused; the words for network failures.
#include <gtest/gtest.h>

#include "serial/CommFailureText.h"
#include "serial/NetDevice.h"

namespace {

TEST(NetAddressTest, OnlyTheTwoSchemesMakeANetworkPort)
{
    const struct {
        const char* Text;
        bool Net;
    } cases[] = {
        {"rfc2217://rig7.lab:7001", true},
        {"RFC2217://rig7.lab:7001", true},
        {"  tcp://10.0.0.5:7002", true},
        {"TCP://x", true},  // malformed, but meant as a network port: never opened as a path
        {"/dev/ttyUSB0", false},
        {"\\\\.\\COM12", false},
        {"tcp:/x:1", false},
        {"socket://x:1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsNetDevice(c.Text), c.Net) << c.Text;
}

TEST(NetAddressTest, ParsesHostNamesAddressesAndPorts)
{
    const struct {
        const char* Text;
        TNetAddress Address;
        const char* HostPort;
    } cases[] = {
        {"rfc2217://rig7.lab:7001", {TNetProtocol::Rfc2217, "rig7.lab", 7001}, "rig7.lab:7001"},
        {"tcp://rig7.lab:7002", {TNetProtocol::Tcp, "rig7.lab", 7002}, "rig7.lab:7002"},
        {"Rfc2217://127.0.0.1:1", {TNetProtocol::Rfc2217, "127.0.0.1", 1}, "127.0.0.1:1"},
        {"rfc2217://[::1]:7001", {TNetProtocol::Rfc2217, "::1", 7001}, "[::1]:7001"},
        {"tcp://[fe80::1%eth0]:65535", {TNetProtocol::Tcp, "fe80::1%eth0", 65535}, "[fe80::1%eth0]:65535"},
        {" tcp://pi-4_b:0100/ ", {TNetProtocol::Tcp, "pi-4_b", 100}, "pi-4_b:100"},
    };
    for (const auto& c : cases) {
        TNetAddress address;
        std::string error;
        ASSERT_TRUE(ParseNetAddress(c.Text, address, error)) << c.Text << ": " << error;
        EXPECT_EQ(address, c.Address) << c.Text;
        EXPECT_EQ(NetHostPortText(address), c.HostPort);
    }
}

TEST(NetAddressTest, RefusesMalformedUrlsSayingWhy)
{
    const struct {
        const char* Text;
        const char* Error;
    } cases[] = {
        {"/dev/ttyUSB0", "it does not begin with rfc2217:// or tcp://"},
        {"rfc2217://", "the host is missing"},
        {"rfc2217://:7001", "the host is missing"},
        {"rfc2217://rig7.lab", "the port number is missing"},
        {"rfc2217://rig7.lab:", "the port number is missing"},
        {"rfc2217://rig7.lab:0", "the port number is not between 1 and 65535"},
        {"rfc2217://rig7.lab:65536", "the port number is not between 1 and 65535"},
        {"rfc2217://rig7.lab:99999999999999999999", "the port number is not between 1 and 65535"},
        {"rfc2217://rig7.lab:70a", "the port number is not a number"},
        {"rfc2217://rig7.lab:-1", "the port number is not a number"},
        {"rfc2217://rig7.lab:7001/path", "the port number is not a number"},
        {"rfc2217://::1:7001", "an IPv6 address goes in brackets: [::1]:7001"},
        {"rfc2217://[::1:7001", "the IPv6 address has no closing bracket"},
        {"rfc2217://[::1]7001", "a colon and the port number must follow the bracket"},
        {"rfc2217://[::1]", "the port number is missing"},
        {"rfc2217://[10.0.0.1]:7001", "only an IPv6 address goes in brackets"},
        {"rfc2217://user@host:7001", "the host name holds a character it cannot"},
        {"rfc2217://ho st:7001", "the host name holds a character it cannot"},
        {"rfc2217://[::1 ]:7001", "the IPv6 address holds a character it cannot"},
    };
    for (const auto& c : cases) {
        TNetAddress address;
        std::string error;
        EXPECT_FALSE(ParseNetAddress(c.Text, address, error)) << c.Text;
        EXPECT_EQ(error, c.Error) << c.Text;
    }
}

TEST(NetAddressTest, StatesAreKeptPerUrlAndStartUnchecked)
{
    ForgetNetDeviceStates();
    EXPECT_EQ(NetDeviceState("rfc2217://a:1"), TNetState::NotChecked);
    NoteNetDeviceState("rfc2217://a:1", TNetState::Refused);
    NoteNetDeviceState(" tcp://a:1 ", TNetState::Connected);
    EXPECT_EQ(NetDeviceState("rfc2217://a:1"), TNetState::Refused);
    EXPECT_EQ(NetDeviceState("tcp://a:1"), TNetState::Connected);
    EXPECT_EQ(NetDeviceState("rfc2217://a:2"), TNetState::NotChecked);
    ForgetNetDeviceStates();
    EXPECT_EQ(NetDeviceState("rfc2217://a:1"), TNetState::NotChecked);

    const struct {
        TNetState State;
        const char* Text;
    } texts[] = {
        {TNetState::NotChecked, "not checked"},      {TNetState::Connected, "connected"},
        {TNetState::Reachable, "reachable"},         {TNetState::Refused, "refused"},
        {TNetState::Unreachable, "unreachable"},     {TNetState::TimedOut, "timed out"},
        {TNetState::NameNotFound, "name not found"}, {TNetState::Lost, "connection lost"},
    };
    for (const auto& t : texts) EXPECT_EQ(NetStateText(t.State), t.Text);
}

TEST(NetAddressTest, FailuresAreToldInTheUsersWords)
{
    const std::string url = "rfc2217://rig7.lab:7001";
    const struct {
        TCommFailureInfo Failure;
        std::string Text;
    } cases[] = {
        {{TCommFailure::ConnectionRefused, 111, url, "Connection refused"},
         "The connection to rig7.lab:7001 was refused: nothing listens on that port. "
         "Check the port number and that the serial server runs there."},
        {{TCommFailure::HostUnreachable, 113, url, "No route to host"},
         "The host rig7.lab cannot be reached (No route to host). Check the network and the host's address."},
        {{TCommFailure::ConnectTimedOut, 110, "tcp://[::1]:9", ""},
         "The host ::1 did not answer at port 9 in time: it may be off, or a firewall drops the connection."},
        {{TCommFailure::HostNotFound, -2, url, "Name or service not known"},
         "The host name rig7.lab was not found (Name or service not known)."},
        {{TCommFailure::BadAddress, 0, "tcp://rig7.lab", "the port number is missing"},
         "tcp://rig7.lab is not a network port address: the port number is missing. Write rfc2217://HOST:PORT or "
         "tcp://HOST:PORT (an IPv6 address in brackets: [::1]:7001)."},
        {{TCommFailure::SettingRefused, 0, url, "stop bits 1.5 (no answer from the server within 2 s)"},
         "The device rfc2217://rig7.lab:7001 refused a line setting: stop bits 1.5 (no answer from the server "
         "within 2 s)."},
        {{TCommFailure::Gone, 0, url, "the server closed the connection while the line was being set up"},
         "The server of rfc2217://rig7.lab:7001 closed the connection while the line was being set up (it may be "
         "serving another client, or unable to open its own port)."},
    };
    for (const auto& c : cases) EXPECT_EQ(CommFailureText(c.Failure), c.Text);
}

}  // namespace
