// Playback as recorded with the replay's controls, into a pseudo-terminal
// peer: the bytes exact, and each control checked through the player's due
// times (WakeNs, counted from StartNs), not through the wall clock. Cancel
// during a capped gap and between rounds.

#include "tests/support/EngineFixture.h"

#include "playback/Player.h"
#include "recordings/TimingFile.h"
#include "rtl/Clock.h"
#include "rtl/FileStream.h"
#include "tests/support/Pacings.h"

#include <algorithm>
#include <set>

namespace {

constexpr int64_t Ms = 1000000;  // nanoseconds

// What a driver loop saw of one playback.
struct TReplayRun {
    std::string Received;
    TStepResult Last = TStepResult::Sent;
    std::set<int64_t> Waits;  // WakeNs - StartNs of every step that waited for a due time
    // Of every step that sent: the bytes sent before it, and the time just
    // after it, from the start.
    std::vector<std::pair<uint64_t, int64_t>> Sends;
    // After every step that sent: the bytes sent so far and NextDueNs from
    // the start (-1 for none).
    std::vector<std::pair<uint64_t, int64_t>> NextDues;
};

class PlayerReplayTest : public EngineTest {
protected:
    // Chunks "AAA", "BBB", "CCC", "DDD" recorded at 0, 20, 60 and 70 ms.
    std::string Recording()
    {
        const std::string path = Folder.File("replay.bin");
        WriteText(path, "AAABBBCCCDDD");
        WriteText(TimingFileName(path), "# wirescribe timing 1\n"
                                        "segment offset=0\n"
                                        "0 3 0\n"
                                        "3 3 20000\n"
                                        "6 3 60000\n"
                                        "9 3 70000\n");
        return path;
    }

    // A recording of two chunks `gapSecs` apart.
    std::string TwoChunks(const std::string& name, int64_t gapSecs)
    {
        const std::string path = Folder.File(name);
        WriteText(path, "firstsecond");
        WriteText(TimingFileName(path),
                  "# wirescribe timing 1\nsegment offset=0\n0 5 0\n5 6 " + std::to_string(gapSecs * 1000000) + "\n");
        return path;
    }

    // Steps the player to its end as a driver does, the peer reading all
    // along: a wait lasts until WakeNs.
    TReplayRun Drive(TPlayer& player, size_t expected)
    {
        TReplayRun run;
        const bool finished = Until([&] {
            const uint64_t before = player.BytesSent();
            run.Last = player.Step(Comm.get());
            if (run.Last == TStepResult::Sent) {
                run.Sends.emplace_back(before, MonotonicNs() - player.StartNs());
                const int64_t next = player.NextDueNs();
                run.NextDues.emplace_back(player.BytesSent(), next != 0 ? next - player.StartNs() : -1);
            }
            int waitMs = 0;
            if (run.Last == TStepResult::Waiting) {
                const int64_t wake = player.WakeNs();
                if (wake != 0) {
                    run.Waits.insert(wake - player.StartNs());
                    waitMs = static_cast<int>(std::max<int64_t>((wake - MonotonicNs()) / Ms, 0));
                } else {
                    waitMs = 1;
                }
            }
            run.Received += PeerRead(waitMs);
            return run.Last != TStepResult::Sent && run.Last != TStepResult::Waiting;
        });
        EXPECT_TRUE(finished);
        Until([&] {
            run.Received += PeerRead(10);
            return run.Received.size() >= expected;
        });
        return run;
    }

    std::vector<std::string> WithPrefix(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : Sink.Playback)
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
};

struct TControlCase {
    std::string Name;
    TPlaybackOptions Options;
    std::string Received;
    std::vector<int64_t> DueMs;  // of every chunk sent, in order, from the start
    std::vector<std::string> Rounds;  // the round lines
};

// Each case checks the plan's due times, that the player waited for nothing
// else (a step that comes late under load may find a chunk already due, so
// not every due time is waited for), that no chunk went before its due time
// (a lower bound, which load cannot break), and the bytes.
TEST_F(PlayerReplayTest, EachControlShowsInTheDueTimesAndTheBytesStayExact)
{
    const std::string round = "AAABBBCCCDDD";
    const TControlCase cases[] = {
        {"as recorded", AsRecorded(), round, {0, 20, 60, 70}, {}},
        {"twice as fast", AsRecorded(2.0), round, {0, 10, 30, 35}, {}},
        {"gaps capped at 15 ms", AsRecorded(1.0, 0.015), round, {0, 15, 30, 40}, {}},
        // The first chunk kept goes at once; the ones before are skipped.
        {"from 20 ms", AsRecorded(1.0, 0.0, 1, 0.02), "BBBCCCDDD", {0, 40, 50}, {}},
        // Each round follows the last one's last chunk at once.
        {"three rounds",
         AsRecorded(1.0, 0.0, 3),
         round + round + round,
         {0, 20, 60, 70, 70, 90, 130, 140, 140, 160, 200, 210},
         {"Round 2 of 3", "Round 3 of 3"}},
        // From 20 ms, twice as fast, no gap above 10 ms: B at 0, C at 10, D
        // at 15; the second round from 15 ms.
        {"all four", AsRecorded(2.0, 0.01, 2, 0.02), "BBBCCCDDDBBBCCCDDD", {0, 10, 15, 15, 25, 30}, {"Round 2 of 2"}},
    };
    for (const TControlCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Sink.Playback.clear();
        TPlayer player(Sink);
        ASSERT_TRUE(player.Start(Recording(), c.Options));
        std::vector<int64_t> planned;
        std::set<int64_t> dues;
        std::vector<std::pair<uint64_t, int64_t>> chunkDues;  // first byte (counted over all rounds), due time
        uint64_t bytes = 0;
        const TReplayPlan& plan = player.Plan();
        for (uint64_t r = 0; plan.HasRound(r); ++r) {
            for (size_t i = 0; i < plan.Chunks.size(); ++i) {
                planned.push_back(plan.DueNs(r, i) / Ms);
                dues.insert(plan.DueNs(r, i));
                chunkDues.emplace_back(bytes, plan.DueNs(r, i));
                bytes += static_cast<uint64_t>(plan.Chunks[i].Length);
            }
        }
        EXPECT_EQ(planned, c.DueMs);

        const TReplayRun run = Drive(player, c.Received.size());
        EXPECT_EQ(run.Last, TStepResult::Done);
        EXPECT_EQ(run.Received, c.Received);
        EXPECT_TRUE(std::includes(dues.begin(), dues.end(), run.Waits.begin(), run.Waits.end()));
        for (const auto& [before, at] : run.Sends) {
            // The chunk whose byte went first in this step.
            const auto chunk =
                std::prev(std::upper_bound(chunkDues.begin(), chunkDues.end(), std::make_pair(before, INT64_MAX)));
            EXPECT_GE(at, chunk->second) << "a chunk went before its due time";
        }
        // After a send the player names the due time of the chunk whose byte
        // goes next (the next round's first one after a round), none after
        // the last.
        for (const auto& [sent, next] : run.NextDues) {
            if (sent >= bytes) {
                EXPECT_EQ(next, -1);
                continue;
            }
            const auto chunk =
                std::prev(std::upper_bound(chunkDues.begin(), chunkDues.end(), std::make_pair(sent, INT64_MAX)));
            EXPECT_EQ(next, chunk->second) << "after " << sent << " bytes";
        }
        EXPECT_EQ(WithPrefix("Round "), c.Rounds);
        EXPECT_EQ(Sink.Playback.back(), "Playback done! " + std::to_string(c.Received.size()) + " bytes sent");
        EXPECT_EQ(player.BytesSent(), c.Received.size());
    }
}

// The strip's time left is the plan's: the speed and the cap applied, every
// round still to come counted; left out when the playback loops until
// cancelled. Read right after the first chunk went, a gap of 100 s away.
TEST_F(PlayerReplayTest, TimeLeftFollowsSpeedCapAndRounds)
{
    const std::string path = TwoChunks("long.bin", 100);
    const struct {
        TPlaybackOptions Options;
        std::string Left;
        std::string Round;  // a looping playback's round ends the line
    } cases[] = {
        {AsRecorded(), " - 1 min 40 s left", ""},     {AsRecorded(4.0), " - 25 s left", ""},
        {AsRecorded(1.0, 10.0), " - 10 s left", ""},  {AsRecorded(2.0, 10.0, 3), " - 30 s left", " - round 1 of 3"},
        {AsRecorded(1.0, 10.0, 0), "", " - round 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Left);
        TPlayer player(Sink);
        ASSERT_TRUE(player.Start(path, c.Options));
        ASSERT_EQ(player.Step(Comm.get()), TStepResult::Sent);
        ASSERT_EQ(player.Step(Comm.get()), TStepResult::Waiting);
        const std::string text = player.ProgressText(TNumberFormat{});
        EXPECT_EQ(text.rfind("45 % - 5 of 11 bytes - pausing", 0), 0u) << text;
        const std::string end = c.Left + c.Round;
        if (c.Left.empty()) { EXPECT_EQ(text.find("left"), std::string::npos) << text; }
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), end.size())), end) << text;
        player.Cancel();
    }
}

// A gap longer than the cap is waited only as long as the cap, and Cancel
// during it ends the playback at once: the chunk after it never goes.
// The line after the start line names the controls the plan was made with;
// a start point past the last chunk starts nothing and says so instead.
TEST_F(PlayerReplayTest, TheStartLineIsFollowedByTheSettingsOrARefusalPastTheEnd)
{
    const std::string path = TwoChunks("settings.bin", 16);
    const struct {
        TPlaybackOptions Options;
        std::vector<std::string> Lines;
    } cases[] = {
        {AsRecorded(),
         {"Playback started for file " + path, "As recorded: speed 1, no gap cap, 1 round, from the start"}},
        {AsRecorded(0.25, 1.5, 0, 2.5),
         {"Playback started for file " + path,
          "As recorded: speed 0.25, gaps capped at 1.5 s, rounds until cancelled, from 2.5 s"}},
        {AsRecorded(100, 0.001, 7, 16),
         {"Playback started for file " + path, "As recorded: speed 100, gaps capped at 0.001 s, 7 rounds, from 16 s"}},
        {AsRecorded(1, 0, 1, 16.5), {"Start at 16.5 s is past the end of the recording (16 s)"}},
        {AsRecorded(1, 0, 3, 100), {"Start at 100 s is past the end of the recording (16 s)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lines.back());
        Sink.Playback.clear();
        TPlayer player(Sink);
        EXPECT_EQ(player.Start(path, c.Options), c.Lines.size() == 2);
        EXPECT_EQ(Sink.Playback, c.Lines);
        EXPECT_EQ(player.Playing(), c.Lines.size() == 2);
        player.Finish();
    }
}

TEST_F(PlayerReplayTest, CancelDuringACappedGap)
{
    const std::string path = TwoChunks("gap.bin", 3600);
    TPlayer player(Sink);
    ASSERT_TRUE(player.Start(path, AsRecorded(1.0, 5.0)));
    ASSERT_EQ(player.Step(Comm.get()), TStepResult::Sent);
    ASSERT_EQ(player.Step(Comm.get()), TStepResult::Waiting);
    EXPECT_EQ(player.WakeNs() - player.StartNs(), 5000 * Ms);
    player.Cancel();
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(Sink.Playback.back(), "Playback cancelled");
    EXPECT_EQ(player.Step(Comm.get()), TStepResult::Ended);
    std::string received;
    Until([&] {
        received += PeerRead(10);
        return received.size() >= 5;
    });
    EXPECT_EQ(received + PeerRead(0), "first");
    EXPECT_NO_THROW(TFileStream(path, TFileMode::fmOpenReadWrite));
}

// Cancel between two rounds, and in the first gap of a round: what went out
// is whole rounds and the chunks of the round begun, nothing more.
TEST_F(PlayerReplayTest, CancelBetweenRounds)
{
    const std::string path = TwoChunks("rounds.bin", 3600);
    for (const bool inRound : {false, true}) {
        SCOPED_TRACE(inRound ? "in the second round's gap" : "as the first round ends");
        Sink.Playback.clear();
        TPlayer player(Sink);
        // Until cancelled, no gap above 1 s: "first", then "second" 1 s
        // later, then the next round at once.
        ASSERT_TRUE(player.Start(path, AsRecorded(1.0, 1.0, 0)));
        std::string received;
        ASSERT_TRUE(Until([&] {
            const TStepResult result = player.Step(Comm.get());
            received += PeerRead(result == TStepResult::Waiting ? 1 : 0);
            return player.BytesSent() == (inRound ? 16u : 11u);
        }));
        if (inRound) { ASSERT_EQ(player.Step(Comm.get()), TStepResult::Waiting); }
        player.Cancel();
        Until([&] {
            received += PeerRead(10);
            return received.size() >= player.BytesSent();
        });
        EXPECT_EQ(received, inRound ? "firstsecondfirst" : "firstsecond");
        EXPECT_EQ(Sink.Playback.back(), "Playback cancelled");
        const std::vector<std::string> rounds = WithPrefix("Round ");
        EXPECT_EQ(rounds, inRound ? std::vector<std::string>{"Round 2"} : std::vector<std::string>{});
    }
}

}  // namespace
