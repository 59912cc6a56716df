// Opening on Linux: why a device would not open (LastFailure), and a bit
// rate read back a little off, as adapters that store the rate they really
// produce report it. The test resolver maps every port it is asked about:
// never a /dev/ttyS* device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "serial/Comm32Pas.h"
#include "serial/posix_termios2.h"
#include "tests/serial/RawPty.h"

namespace {

constexpr int32_t kPort = 7;

class PtyOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, slavePath));
        char folderTemplate[] = "/tmp/wirescribe-open-XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        folder = folderTemplate;
        MapTo(slavePath);
        params.PortNbr = kPort;
        params.BitRate = 115200;
        params.InQueueSize = 23040;
        params.OutQueueSize = 2048;
        params.DataBits = 8;
    }

    void TearDown() override
    {
        SetPosixReadBackSeam({});
        SetCommDeviceResolver({});
        if (master >= 0)
            close(master);
        unlink((folder + "/plain.bin").c_str());
        rmdir((folder + "/sub").c_str());
        rmdir(folder.c_str());
    }

    void MapTo(const std::string& path)
    {
        SetCommDeviceResolver([path](int32_t port) {
            return port == kPort ? path : "/nonexistent/wirescribe-test/COM" + std::to_string(port);
        });
    }

    // The pty's output rate as a descriptor of our own sees it.
    uint32_t SlaveRate() const
    {
        const int probe = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        TPosixLine line;
        const bool read = probe >= 0 && PosixGetLine(probe, line);
        if (probe >= 0)
            close(probe);
        return read ? line.BitRate : 0;
    }

    int master = -1;
    std::string slavePath;
    std::string folder;
    TCommParams params;
};

TEST_F(PtyOpenTest, SuccessfulOpenHasNoFailure)
{
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    EXPECT_EQ(comm.LastFailure(), TCommFailureInfo{});
}

TEST_F(PtyOpenTest, MissingDeviceIsNotFound)
{
    const std::string path = folder + "/no-such-device";
    MapTo(path);
    TCommObject comm(params);
    EXPECT_EQ(comm.Open(), 3);
    EXPECT_EQ(comm.LastFailure(), (TCommFailureInfo{TCommFailure::NotFound, ENOENT, path, ""}));
}

TEST_F(PtyOpenTest, RegularFileIsNotSerial)
{
    const std::string path = folder + "/plain.bin";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    MapTo(path);
    TCommObject comm(params);
    EXPECT_EQ(comm.Open(), 3);
    EXPECT_EQ(comm.LastFailure(), (TCommFailureInfo{TCommFailure::NotSerial, ENOTTY, path, ""}));
}

TEST_F(PtyOpenTest, FolderIsNotSerial)
{
    const std::string path = folder + "/sub";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    MapTo(path);
    TCommObject comm(params);
    EXPECT_EQ(comm.Open(), 3);
    EXPECT_EQ(comm.LastFailure(), (TCommFailureInfo{TCommFailure::NotSerial, EISDIR, path, ""}));
}

TEST_F(PtyOpenTest, DeviceHeldByAnotherProgramIsInUse)
{
    // Another program holds it the way this one does (flock on its own
    // open file description).
    const int other = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    TCommObject comm(params);
    EXPECT_EQ(comm.Open(), 3);
    EXPECT_EQ(comm.LastFailure(), (TCommFailureInfo{TCommFailure::InUse, EWOULDBLOCK, slavePath, ""}));

    // Once it lets go, the next Open succeeds and the failure is gone.
    close(other);
    EXPECT_EQ(comm.Open(), 0);
    EXPECT_EQ(comm.LastFailure(), TCommFailureInfo{});
}

TEST_F(PtyOpenTest, PortNumberWithoutADeviceNameIsNotFound)
{
    params.PortNbr = 0;
    TCommObject comm(params);
    EXPECT_EQ(comm.Open(), 3);
    EXPECT_EQ(comm.LastFailure().Kind, TCommFailure::NotFound);
    // Named as asked, so that the reason says what is missing.
    EXPECT_EQ(comm.LastFailure().Path, "COM0");
}

struct RateCase {
    const char* name;
    uint32_t asked;
    uint32_t readBack;  // what the device reports it kept
    bool accepted;
};

class PtyRateToleranceTest : public PtyOpenTest, public ::testing::WithParamInterface<RateCase> {};

// Within 3 % either way the rate is taken as set; beyond it Open refuses
// with code 1, names the rate and leaves the device as it was.
TEST_P(PtyRateToleranceTest, ReadBackRateWithinTheToleranceIsAccepted)
{
    const RateCase& c = GetParam();
    const uint32_t before = SlaveRate();
    SetPosixReadBackSeam([&c](uint32_t) { return c.readBack; });
    params.BitRate = c.asked;
    TCommObject comm(params);

    if (c.accepted) {
        EXPECT_EQ(comm.Open(), 0);
        EXPECT_TRUE(comm.IsOpen());
        EXPECT_EQ(comm.Dcb().BaudRate, c.asked);
        EXPECT_EQ(comm.LastFailure(), TCommFailureInfo{});
    } else {
        EXPECT_EQ(comm.Open(), 1);
        EXPECT_FALSE(comm.IsOpen());
        const std::string detail =
            "bit rate " + std::to_string(c.asked) + " (device kept " + std::to_string(c.readBack) + ")";
        EXPECT_EQ(comm.LastFailure(), (TCommFailureInfo{TCommFailure::SettingRefused, 0, slavePath, detail}));
        SetPosixReadBackSeam({});
        EXPECT_EQ(SlaveRate(), before);  // put back
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PtyRateToleranceTest,
    ::testing::Values(
        RateCase{"Exact", 115200, 115200, true},
        // A cp210x of the newer kind stores what it produces.
        RateCase{"Cp210xRounding", 115200, 115384, true},
        // 3 % of 115200 is 3456.
        RateCase{"JustInsideAbove", 115200, 118656, true},
        RateCase{"JustOutsideAbove", 115200, 118657, false},
        RateCase{"JustInsideBelow", 115200, 111744, true},
        RateCase{"JustOutsideBelow", 115200, 111743, false},
        // 3 % of 9600 is 288.
        RateCase{"SlowJustInsideBelow", 9600, 9312, true},
        RateCase{"SlowJustOutsideBelow", 9600, 9311, false},
        RateCase{"SlowJustOutsideAbove", 9600, 9889, false},
        RateCase{"FarOff", 921600, 9600, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
