// The driver every real open goes through (serial/DeviceDriver.h), on a
// pseudo-terminal whose transmit queue is made to report unsent bytes, as a
// UART's does while the line carries them (a pseudo-terminal's always reads
// empty): queued blocks go out back to back, a waiting write is held.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "serial/Comm32Pas.h"
#include "serial/posix_seams.h"
#include "tests/serial/RawPty.h"
#include "tests/support/CommParams.h"

namespace {

using Clock = std::chrono::steady_clock;

class DeviceDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, slavePath));
        SetCommDeviceResolver([this](int32_t) { return slavePath; });
        params = WindowCommParams(4, 115200);
        // The line never catches up while the test runs.
        SetPosixUnsentSeam([](int, int) { return 500; });
    }

    void TearDown() override
    {
        SetPosixUnsentSeam({});
        SetCommDeviceResolver({});
        close(master);
    }

    // What the far end has received, waiting for `size` bytes at most 10 s.
    std::string Receive(size_t size)
    {
        std::string got;
        char buffer[4096];
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (got.size() < size && Clock::now() < deadline) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
            else {
                pollfd p{master, POLLIN, 0};
                poll(&p, 1, 10);
            }
        }
        return got;
    }

    int master = -1;
    std::string slavePath;
    TCommParams params;
};

TEST_F(DeviceDriverTest, QueuedBlocksAreTakenWhileTheTransmitQueueHoldsBytes)
{
    TCommObject comm(params);  // the default driver: the device-choosing one
    ASSERT_EQ(comm.Open(), 0);
    std::string sent;
    for (int block = 0; block < 5; ++block) {
        const std::string bytes(1028, static_cast<char>('a' + block));
        EXPECT_EQ(comm.QueueData(bytes.data(), static_cast<int32_t>(bytes.size())), 1028) << "block " << block;
        sent += bytes;
    }
    EXPECT_FALSE(comm.WriteFailed());
    EXPECT_EQ(Receive(sent.size()), sent);
}

TEST_F(DeviceDriverTest, AWaitingWriteIsHeldWhileTheTransmitQueueHoldsBytes)
{
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    const std::string bytes(100, 'w');
    EXPECT_EQ(comm.WriteData(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_FALSE(comm.WriteFailed());
    EXPECT_EQ(comm.ComStat().cbOutQue, 500u);
}

}  // namespace
