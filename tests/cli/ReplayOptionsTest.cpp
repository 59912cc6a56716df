// The replay's options of wirescribe-cli: --speed, --max-gap, --loop and
// --start-at, good and bad, as a table; they go with --pace recorded only.

#include "cli/Options.h"
#include "tests/cli/CommandLine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// "play f --pace recorded" and `more`.
TArgs Replay(const TArgs& more)
{
    TArgs args{"play", "f", "--pace", "recorded"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The expectation is a function and not a full record, so a row states only what differs from a
// plain recorded playback.
struct TGood {
    TArgs Args;
    std::function<void(TCliOptions&)> Expect;  // beyond "play f --pace recorded"
};

TEST(CliReplayOptions, GoodValuesGiveTheirRecord)
{
    // The rows include the edges: 0.01 and 100 are accepted as speeds, and 4294967295, the largest
    // 32-bit number, as a count of rounds. Both 0 and forever give Loop 0, so 0 stands for
    // endless, while 1 is a single round. In 1,5 the comma is taken as a decimal point.
    const TGood cases[] = {
        {Replay({"--speed", "2"}), [](TCliOptions& o) { o.Speed = 2.0; }},
        {Replay({"--speed=0.01"}), [](TCliOptions& o) { o.Speed = 0.01; }},
        {Replay({"--speed", "100"}), [](TCliOptions& o) { o.Speed = 100.0; }},
        {Replay({"--speed", "1,5"}), [](TCliOptions& o) { o.Speed = 1.5; }},
        {Replay({"--max-gap", "0"}), [](TCliOptions& o) { o.MaxGapSecs = 0.0; }},
        {Replay({"--max-gap", "2.5"}), [](TCliOptions& o) { o.MaxGapSecs = 2.5; }},
        {Replay({"--loop", "3"}), [](TCliOptions& o) { o.Loop = 3u; }},
        {Replay({"--loop", "1"}), [](TCliOptions& o) { o.Loop = 1u; }},
        {Replay({"--loop", "forever"}), [](TCliOptions& o) { o.Loop = 0u; }},
        {Replay({"--loop", "0"}), [](TCliOptions& o) { o.Loop = 0u; }},
        {Replay({"--loop", "4294967295"}), [](TCliOptions& o) { o.Loop = 4294967295u; }},
        {Replay({"--start-at", "12.5"}), [](TCliOptions& o) { o.StartAtSecs = 12.5; }},
        {Replay({"--start-at", "0"}), [](TCliOptions& o) { o.StartAtSecs = 0.0; }},
        // All four, abbreviated where that is unique, before the command too.
        {{"--spe", "4", "play", "f", "--max=1", "--pace", "recorded", "--loo", "forever", "--start", "3"},
         [](TCliOptions& o) {
             // All four have to arrive together, though they are spread before and after the
             // command and the pacing.
             o.Speed = 4.0;
             o.MaxGapSecs = 1.0;
             o.Loop = 0u;
             o.StartAtSecs = 3.0;
         }},
    };
    for (const TGood& c : cases) {
        const TCliParse parse = ParseCliOptions(c.Args);
        // A failed parse has no options worth comparing. ASSERT leaves the whole test here, so the
        // rows after a failing one are not run.
        ASSERT_TRUE(parse.Ok) << Joined(c.Args) << ": " << parse.Error;
        // Starts from the defaults, with the file and playback type 3, which is what --pace
        // recorded gives. The row's function then adds its own fields: for --speed 2 only Speed
        // becomes 2.0, and the others must still be at their defaults.
        TCliOptions expected;
        expected.PlayFile = "f";
        expected.PlaybackType = 3;
        c.Expect(expected);
        EXPECT_EQ(parse.Options, expected) << Joined(c.Args);
    }
}

struct TBad {
    TArgs Args;
    std::string Error;  // the whole error line
};

TEST(CliReplayOptions, BadValuesAndOtherPacingsAreRefusedWithTheirReason)
{
    const std::string withRecorded =
        "--speed, --max-gap, --loop and --start-at replay as recorded: give --pace recorded";
    const TBad cases[] = {
        {Replay({"--speed", "0"}), "'0' is not a speed from 0.01 to 100 (--speed)"},
        {Replay({"--speed", "0.009"}), "'0.009' is not a speed from 0.01 to 100 (--speed)"},
        {Replay({"--speed", "100.5"}), "'100.5' is not a speed from 0.01 to 100 (--speed)"},
        {Replay({"--speed", "-2"}), "'-2' is not a speed from 0.01 to 100 (--speed)"},
        {Replay({"--speed", "fast"}), "'fast' is not a speed from 0.01 to 100 (--speed)"},
        {Replay({"--speed", "1e999"}), "'1e999' is not a speed from 0.01 to 100 (--speed)"},
        {Replay({"--max-gap", "-1"}), "'-1' is not a number of seconds, 0 or more (--max-gap)"},
        {Replay({"--max-gap", "1s"}), "'1s' is not a number of seconds, 0 or more (--max-gap)"},
        {Replay({"--start-at", "-0.5"}), "'-0.5' is not a number of seconds, 0 or more (--start-at)"},
        {Replay({"--start-at", ""}), "'' is not a number of seconds, 0 or more (--start-at)"},
        {Replay({"--loop", "-1"}), "'-1' is not a number of rounds or forever (--loop)"},
        {Replay({"--loop", "always"}), "'always' is not a number of rounds or forever (--loop)"},
        {Replay({"--loop", "4294967296"}), "'4294967296' is not a number of rounds or forever (--loop)"},
        {Replay({"--loop"}), "option --loop needs a value"},
        // Only a playback as recorded has a schedule to change.
        {{"play", "f", "--speed", "2"}, withRecorded},
        {{"play", "f", "--pace", "none", "--loop", "3"}, withRecorded},
        {{"play", "f", "--pace", "count:10", "--max-gap", "1"}, withRecorded},
        {{"play", "f", "--pace", "char:0A", "--start-at", "1"}, withRecorded},
        {{"record", "r", "--pace", "recorded", "--speed", "2"}, "--pace and --delay pace a playback: give play FILE"},
        {{"record", "r", "--loop", "3"},
         "--speed, --max-gap, --loop and --start-at replay a playback: give play FILE --pace recorded"},
        {{"ports", "--speed", "2"}, "ports takes no other option than --settings"},
    };
    for (const TBad& c : cases) {
        const TCliParse parse = ParseCliOptions(c.Args);
        EXPECT_FALSE(parse.Ok) << Joined(c.Args);
        EXPECT_EQ(parse.Error, c.Error) << Joined(c.Args);
    }
}

TEST(CliReplayOptions, HelpNamesThemAndTheExitStatusOfAFailedWrite)
{
    const std::string help = HelpText();
    // Each name is looked up together with its value, so a help text that changes what an option
    // takes fails as well.
    for (const char* option : {"--speed F", "--max-gap S", "--loop N|forever", "--start-at S"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_NE(help.find("6 the port failed a write"), std::string::npos);
}

}  // namespace
