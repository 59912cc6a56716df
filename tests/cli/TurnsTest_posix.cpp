// wirescribe-cli play NAME.device --pace turns end to end on a socat pty
// pair: a host script on the far end sends its requests at other times than
// the recording's, and every response comes its recorded delay after the
// request it answers, byte-exact; a host that says something else or falls
// silent.

#include "tests/cli/CliTest_posix.h"
#include "tests/rtl/TempFolder.h"
#include "tests/support/SocatPair_posix.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using TurnsClock = std::chrono::steady_clock;

// What the host script reads: each byte with when it came.
struct TTurnsHeard {
    std::string Bytes;
    std::vector<TurnsClock::time_point> At;
};

TTurnsHeard TurnsReadExactly(int fd, size_t count)
{
    TTurnsHeard heard;
    const auto end = TurnsClock::now() + std::chrono::duration<double>(testkit::DeadlineSeconds);
    while (heard.Bytes.size() < count && TurnsClock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - heard.Bytes.size()));
        const auto now = TurnsClock::now();
        if (n <= 0) continue;
        heard.Bytes.append(buffer, static_cast<size_t>(n));
        heard.At.insert(heard.At.end(), static_cast<size_t>(n), now);
    }
    return heard;
}

double TurnsMillis(TurnsClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

class TurnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TSocatPair::Available()) GTEST_SKIP() << "socat is not installed";
        Pair = std::make_unique<TSocatPair>(Folder.File("ttyPort"), Folder.File("ttyHost"));
        ASSERT_TRUE(Pair->Start());
        Host = Pair->OpenFar();
        ASSERT_GE(Host, 0);
        WriteText(Folder.File("rig.ini"), "[PortSettings]\nPortNbr=7\nBitRate=115200\n");
    }
    void TearDown() override
    {
        if (Host >= 0) close(Host);
    }
    std::string Name() const { return Folder.File("conv"); }
    void Record(const std::string& host, const std::string& device, const std::string& chunks) const
    {
        WriteText(Name() + ".host", host);
        WriteText(Name() + ".device", device);
        WriteText(Name() + ".timing", "# wirescribe timing 2\n# stream offset length microseconds\n"
                                      "segment stream=host port=/tmp/ttyTAP line=115200,8,N,1 flow=none offset=0\n"
                                      "segment stream=device port=/dev/ttyUSB0 line=115200,8,N,1 flow=none offset=0\n"
                                          + chunks);
    }
    std::vector<std::string> PlayArgs() const
    {
        return {"play", Name() + ".device", "--pace",         "turns",      "--gap",
                "10",   "--device",         Pair->PortLink(), "--settings", Folder.File("rig.ini")};
    }
    void HostSends(const std::string& bytes) const { ASSERT_TRUE(TSocatPair::WriteAll(Host, bytes)); }

    TTempFolder Folder;
    std::unique_ptr<TSocatPair> Pair;
    int Host = -1;
};

// A response's chunk as recorded: its bytes and its delay after the end of
// its request.
struct TTurnsChunk {
    std::string Bytes;
    double DelayMs = 0;
};

}  // namespace

// The recording: an opening, a request in two chunks answered in two, one
// answered at once, one not answered at all, one answered with 100 bytes.
// The host keeps other times: its own pauses between the turns.
TEST_F(TurnsTest, EveryResponseComesItsRecordedDelayAfterItsRequest)
{
    std::string long4;
    for (int i = 0; i < 100; ++i) long4 += static_cast<char>('A' + i % 26);
    Record("R1-abcR2R3xyzR4", "HELLO!ANS1aANS1bANS2" + long4,
           "device 0 6 10000\n"
           "host 0 3 100000\nhost 3 3 101000\n"
           "device 6 5 141000\ndevice 11 5 171000\n"
           "host 6 2 500000\n"
           "device 16 4 520000\n"
           "host 8 5 900000\n"
           "host 13 2 1300000\n"
           "device 20 100 1360000\n");
    TCliRun run(PlayArgs());
    ASSERT_TRUE(run.WaitOut("Answering as device")) << run.Said();
    EXPECT_THAT(
        run.Messages(),
        Contains("Answering as device of " + Name()
                 + ": 4 responses (120 bytes) to the requests of host, a request ending after 10 ms of silence"));
    EXPECT_EQ(TurnsReadExactly(Host, 6).Bytes, "HELLO!");

    const auto turn = [&](const std::vector<std::string>& request, std::chrono::milliseconds pause,
                          const std::vector<TTurnsChunk>& response) {
        std::this_thread::sleep_for(pause);  // the host's own pace, not the recording's
        for (size_t i = 0; i < request.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // within the gap
            HostSends(request[i]);
        }
        const auto sent = TurnsClock::now();
        std::string all;
        for (const TTurnsChunk& chunk : response) all += chunk.Bytes;
        const TTurnsHeard heard = TurnsReadExactly(Host, all.size());
        ASSERT_EQ(heard.Bytes, all) << run.Said();
        size_t at = 0;
        for (const TTurnsChunk& chunk : response) {
            const double delay = TurnsMillis(heard.At[at] - sent);
            // Never early; late by at most a generous margin (the accuracy is
            // the bench's to measure).
            EXPECT_GE(delay, chunk.DelayMs - 1.0) << chunk.Bytes << run.Said();
            EXPECT_LE(delay, chunk.DelayMs + 60.0) << chunk.Bytes << run.Said();
            at += chunk.Bytes.size();
        }
    };
    turn({"R1-", "abc"}, std::chrono::milliseconds(250), {{"ANS1a", 40}, {"ANS1b", 70}});
    turn({"R2"}, std::chrono::milliseconds(30), {{"ANS2", 20}});
    // No answer was recorded to R3: the next request's response is R4's.
    turn({"R3xyz"}, std::chrono::milliseconds(120), {});
    turn({"R4"}, std::chrono::milliseconds(80), {{long4, 60}});
    EXPECT_EQ(run.WaitExit(), 0) << run.Said();
    EXPECT_THAT(run.Messages(), Contains("Turn-taking replay done: 4 of 4 responses, 120 bytes sent"));
}

// The n-th live request gets the n-th recorded response whatever it holds;
// while the host stays silent the replay waits, and Ctrl+C ends it.
TEST_F(TurnsTest, AnotherRequestGetsTheRecordedResponseAndSilenceIsWaitedOut)
{
    Record("Q1Q2", "ANS1ANS2", "host 0 2 0\ndevice 0 4 30000\nhost 2 2 200000\ndevice 4 4 230000\n");
    TCliRun run(PlayArgs());
    ASSERT_TRUE(run.WaitOut("Answering as device")) << run.Said();
    HostSends("something else, longer");
    EXPECT_EQ(TurnsReadExactly(Host, 4).Bytes, "ANS1");
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitExit(), 0) << run.Said();
    EXPECT_THAT(run.Messages(),
                Contains("Turn-taking replay stopped: 1 of 2 responses, 4 bytes sent (requests heard: 1)"));
}

TEST_F(TurnsTest, AFileThatIsNoStreamOfATapRecordingIsRefusedBeforeThePortOpens)
{
    WriteText(Folder.File("plain.bin"), "abc");
    TCliRun run({"play", Folder.File("plain.bin"), "--pace", "turns", "--device", Pair->PortLink(), "--settings",
                 Folder.File("rig.ini")});
    EXPECT_EQ(run.WaitExit(), 4) << run.Said();
    EXPECT_THAT(run.Err(), HasSubstr("Timing file missing: " + Folder.File("plain.timing")));
    EXPECT_THAT(run.Messages(), Not(Contains(StartsWith("Device opened"))));
}
