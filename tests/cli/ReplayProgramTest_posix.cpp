// wirescribe-cli replaying as recorded with its replay options, end to end
// on a pseudo-terminal: rounds byte-exact, a start point, Ctrl+C during a
// capped gap, the refusals, and the line a vanished device leaves.

#include "tests/cli/CliTest_posix.h"

#include <regex>

namespace {

// Replays small recordings whose timing files the tests write themselves, so the chunks, their
// order and their gaps are known. A test that plays to the end waits for the expected number of
// bytes at the far end and then checks the status, the bytes and the messages. The tests of a
// refusal check that the far end got nothing, and the last one cuts the line during the playback.
class CliReplayProgram : public CliProgram {
protected:
    // "alpha", "beta", "gamma" recorded at 0, 30 and 60 ms.
    std::string Recording()
    {
        const std::string file = Folder.File("replay.bin");
        WriteText(file, "alphabetagamma");
        // Each row is offset, length and microseconds. The chunks of 5, 4 and 5 bytes follow each
        // other without a hole and make up the 14 bytes of the file.
        WriteText(file + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 5 0\n5 4 30000\n9 5 60000\n");
        return file;
    }
};

TEST_F(CliReplayProgram, ThreeRoundsArriveByteExactWithTheirRoundLines)
{
    const std::string file = Recording();
    // The gaps of 30 ms become 15 ms at double speed and are capped at 10 ms, which keeps the test
    // quick. What it checks is that changing the times leaves the bytes alone.
    TCliRun run(Args({"play", file, "--pace", "recorded", "--loop", "3", "--speed", "2", "--max-gap", "0.01"}));
    const std::string rounds = "alphabetagammaalphabetagammaalphabetagamma";
    ASSERT_TRUE(run.WaitUntil([&] { return Received().size() >= rounds.size(); })) << run.Out();
    EXPECT_EQ(run.WaitExit(), 0) << run.Out() << run.Err();
    EXPECT_EQ(Received(), rounds);
    const std::vector<std::string> messages = Messages(run.Out());
    // The port line, the start line, two round lines and the end line already make five.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(WithPrefix(messages, "Playback started"), std::vector<std::string>{"Playback started for file " + file});
    // The first round is not announced, so three rounds give two lines.
    EXPECT_EQ(WithPrefix(messages, "Round "), (std::vector<std::string>{"Round 2 of 3", "Round 3 of 3"}));
    // The total covers all the rounds: 3 x 14 = 42.
    EXPECT_EQ(messages.back(), "Playback done! 42 bytes sent");
    // Every round begins with its first chunk.
    for (size_t i = 1; i + 1 < messages.size(); ++i) {
        // The loop stops one short of the last message, so the index i + 1 below stays in range.
        if (messages[i].rfind("Round ", 0) == 0) {
            EXPECT_EQ(messages[i + 1].rfind("Data sent - " + Preview("alpha"), 0), 0u) << messages[i + 1];
        }
    }
    EXPECT_EQ(ReadText(SettingsPath()), Settings);
}

TEST_F(CliReplayProgram, StartAtSkipsTheChunksBeforeIt)
{
    // 0.03 seconds is exactly when the second chunk is due, so this also shows that the start
    // point is inclusive: beta at 30 ms is sent and alpha at 0 is not, which leaves 4 + 5 = 9
    // bytes.
    TCliRun run(Args({"play", Recording(), "--pace", "recorded", "--start-at", "0.03"}));
    ASSERT_TRUE(run.WaitUntil([&] { return Received().size() >= 9; })) << run.Out();
    EXPECT_EQ(run.WaitExit(), 0) << run.Err();
    EXPECT_EQ(Received(), "betagamma");
    EXPECT_EQ(Messages(run.Out()).back(), "Playback done! 9 bytes sent");
}

// A start point after the last chunk would send nothing: said, before the
// port opens, with the recording's length; at the last chunk it plays that.
TEST_F(CliReplayProgram, AStartPointPastTheEndSaysSoBeforeThePortOpens)
{
    const std::string file = Recording();
    for (const auto& [args, line] :
         {std::pair<std::vector<std::string>, std::string>{{"--start-at", "100"},
                                                           "Start at 100 s is past the end of the recording (0.06 s)"},
          {{"--start-at", "0.0601"}, "Start at 0.0601 s is past the end of the recording (0.06 s)"}}) {
        std::vector<std::string> all = {"play", file, "--pace", "recorded"};
        all.insert(all.end(), args.begin(), args.end());
        TCliRun run(Args(all));
        EXPECT_EQ(run.WaitExit(), 4);
        EXPECT_EQ(run.Err(), line + "\n");
        EXPECT_EQ(run.Out(), "");
    }
    // From the settings file likewise.
    WriteSettings("[PlaybackOptions]\nPlaybackType=3\nStartAt=7.5\n");
    TCliRun stored(Args({"play", file}));
    EXPECT_EQ(stored.WaitExit(), 4);
    EXPECT_EQ(stored.Err(), "Start at 7.5 s is past the end of the recording (0.06 s)\n");
    EXPECT_EQ(Received(), "");

    TCliRun last(Args({"play", file, "--pace", "recorded", "--start-at", "0.06"}));
    EXPECT_EQ(last.WaitExit(), 0) << last.Err();
    EXPECT_EQ(Received(), "gamma");
}

// Endless, with an hour's gap capped at 0.2 s: Ctrl+C in the second round's
// gap cancels at once.
TEST_F(CliReplayProgram, CtrlCDuringACappedGapOfAnEndlessLoopCancels)
{
    const std::string file = Folder.File("gap.bin");
    WriteText(file, "firstsecond");
    WriteText(file + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 5 0\n5 6 3600000000\n");
    TCliRun run(Args({"play", file, "--pace", "recorded", "--loop", "forever", "--max-gap", "0.2"}));
    // A full round is 11 bytes and the next one opens with 5, so at 16 the playback has reached
    // the gap of the second round.
    ASSERT_TRUE(run.WaitUntil([&] { return Received().size() >= 16; })) << run.Out();
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitExit(), 0);
    const std::string received = Received();
    // On a slow machine more chunks may go out before the signal lands. The expected text is
    // therefore repeated until it covers what came and cut to that length, which checks the order
    // without fixing the count.
    std::string rounds;
    while (rounds.size() < received.size()) rounds += "firstsecond";
    EXPECT_EQ(received, rounds.substr(0, received.size()));
    const std::vector<std::string> messages = Messages(run.Out());
    EXPECT_EQ(messages.back(), "Playback cancelled");
    ASSERT_FALSE(WithPrefix(messages, "Round ").empty());
    // An endless loop has no total to name, so the line is without the "of 3" seen above.
    EXPECT_EQ(WithPrefix(messages, "Round ").front(), "Round 2");
}

TEST_F(CliReplayProgram, ReplayOptionsWithoutPaceRecordedExitWithTwo)
{
    TCliRun run(Args({"play", Recording(), "--speed", "2"}));
    EXPECT_EQ(run.WaitExit(), 2);
    EXPECT_EQ(run.Err(), "wirescribe-cli: --speed, --max-gap, --loop and --start-at replay as recorded: give --pace "
                         "recorded. "
                             + std::string("Usage: wirescribe-cli {record FILE | play FILE | ports | dump FILE} "
                                           "[OPTION]... (try --help)\n"));
    EXPECT_EQ(run.Out(), "");
    EXPECT_EQ(Received(), "");
}

// A pacing that would play nothing never exits 0: refused with 4 before
// anything starts.
TEST_F(CliReplayProgram, APacingThatPlaysNothingExitsWithFour)
{
    // CharCount is left out and counts as 0, so this pacing would send blocks of no bytes. The
    // other values are usable, which leaves the count as the reason for the refusal.
    WriteSettings("[PlaybackOptions]\nPlaybackType=1\nSpecialChar=00\nDelayInSecs=0.01\n");
    TCliRun run(Args({"play", Recording()}));
    EXPECT_EQ(run.WaitExit(), 4);
    EXPECT_EQ(run.Out(), "");
    EXPECT_NE(run.Err().find("with CharCount 0 sends nothing"), std::string::npos) << run.Err();
    EXPECT_EQ(Received(), "");
}

TEST_F(CliReplayProgram, TheDeviceVanishingDuringAPlaybackIsSaidWithTheBytesSent)
{
    // The far end takes nothing: the line fills and holds the playback.
    Far->Stop();
    WriteText(Folder.File("send.bin"), RandomBytes(1 << 20, 8));
    TCliRun run(Args({"play", Folder.File("send.bin")}));
    ASSERT_TRUE(run.WaitOut("Data sent"));
    HangUp();
    EXPECT_EQ(run.WaitExit(), 5);
    const std::vector<std::string> messages = Messages(run.Out());
    ASSERT_FALSE(messages.empty());
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(messages.back(), match, std::regex("Playback halted - comm port not open, (\\d+) bytes sent")))
        << messages.back();
    EXPECT_GT(std::stoull(match[1].str()), 0u);
}

}  // namespace
