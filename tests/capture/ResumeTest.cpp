// Resuming a recording when its device returns, on the scripted device: the
// device's presence is a node in a device tree of the test's own, the port
// object's driver is the fake. What the record log says, what the record
// and timing files hold across the outage, which device counts as the same
// one, the time limit, and stopping while waiting.

#include "capture/Recorder.h"
#include "devices/DeviceIdentity.h"
#include "recordings/TimingFile.h"
#include "tests/support/FakeCommTest.h"
#include "tests/rtl/TempFolder.h"
#include "tests/serial/FakeDeviceTree.h"
#include "tests/support/SocatPair_posix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>

namespace {

constexpr int64_t Ms = 1'000'000;

class ResumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCommDeviceResolver([this](int32_t) { return PortPath; });
        Comm = std::make_unique<TCommObject>(Params(), NewFakeCommDriver(Fake));
        Recorder.SetPortSources(Tree.Sources());
    }
    void TearDown() override { SetCommDeviceResolver({}); }

    static TCommParams Params() { return WindowCommParams(4, 115200); }

    // Recording with Resume into record.bin, the port open on `path`.
    void StartOn(const std::string& path, uint32_t timeout = 0)
    {
        PortPath = path;
        ASSERT_EQ(Comm->Open(), 0);
        TRecordOptions options;
        options.Resume = true;
        options.ResumeTimeout = timeout;
        Recorder.Start(Record(), TPortSettings{4, 115200, 0, 0, 0, 8}, options);
    }

    // The device sends `bytes` at `arrivalNs`; a pass saves them.
    void Receive(const std::string& bytes, int64_t arrivalNs)
    {
        Fake->QueueInputAt(bytes, arrivalNs);
        ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    }

    // The device vanishes (its node with it); the next pass begins the wait.
    void Vanish(const std::function<void()>& removeNode)
    {
        Fake->Gone = true;
        removeNode();
        EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Waiting);
        EXPECT_FALSE(Comm->IsOpen());
        EXPECT_TRUE(Recorder.WaitingForDevice());
        Fake->Gone = false;
    }

    std::string Record() const { return Folder.File("record.bin"); }

    TTempFolder Folder;
    TFakeDeviceTree Tree;
    std::shared_ptr<TFakeComm> Fake = std::make_shared<TFakeComm>();
    std::unique_ptr<TCommObject> Comm;
    std::string PortPath;
    TLogSink Sink;
    TRecorder Recorder{Sink};
};

TEST_F(ResumeTest, ADeviceThatReturnsIsRecordedOnIntoTheSameFileInANewSegment)
{
    // A mapped path: a link, as socat or udev make them.
    const std::string node = Tree.Dev("pts-7");
    WriteText(node, "");
    Tree.LinkInDev("rig", node);
    ASSERT_NO_FATAL_FAILURE(StartOn(Tree.Dev("rig")));
    ASSERT_NO_FATAL_FAILURE(Receive("before", 1000 * Ms));
    ASSERT_NO_FATAL_FAILURE(Receive("!", 1040 * Ms));

    Vanish([&] { std::filesystem::remove(node); });
    EXPECT_EQ(Sink.Record.back(), "Device gone - waiting for it to return: " + Tree.Dev("rig"));
    const size_t lines = Sink.Record.size();
    // Away: every pass waits, and says nothing more.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Waiting);
    EXPECT_EQ(Sink.Record.size(), lines);
    EXPECT_TRUE(Recorder.Recording());

    // Back: opened again by its name with the same settings.
    WriteText(node, "");
    const int opensBefore = Fake->CountCalls("Open ");
    Fake->QueueInputAt("lost in the open", 5000 * Ms);  // the device's own, purged as every Open does
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    EXPECT_TRUE(Comm->IsOpen());
    EXPECT_FALSE(Recorder.WaitingForDevice());
    EXPECT_EQ(Fake->CountCalls("Open "), opensBefore + 1);
    EXPECT_EQ(Fake->LastOpenName, "COM4");
    EXPECT_EQ(Fake->LastSetDcb.BaudRate, 115200u);
    ASSERT_EQ(Sink.Record.size(), lines + 1);
    EXPECT_EQ(Sink.Record.back().rfind("Device back after ", 0), 0u) << Sink.Record.back();
    EXPECT_NE(Sink.Record.back().find(" s - recording resumed"), std::string::npos) << Sink.Record.back();

    ASSERT_NO_FATAL_FAILURE(Receive("after", 9000 * Ms));
    ASSERT_NO_FATAL_FAILURE(Receive("+", 9030 * Ms));
    Recorder.Stop();
    EXPECT_EQ(ReadText(Record()), "before!after+");
    EXPECT_EQ(Sink.Record.back(), "Recording stopped, 13 bytes captured");

    // Two segments: the outage is no gap inside one, and a replay as
    // recorded goes on after the first segment's last chunk.
    const TTimingCheck timing = ReadTimingFile(Record(), 13);
    ASSERT_TRUE(timing.Ok) << timing.Reason;
    ASSERT_EQ(timing.File.Segments.size(), 2u);
    EXPECT_EQ(timing.File.Segments[1].Offset, 7);
    EXPECT_EQ(timing.File.Segments[1].Line, "115200,8,N,1");
    EXPECT_EQ(ReplaySchedule(timing.File),
              (std::vector<TReplayChunk>{{0, 6, 0}, {6, 1, 40000}, {7, 5, 40000}, {12, 1, 70000}}));
}

TEST_F(ResumeTest, EachSegmentNamesItsArrivalTimeResolutionAndCoarseOnesAreExplainedOnce)
{
    const std::string node = Tree.Dev("ttyUSB0");
    WriteText(node, "");
    Fake->Timing = TCommTiming{16000, "the latency timer of ttyUSB0 could not be set to 1 ms (Permission denied)"};
    ASSERT_NO_FATAL_FAILURE(StartOn(node));
    ASSERT_NO_FATAL_FAILURE(Receive("ab", 1000 * Ms));
    ASSERT_NO_FATAL_FAILURE(Receive("cd", 1100 * Ms));
    EXPECT_EQ(std::count(Sink.Record.begin(), Sink.Record.end(),
                         "Arrival times to 16 ms: the latency timer of ttyUSB0 could not be set to 1 ms "
                         "(Permission denied)"),
              1);
    // Back with the timer allowed: the new segment says so.
    Vanish([&] { std::filesystem::remove(node); });
    WriteText(node, "");
    Fake->Timing = TCommTiming{1000, ""};
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    ASSERT_NO_FATAL_FAILURE(Receive("ef", 2000 * Ms));
    Recorder.Stop();

    std::vector<std::string> segments;
    std::istringstream text(ReadText(TimingFileName(Record())));
    for (std::string line; std::getline(text, line);)
        if (line.rfind("segment ", 0) == 0) segments.push_back(line.substr(line.find(" line=")));
    EXPECT_EQ(segments, (std::vector<std::string>{" line=115200,8,N,1 flow=none resolution=16ms offset=0",
                                                  " line=115200,8,N,1 flow=none resolution=1ms offset=4"}));
    EXPECT_TRUE(ReadTimingFile(Record(), 6).Ok);
}

TEST_F(ResumeTest, ResumeSwitchedOnDuringTheRecordingWaitsForTheDeviceByItsPath)
{
    const std::string node = Tree.Dev("ttyS4");
    WriteText(node, "");
    PortPath = node;
    ASSERT_EQ(Comm->Open(), 0);
    Recorder.Start(Record(), TPortSettings{}, TRecordOptions{});
    ASSERT_NO_FATAL_FAILURE(Receive("a", 1000 * Ms));
    TRecordOptions options;
    options.Resume = true;
    Recorder.SetOptions(options);
    Vanish([&] { std::filesystem::remove(node); });
    EXPECT_EQ(Sink.Record.back(), "Device gone - waiting for it to return: " + node);
    WriteText(node, "");
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    EXPECT_TRUE(Comm->IsOpen());
}

TEST_F(ResumeTest, WithoutResumeTheVanishedDeviceHaltsAsBefore)
{
    PortPath = Tree.Dev("ttyS4");
    ASSERT_EQ(Comm->Open(), 0);
    Recorder.Start(Record(), TPortSettings{}, TRecordOptions{});
    Fake->Gone = true;
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Halted);
    EXPECT_EQ(Sink.Record.back(), "Recording halted - comm port not open!");
    EXPECT_FALSE(Recorder.WaitingForDevice());
}

TEST_F(ResumeTest, ANetworkPortThatGoesHaltsAlsoWithResume)
{
    StartOn("rfc2217://127.0.0.1:7001");
    ASSERT_NO_FATAL_FAILURE(Receive("a", 1000 * Ms));
    Fake->Gone = true;
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Halted);
    EXPECT_EQ(Sink.Record.back(), "Recording halted - comm port not open!");
    EXPECT_FALSE(Recorder.WaitingForDevice());
}

TEST_F(ResumeTest, TheTimeLimitEndsTheWaitWithTheHalt)
{
    const std::string node = Tree.Dev("ttyS4");
    WriteText(node, "");
    int64_t now = 7'000 * Ms;
    Recorder.SetClock([&] { return now; });
    ASSERT_NO_FATAL_FAILURE(StartOn(node, 1));
    Vanish([&] { std::filesystem::remove(node); });
    now += 999 * Ms;
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Waiting);
    now += 1 * Ms;
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Halted);
    EXPECT_EQ(Sink.Record.back(), "Recording halted - comm port not open!");
    EXPECT_FALSE(Recorder.WaitingForDevice());
}

TEST_F(ResumeTest, StoppingWhileWaitingEndsItCleanly)
{
    const std::string node = Tree.Dev("ttyS4");
    WriteText(node, "");
    ASSERT_NO_FATAL_FAILURE(StartOn(node));
    ASSERT_NO_FATAL_FAILURE(Receive("abc", 1000 * Ms));
    Vanish([&] { std::filesystem::remove(node); });
    EXPECT_GE(Recorder.DeviceWatchHandle(), 0);
    Recorder.Stop();
    EXPECT_FALSE(Recorder.Recording());
    EXPECT_FALSE(Recorder.WaitingForDevice());
    EXPECT_EQ(Recorder.DeviceWatchHandle(), -1);
    EXPECT_EQ(Sink.Record.back(), "Recording stopped, 3 bytes captured");
    // The device coming back afterwards changes nothing.
    WriteText(node, "");
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    EXPECT_FALSE(Comm->IsOpen());
    EXPECT_EQ(ReadText(Record()), "abc");
}

TEST_F(ResumeTest, TheWatchWakesTheWaitWhenTheDeviceReturns)
{
    const std::string node = Tree.Dev("ttyS4");
    WriteText(node, "");
    ASSERT_NO_FATAL_FAILURE(StartOn(node));
    Vanish([&] { std::filesystem::remove(node); });
    // Nothing changes: the wait sleeps its time out.
    EXPECT_FALSE(Recorder.WaitForDevice(20 * Ms));
    WriteText(node, "");
    EXPECT_TRUE(Recorder.WaitForDevice(10'000 * Ms));
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    EXPECT_TRUE(Comm->IsOpen());
}

// --- Which device is the same one ---

struct TIdentityCase {
    const char* Name;
    TFakeUsbSerial Before;  // the adapter the port opened, as /dev/ttyUSB0
    TFakeUsbSerial After;  // what is plugged in after it vanished
    bool Resumed;
};

TFakeUsbSerial Usb(std::string tty, std::string usbDevice, std::string serial, std::string byId)
{
    TFakeUsbSerial usb;
    usb.Tty = std::move(tty);
    usb.UsbDevice = std::move(usbDevice);
    usb.Serial = std::move(serial);
    usb.ById = std::move(byId);
    return usb;
}

class IdentityTest : public ResumeTest, public ::testing::WithParamInterface<TIdentityCase> {};

TEST_P(IdentityTest, TheSameAdapterIsFoundWhereverItComesBack)
{
    const TIdentityCase& c = GetParam();
    Tree.AddUsbSerial(c.Before);
    ASSERT_NO_FATAL_FAILURE(StartOn(Tree.Dev(c.Before.Tty)));
    ASSERT_NO_FATAL_FAILURE(Receive("x", 1000 * Ms));
    Vanish([&] { Tree.Unplug(c.Before); });
    Tree.AddUsbSerial(c.After);

    EXPECT_EQ(Recorder.Pass(Comm.get()), c.Resumed ? TPassResult::Going : TPassResult::Waiting);
    EXPECT_EQ(Comm->IsOpen(), c.Resumed);
    if (c.Resumed) {
        // The port object opened the node it came back as.
        const std::string expected = c.After.Tty == c.Before.Tty ? "COM4" : Tree.Dev(c.After.Tty);
        EXPECT_EQ(Fake->LastOpenName, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityTest,
    ::testing::Values(
        // Its serial number, on another node and in another socket.
        TIdentityCase{"SameSerialOnAnotherNode", Usb("ttyUSB0", "1-1", "A5", "usb-FTDI_A5-if00-port0"),
                      Usb("ttyUSB1", "1-2", "A5", "usb-FTDI_A5-if00-port0"), true},
        TIdentityCase{"SameSerialOnTheSameNode", Usb("ttyUSB0", "1-1", "A5", "usb-FTDI_A5-if00-port0"),
                      Usb("ttyUSB0", "1-1", "A5", "usb-FTDI_A5-if00-port0"), true},
        // Another adapter of the same kind where it was: not it.
        TIdentityCase{"AnotherSerialOnTheSameNode", Usb("ttyUSB0", "1-1", "A5", "usb-FTDI_A5-if00-port0"),
                      Usb("ttyUSB0", "1-1", "B7", "usb-FTDI_B7-if00-port0"), false},
        // No serial number: its stable name, else the socket it is in.
        TIdentityCase{"NoSerialSameStableName", Usb("ttyUSB0", "1-1", "", "usb-FTDI_FT232R-if00-port0"),
                      Usb("ttyUSB2", "1-1", "", "usb-FTDI_FT232R-if00-port0"), true},
        TIdentityCase{"NoSerialSameSocket", Usb("ttyUSB0", "1-1.3", "", ""), Usb("ttyUSB1", "1-1.3", "", ""), true},
        TIdentityCase{"NoSerialOtherSocket", Usb("ttyUSB0", "1-1.3", "", ""), Usb("ttyUSB0", "1-1.4", "", ""), false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A dual-channel adapter (FT2232H): both channels have the same IDs and
// serial number, and come back in any order under any names. The recording
// resumes on its own channel only, known by its USB interface number.
TEST_F(ResumeTest, ADualChannelAdapterResumesOnTheChannelItRecorded)
{
    TFakeUsbSerial a = FakeDualChannel("00");
    a.ById = "";
    TFakeUsbSerial b = a;
    b.Tty = "ttyUSB1";
    b.Interface = "01";
    Tree.AddUsbSerial(a);
    Tree.AddUsbSerial(b);
    const TDeviceIdentity channelB = IdentifyDevice(Tree.Dev("ttyUSB1"), Tree.Sources());
    EXPECT_EQ(channelB.UsbInterface, "01");
    EXPECT_EQ(FindDevice(channelB, Tree.Sources()), Tree.Dev("ttyUSB1"));

    ASSERT_NO_FATAL_FAILURE(StartOn(Tree.Dev("ttyUSB1")));
    ASSERT_NO_FATAL_FAILURE(Receive("x", 1000 * Ms));
    Vanish([&] {
        Tree.Unplug(a);
        Tree.Unplug(b);
    });
    // Back, its first channel first: not the one recorded.
    a.Tty = "ttyUSB3";
    b.Tty = "ttyUSB4";
    Tree.AddUsbSerial(a);
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Waiting);
    EXPECT_FALSE(Comm->IsOpen());
    // Then the recorded channel, under a name after the other's.
    Tree.AddUsbSerial(b);
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    EXPECT_TRUE(Comm->IsOpen());
    EXPECT_EQ(Fake->LastOpenName, Tree.Dev("ttyUSB4"));
}

TEST_F(ResumeTest, IdentityOfEachKindOfPath)
{
    TFakeUsbSerial usb;
    Tree.AddUsbSerial(usb);
    // The node: the adapter's own facts.
    const TDeviceIdentity adapter = IdentifyDevice(Tree.Dev("ttyUSB0"), Tree.Sources());
    EXPECT_TRUE(adapter.Usb);
    EXPECT_EQ(adapter.VendorId, 0x0403);
    EXPECT_EQ(adapter.ProductId, 0x6001);
    EXPECT_EQ(adapter.SerialNumber, "A50285BI");
    EXPECT_EQ(adapter.StablePath, Tree.ById(usb.ById));
    EXPECT_EQ(adapter.UsbPort, "1-1");
    EXPECT_EQ(adapter.UsbInterface, "00");
    // Its by-id link, as a mapping names it: that name.
    const TDeviceIdentity link = IdentifyDevice(Tree.ById(usb.ById), Tree.Sources());
    EXPECT_FALSE(link.Usb);
    EXPECT_EQ(link.Path, Tree.ById(usb.ById));
    EXPECT_EQ(FindDevice(link, Tree.Sources()), Tree.ById(usb.ById));
    Tree.Unplug(usb);
    EXPECT_EQ(FindDevice(link, Tree.Sources()), "");
    EXPECT_EQ(FindDevice(adapter, Tree.Sources()), "");
    // Anything else: its path.
    const TDeviceIdentity missing = IdentifyDevice(Tree.Dev("ttyS9"), Tree.Sources());
    EXPECT_FALSE(missing.Usb);
    EXPECT_EQ(FindDevice(missing, Tree.Sources()), "");
    WriteText(Tree.Dev("ttyS9"), "");
    EXPECT_EQ(FindDevice(missing, Tree.Sources()), Tree.Dev("ttyS9"));
}

}  // namespace

// --- The real driver on a null-modem cable pulled out and plugged in ---

namespace {

TEST(ResumePtyTest, ACablePulledAndPluggedInAgainIsRecordedOnWithoutALostByte)
{
    if (!TSocatPair::Available()) GTEST_SKIP() << "socat is not installed";
    TTempFolder folder;
    TSocatPair cable(folder.File("devA"), folder.File("farA"));
    ASSERT_TRUE(cable.Start());
    SetCommDeviceResolver([&](int32_t) { return cable.PortLink(); });
    TCommObject comm(WindowCommParams(4, 115200));
    ASSERT_EQ(comm.Open(), 0);
    TLogSink sink;
    TRecorder recorder(sink);
    const std::string record = folder.File("record.bin");
    TRecordOptions options;
    options.Resume = true;
    recorder.Start(record, TPortSettings{4, 115200, 0, 0, 0, 8}, options);

    const auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            recorder.WaitForDevice(5 * Ms);
        }
        return false;
    };
    int far = cable.OpenFar();
    ASSERT_GE(far, 0);
    ASSERT_TRUE(TSocatPair::WriteAll(far, "first"));
    ASSERT_TRUE(until([&] { return recorder.Pass(&comm) == TPassResult::Going && recorder.BytesSaved() == 5; }));

    close(far);
    ASSERT_TRUE(cable.Stop());
    ASSERT_TRUE(until([&] { return recorder.Pass(&comm) == TPassResult::Waiting; }));
    EXPECT_EQ(sink.Record.back(), "Device gone - waiting for it to return: " + cable.PortLink());
    EXPECT_FALSE(comm.IsOpen());

    ASSERT_TRUE(cable.Start());
    ASSERT_TRUE(until([&] { return recorder.Pass(&comm) == TPassResult::Going && comm.IsOpen(); }));
    EXPECT_EQ(sink.Record.back().rfind("Device back after ", 0), 0u) << sink.Record.back();
    far = cable.OpenFar();
    ASSERT_GE(far, 0);
    const std::string second(20000, 'z');
    ASSERT_TRUE(TSocatPair::WriteAll(far, second));
    ASSERT_TRUE(until([&] { return recorder.Pass(&comm) == TPassResult::Going && recorder.BytesSaved() == 20005; }));
    recorder.Stop();
    close(far);

    EXPECT_TRUE(ReadText(record) == "first" + second);
    const TTimingCheck timing = ReadTimingFile(record, 20005);
    ASSERT_TRUE(timing.Ok) << timing.Reason;
    ASSERT_EQ(timing.File.Segments.size(), 2u);
    EXPECT_EQ(timing.File.Segments[1].Offset, 5);
    SetCommDeviceResolver({});
}

}  // namespace
