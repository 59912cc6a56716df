// The POSIX driver under TCommObject, on real pseudo-terminals. The test
// resolver maps every port it is asked about: never a /dev/ttyS* device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <numeric>
#include <string>
#include <vector>

#include "serial/Comm32Pas.h"
#include "tests/serial/RawPty.h"
#include "serial/posix_termios2.h"
#include "tests/support/CommParams.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);

constexpr int32_t kPtyPort = 7;

TCommParams PtyParams(uint32_t bitRate = 115200)
{
    return WindowCommParams(kPtyPort, bitRate);  // a pseudo-terminal takes only 8 data bits, no parity
}

std::vector<uint8_t> AllByteValues()
{
    std::vector<uint8_t> bytes(256);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

class PtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, slavePath));

        SetCommDeviceResolver([this](int32_t port) {
            if (port == kPtyPort) return slavePath;
            return "/nonexistent/wirescribe-test/COM" + std::to_string(port);
        });
    }

    void TearDown() override
    {
        SetCommDeviceResolver({});
        if (master >= 0) close(master);
    }

    void CloseMaster()
    {
        close(master);
        master = -1;
    }

    // Reads `count` bytes from the far end, waiting for them up to a deadline.
    std::vector<uint8_t> ReadMaster(size_t count)
    {
        std::vector<uint8_t> got;
        const auto deadline = Clock::now() + kPatience;
        uint8_t buffer[4096];
        while (got.size() < count && Clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            poll(&p, 1, 50);
            const ssize_t n = read(master, buffer, std::min(sizeof buffer, count - got.size()));
            if (n > 0) got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Reads through the object until `count` bytes came or the deadline passed.
    static std::vector<uint8_t> ReadObject(TCommObject& comm, size_t count)
    {
        std::vector<uint8_t> got;
        const auto deadline = Clock::now() + kPatience;
        uint8_t buffer[1028];
        while (got.size() < count && Clock::now() < deadline) {
            const int32_t n = comm.ReadData(buffer, sizeof buffer);
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    int master = -1;
    std::string slavePath;
};

class PtyRateTest : public PtyTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PtyRateTest, OpensAndConfiguresRawMode)
{
    TCommObject comm(PtyParams(GetParam()));
    ASSERT_EQ(comm.Open(), 0) << CommOpenErrorText[comm.LastError()];
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_EQ(comm.Dcb().BaudRate, GetParam());

    TPosixLine line;
    ASSERT_TRUE(PosixGetLine(static_cast<int>(comm.Handle()), line));
    EXPECT_EQ(line.BitRate, GetParam());
    EXPECT_EQ(line.DataBits, 8);
    EXPECT_EQ(line.Parity, 0);
    EXPECT_FALSE(line.XonXoffOut);
    EXPECT_FALSE(line.HardwareFlow);
    termios t{};
    ASSERT_EQ(tcgetattr(static_cast<int>(comm.Handle()), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | PARMRK | ISTRIP | IXON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, PtyRateTest, ::testing::Values(115200u, 123457u));

TEST_F(PtyTest, EveryByteValuePassesBothWaysUnchanged)
{
    TCommObject comm(PtyParams());
    ASSERT_EQ(comm.Open(), 0);
    const std::vector<uint8_t> bytes = AllByteValues();

    ASSERT_EQ(write(master, bytes.data(), bytes.size()), 256);
    EXPECT_EQ(ReadObject(comm, 256), bytes);
    EXPECT_EQ(comm.BytesRead(), 256u);

    size_t sent = 0;
    const auto deadline = Clock::now() + kPatience;
    while (sent < bytes.size() && Clock::now() < deadline)
        sent += static_cast<size_t>(comm.WriteData(bytes.data() + sent, static_cast<int32_t>(bytes.size() - sent)));
    ASSERT_EQ(sent, 256u);
    EXPECT_EQ(ReadMaster(256), bytes);
    EXPECT_EQ(comm.BytesWritten(), 256u);
}

struct RefusedCase {
    const char* name;
    uint32_t bitRate;
    int32_t dataBits;
    uint8_t parity;
    uint8_t stopBits;
    const char* refused;  // the setting LastFailure names
};

class PtyRefusalTest : public PtyTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PtyRefusalTest, RefusedSettingGivesCode1AndClosesTheDevice)
{
    const RefusedCase& c = GetParam();
    TCommParams params = PtyParams(c.bitRate);
    params.DataBits = c.dataBits;
    params.Parity = c.parity;
    params.StopBits = c.stopBits;

    // A descriptor of our own, to see the settings the device keeps.
    const int probe = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(probe, &before), 0);

    TCommObject refused(params);
    EXPECT_EQ(refused.Open(), 1);
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_EQ(refused.LastFailure(), (TCommFailureInfo{TCommFailure::SettingRefused, 0, slavePath, c.refused}));

    termios after{};
    ASSERT_EQ(tcgetattr(probe, &after), 0);
    close(probe);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));

    // Closed again at once: the next opener gets it.
    TCommObject next(PtyParams(57600));
    EXPECT_EQ(next.Open(), 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, PtyRefusalTest,
                         ::testing::Values(
                             // a rate of 0 would hang the line up
                             RefusedCase{"RateZero", 0, 8, 0, 0, "bit rate 0"},
                             // a pseudo-terminal keeps 8 data bits and no parity whatever it is asked
                             RefusedCase{"SevenDataBits", 115200, 7, 0, 0, "data bits 7 (device kept 8)"},
                             RefusedCase{"EvenParity", 115200, 8, 2, 0, "parity even (device kept none)"},
                             RefusedCase{"FourDataBits", 115200, 4, 0, 0, "data bits 4"},
                             RefusedCase{"NineDataBits", 115200, 9, 0, 0, "data bits 9"},
                             // one and a half stop bits exist only with 5 data bits
                             RefusedCase{"OneAndAHalfStopBits", 115200, 8, 0, 1,
                                         "stop bits 1.5 (only with 5 data bits)"}),
                         [](const auto& info) { return std::string(info.param.name); });

class PtyGoneTest : public PtyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PtyGoneTest, FarEndClosingClosesTheObject)
{
    const bool write = GetParam();
    TCommObject comm(PtyParams());
    ASSERT_EQ(comm.Open(), 0);
    CloseMaster();

    uint8_t buffer[16] = {};
    EXPECT_EQ(write ? comm.WriteData(buffer, 16) : comm.ReadData(buffer, 16), 0);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_EQ(comm.ReadData(buffer, 16), 0);
    EXPECT_EQ(comm.WriteData(buffer, 16), 0);
    comm.Close();
}

INSTANTIATE_TEST_SUITE_P(Transfer, PtyGoneTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Write" : "Read"); });

TEST_F(PtyTest, WriteReturnsZeroWhileThePeerStopsReading)
{
    TCommObject comm(PtyParams());
    ASSERT_EQ(comm.Open(), 0);
    std::vector<uint8_t> block(1028);
    std::iota(block.begin(), block.end(), uint8_t{1});

    // A pseudo-terminal holds some tens of kilobytes; 1 MB is far beyond.
    bool held = false;
    uint64_t taken = 0;
    for (int i = 0; i < 1000 && !held; ++i) {
        const int32_t n = comm.WriteData(block.data(), static_cast<int32_t>(block.size()));
        held = n == 0;
        taken += static_cast<uint32_t>(n);
    }
    EXPECT_TRUE(held);
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_EQ(comm.BytesWritten(), taken);

    // Everything reported taken reaches the far end, in order.
    const std::vector<uint8_t> got = ReadMaster(taken);
    ASSERT_EQ(got.size(), taken);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], block[i % block.size()]) << "at " << i;
}

struct WriteWindowCase {
    const char* name;
    uint32_t bitRate;
    int32_t perWrite;  // what one write of a 1028-byte block takes
};

class PtyWriteWindowTest : public PtyTest, public ::testing::WithParamInterface<WriteWindowCase> {};

// A write offers what the line carries in a tenth of a second at its bit
// rate (ten bits a byte at 8N1), at least one byte and at most the block, so
// that it returns within that time however slow the line: at a slow line a
// 1028-byte block goes in parts, each write returning what it took, and the
// parts reach the far end whole and in order.
TEST_P(PtyWriteWindowTest, OneWriteTakesWhatTheLineCarriesInATenthOfASecond)
{
    const WriteWindowCase& c = GetParam();
    TCommObject comm(PtyParams(c.bitRate));
    ASSERT_EQ(comm.Open(), 0);
    std::vector<uint8_t> block(1028);
    std::iota(block.begin(), block.end(), uint8_t{1});

    EXPECT_EQ(comm.WriteData(block.data(), 1028), c.perWrite);
    std::vector<int32_t> parts{c.perWrite};
    size_t sent = static_cast<size_t>(c.perWrite);
    for (int i = 0; i < 2000 && sent < block.size(); ++i) {
        const int32_t n = comm.WriteData(block.data() + sent, static_cast<int32_t>(block.size() - sent));
        ASSERT_GT(n, 0) << "after " << sent << " bytes";
        parts.push_back(n);
        sent += static_cast<size_t>(n);
    }
    ASSERT_EQ(sent, block.size());
    // Every part but the last is a full window.
    for (size_t i = 0; i + 1 < parts.size(); ++i) EXPECT_EQ(parts[i], c.perWrite) << "part " << i;
    EXPECT_EQ(parts.size(), (block.size() + static_cast<size_t>(c.perWrite) - 1) / static_cast<size_t>(c.perWrite));
    EXPECT_EQ(ReadMaster(block.size()), block);
    EXPECT_EQ(comm.BytesWritten(), block.size());
}

INSTANTIATE_TEST_SUITE_P(Rates, PtyWriteWindowTest,
                         ::testing::Values(WriteWindowCase{"Rate300", 300, 3}, WriteWindowCase{"Rate9600", 9600, 96},
                                           WriteWindowCase{"Rate19200", 19200, 192},
                                           WriteWindowCase{"Rate115200", 115200, 1028}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
