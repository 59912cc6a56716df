// Low latency on USB serial adapters: the ASYNC_LOW_LATENCY flag (through
// the seam that stands for TIOCGSERIAL/TIOCSSERIAL) and the sysfs latency
// timer of a device tree of the test's own, asked on open and put back on
// close; and the driver on a pseudo-terminal, which has neither and stays
// quiet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "serial/Comm32Pas.h"
#include "serial/posix_lowlatency.h"
#include "tests/serial/FakeDeviceTree.h"
#include "tests/serial/RawPty.h"

namespace {

// The flag as the seam keeps it, per descriptor; devices without it are
// those not in the map.
class LowLatencyTest : public ::testing::Test {
protected:
    void SetUp() override { InstallSeams(); }
    void InstallSeams()
    {
        TLowLatencyCalls calls;
        calls.GetFlag = [this](int fd, bool& on) {
            const auto it = Flags.find(fd);
            if (it == Flags.end()) return false;
            on = it->second;
            return true;
        };
        calls.SetFlag = [this](int fd, bool on) {
            if (Flags.find(fd) == Flags.end()) return false;
            Flags[fd] = on;
            ++FlagWrites;
            return true;
        };
        calls.WriteTimer = [this](const std::string& path, int value) {
            if (RefuseTimer) return EACCES;
            WriteText(path, std::to_string(value) + "\n");
            return 0;
        };
        SetLowLatencyCalls(calls);
        SetPosixSysRoot(Tree.Sys());
    }
    void TearDown() override
    {
        SetLowLatencyCalls();
        SetPosixSysRoot("");
    }

    // An FTDI adapter as ttyUSB0 with its latency timer at `ms`.
    std::string AddFtdi(int ms)
    {
        Tree.AddUsbSerial(TFakeUsbSerial{});
        const std::string timer = Tree.Sys() + "/class/tty/ttyUSB0/device/latency_timer";
        WriteText(timer, std::to_string(ms) + "\n");
        return timer;
    }

    TFakeDeviceTree Tree;
    std::map<int, bool> Flags;
    int FlagWrites = 0;
    bool RefuseTimer = false;
};

TEST_F(LowLatencyTest, AnAdapterIsSetToOneMillisecondAndPutBackOnClose)
{
    const std::string timer = AddFtdi(16);
    Flags[7] = false;
    const TLowLatency asked = AskLowLatency(7, "ttyUSB0");
    EXPECT_TRUE(Flags[7]);
    EXPECT_TRUE(asked.FlagSet);
    EXPECT_EQ(ReadText(timer), "1\n");
    EXPECT_EQ(asked.TimerMs, 1);
    EXPECT_EQ(asked.TimerError, 0);

    RestoreLatency(7, asked);
    EXPECT_FALSE(Flags[7]);
    EXPECT_EQ(ReadText(timer), "16\n");
}

TEST_F(LowLatencyTest, ARefusedTimerStaysAndSaysWhy)
{
    const std::string timer = AddFtdi(16);
    Flags[7] = false;
    RefuseTimer = true;
    const TLowLatency asked = AskLowLatency(7, "ttyUSB0");
    EXPECT_EQ(asked.TimerMs, 16);
    EXPECT_EQ(asked.TimerError, EACCES);
    EXPECT_FALSE(asked.TimerChanged);
    RestoreLatency(7, asked);
    EXPECT_EQ(ReadText(timer), "16\n");
    EXPECT_FALSE(Flags[7]);
}

TEST_F(LowLatencyTest, WhatWasSetAlreadyIsLeftAsItWas)
{
    const std::string timer = AddFtdi(1);
    Flags[7] = true;
    const TLowLatency asked = AskLowLatency(7, "ttyUSB0");
    EXPECT_FALSE(asked.FlagSet);
    EXPECT_EQ(asked.TimerMs, 1);
    RestoreLatency(7, asked);
    EXPECT_TRUE(Flags[7]);
    EXPECT_EQ(FlagWrites, 0);
    EXPECT_EQ(ReadText(timer), "1\n");
}

TEST_F(LowLatencyTest, ADeviceWithoutEitherIsLeftAlone)
{
    Tree.AddUsbSerial(FakeAcm());  // cdc_acm: no latency timer
    const TLowLatency asked = AskLowLatency(7, "ttyACM0");
    EXPECT_FALSE(asked.FlagSet);
    EXPECT_TRUE(asked.TimerPath.empty());
    EXPECT_EQ(asked.TimerMs, 0);
    RestoreLatency(7, asked);
    EXPECT_EQ(FlagWrites, 0);
}

// The driver's wiring on a pseudo-terminal: a timer of the test's own
// stands where an adapter's would be, under the pty's own name.
TEST_F(LowLatencyTest, TheDriverAsksOnOpenReportsTheResolutionAndPutsBackOnClose)
{
    int master = -1;
    std::string slave;
    ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, slave));
    SetCommDeviceResolver([&](int32_t) { return slave; });
    TCommParams params;
    params.PortNbr = 1;
    params.BitRate = 115200;
    params.DataBits = 8;

    {
        // Nothing of the kind: quiet, the timing file's millisecond.
        SetLowLatencyCalls();
        TCommObject comm(params);
        ASSERT_EQ(comm.Open(), 0);
        EXPECT_EQ(comm.ArrivalTiming(), (TCommTiming{1000, ""}));
    }

    InstallSeams();
    const std::string name = std::filesystem::path(slave).filename().string();
    std::filesystem::create_directories(Tree.Sys() + "/class/tty/" + name + "/device");
    const std::string timer = Tree.Sys() + "/class/tty/" + name + "/device/latency_timer";
    WriteText(timer, "16\n");
    RefuseTimer = true;
    {
        TCommObject comm(params);
        ASSERT_EQ(comm.Open(), 0);
        const TCommTiming timing = comm.ArrivalTiming();
        EXPECT_EQ(timing.ResolutionMicros, 16000u);
        EXPECT_EQ(timing.Advice, "the latency timer of " + name
                                     + " could not be set to 1 ms (Permission denied); the udev rule "
                                       "99-wirescribe-low-latency.rules allows it");
        RefuseTimer = false;
    }
    {
        TCommObject comm(params);
        ASSERT_EQ(comm.Open(), 0);
        EXPECT_EQ(ReadText(timer), "1\n");
        EXPECT_EQ(comm.ArrivalTiming(), (TCommTiming{1000, ""}));
        comm.Close();
        EXPECT_EQ(ReadText(timer), "16\n");
        EXPECT_EQ(comm.ArrivalTiming(), TCommTiming());
    }
    SetCommDeviceResolver({});
    close(master);
}

}  // namespace
