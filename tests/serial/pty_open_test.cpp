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
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "serial/Comm32Pas.h"
#include "serial/posix_termios2.h"
#include "tests/serial/RawPty.h"
#include "tests/support/CommParams.h"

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
        params = WindowCommParams(kPort, 115200);
    }

    void TearDown() override
    {
        SetPosixReadBackSeam({});
        SetCommDeviceResolver({});
        if (master >= 0) close(master);
        unlink((folder + "/plain.bin").c_str());
        rmdir((folder + "/sub").c_str());
        rmdir(folder.c_str());
    }

    void MapTo(const std::string& path)
    {
        SetCommDeviceResolver([this, path](int32_t port) {
            askedPorts.insert(port);
            return port == kPort ? path : "/nonexistent/wirescribe-test/COM" + std::to_string(port);
        });
    }

    // The pty's output rate as a descriptor of our own sees it.
    uint32_t SlaveRate() const
    {
        const int probe = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        TPosixLine line;
        const bool read = probe >= 0 && PosixGetLine(probe, line);
        if (probe >= 0) close(probe);
        return read ? line.BitRate : 0;
    }

    int master = -1;
    std::string slavePath;
    std::string folder;
    TCommParams params;
    std::set<int32_t> askedPorts;  // by the resolver
};

TEST_F(PtyOpenTest, SuccessfulOpenHasNoFailure)
{
    TCommObject comm(params);
    ASSERT_EQ(comm.Open(), 0);
    EXPECT_EQ(comm.LastFailure(), TCommFailureInfo{});
}

// Why a device would not open. Every shape gives code 3, leaves nothing
// open and says why in LastFailure; where another opener holds the device,
// the same object opens once it lets go.
enum class TPlace {
    Missing,  // nothing at the mapped path
    RegularFile,
    Folder,
    NoTerminal,  // a character device that is no tty: /dev/null
    HeldByAnother,  // another program holds the line as this one does (flock)
    HeldByThisOne,  // a second port object of this program on the same line
    Unmapped,  // a port number the resolver sends nowhere
    NoPortNumber,  // 0 or below: no device name at all
};

struct OpenFailureCase {
    const char* name;
    TPlace place;
    int32_t port;
    TCommFailure kind;
    int error;  // errno in LastFailure; -1: not looked at
    const char* detail;  // LastFailure's detail
};

void PrintTo(const OpenFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class PtyOpenFailureTest : public PtyOpenTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(PtyOpenFailureTest, GivesCode3AndSaysWhy)
{
    const OpenFailureCase& c = GetParam();
    std::string path;  // what LastFailure names
    int holder = -1;
    std::unique_ptr<TCommObject> first;
    switch (c.place) {
    case TPlace::Missing: path = folder + "/no-such-device"; break;
    case TPlace::RegularFile: {
        path = folder + "/plain.bin";
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "not a tty\n", 10), 10);
        close(fd);
        break;
    }
    case TPlace::Folder:
        path = folder + "/sub";
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        break;
    case TPlace::NoTerminal: path = "/dev/null"; break;
    case TPlace::HeldByAnother:
        path = slavePath;
        holder = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        break;
    case TPlace::HeldByThisOne:
        path = slavePath;
        first = std::make_unique<TCommObject>(params);
        ASSERT_EQ(first->Open(), 0);
        break;
    case TPlace::Unmapped: path = "/nonexistent/wirescribe-test/COM" + std::to_string(c.port); break;
    case TPlace::NoPortNumber:
        // Named as asked, so that the reason says what is missing.
        path = "COM" + std::to_string(c.port);
        break;
    }
    if (c.place != TPlace::Unmapped && c.place != TPlace::NoPortNumber) MapTo(path);
    askedPorts.clear();
    params.PortNbr = c.port;

    TCommObject comm(params);
    EXPECT_EQ(comm.Open(), 3);
    EXPECT_EQ(comm.LastError(), 3);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_EQ(comm.Handle(), CommInvalidHandle);
    EXPECT_EQ(comm.LastFailure().Kind, c.kind);
    EXPECT_EQ(comm.LastFailure().Path, path);
    EXPECT_EQ(comm.LastFailure().Detail, c.detail);
    if (c.error >= 0) { EXPECT_EQ(comm.LastFailure().SystemError, c.error); }
    // A port number below 1 names no device: nothing is looked up.
    EXPECT_EQ(askedPorts, c.port > 0 ? std::set<int32_t>{c.port} : std::set<int32_t>{});
    // What was tried is left as it was.
    if (c.place == TPlace::RegularFile) {
        char text[32] = {};
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(read(fd, text, sizeof text - 1), 10);
        close(fd);
        EXPECT_STREQ(text, "not a tty\n");
    }

    // Once the other opener lets go, the same object opens and the failure is gone.
    if (holder >= 0 || first) {
        if (holder >= 0) close(holder);
        first.reset();
        EXPECT_EQ(comm.Open(), 0);
        EXPECT_EQ(comm.LastFailure(), TCommFailureInfo{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PtyOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"MissingDevice", TPlace::Missing, kPort, TCommFailure::NotFound, ENOENT, ""},
        OpenFailureCase{"RegularFile", TPlace::RegularFile, kPort, TCommFailure::NotSerial, ENOTTY, ""},
        OpenFailureCase{"Folder", TPlace::Folder, kPort, TCommFailure::NotSerial, EISDIR, ""},
        OpenFailureCase{"DeviceThatIsNoTerminal", TPlace::NoTerminal, kPort, TCommFailure::NotSerial, ENOTTY, ""},
        OpenFailureCase{"HeldByAnotherProgram", TPlace::HeldByAnother, kPort, TCommFailure::InUse, EWOULDBLOCK, ""},
        OpenFailureCase{"HeldByAnotherPortObject", TPlace::HeldByThisOne, kPort, TCommFailure::InUse, EWOULDBLOCK, ""},
        OpenFailureCase{"PortWithoutADevice", TPlace::Unmapped, 8, TCommFailure::NotFound, ENOENT, ""},
        OpenFailureCase{"PortZero", TPlace::NoPortNumber, 0, TCommFailure::NotFound, -1, "no device for COM0"},
        OpenFailureCase{"PortBelowZero", TPlace::NoPortNumber, -1, TCommFailure::NotFound, -1, "no device for COM-1"}),
    [](const auto& info) { return std::string(info.param.name); });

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
                         ::testing::Values(RateCase{"Exact", 115200, 115200, true},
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
