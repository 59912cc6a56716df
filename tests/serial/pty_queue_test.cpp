// The POSIX driver's own input queue on real pseudo-terminals: it takes in
// what arrives while nobody reads, up to the size asked for at open, keeps
// it in order, drops it on a purge, and hands it over before a vanished
// device is reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "serial/Comm32Pas.h"
#include "tests/serial/RawPty.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);
constexpr int32_t kPort = 7;
constexpr uint32_t kInQueue = 23040;

class PtyQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, slavePath));
        SetCommDeviceResolver([this](int32_t port) {
            return port == kPort ? slavePath : "/nonexistent/wirescribe-test/COM" + std::to_string(port);
        });
        params.PortNbr = kPort;
        params.BitRate = 921600;
        params.InQueueSize = kInQueue;
        params.OutQueueSize = 2048;
        params.DataBits = 8;
    }

    void TearDown() override
    {
        SetCommDeviceResolver({});
        if (master >= 0)
            close(master);
    }

    static std::vector<uint8_t> Pattern(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
        return bytes;
    }

    // Writes all of `bytes` to the far end, waiting while the pty is full;
    // how many went before the deadline.
    size_t WriteMaster(const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        const auto deadline = Clock::now() + kPatience;
        while (done < bytes.size() && Clock::now() < deadline) {
            const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            pollfd p{master, POLLOUT, 0};
            poll(&p, 1, 20);
        }
        return done;
    }

    // The queue's fill as ReadData sees it (a read of nothing takes nothing),
    // once it has reached `count` or the deadline has passed.
    static uint32_t QueuedOnceAt(TCommObject& comm, uint32_t count)
    {
        const auto deadline = Clock::now() + kPatience;
        uint8_t none[1];
        for (;;) {
            comm.ReadData(none, 0);
            if (comm.ComStat().cbInQue >= count || Clock::now() >= deadline)
                return comm.ComStat().cbInQue;
            poll(nullptr, 0, 5);
        }
    }

    static std::vector<uint8_t> ReadAll(TCommObject& comm)
    {
        std::vector<uint8_t> got;
        uint8_t buffer[1028];
        for (int32_t n; (n = comm.ReadData(buffer, sizeof buffer)) > 0;)
            got.insert(got.end(), buffer, buffer + n);
        return got;
    }

    int master = -1;
    std::string slavePath;
    TCommParams params;
};

TEST_F(PtyQueueTest, HoldsMoreThanThePtyWhileNobodyReadsUpToTheSizeAsked)
{
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    // More than a pseudo-terminal holds alone (14-27 KB), less than it holds
    // with the queue in front of it.
    const std::vector<uint8_t> bytes = Pattern(32 * 1024);
    ASSERT_EQ(WriteMaster(bytes), bytes.size());

    EXPECT_EQ(QueuedOnceAt(comm, kInQueue), kInQueue);  // never beyond the size asked
    EXPECT_EQ(comm.BytesRead(), 0u);

    std::vector<uint8_t> got = ReadAll(comm);
    const auto deadline = Clock::now() + kPatience;
    while (got.size() < bytes.size() && Clock::now() < deadline) {
        const std::vector<uint8_t> more = ReadAll(comm);
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(got, bytes);
}

TEST_F(PtyQueueTest, PurgeDropsWhatIsQueued)
{
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    ASSERT_EQ(WriteMaster(Pattern(3000)), 3000u);
    ASSERT_EQ(QueuedOnceAt(comm, 3000), 3000u);

    EXPECT_TRUE(comm.PurgeInput());
    uint8_t buffer[1028];
    EXPECT_EQ(comm.ReadData(buffer, sizeof buffer), 0);

    const std::vector<uint8_t> after = {'a', 'b', 'c'};
    ASSERT_EQ(WriteMaster(after), after.size());
    ASSERT_EQ(QueuedOnceAt(comm, 3), 3u);
    EXPECT_EQ(ReadAll(comm), after);
}

TEST_F(PtyQueueTest, BytesQueuedBeforeTheDeviceVanishedAreReadFirst)
{
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    const std::vector<uint8_t> bytes = Pattern(5000);
    ASSERT_EQ(WriteMaster(bytes), bytes.size());
    ASSERT_EQ(QueuedOnceAt(comm, 5000), 5000u);
    close(master);
    master = -1;

    EXPECT_EQ(ReadAll(comm), bytes);
    EXPECT_FALSE(comm.IsOpen());
}

TEST_F(PtyQueueTest, ClosesWhileTheQueueIsFullAndOpensAgainEmpty)
{
    {
        TCommObject comm(params);
        ASSERT_EQ(comm.Open(), 0);
        ASSERT_EQ(WriteMaster(Pattern(30000)), 30000u);
        ASSERT_EQ(QueuedOnceAt(comm, kInQueue), kInQueue);
        comm.Close();
        EXPECT_FALSE(comm.IsOpen());
    }
    TCommObject again(params);
    ASSERT_EQ(again.Open(), 0);
    uint8_t buffer[1028];
    EXPECT_EQ(again.ReadData(buffer, sizeof buffer), 0);
}

}  // namespace
