// A device vanishing while bytes flow both ways (a recording and a playback
// on one port): whichever call meets the end first, every byte the driver
// took from the device before it went is handed out, in order, and nothing
// else. Many tries each, on real pseudo-terminals (the far end hangs up
// mid-flow) and on a raw network port (the server sends more than the input
// queue holds and closes while the playback still writes).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "serial/Comm32Pas.h"
#include "serial/NetDriver.h"
#include "serial/posix_seams.h"
#include "tests/serial/RawPty.h"
#include "tests/support/CommParams.h"
#include "tests/support/Loopback_posix.h"
#include "tests/serial/ForwardingDriver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);
constexpr int32_t kPort = 7;

TCommParams Params(uint32_t bitRate)
{
    return WindowCommParams(kPort, bitRate);
}

std::string Pattern(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Counts every byte the driver's readers put in an input queue, while it lives.
class TQueuedBytes final : public TPosixReaderObserver {
public:
    TQueuedBytes() { SetPosixReaderObserver(this); }
    ~TQueuedBytes() override { SetPosixReaderObserver(nullptr); }
    uint64_t Bytes() const { return FBytes.load(); }

    void WaitedForRoom(int64_t) override {}
    void LockTaken(int64_t) override {}
    void Queued(uint64_t bytes, int64_t, int64_t) override { FBytes.fetch_add(bytes); }

private:
    std::atomic<uint64_t> FBytes{0};
};

size_t FirstDifference(const std::string& got, const std::string& sent)
{
    size_t i = 0;
    while (i < got.size() && i < sent.size() && got[i] == sent[i]) ++i;
    return i;
}

// Whether `got` is what the far end sent, from its start. A pseudo-terminal
// hanging up while its reader reads can hand the reader what its buffer
// held once more (the kernel's flush at the hang-up races the read): seen
// here as one run of earlier bytes repeated at the end. The driver queues
// what read() gives; that run is allowed, nothing else.
bool SentInOrder(const std::string& got, const std::string& sent)
{
    const size_t p = FirstDifference(got, sent);
    if (p == got.size()) return true;
    const std::string rest = got.substr(p);
    return rest.size() <= 4096 && sent.compare(0, p, got, 0, p) == 0
           && sent.substr(0, p).find(rest) != std::string::npos;
}

// Which call meets the vanished device first.
enum class TNoticedBy { Read, Write };

std::string NameOf(TNoticedBy by)
{
    return by == TNoticedBy::Read ? "Read" : "Write";
}

// Reads (ReadData) or plays (WriteData) until the port object has closed
// itself, then takes what it left over; everything received, in order.
std::string RunUntilGone(TCommObject& comm, TNoticedBy by, const std::atomic<bool>& hungUp)
{
    std::string got;
    std::vector<uint8_t> buffer(1028);
    const std::string block(1028, 'p');
    const auto deadline = Clock::now() + kPatience;
    while (comm.IsOpen() && Clock::now() < deadline) {
        if (by == TNoticedBy::Read || !hungUp) {
            // Before the end both go on, as in a loopback; after it only the
            // call whose order is tried.
            const int32_t n = comm.ReadData(buffer.data(), static_cast<int32_t>(buffer.size()));
            got.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(std::max(n, 0)));
        }
        if (by == TNoticedBy::Write && comm.IsOpen()) comm.WriteData(block.data(), static_cast<int32_t>(block.size()));
    }
    std::vector<TCommArrival> arrivals;
    for (int32_t n; (n = comm.ReadLeftOver(buffer.data(), static_cast<int32_t>(buffer.size()), arrivals)) > 0;)
        got.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    return got;
}

// A listening socket on the loopback and the port's device name for it.
void ListenForDevice(int& listener, std::string& device)
{
    uint16_t port = 0;
    listener = ::ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    device = "tcp://127.0.0.1:" + std::to_string(port);
}

// Sends all of `bytes` (false when the connection broke first).
bool SendAll(int peer, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = send(peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Closes once every byte has left this end, or once its kernel has stopped
// delivering them for a second; returns how many it had yet to deliver then.
// A peer whose reader waits on a full queue leaves the rest to its socket's
// own buffers, and how much those take is the kernel's (under memory
// pressure only a few KiB): bytes this end could not deliver never reached
// the peer.
int CloseOnceSent(int peer)
{
    int unsent = 0;
    auto stalled = Clock::now();
    for (int before = -1; ioctl(peer, TIOCOUTQ, &unsent) == 0 && unsent > 0; before = unsent) {
        if (unsent != before)
            stalled = Clock::now() + std::chrono::seconds(1);
        else if (Clock::now() >= stalled)
            break;
        poll(nullptr, 0, 1);
    }
    close(peer);
    return std::max(unsent, 0);
}

// Waits for `flag` (at most kPatience).
void AwaitFlag(const std::atomic<bool>& flag)
{
    for (const auto deadline = Clock::now() + kPatience; !flag && Clock::now() < deadline;) poll(nullptr, 0, 1);
}

class VanishStressTest : public ::testing::TestWithParam<TNoticedBy> {
protected:
    void TearDown() override { SetCommDeviceResolver({}); }
};

class VanishNetOpenTest : public ::testing::Test {
protected:
    void TearDown() override { SetCommDeviceResolver({}); }
};

// The far end sends without pause and reads the playback; it hangs up after
// a different amount each try, so the end meets the reader in every state
// (reading, committing, waiting).
TEST_P(VanishStressTest, APseudoTerminalHangingUpMidFlowKeepsEveryByteTheDriverTook)
{
    constexpr int kTries = 40;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        int master = -1;
        std::string slavePath;
        ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, slavePath));
        SetCommDeviceResolver([&slavePath](int32_t) { return slavePath; });
        // Before the open: the port's reader asks for the observer as it starts.
        TQueuedBytes queued;
        TCommObject comm(Params(921600));
        ASSERT_EQ(comm.Open(), 0);

        const std::string sent = Pattern(64 * 1024, static_cast<uint32_t>(attempt));
        const size_t hangUpAfter = 1000 + static_cast<size_t>(attempt) * 1531 % (sent.size() - 1000);
        std::atomic<bool> hungUp{false};
        std::thread farEnd([&] {
            size_t done = 0;
            char sink[4096];
            const auto deadline = Clock::now() + kPatience;
            while (done < hangUpAfter && Clock::now() < deadline) {
                const ssize_t n = write(master, sent.data() + done, std::min<size_t>(hangUpAfter - done, 997));
                if (n > 0) done += static_cast<size_t>(n);
                while (read(master, sink, sizeof sink) > 0) {}
                pollfd p{master, POLLIN | POLLOUT, 0};
                poll(&p, 1, 1);
            }
            close(master);
            hungUp = true;
        });
        const std::string got = RunUntilGone(comm, GetParam(), hungUp);
        farEnd.join();

        EXPECT_FALSE(comm.IsOpen());
        ASSERT_LE(got.size(), hangUpAfter);
        EXPECT_TRUE(SentInOrder(got, sent))
            << "not what the far end sent from byte " << FirstDifference(got, sent) << " of " << got.size();
        // The reader has ended: what it queued is all there is to hand out.
        EXPECT_EQ(got.size(), queued.Bytes()) << "bytes the driver took were lost";
    }
}

// A raw network port whose server sends more than the input queue holds and
// closes once its kernel has sent it all. When the playback meets the end
// first, nothing was read before: the reader waits on a full queue with the
// rest still in the socket. The server sends only once the port is open:
// opening purges the input queue, and the reader runs from the connect on,
// so bytes sent at once would be dropped by that purge (on a busy machine up
// to the whole first limit of the queue).
TEST_P(VanishStressTest, AServerClosingWithMoreThanTheQueueHoldsKeepsEveryByteItSent)
{
    constexpr int kTries = 4;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        int listener = -1;
        std::string device;
        ASSERT_NO_FATAL_FAILURE(ListenForDevice(listener, device));
        SetCommDeviceResolver([&device](int32_t) { return device; });

        // The queue holds ten seconds of the line: 4,000,000 bytes at 4 Mbit/s.
        // A little more than the queue holds: the rest must fit the socket's
        // own buffers while the reader waits (their size is the kernel's).
        const std::string sent = Pattern(4'000'000 + 16 * 1024, static_cast<uint32_t>(attempt + 100));
        std::atomic<bool> opened{false};
        std::atomic<bool> closed{false};
        std::atomic<int> unsent{0};
        std::thread server([&] {
            const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) return;
            AwaitFlag(opened);
            SendAll(peer, sent);
            unsent = CloseOnceSent(peer);
            closed = true;
        });
        TCommObject comm(Params(4000000));
        const uint8_t openResult = comm.Open();
        opened = true;
        ASSERT_EQ(openResult, 0);
        if (GetParam() == TNoticedBy::Write) AwaitFlag(closed);
        const std::string got = RunUntilGone(comm, GetParam(), closed);
        server.join();
        close(listener);

        EXPECT_FALSE(comm.IsOpen());
        // Every byte the server's kernel delivered; those it still held when
        // it closed may have come or not.
        EXPECT_GE(got.size(), sent.size() - static_cast<size_t>(unsent)) << "bytes the socket had taken were lost";
        EXPECT_LE(got.size(), sent.size());
        EXPECT_TRUE(sent.compare(0, got.size(), got) == 0)
            << "not what the server sent from byte " << FirstDifference(got, sent);
    }
}

INSTANTIATE_TEST_SUITE_P(NoticedBy, VanishStressTest, ::testing::Values(TNoticedBy::Read, TNoticedBy::Write),
                         [](const auto& info) { return NameOf(info.param); });

// Passes every call on to the network driver, but holds the first input
// purge (the one opening makes) until the reader has queued `before` bytes:
// the purge then meets them in the queue however busy the machine is.
class TPurgeOnceQueued final : public TForwardingDriver {
public:
    explicit TPurgeOnceQueued(size_t before)
        : TForwardingDriver(NewNetCommDriver()),
          FBefore(before)
    {}

    bool Purge(TCommHandle h, uint32_t flags) override
    {
        if ((flags & purgeRxClear) != 0 && !FHeld) {
            FHeld = true;
            const auto deadline = Clock::now() + kPatience;
            for (TComStat stat; stat.cbInQue < FBefore && Clock::now() < deadline; poll(nullptr, 0, 1)) {
                uint32_t errors = 0;
                Inner().ClearError(h, errors, stat);
            }
        }
        return Inner().Purge(h, flags);
    }

private:
    size_t FBefore;
    bool FHeld = false;
};

// Opening purges the input queue, and a network port's reader queues from
// the connect on: what a server sends at once (one socket read of it here)
// is dropped by that purge. Everything sent after the open is kept through
// the end, in order: the stress test above must send only then.
TEST_F(VanishNetOpenTest, WhatTheServerSentBeforeTheOpensPurgeIsDroppedAndAllAfterItKept)
{
    int listener = -1;
    std::string device;
    ASSERT_NO_FATAL_FAILURE(ListenForDevice(listener, device));
    SetCommDeviceResolver([&device](int32_t) { return device; });
    const std::string early = Pattern(64 * 1024, 7);
    const std::string late = Pattern(200 * 1024, 8);
    std::atomic<bool> opened{false};
    std::atomic<bool> closed{false};
    std::thread server([&] {
        const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return;
        SendAll(peer, early);
        AwaitFlag(opened);
        SendAll(peer, late);
        CloseOnceSent(peer);
        closed = true;
    });
    TCommObject comm(Params(4000000), std::make_unique<TPurgeOnceQueued>(early.size()));
    const uint8_t openResult = comm.Open();
    opened = true;
    ASSERT_EQ(openResult, 0);
    AwaitFlag(closed);
    const std::string got = RunUntilGone(comm, TNoticedBy::Write, closed);
    server.join();
    close(listener);

    EXPECT_FALSE(comm.IsOpen());
    EXPECT_EQ(got.size(), late.size());
    EXPECT_TRUE(got == late) << "not what the server sent after the open, from byte " << FirstDifference(got, late);
}

}  // namespace
