// wirescribe-cli playing a file through a real ser2net on 127.0.0.1 to a far
// end that reads at the line's rate: every byte must reach it, although the
// program is done handing bytes over long before the line has carried them
// (ser2net, the pseudo-terminal and TCP hold the rest). Closing an
// rfc2217:// port purges what the server still holds for its line, and
// ser2net drops what it holds when a tcp:// connection closes, so the
// program must keep the connection until the line can have sent it all.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "tests/cli/CliTest_posix.h"
#include "tests/support/Ser2Net.h"

namespace {

using Clock = std::chrono::steady_clock;

// The device behind the server: a pseudo-terminal whose master the test
// reads at `bytesPerSecond`, counted from the first byte, as a device on a
// line at that rate would take them. One pseudo-terminal (about 4 KB of
// buffer) stands between the server and this reader.
class TSlowFarEnd {
public:
    explicit TSlowFarEnd(double bytesPerSecond)
        : FRate(bytesPerSecond),
          FMaster(FLine.MasterFd())
          // Held open so that the line stays up between the server's opens.
          ,
          FSlave(open(FLine.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (FSlave < 0 || !MakeRaw(FSlave)) return;
        FThread = std::thread([this] { Run(); });
    }
    ~TSlowFarEnd()
    {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FSlave >= 0) close(FSlave);
    }
    TSlowFarEnd(const TSlowFarEnd&) = delete;
    TSlowFarEnd& operator=(const TSlowFarEnd&) = delete;

    bool Ready() const { return FThread.joinable(); }
    std::string SlavePath() const { return FLine.SlavePath(); }
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FReceived;
    }
    // Waits until `count` bytes came, for at most `seconds`.
    bool WaitFor(size_t count, double seconds)
    {
        return testkit::WaitUntil([&] { return Received().size() >= count; }, testkit::Seconds(seconds));
    }

private:
    void Run()
    {
        Clock::time_point first{};
        size_t got = 0;
        char buffer[4096];
        while (!FStop) {
            // A byte's worth ahead at most: the line's rate, never faster.
            size_t allowed = sizeof buffer;
            if (got > 0) {
                const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
                const double due = 1 + seconds * FRate;
                allowed = due > static_cast<double>(got)
                              ? std::min<size_t>(sizeof buffer, static_cast<size_t>(due) - got)
                              : 0;
            } else {
                allowed = 1;
            }
            if (allowed == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            pollfd p{FMaster, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
            const ssize_t n = read(FMaster, buffer, allowed);
            if (n <= 0) continue;
            if (got == 0) first = Clock::now();
            got += static_cast<size_t>(n);
            std::lock_guard<std::mutex> lock(FMutex);
            FReceived.append(buffer, static_cast<size_t>(n));
        }
    }

    double FRate;
    TPty FLine;
    int FMaster;
    int FSlave;
    std::atomic<bool> FStop{false};
    std::mutex FMutex;
    std::string FReceived;
    std::thread FThread;
};

struct TNetPlaybackCase {
    const char* Name;
    bool Rfc2217;
};

class NetPlaybackTest : public ::testing::TestWithParam<TNetPlaybackCase> {};

// 40,000 bytes at 115200 bit/s, about 3.5 s of line time: ten times what
// the pseudo-terminal holds, so that the server itself still holds the end
// for seconds after the program has handed everything over.
TEST_P(NetPlaybackTest, EveryByteReachesAFarEndThatReadsAtTheLinesRate)
{
    constexpr uint32_t BitRate = 115200;
    constexpr size_t Size = 40000;
    TSlowFarEnd far(BitRate / 10.0);
    ASSERT_TRUE(far.Ready());
    TSer2Net server(far.SlavePath());
    const std::string file = server.Folder() + "/send.bin";
    std::string bytes;
    for (size_t i = 0; i < Size; ++i) bytes += static_cast<char>((i * 13 + i / 251) & 0xFF);
    std::ofstream(file, std::ios::binary) << bytes;
    std::ofstream(server.Folder() + "/wirescribe.ini") << "[PortSettings]\nBitRate=9600\n";
    const std::string url = GetParam().Rfc2217 ? server.Rfc2217Url() : server.TcpUrl();
    TCliRun cli({"play", file, "--device", url, "--bit-rate", std::to_string(BitRate), "--settings",
                 server.Folder() + "/wirescribe.ini"});

    EXPECT_EQ(cli.WaitExit(30), 0) << cli.Said();
    EXPECT_NE(cli.Said().find("Playback done! 40000 bytes sent"), std::string::npos) << cli.Said();
    // What the pseudo-terminal still holds comes at the line's rate; nothing
    // more is on its way once the server has closed its port.
    far.WaitFor(Size, 5);
    const std::string received = far.Received();
    EXPECT_EQ(received.size(), Size) << cli.Said();
    EXPECT_TRUE(received == bytes.substr(0, received.size())) << "not the file's bytes in order";
}

INSTANTIATE_TEST_SUITE_P(Ports, NetPlaybackTest,
                         ::testing::Values(TNetPlaybackCase{"Rfc2217", true}, TNetPlaybackCase{"Tcp", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
