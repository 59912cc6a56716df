// Host name lookups of network ports keep the open's deadline: a resolver
// that does not answer (a hook that blocks stands for it) ends the open in
// time with the reason, and the lookup left behind ends by itself once the
// resolver answers. Names and addresses that answer at once still work.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/Comm32Pas.h"
#include "tests/support/WaitUntil.h"
#include "serial/CommFailureText.h"
#include "serial/NetDevice.h"
#include "serial/NetDriver.h"
#include "serial/NetSocket.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr auto kPatience = std::chrono::seconds(10);
constexpr auto kPollInterval = milliseconds(1);
// Slack for a loaded machine on top of a deadline, before a return counts
// as late.
constexpr auto kLateBy = std::chrono::seconds(3);

// A resolver that answers only when the test lets it (or after
// kResolverHold, so that a connect that waits for it fails rather than
// hangs).
constexpr auto kResolverHold = std::chrono::seconds(20);
struct TSlowResolver {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Answering = false;
    std::vector<std::string> Asked;

    void Lookup(const std::string& host)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        Asked.push_back(host);
        Changed.wait_for(lock, kResolverHold, [this] { return Answering; });
    }
    void Answer()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Answering = true;
        }
        Changed.notify_all();
    }
    std::vector<std::string> Hosts()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Asked;
    }
    bool StillHeld()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return !Answering;
    }
};

class NetLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ForgetNetDeviceStates();
        resolver = std::make_shared<TSlowResolver>();
        std::shared_ptr<TSlowResolver> held = resolver;
        SetNetLookupHookForTests([held](const std::string& host) { held->Lookup(host); });
    }

    void TearDown() override
    {
        SetNetLookupHookForTests({});
        resolver->Answer();
        // Every lookup left behind ends (and frees what it found).
        EXPECT_TRUE(LookupsEnded());
        SetCommDeviceResolver({});
    }

    static bool LookupsEnded()
    {
        return testkit::WaitUntil([] { return NetLookupsRunning() == 0; }, kPatience, kPollInterval);
    }

    std::shared_ptr<TSlowResolver> resolver;
};

TEST_F(NetLookupTest, ALookupThatDoesNotAnswerEndsTheConnectAtItsDeadline)
{
    const struct {
        int TimeoutMs;
        const char* Message;
    } cases[] = {
        {300, "the name lookup did not finish within 0.3 s"},
        {1250, "the name lookup did not finish within 1.25 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.TimeoutMs);
        TNetFailure failure;
        const auto start = Clock::now();
        const std::unique_ptr<TNetSocket> socket = TNetSocket::Connect("localhost", 1, c.TimeoutMs, failure);
        const auto took = Clock::now() - start;
        EXPECT_EQ(socket, nullptr);
        // Returned while the resolver still held the lookup.
        EXPECT_TRUE(resolver->StillHeld());
        EXPECT_EQ(failure.Kind, TNetError::NameNotFound);
        EXPECT_EQ(failure.Message, c.Message);
        EXPECT_GE(took, milliseconds(c.TimeoutMs));
        EXPECT_LT(took, milliseconds(c.TimeoutMs) + kLateBy);
    }
    EXPECT_EQ(resolver->Hosts(), (std::vector<std::string>{"localhost", "localhost"}));
    EXPECT_EQ(NetLookupsRunning(), 2u);
}

TEST_F(NetLookupTest, TheOpenOfAPortWhoseNameDoesNotResolveEndsInTimeSayingWhy)
{
    const std::string device = "rfc2217://localhost:7001";
    SetCommDeviceResolver([&device](int32_t) { return device; });
    TCommParams params;
    params.PortNbr = 5;
    params.BitRate = 115200;
    params.InQueueSize = 4096;
    params.OutQueueSize = 2048;
    params.DataBits = 8;
    TCommObject comm(params);
    const auto start = Clock::now();
    EXPECT_EQ(comm.Open(), 3);
    const auto took = Clock::now() - start;
    EXPECT_TRUE(resolver->StillHeld());
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_EQ(comm.LastFailure(),
              (TCommFailureInfo{TCommFailure::HostNotFound, 0, device, "the name lookup did not finish within 5 s"}));
    EXPECT_EQ(CommFailureText(comm.LastFailure()),
              "The host name localhost was not found (the name lookup did not finish within 5 s).");
    EXPECT_EQ(NetDeviceState(device), TNetState::NameNotFound);
    EXPECT_GE(took, milliseconds(kNetConnectTimeoutMs));
    EXPECT_LT(took, milliseconds(kNetConnectTimeoutMs) + kLateBy);
}

TEST_F(NetLookupTest, NamesThatAnswerAndAddressesStillConnect)
{
    // Nothing need listen at the port: what matters is that the host was
    // found. An address is taken as it is, without a lookup.
    resolver->Answer();
    const struct {
        const char* Host;
        bool LookedUp;
    } cases[] = {
        {"127.0.0.1", false},
        {"::1", false},
        {"localhost", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Host);
        const size_t before = resolver->Hosts().size();
        TNetFailure failure;
        const std::unique_ptr<TNetSocket> socket = TNetSocket::Connect(c.Host, 1, kNetConnectTimeoutMs, failure);
        EXPECT_NE(failure.Kind, TNetError::NameNotFound) << failure.Message;
        EXPECT_EQ(resolver->Hosts().size(), before + (c.LookedUp ? 1 : 0));
    }
}

// Names under "invalid" (RFC 6761) are answered at once, never asked of the
// system's name servers.
TEST_F(NetLookupTest, InvalidNamesAreNotFoundWithoutALookup)
{
    resolver->Answer();
    for (const char* host : {"no-such-host.invalid", "NO-SUCH-HOST.Invalid.", "invalid"}) {
        SCOPED_TRACE(host);
        TNetFailure failure;
        const std::unique_ptr<TNetSocket> socket = TNetSocket::Connect(host, 1, kNetConnectTimeoutMs, failure);
        EXPECT_EQ(socket, nullptr);
        EXPECT_EQ(failure.Kind, TNetError::NameNotFound) << failure.Message;
    }
    EXPECT_TRUE(resolver->Hosts().empty());
}

}  // namespace
