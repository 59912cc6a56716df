// A pseudo-terminal whose far end hangs up with bytes still queued in the
// driver: whichever transfer meets the hang-up first, the port object
// closes itself and every byte received before it is still handed out, in
// order and with its arrival time (ReadData while the object is open,
// ReadLeftOver after it closed itself). Close drops what is left.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "serial/Comm32Pas.h"
#include "tests/serial/RawPty.h"
#include "tests/support/CommParams.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);
constexpr int32_t kPort = 7;

class PtyGoneQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, slavePath));
        SetCommDeviceResolver([this](int32_t) { return slavePath; });
        params = WindowCommParams(kPort, 115200);
    }

    void TearDown() override
    {
        SetCommDeviceResolver({});
        if (master >= 0) close(master);
    }

    // The far end sends `bytes`; true once the driver has queued them all.
    bool SendAndWaitQueued(TCommObject& comm, const std::string& bytes)
    {
        size_t done = 0;
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            if (done < bytes.size()) {
                const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
                if (n > 0) done += static_cast<size_t>(n);
            }
            comm.WriteData(nullptr, 0);  // a status query only
            if (done == bytes.size() && comm.ComStat().cbInQue == bytes.size()) return true;
            poll(nullptr, 0, 2);
        }
        return false;
    }

    void HangUp()
    {
        close(master);
        master = -1;
    }

    static std::string Pattern(size_t size)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        return bytes;
    }

    int master = -1;
    std::string slavePath;
    TCommParams params;
};

enum class TNoticedBy { Write, Read };

class PtyGoneFirstTest : public PtyGoneQueueTest, public ::testing::WithParamInterface<TNoticedBy> {};

TEST_P(PtyGoneFirstTest, EveryByteQueuedBeforeTheHangUpIsStillHandedOut)
{
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    const std::string sent = Pattern(5000);
    ASSERT_TRUE(SendAndWaitQueued(comm, sent));
    HangUp();

    std::string got;
    uint8_t buffer[1028];
    if (GetParam() == TNoticedBy::Write) {
        // A playback's one-byte write meets the hang-up first.
        const uint8_t byte = 'x';
        EXPECT_EQ(comm.WriteData(&byte, 1), 0);
        EXPECT_FALSE(comm.IsOpen());
        EXPECT_EQ(comm.ReadData(buffer, sizeof buffer), 0);
        EXPECT_EQ(comm.LeftOverBytes(), sent.size());
    } else {
        // The reads deliver what came first, then report the device gone.
        for (int32_t n; (n = comm.ReadData(buffer, sizeof buffer)) > 0;)
            got.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
        EXPECT_FALSE(comm.IsOpen());
    }
    std::vector<TCommArrival> arrivals;
    for (int32_t n; (n = comm.ReadLeftOver(buffer, sizeof buffer, arrivals)) > 0;) {
        EXPECT_LE(n, 1028);
        ASSERT_FALSE(arrivals.empty());
        EXPECT_EQ(arrivals.front().Offset, 0u);
        EXPECT_GT(arrivals.front().ArrivalNs, 0);
        got.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(comm.BytesRead(), sent.size());
    EXPECT_EQ(comm.LeftOverBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(NoticedBy, PtyGoneFirstTest, ::testing::Values(TNoticedBy::Write, TNoticedBy::Read),
                         [](const auto& info) {
                             return std::string(info.param == TNoticedBy::Write ? "Write" : "Read");
                         });

TEST_F(PtyGoneQueueTest, CloseAndOpenDropWhatTheVanishedDeviceLeft)
{
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    ASSERT_TRUE(SendAndWaitQueued(comm, Pattern(300)));
    HangUp();
    const uint8_t byte = 'x';
    EXPECT_EQ(comm.WriteData(&byte, 1), 0);
    ASSERT_EQ(comm.LeftOverBytes(), 300u);
    comm.Close();
    EXPECT_EQ(comm.LeftOverBytes(), 0u);
    uint8_t buffer[16];
    std::vector<TCommArrival> arrivals;
    EXPECT_EQ(comm.ReadLeftOver(buffer, sizeof buffer, arrivals), 0);
    EXPECT_TRUE(arrivals.empty());
}

}  // namespace
