// wirescribe-cli in a loopback (--play BIG --record ECHO) whose far end
// hangs up while the playback runs: the program exits 5 and the record
// holds every byte the far end sent before it went, with a timing file that
// describes it exactly.

#include "tests/cli/CliRun_posix.h"
#include "tests/rtl/TempFolder.h"
#include "tests/serial/RawPty.h"

#include "recordings/TimingFile.h"

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

namespace {

// The far end: sends back all it gets, whole reads at a time, until told to
// stop; counts what it sent back.
class TEcho {
public:
    explicit TEcho(int master)
        : FMaster(master)
        , FThread([this] { Run(); })
    {
    }
    ~TEcho() { Stop(); }

    void Stop()
    {
        FStop = true;
        if (FThread.joinable()) FThread.join();
    }
    size_t Echoed() const { return FEchoed; }
    std::string EchoedBytes()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FBytes;
    }

private:
    void Run()
    {
        char buffer[4096];
        while (!FStop) {
            pollfd in{FMaster, POLLIN, 0};
            poll(&in, 1, 20);
            const ssize_t n = read(FMaster, buffer, sizeof buffer);
            if (n <= 0) continue;
            // A read is sent back whole before the far end may stop.
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t w = write(FMaster, buffer + sent, static_cast<size_t>(n - sent));
                if (w > 0) {
                    sent += w;
                } else {
                    pollfd out{FMaster, POLLOUT, 0};
                    poll(&out, 1, 20);
                }
            }
            std::lock_guard<std::mutex> lock(FMutex);
            FBytes.append(buffer, static_cast<size_t>(n));
            FEchoed = FBytes.size();
        }
    }

    int FMaster;
    std::atomic<bool> FStop{false};
    std::atomic<size_t> FEchoed{0};
    std::mutex FMutex;
    std::string FBytes;
    std::thread FThread;
};

TEST(CliDeviceGone, ALoopbackWhoseFarEndHangsUpExitsWithFiveAndKeepsAllItSent)
{
    int master = -1;
    std::string slave;
    ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, slave));
    fcntl(master, F_SETFD, FD_CLOEXEC);
    // Held open, never read: its poll tells when the program's driver has
    // taken everything the far end sent.
    const int slaveHold = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(slaveHold, 0);

    TTempFolder folder;
    const std::string settings = folder.File("rig.ini");
    WriteText(settings, "[PortSettings]\nPortNbr=7\nBitRate=115200\n[Devices]\nCOM7=" + slave + "\n");
    std::string big(4 << 20, '\0');
    std::mt19937 random(21);
    for (char& c : big) c = static_cast<char>(random() & 0xFF);
    WriteText(folder.File("big.bin"), big);
    const std::string echo = folder.File("echo.bin");

    TEcho far(master);
    TCliRun run({"--play", folder.File("big.bin"), "--record", echo, "--settings", settings});
    ASSERT_TRUE(run.WaitUntil([&] { return far.Echoed() >= 30000; })) << run.Out() << run.Err();
    far.Stop();
    // Nothing the far end sent waits in the tty any more (poll moves what
    // is in flight into it first): it is all in the program's driver or file.
    ASSERT_TRUE(run.WaitUntil([&] {
        pollfd p{slaveHold, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }));
    close(master);

    EXPECT_EQ(run.WaitExit(), 5) << run.Out() << run.Err();
    const std::string sent = far.EchoedBytes();
    const std::string recorded = ReadText(echo);
    EXPECT_EQ(recorded.size(), sent.size());
    EXPECT_TRUE(recorded == sent);
    EXPECT_EQ(sent, big.substr(0, sent.size()));
    const TTimingCheck timing = ReadTimingFile(echo, static_cast<int64_t>(recorded.size()));
    EXPECT_TRUE(timing.Ok) << timing.Reason;

    const std::vector<std::string> messages = run.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Recording halted - comm port not open!"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Recording stopped, " + std::to_string(sent.size()) + " bytes captured"),
              messages.end())
        << run.Out();
    EXPECT_EQ(run.Out().find("Playback done"), std::string::npos);
    close(slaveHold);
}

}  // namespace
