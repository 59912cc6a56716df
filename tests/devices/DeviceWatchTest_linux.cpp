// The device watch on Linux, on a /dev and a link folder of the test's own:
// what wakes a wait for a vanished device (a name made, moved in, a folder
// coming) and what must not (writes and attribute changes, which /dev sees
// all the time: /dev/null, the terminals), and a burst of events as one
// change, so that the wait looks for the device once per burst.

#include "devices/DeviceWatch.h"
#include "tests/rtl/TempFolder.h"
#include "tests/serial/FakeDeviceTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr int64_t Ms = 1'000'000;
// Long enough for an event that is coming to arrive; a wait that has to
// time out lasts this.
constexpr int64_t QuietWaitNs = 50 * Ms;
constexpr int64_t PatienceNs = 10'000 * Ms;

void WriteOnce(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, "x", 1), 1);
    close(fd);
}

class DeviceWatchTest : public ::testing::Test {
protected:
    // The device is a link in a folder of its own (as socat makes them).
    std::string Link() const { return Links.File("rig"); }
    std::string Null() const { return Tree.Dev("null"); }

    TFakeDeviceTree Tree;
    TTempFolder Links;
};

TEST_F(DeviceWatchTest, WritesAndAttributeChangesInTheWatchedFoldersAreNoChange)
{
    WriteOnce(Null());
    WriteOnce(Links.File("other"));
    TDeviceWatch watch({Link()}, Tree.Sources());
    ASSERT_TRUE(watch.Watching());
    for (int i = 0; i < 200; ++i) {
        // `: > /dev/null`, a terminal written to, a log in the link's folder.
        ASSERT_NO_FATAL_FAILURE(WriteOnce(Null()));
        ASSERT_NO_FATAL_FAILURE(WriteOnce(Links.File("other")));
        ASSERT_EQ(chmod(Null().c_str(), i % 2 ? 0666 : 0644), 0);
    }
    EXPECT_FALSE(watch.Wait(QuietWaitNs));
    EXPECT_FALSE(watch.TakeChange());
}

TEST_F(DeviceWatchTest, ANameThatComesIsAChange)
{
    TDeviceWatch watch({Link(), Tree.ById("usb-FTDI_A5-if00-port0")}, Tree.Sources());
    // A node made in /dev (a USB adapter back under its name or another).
    WriteText(Tree.Dev("ttyUSB1"), "");
    EXPECT_TRUE(watch.Wait(PatienceNs));
    EXPECT_FALSE(watch.Wait(QuietWaitNs));
    // The device's link, made where it was.
    std::filesystem::create_symlink(Tree.Dev("ttyUSB1"), Link());
    EXPECT_TRUE(watch.Wait(PatienceNs));
    // A link moved into place (udev makes one beside it and renames it).
    std::filesystem::remove(Link());
    EXPECT_TRUE(watch.Wait(PatienceNs));
    std::filesystem::create_symlink(Tree.Dev("ttyUSB1"), Links.File(".rig.tmp"));
    ASSERT_TRUE(watch.Wait(PatienceNs));
    std::filesystem::rename(Links.File(".rig.tmp"), Link());
    EXPECT_TRUE(watch.Wait(PatienceNs));
    EXPECT_TRUE(DevicePresent(Link()));
    // The by-id folder, not there when the watch began, then its link.
    std::filesystem::create_directories(Tree.DevRoot() + "/serial/by-id");
    EXPECT_TRUE(watch.Wait(PatienceNs));
    std::filesystem::create_symlink(Tree.Dev("ttyUSB1"), Tree.ById("usb-FTDI_A5-if00-port0"));
    EXPECT_TRUE(watch.Wait(PatienceNs));
    EXPECT_TRUE(DevicePresent(Tree.ById("usb-FTDI_A5-if00-port0")));
}

// Every wait that reports a change has seen the folders quiet for 10 ms (or
// taken 50 ms), so a stream of events gives few changes, not one per event.
TEST_F(DeviceWatchTest, ABurstOfEventsIsOneChange)
{
    TDeviceWatch watch({Link()}, Tree.Sources());
    for (int i = 0; i < 20; ++i) WriteText(Tree.Dev("tty" + std::to_string(i)), "");
    EXPECT_TRUE(watch.Wait(PatienceNs));
    EXPECT_FALSE(watch.Wait(QuietWaitNs));

    // Names made and removed 1 ms apart for 300 ms (a program busy in the
    // link's folder).
    std::atomic<bool> done{false};
    std::atomic<int> events{0};
    std::thread busy([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            const std::string name = Links.File("scratch" + std::to_string(i));
            WriteText(name, "");
            std::filesystem::remove(name);
            events += 2;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    int changes = 0;
    while (!done)
        if (watch.Wait(QuietWaitNs)) ++changes;
    busy.join();
    while (watch.Wait(QuietWaitNs)) ++changes;
    EXPECT_GE(events, 100);
    // At least 10 ms of the stream's 300 ms for each (and some slack).
    EXPECT_GE(changes, 1);
    EXPECT_LE(changes, 35) << events << " events";
}

}  // namespace
