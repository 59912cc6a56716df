// The POSIX driver's own input queue on real pseudo-terminals: it takes in
// what arrives while nobody reads, up to seconds of the line (never less
// than asked or 1 MiB), keeps it in order, drops it on a purge, hands it
// over before a vanished device is reported, holds the sender when full
// under flow control and reports a loss when full without it, and tells
// when each chunk arrived.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "serial/Comm32Pas.h"
#include "serial/posix_seams.h"
#include "tests/serial/RawPty.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);
constexpr int32_t kPort = 7;
constexpr uint32_t kInQueue = 23040;
// The queue's size at 921600 baud and below: the 1 MiB floor.
constexpr uint32_t kQueueFloor = 1 << 20;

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
        if (master >= 0) close(master);
    }

    static std::vector<uint8_t> Pattern(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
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

    // Writes what the pty takes now, without waiting; how many it took.
    size_t WriteNow(const std::vector<uint8_t>& bytes, size_t from)
    {
        size_t done = from;
        while (done < bytes.size()) {
            const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return done - from;
    }

    // Fills the queue to `limit` and the pty behind it: returns how many of
    // `bytes` went in, once the queue is full and the pty refuses more.
    size_t FillUntilHeld(TCommObject& comm, const std::vector<uint8_t>& bytes, uint32_t limit)
    {
        size_t written = 0;
        const auto deadline = Clock::now() + kPatience;
        uint8_t none[1];
        while (Clock::now() < deadline) {
            const size_t n = WriteNow(bytes, written);
            written += n;
            comm.ReadData(none, 0);
            if (n == 0 && comm.ComStat().cbInQue >= limit) return written;
            poll(nullptr, 0, 2);
        }
        return written;
    }

    // Reads everything through the object while writing the rest of
    // `bytes`, until all of it came or the deadline passed.
    std::vector<uint8_t> ReadAllWhileWriting(TCommObject& comm, const std::vector<uint8_t>& bytes, size_t written)
    {
        std::vector<uint8_t> got;
        const auto deadline = Clock::now() + kPatience;
        while (got.size() < bytes.size() && Clock::now() < deadline) {
            written += WriteNow(bytes, written);
            const std::vector<uint8_t> more = ReadAll(comm);
            got.insert(got.end(), more.begin(), more.end());
            if (more.empty()) poll(nullptr, 0, 2);
        }
        return got;
    }

    // The queue's fill as ReadData sees it (a read of nothing takes nothing),
    // once it has reached `count` or the deadline has passed.
    static uint32_t QueuedOnceAt(TCommObject& comm, uint32_t count)
    {
        const auto deadline = Clock::now() + kPatience;
        uint8_t none[1];
        for (;;) {
            comm.ReadData(none, 0);
            if (comm.ComStat().cbInQue >= count || Clock::now() >= deadline) return comm.ComStat().cbInQue;
            poll(nullptr, 0, 5);
        }
    }

    static std::vector<uint8_t> ReadAll(TCommObject& comm)
    {
        std::vector<uint8_t> got;
        uint8_t buffer[1028];
        for (int32_t n; (n = comm.ReadData(buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
        return got;
    }

    int master = -1;
    std::string slavePath;
    TCommParams params;
};

struct QueueSizeCase {
    const char* name;
    uint32_t bitRate;
    uint32_t asked;
    uint32_t size;  // how much the queue holds
};

class PtyQueueSizeTest : public PtyQueueTest, public ::testing::WithParamInterface<QueueSizeCase> {};

// Far more than the pty (14-27 KB) and the size the window asks for, while
// nobody reads; never more than the queue's size; nothing lost or reordered.
TEST_P(PtyQueueSizeTest, HoldsSecondsOfTheLineWhileNobodyReads)
{
    const QueueSizeCase& c = GetParam();
    params.BitRate = c.bitRate;
    params.InQueueSize = c.asked;
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    const std::vector<uint8_t> bytes = Pattern(c.size + 64 * 1024);

    const size_t written = FillUntilHeld(comm, bytes, c.size);
    EXPECT_EQ(comm.ComStat().cbInQue, c.size);
    EXPECT_LT(written, bytes.size());  // the pty held the rest back
    EXPECT_EQ(comm.BytesRead(), 0u);

    EXPECT_EQ(ReadAllWhileWriting(comm, bytes, written), bytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PtyQueueSizeTest,
                         ::testing::Values(QueueSizeCase{"FloorAt921600", 921600, kInQueue, kQueueFloor},
                                           QueueSizeCase{"TenSecondsAt2Mbaud", 2000000, kInQueue, 2000000},
                                           QueueSizeCase{"AskedForMore", 921600, 1500000, 1500000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under flow control a full queue holds the sender: its writes are refused
// (they would block), no loss is reported, and once the queue is read the
// rest comes through.
TEST_F(PtyQueueTest, FullQueueUnderFlowControlHoldsTheSender)
{
    for (const uint8_t flow : {uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(flow == 1 ? "RTS/CTS" : "XON/XOFF");
        params.FlowCntl = flow;
        TCommObject comm(params);
        ASSERT_EQ(comm.Open(), 0);
        std::vector<uint8_t> bytes = Pattern(kQueueFloor + 64 * 1024);
        // XON/XOFF characters in the data would be taken as flow control.
        for (uint8_t& byte : bytes)
            if (byte == 0x11 || byte == 0x13) byte = 0x20;

        const size_t written = FillUntilHeld(comm, bytes, kQueueFloor);
        ASSERT_EQ(comm.ComStat().cbInQue, kQueueFloor);
        EXPECT_LT(written, bytes.size());
        uint8_t none[1];
        comm.ReadData(none, 0);
        EXPECT_EQ(comm.TakeInputLosses(), 0u);

        EXPECT_EQ(ReadAllWhileWriting(comm, bytes, written), bytes);
        EXPECT_EQ(comm.TakeInputLosses(), 0u);
    }
}

// Without flow control nothing holds the sender of a real line: a full
// queue with more waiting in the device is one loss, reported once, however
// often the status is asked, until the queue has been read down again. A
// pseudo-terminal holds its writer back instead (its writes are refused),
// so there a full queue is no loss at all.
struct FullQueueCase {
    const char* name;
    bool pseudoTerminal;  // as the driver finds it; false: a real line
    uint32_t lossesEachTime;
};

class PtyFullQueueTest : public PtyQueueTest, public ::testing::WithParamInterface<FullQueueCase> {
protected:
    void TearDown() override
    {
        SetPosixPseudoTerminalSeam({});
        PtyQueueTest::TearDown();
    }
};

TEST_P(PtyFullQueueTest, FullQueueWithoutFlowControl)
{
    const FullQueueCase& c = GetParam();
    SetPosixPseudoTerminalSeam([&c](int) { return c.pseudoTerminal; });
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    const std::vector<uint8_t> bytes = Pattern(kQueueFloor + 64 * 1024);
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        const size_t written = FillUntilHeld(comm, bytes, kQueueFloor);
        ASSERT_EQ(comm.ComStat().cbInQue, kQueueFloor);
        uint8_t none[1];
        comm.ReadData(none, 0);
        comm.ReadData(none, 0);
        EXPECT_EQ(comm.TakeInputLosses(), c.lossesEachTime);
        EXPECT_EQ(comm.LineErrors() & ceRxOver, c.lossesEachTime > 0 ? ceRxOver : 0u);

        // Reading it all (here nothing was really lost: a pty holds its
        // writer) reports nothing more.
        EXPECT_EQ(ReadAllWhileWriting(comm, bytes, written), bytes);
        comm.ReadData(none, 0);
        EXPECT_EQ(comm.TakeInputLosses(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, PtyFullQueueTest,
                         ::testing::Values(FullQueueCase{"PseudoTerminal", true, 0},
                                           FullQueueCase{"RealLine", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the seam the driver itself finds out that the device is a
// pseudo-terminal: 2 MB written in one go while nothing reads come through
// whole, and no loss is reported.
TEST_F(PtyQueueTest, APseudoTerminalFilledInOneGoReportsNoLoss)
{
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    const std::vector<uint8_t> bytes = Pattern(2 << 20);
    std::atomic<size_t> sent{0};
    std::thread sender([&] { sent = WriteMaster(bytes); });
    // Nothing reads until the queue is full and the pty holds the writer.
    ASSERT_EQ(QueuedOnceAt(comm, kQueueFloor), kQueueFloor);
    std::vector<uint8_t> got;
    uint32_t losses = comm.TakeInputLosses();
    const auto deadline = Clock::now() + kPatience;
    while (got.size() < bytes.size() && Clock::now() < deadline) {
        const std::vector<uint8_t> more = ReadAll(comm);
        losses += comm.TakeInputLosses();
        got.insert(got.end(), more.begin(), more.end());
        if (more.empty()) poll(nullptr, 0, 2);
    }
    sender.join();
    EXPECT_EQ(sent, bytes.size());
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(losses, 0u);
    EXPECT_EQ(comm.LineErrors() & (ceRxOver | ceOverrun), 0u);
}

// Each chunk the driver took from the tty keeps the time it arrived: two
// bursts with a gap between them are two entries at least the gap apart.
TEST_F(PtyQueueTest, ReadDataTimedTellsWhenEachBurstArrived)
{
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    constexpr auto kGap = std::chrono::milliseconds(50);
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    };

    const int64_t beforeFirst = now();
    ASSERT_EQ(WriteMaster({'a', 'b', 'c', 'd', 'e'}), 5u);
    ASSERT_EQ(QueuedOnceAt(comm, 5), 5u);
    const int64_t afterFirst = now();
    // The gap: the second burst goes once the clock has moved on by it.
    while (Clock::now() < Clock::time_point(std::chrono::nanoseconds(afterFirst)) + kGap) poll(nullptr, 0, 5);
    ASSERT_EQ(WriteMaster({'f', 'g', 'h'}), 3u);
    ASSERT_EQ(QueuedOnceAt(comm, 8), 8u);
    const int64_t afterSecond = now();

    // A read that splits the first burst: its time stays with the rest.
    uint8_t buffer[16];
    std::vector<TCommArrival> arrivals;
    ASSERT_EQ(comm.ReadDataTimed(buffer, 2, arrivals), 2);
    ASSERT_EQ(arrivals.size(), 1u);
    const int64_t first = arrivals[0].ArrivalNs;
    EXPECT_EQ(arrivals[0].Offset, 0u);
    EXPECT_GE(first, beforeFirst);
    EXPECT_LE(first, afterFirst);

    ASSERT_EQ(comm.ReadDataTimed(buffer, sizeof buffer, arrivals), 6);
    EXPECT_EQ(std::string(buffer, buffer + 6), "cdefgh");
    ASSERT_GE(arrivals.size(), 2u);
    EXPECT_EQ(arrivals.front().Offset, 0u);
    EXPECT_EQ(arrivals.front().ArrivalNs, first);
    const auto second =
        std::find_if(arrivals.begin(), arrivals.end(), [](const TCommArrival& a) { return a.Offset == 3; });
    ASSERT_NE(second, arrivals.end());
    EXPECT_GE(second->ArrivalNs - first, std::chrono::nanoseconds(kGap).count());
    EXPECT_LE(second->ArrivalNs, afterSecond);
    EXPECT_EQ(comm.BytesRead(), 8u);

    // Nothing queued: nothing read, no entries.
    EXPECT_EQ(comm.ReadDataTimed(buffer, sizeof buffer, arrivals), 0);
    EXPECT_TRUE(arrivals.empty());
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
        const std::vector<uint8_t> bytes = Pattern(kQueueFloor + 64 * 1024);
        FillUntilHeld(comm, bytes, kQueueFloor);
        ASSERT_EQ(comm.ComStat().cbInQue, kQueueFloor);
        comm.Close();
        EXPECT_FALSE(comm.IsOpen());
    }
    TCommObject again(params);
    ASSERT_EQ(again.Open(), 0);
    uint8_t buffer[1028];
    EXPECT_EQ(again.ReadData(buffer, sizeof buffer), 0);
}

}  // namespace

// The receive waitable (TCommObject::ReceiveWaitable) is ready while bytes
// are queued, from the moment they are, and not once a read has emptied the
// queue, nor while nothing came.
TEST_F(PtyQueueTest, TheReceiveWaitableIsReadyWhileBytesAreQueued)
{
    TCommObject comm(params);
    EXPECT_EQ(comm.ReceiveWaitable(), -1);  // closed
    ASSERT_EQ(comm.Open(), 0);
    const int waitable = static_cast<int>(comm.ReceiveWaitable());
    ASSERT_GE(waitable, 0);
    const auto ready = [waitable](int timeoutMs) {
        pollfd p{waitable, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    };
    EXPECT_FALSE(ready(0));
    const std::vector<uint8_t> bytes = {'a', 'b', 'c', 'd'};
    ASSERT_EQ(WriteMaster(bytes), bytes.size());
    // Woken by the bytes themselves, well before this deadline.
    EXPECT_TRUE(ready(10'000));
    uint8_t two[2];
    ASSERT_EQ(QueuedOnceAt(comm, 4), 4u);
    ASSERT_EQ(comm.ReadData(two, sizeof two), 2);
    EXPECT_TRUE(ready(0));  // two still queued
    EXPECT_EQ(ReadAll(comm), (std::vector<uint8_t>{'c', 'd'}));
    EXPECT_FALSE(ready(0));
    ASSERT_EQ(WriteMaster({'e'}), 1u);
    EXPECT_TRUE(ready(10'000));
    EXPECT_EQ(ReadAll(comm), (std::vector<uint8_t>{'e'}));
    EXPECT_FALSE(ready(0));
}
