// The player without a window: each pacing type into a pseudo-terminal
// peer, bytes exact, and its pause and wait bookkeeping read through WakeNs
// (when the driver may act next), not through the clock. A driver loop
// stands in for the window's and the command-line program's.

#include "tests/support/EngineFixture.h"

#include "playback/Player.h"
#include "rtl/Clock.h"
#include "serial/FakeCommDriver.h"
#include "tests/support/Pacings.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>

namespace {

constexpr int64_t NsPerSec = 1000000000;

// What a driver loop saw of one playback.
struct TRun {
    std::string Received;  // by the peer
    TStepResult Last = TStepResult::Sent;
    std::vector<uint64_t> SentAtPauseStart;  // BytesSent when a pause began
    std::set<int64_t> PauseWakes;  // WakeNs - LastDelayNs of the steps that waited in a pause
    std::set<int64_t> WakeTimes;  // every WakeNs of a step that waited, 0 left out
    uint64_t SentBeforeFirstWake = 0;
    uint64_t SentByFirstStep = 0;
    std::set<int64_t> DueFromStart;  // every NextDueNs - StartNs after a step, 0 left out
};

class PlayerTest : public EngineTest {
protected:
    std::string PlayFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = Folder.File(name);
        WriteText(path, bytes);
        return path;
    }

    // Steps the player to its end as a driver does, the peer reading all
    // along; a wait lasts until WakeNs, or a millisecond when it is unknown.
    TRun Drive(TPlayer& player, size_t expected)
    {
        TRun run;
        int64_t lastDelay = player.LastDelayNs();
        bool first = true;
        const bool finished = Until([&] {
            run.Last = player.Step(Comm.get());
            if (first) run.SentByFirstStep = player.BytesSent();
            first = false;
            if (player.NextDueNs() != 0) run.DueFromStart.insert(player.NextDueNs() - player.StartNs());
            if (player.LastDelayNs() != lastDelay) {
                lastDelay = player.LastDelayNs();
                run.SentAtPauseStart.push_back(player.BytesSent());
            }
            int waitMs = 0;
            if (run.Last == TStepResult::Waiting) {
                const int64_t wake = player.WakeNs();
                if (wake != 0) {
                    if (run.WakeTimes.empty()) run.SentBeforeFirstWake = player.BytesSent();
                    run.WakeTimes.insert(wake);
                    if (player.LastDelayNs() != 0 && player.PauseLeftSecs() > 0)
                        run.PauseWakes.insert(wake - player.LastDelayNs());
                    waitMs = static_cast<int>(std::max<int64_t>((wake - MonotonicNs()) / 1000000, 0));
                } else {
                    waitMs = 1;
                }
            }
            run.Received += PeerRead(waitMs);
            return run.Last == TStepResult::Done || run.Last == TStepResult::Ended;
        });
        EXPECT_TRUE(finished);
        Until([&] {
            run.Received += PeerRead(10);
            return run.Received.size() >= expected;
        });
        return run;
    }
};

TEST_F(PlayerTest, UnpacedSendsEveryByteAndNeverWaitsOnTheClock)
{
    const std::string bytes = RandomBytes(5000, 4);
    const std::string path = PlayFile("plain.bin", bytes);
    TPlayer player(Sink);
    ASSERT_TRUE(player.Start(path, Pacing(0)));
    EXPECT_TRUE(player.Playing());
    const TRun run = Drive(player, bytes.size());
    EXPECT_EQ(run.Last, TStepResult::Done);
    EXPECT_EQ(run.Received, bytes);
    EXPECT_TRUE(run.WakeTimes.empty());
    EXPECT_EQ(player.LastDelayNs(), 0);
    EXPECT_EQ(player.BytesSent(), bytes.size());
    EXPECT_EQ(Sink.Playback.front(), "Playback started for file " + path);
    EXPECT_EQ(Sink.Playback.back(), "Playback done! 5000 bytes sent");
    player.Finish();
    EXPECT_FALSE(player.Playing());
}

TEST_F(PlayerTest, CountPausesAfterEveryCountBytesAndWakesWhenThePauseEnds)
{
    const std::string bytes = RandomBytes(250, 5);
    TPlayer player(Sink);
    ASSERT_TRUE(player.Start(PlayFile("count.bin", bytes), Pacing(1, 100, 0, 0.05)));
    const TRun run = Drive(player, bytes.size());
    EXPECT_EQ(run.Last, TStepResult::Done);
    EXPECT_EQ(run.Received, bytes);
    EXPECT_EQ(run.SentAtPauseStart, (std::vector<uint64_t>{100, 200}));
    // Every wait in a pause was until its end: 0.05 s after it began.
    EXPECT_EQ(run.PauseWakes, (std::set<int64_t>{NsPerSec / 20}));
    EXPECT_EQ(player.CharsSinceDelay(), 50u);
}

TEST_F(PlayerTest, SpecialBytePausesAfterEachAndThePauseOfTheLastIsNotWaited)
{
    const std::string bytes = "ab\ncd\n\nef\n";
    TPlayer player(Sink);
    ASSERT_TRUE(player.Start(PlayFile("special.bin", bytes), Pacing(2, 0, '\n', 0.05)));
    const TRun run = Drive(player, bytes.size());
    EXPECT_EQ(run.Last, TStepResult::Done);
    EXPECT_EQ(run.Received, bytes);
    // The last byte begins a pause too, but the file ends first.
    EXPECT_EQ(run.SentAtPauseStart, (std::vector<uint64_t>{3, 6, 7, 10}));
    EXPECT_EQ(run.PauseWakes, (std::set<int64_t>{NsPerSec / 20}));
    EXPECT_EQ(player.SpecialsSent(), 4);
    EXPECT_EQ(Sink.Playback.back(), "Playback done! 10 bytes sent");
}

TEST_F(PlayerTest, AsRecordedWaitsForEachChunksDueTime)
{
    const std::string bytes = "abcdefgh";
    const std::string path = PlayFile("replay.bin", bytes);
    WriteText(TimingFileName(path), "# wirescribe timing 1\n"
                                    "segment offset=0\n"
                                    "0 3 0\n"
                                    "3 3 40000\n"
                                    "6 2 90000\n");
    TPlayer player(Sink);
    ASSERT_TRUE(player.Start(path, Pacing(3)));
    const TRun run = Drive(player, bytes.size());
    EXPECT_EQ(run.Last, TStepResult::Done);
    EXPECT_EQ(run.Received, bytes);
    // Due times count from the start: 40 ms and 90 ms, 50 ms apart. A loop
    // that comes late (a busy machine) finds a chunk due already and sees no
    // wait for it: what the player names as due is the same either way.
    EXPECT_EQ(run.SentByFirstStep, 3u);
    EXPECT_EQ(run.DueFromStart, (std::set<int64_t>{40000000, 90000000}));
    for (const int64_t wake : run.WakeTimes)
        EXPECT_TRUE(wake == player.StartNs() + 40000000 || wake == player.StartNs() + 90000000) << wake;
    if (run.WakeTimes.size() == 2) {  // the loop saw both waits
        EXPECT_EQ(run.SentBeforeFirstWake, 3u);
        EXPECT_EQ(*run.WakeTimes.rbegin() - *run.WakeTimes.begin(), 50000000);
    }
    EXPECT_EQ(player.LastDelayNs(), 0);
}

// The count is what reached the far end: the peer takes in every byte the
// port took before it hangs up, and nothing offered after that counts.
TEST_F(PlayerTest, VanishedPortEndsWithoutTheDoneLineAndCountsOnlyWhatThePeerGot)
{
    const std::string bytes = RandomBytes(200000, 6);
    TPlayer player(Sink);
    ASSERT_TRUE(player.Start(PlayFile("big.bin", bytes), Pacing(0)));
    ASSERT_TRUE(Until([&] { return player.Step(Comm.get()) == TStepResult::Sent; }));
    std::string received;
    ASSERT_TRUE(Until([&] {
        received += PeerRead(10);
        return received.size() >= player.BytesSent();
    }));
    HangUp();
    TStepResult result = TStepResult::Sent;
    ASSERT_NO_FATAL_FAILURE(StepUntilDone(player, Comm.get(), result));
    EXPECT_EQ(result, TStepResult::Ended);
    EXPECT_FALSE(Comm->IsOpen());
    ASSERT_GT(received.size(), 0u);
    EXPECT_EQ(player.BytesSent(), received.size());
    EXPECT_TRUE(received == bytes.substr(0, received.size())) << "the peer got other bytes than the file's first";
    EXPECT_EQ(Sink.Playback.back(),
              "Playback halted - comm port not open, " + std::to_string(player.BytesSent()) + " bytes sent");
    EXPECT_EQ(player.Step(nullptr), TStepResult::Ended);
}

TEST_F(PlayerTest, CancelLogsAndFreesTheFile)
{
    const std::string path = PlayFile("held.bin", RandomBytes(100, 7));
    TPlayer player(Sink);
    ASSERT_TRUE(player.Start(path, Pacing(1, 10, 0, 60.0)));
    ASSERT_TRUE(Until([&] { return player.Step(Comm.get()) == TStepResult::Sent; }));
    EXPECT_EQ(player.Step(Comm.get()), TStepResult::Waiting);
    EXPECT_GT(player.PauseLeftSecs(), 0.0);
    player.Cancel();
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(Sink.Playback.back(), "Playback cancelled");
    EXPECT_EQ(player.Step(Comm.get()), TStepResult::Ended);
    // Nothing holds the file any more.
    EXPECT_NO_THROW(TFileStream(path, TFileMode::fmOpenReadWrite));
}

// The block-cutting rules on the scripted device, which takes every offer
// whole: the settings and a file give the log lines, the offers and the
// bytes sent. No case waits: a zero or negative delay never pauses, and a
// pause begun by the file's last byte is not waited out.
struct TCutCase {
    const char* Name;
    TPlaybackOptions Options;
    std::string File;
    std::vector<size_t> Offers;  // each step's block, in order
    bool Done;  // false: the playback ends at once, silently
};

void PrintTo(const TCutCase& c, std::ostream* out)
{
    *out << c.Name;
}

// "Data sent - " and the first eight bytes of `block` in hexadecimal, the
// three dots only after a longer block.
std::string SentLine(const std::string& block)
{
    std::string line = "Data sent - ";
    char hex[4];
    for (size_t i = 0; i < std::min<size_t>(block.size(), 8); ++i) {
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(block[i]));
        line += hex;
    }
    return block.size() > 8 ? line + "..." : line;
}

std::string CountingBytes(size_t count)
{
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(i % 251);
    return bytes;
}

class PlayerCutTest : public ::testing::TestWithParam<TCutCase> {
protected:
    void SetUp() override
    {
        Comm = std::make_unique<TCommObject>(CommParamsOf(TPortSettings{}), NewFakeCommDriver(Fake));
        ASSERT_EQ(Comm->Open(), 0);
        Fake->Calls.clear();
    }

    std::vector<size_t> Offers() const
    {
        std::vector<size_t> sizes;
        for (const std::string& call : Fake->Calls)
            if (call.rfind("Write ", 0) == 0) sizes.push_back(std::stoul(call.substr(6)));
        return sizes;
    }

    std::shared_ptr<TFakeComm> Fake = std::make_shared<TFakeComm>();
    std::unique_ptr<TCommObject> Comm;
    TTempFolder Folder;
    TLogSink Sink;
};

TEST_P(PlayerCutTest, SettingsAndFileGiveTheseBlocksAndLines)
{
    const TCutCase& c = GetParam();
    const std::string path = Folder.File("play.bin");
    WriteText(path, c.File);
    TPlayer player(Sink);
    ASSERT_TRUE(player.Start(path, c.Options));

    TStepResult result = TStepResult::Sent;
    int waits = 0;
    for (int steps = 0; steps < 100 && (result == TStepResult::Sent || result == TStepResult::Waiting); ++steps) {
        result = player.Step(Comm.get());
        waits += result == TStepResult::Waiting;
    }
    EXPECT_EQ(result, c.Done ? TStepResult::Done : TStepResult::Ended);
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(Offers(), c.Offers);

    std::vector<std::string> expected{"Playback started for file " + path};
    size_t at = 0;
    for (size_t size : c.Offers) {
        expected.push_back(SentLine(c.File.substr(at, size)));
        at += size;
    }
    if (c.Done) expected.push_back("Playback done! " + std::to_string(c.File.size()) + " bytes sent");
    EXPECT_EQ(Sink.Playback, expected);
    const std::string output(Fake->Output.begin(), Fake->Output.end());
    EXPECT_EQ(output, c.Done ? c.File : std::string());
    EXPECT_EQ(player.BytesSent(), output.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PlayerCutTest,
    ::testing::Values(
        // A count of 0 sends nothing: the playback ends without the done line.
        TCutCase{"CharCountZero", Pacing(1, 0, 0, 0.0), "ABC", {}, false},
        // Type 3 is as recorded; codes above it are what a hand-edited file can hold.
        TCutCase{"UnknownType4", Pacing(4, 10, 0, 0.0), "ABC", {}, false},
        TCutCase{"UnknownType255", Pacing(255, 10, 0, 0.0), "ABC", {}, false},
        TCutCase{"CharCountCutsWithZeroDelay", Pacing(1, 2, 0, 0.0), "ABCDE", {2, 2, 1}, true},
        TCutCase{"CharCountCutsWithNegativeDelay", Pacing(1, 2, 0, -30.0), "ABCDE", {2, 2, 1}, true},
        TCutCase{"CharCountOneIsAStepPerByte", Pacing(1, 1, 0, 0.0), "XYZ", {1, 1, 1}, true},
        // Blocks of at most 1028 bytes up to the count, then the count again.
        TCutCase{"CharCountAboveTheBlockSize",
                 Pacing(1, 1500, 0, 0.0),
                 CountingBytes(4000),
                 {1028, 472, 1028, 472, 1000},
                 true},
        TCutCase{"SpecialByteLastEndsWithoutAFinalPause", Pacing(2, 0, 0x0A, 30.0), "AB\n", {3}, true},
        TCutCase{"NoSpecialBytePlaysLikeNoPacing", Pacing(2, 0, 0x0A, 30.0), "ABCDEFGHIJ", {10}, true}),
    [](const ::testing::TestParamInfo<TCutCase>& info) { return std::string(info.param.Name); });

}  // namespace
