// What each port of a tap gets as record's port does, on the scripted
// device (serial/FakeCommDriver.h) in a device tree of the test's own: the
// arrival-time resolution its driver reports (low latency is asked for at
// open) in its stream's segments, a coarse one explained in the log; and a
// port that vanishes found again by its identity, wherever it returns.

#include "recordings/TapTiming.h"
#include "recordings/TimingFile.h"
#include "serial/Comm32Pas.h"
#include "serial/FakeCommDriver.h"
#include "tap/Tap.h"
#include "tests/rtl/TempFolder.h"
#include "tests/serial/FakeDeviceTree.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t FirstFakeNumber = 7101;

class TTapPortsSink : public TEngineSink {
public:
    void RecordLog(const std::string& message) override { Lines.push_back(message); }
    void PlaybackLog(const std::string& message) override { Lines.push_back(message); }
    bool Has(const std::string& start) const
    {
        return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
    std::vector<std::string> Lines;
};

TFakeUsbSerial TapUsb(std::string tty, std::string usbDevice, std::string serial, std::string byId)
{
    TFakeUsbSerial usb;
    usb.Tty = std::move(tty);
    usb.UsbDevice = std::move(usbDevice);
    usb.Serial = std::move(serial);
    usb.ById = std::move(byId);
    return usb;
}

std::string TapReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TapPorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCommDeviceResolver([this](int32_t number) {
            const auto at = Paths.find(number);
            return at == Paths.end() ? std::string() : at->second;
        });
    }
    void TearDown() override
    {
        Tap.reset();
        SetCommDeviceResolver({});
    }

    // A listening tap on the two scripted ports, opened on `pathA` and `pathB`.
    void StartListening(const std::string& pathA, const std::string& pathB, uint32_t resumeTimeout = 0)
    {
        Tap = std::make_unique<TTap>(Sink);
        const std::string paths[] = {pathA, pathB};
        for (int32_t i = 0; i < 2; ++i) {
            Paths[FirstFakeNumber + i] = paths[i];
            std::vector<std::string> failure;
            std::unique_ptr<TTapEnd> end = OpenTapPort(FirstFakeNumber + i, TPortSettings{}, failure, {},
                                                       NewFakeCommDriver(Fakes[i]), Tree.Sources());
            ASSERT_TRUE(end) << (failure.empty() ? std::string("?") : failure.front());
            Tap->AddEnd(std::move(end));
        }
        Tap->AddStream("a", 0, std::nullopt);
        Tap->AddStream("b", 1, std::nullopt);
        Tap->SetResume(true, resumeTimeout);
        ASSERT_TRUE(Tap->Start(Name())) << Tap->LastError();
    }

    std::vector<std::string> SegmentsOf(const std::string& stream) const
    {
        std::vector<std::string> segments;
        std::istringstream text(TapReadText(TimingFileName(Name())));
        for (std::string line; std::getline(text, line);)
            if (line.rfind("segment stream=" + stream + " ", 0) == 0)
                segments.push_back(line.substr(line.find(" line=")));
        return segments;
    }

    std::string Name() const { return Folder.File("conversation"); }

    TTempFolder Folder;
    TFakeDeviceTree Tree;
    std::shared_ptr<TFakeComm> Fakes[2] = {std::make_shared<TFakeComm>(), std::make_shared<TFakeComm>()};
    std::map<int32_t, std::string> Paths;
    TTapPortsSink Sink;
    std::unique_ptr<TTap> Tap;
};

TEST_F(TapPorts, EachPortsSegmentsNameItsResolutionAndACoarseOneIsExplainedOnce)
{
    const std::string usb = Tree.Dev("ttyUSB0");
    const std::string uart = Tree.Dev("ttyS4");
    std::ofstream(usb).put('\n');
    std::ofstream(uart).put('\n');
    const std::string advice = "the latency timer of ttyUSB0 could not be set to 1 ms (Permission denied)";
    Fakes[0]->Timing = TCommTiming{16000, advice};
    Fakes[1]->Timing = TCommTiming{1000, ""};
    ASSERT_NO_FATAL_FAILURE(StartListening(usb, uart));
    for (int round = 0; round < 3; ++round) {
        Fakes[0]->QueueInput("ab");
        Fakes[1]->QueueInput("cd");
        ASSERT_EQ(Tap->Pass(), TTapPassResult::Going);
    }
    Tap->Stop();

    EXPECT_EQ(std::count(Sink.Lines.begin(), Sink.Lines.end(), "Arrival times to 16 ms: " + advice), 1);
    EXPECT_EQ(SegmentsOf("a"), (std::vector<std::string>{" line=9600,8,N,1 flow=none resolution=16ms offset=0"}));
    EXPECT_EQ(SegmentsOf("b"), (std::vector<std::string>{" line=9600,8,N,1 flow=none resolution=1ms offset=0"}));
    TTapTiming timing;
    size_t line = 0;
    std::string what;
    EXPECT_TRUE(ParseTapTiming(TapReadText(TimingFileName(Name())), timing, line, what)) << what;
}

struct TTapIdentityCase {
    const char* Name;
    TFakeUsbSerial Before;
    TFakeUsbSerial After;
    bool Resumed;
};

void PrintTo(const TTapIdentityCase& c, std::ostream* os)
{
    *os << c.Name;
}

class TapPortIdentity : public TapPorts, public ::testing::WithParamInterface<TTapIdentityCase> {};

TEST_P(TapPortIdentity, AVanishedPortIsFoundAgainByItsIdentityAndTheOtherGoesOn)
{
    const TTapIdentityCase& c = GetParam();
    Tree.AddUsbSerial(c.Before);
    const std::string other = Tree.Dev("ttyS4");
    std::ofstream(other).put('\n');
    ASSERT_NO_FATAL_FAILURE(StartListening(Tree.Dev(c.Before.Tty), other, c.Resumed ? 0 : 1));
    Fakes[0]->QueueInput("x");
    Fakes[1]->QueueInput("1");
    ASSERT_EQ(Tap->Pass(), TTapPassResult::Going);

    // It vanishes (its node with it): the tap waits for it, the other goes on.
    Fakes[0]->Gone = true;
    Tree.Unplug(c.Before);
    Fakes[1]->QueueInput("2");
    ASSERT_EQ(Tap->Pass(), TTapPassResult::Going);
    ASSERT_EQ(Tap->Pass(), TTapPassResult::Going);
    EXPECT_TRUE(Sink.Has("Device gone - waiting for it to return: " + Tree.Dev(c.Before.Tty))) << Sink.Lines.back();
    Fakes[0]->Gone = false;
    Fakes[0]->LastOpenName.clear();
    Tree.AddUsbSerial(c.After);

    TTapPassResult result = TTapPassResult::Going;
    const std::string ended = c.Resumed ? "Device back after " : "Device did not return within 1 s: ";
    ASSERT_TRUE(testkit::WaitUntil([&] {
        Fakes[1]->QueueInput("3");
        result = Tap->Pass();
        return result != TTapPassResult::Going || Sink.Has(ended);
    })) << Sink.Lines.back();
    if (c.Resumed) {
        EXPECT_EQ(result, TTapPassResult::Going);
        EXPECT_NE(Sink.Lines.back().find(" s - tap resumed: "), std::string::npos) << Sink.Lines.back();
        // The port opened the node it came back as.
        EXPECT_EQ(Fakes[0]->LastOpenName, Tree.Dev(c.After.Tty));
        Fakes[0]->QueueInput("y");
        ASSERT_EQ(Tap->Pass(), TTapPassResult::Going);
        Tap->Stop();
        EXPECT_EQ(TapReadText(Name() + ".a"), "xy");
    } else {
        // Another adapter of the same kind: never opened; the tap ends for it.
        EXPECT_EQ(result, TTapPassResult::PortGone);
        EXPECT_EQ(Fakes[0]->LastOpenName, "");
        Tap->Stop();
    }
    const std::string b = TapReadText(Name() + ".b");
    EXPECT_EQ(b.substr(0, 2), "12");
    EXPECT_EQ(b.find_first_not_of('3', 2), std::string::npos) << b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TapPortIdentity,
    ::testing::Values(
        // Its serial number, on another node and in another socket.
        TTapIdentityCase{"SameSerialOnAnotherNode", TapUsb("ttyUSB0", "1-1", "A5", "usb-FTDI_A5-if00-port0"),
                         TapUsb("ttyUSB1", "1-2", "A5", "usb-FTDI_A5-if00-port0"), true},
        // No serial number: its stable name.
        TTapIdentityCase{"NoSerialSameStableName", TapUsb("ttyUSB0", "1-1", "", "usb-FTDI_FT232R-if00-port0"),
                         TapUsb("ttyUSB2", "1-1", "", "usb-FTDI_FT232R-if00-port0"), true},
        // Another adapter of the same kind where it was: not it.
        TTapIdentityCase{"AnotherSerialOnTheSameNode", TapUsb("ttyUSB0", "1-1", "A5", "usb-FTDI_A5-if00-port0"),
                         TapUsb("ttyUSB0", "1-1", "B7", "usb-FTDI_B7-if00-port0"), false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
