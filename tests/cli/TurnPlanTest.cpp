// Which recorded response answers which request in a turn-taking replay
// (tap/TurnPlan.h), on a table of small tap recordings; and how a stream's
// file names its recording.

#include "cli/Options.h"
#include "cli/Turns.h"
#include "recordings/TapTiming.h"
#include "tap/TurnPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TTurnPlanCase {
    const char* What;
    const char* Chunks;  // chunk lines of streams host and device
    int64_t GapMicros;
    std::vector<TTurnChunk> Opening;
    std::vector<std::vector<TTurnChunk>> Responses;
    std::vector<int64_t> RequestBytes;
};

TTapTiming TurnPlanTiming(const std::string& chunks)
{
    const std::string text = "# wirescribe timing 2\n"
                             "segment stream=host port=h line=9600,8,N,1 offset=0\n"
                             "segment stream=device port=d line=9600,8,N,1 offset=0\n"
                             + chunks;
    TTapTiming timing;
    size_t line = 0;
    std::string what;
    EXPECT_TRUE(ParseTapTiming(text, timing, line, what)) << line << ": " << what;
    return timing;
}

}  // namespace

TEST(TurnPlanTest, EachResponseIsWhatTheReplayedSideSentAfterItsRequestFrame)
{
    const std::vector<TTurnPlanCase> cases = {
        {"one request, one response", "host 0 4 0\ndevice 0 5 20000\n", 10000, {}, {{{0, 5, 20000}}}, {4}},
        {"chunks less than the gap apart are one request; a response of two chunks",
         "host 0 2 0\nhost 2 2 5000\ndevice 0 3 25000\ndevice 3 3 45000\n",
         10000,
         {},
         {{{0, 3, 20000}, {3, 3, 40000}}},
         {4}},
        {"a chunk the gap after the one before begins the next request",
         "host 0 2 0\nhost 2 2 10000\ndevice 0 1 15000\n",
         10000,
         {},
         {{}, {{0, 1, 5000}}},
         {2, 2}},
        {"what the replayed side sent before the first request is the opening",
         "device 0 3 0\nhost 0 1 50000\ndevice 3 2 60000\n",
         10000,
         {{0, 3, 0}},
         {{{3, 2, 10000}}},
         {1}},
        {"a chunk sent while the next request was coming in belongs to the response before",
         "host 0 1 0\ndevice 0 2 2000\nhost 1 1 100000\ndevice 2 1 100003\nhost 2 1 105000\ndevice 3 1 120000\n",
         10000,
         {},
         {{{0, 2, 2000}, {2, 1, 100003}}, {{3, 1, 15000}}},
         {1, 2}},
        {"a response sent the moment its request ended", "host 0 1 0\ndevice 0 1 0\n", 10000, {}, {{{0, 1, 0}}}, {1}},
        {"no request: all of it is the opening",
         "device 0 2 0\ndevice 2 2 30000\n",
         10000,
         {{0, 2, 0}, {2, 2, 30000}},
         {},
         {}},
        {"requests nobody answered", "host 0 1 0\nhost 1 1 50000\n", 10000, {}, {{}, {}}, {1, 1}},
        {"gap 0: every chunk is a request of its own",
         "host 0 1 0\nhost 1 1 1\ndevice 0 1 2\n",
         0,
         {},
         {{}, {{0, 1, 1}}},
         {1, 1}},
    };
    for (const TTurnPlanCase& c : cases) {
        const TTapTiming timing = TurnPlanTiming(c.Chunks);
        const TTurnPlan plan = PlanTurns(timing, timing.Find("device"), timing.Find("host"), c.GapMicros);
        EXPECT_EQ(plan.Opening, c.Opening) << c.What;
        EXPECT_EQ(plan.Responses, c.Responses) << c.What;
        EXPECT_EQ(plan.RequestBytes, c.RequestBytes) << c.What;
    }
}

TEST(TurnPlanTest, TheHostsSideCanBeReplayedAnsweringTheDevice)
{
    const TTapTiming timing = TurnPlanTiming("device 0 1 0\nhost 0 2 7000\ndevice 1 1 20000\nhost 2 2 21000\n");
    const TTurnPlan plan = PlanTurns(timing, timing.Find("host"), timing.Find("device"), 10000);
    EXPECT_EQ(plan.Responses, (std::vector<std::vector<TTurnChunk>>{{{0, 2, 7000}}, {{2, 2, 1000}}}));
    EXPECT_EQ(plan.Bytes(), 4);
}

TEST(TurnPlanTest, AStreamFileNamesItsRecordingAndItsStream)
{
    struct TCase {
        const char* File;
        bool Ok;
        const char* Name;
        const char* Stream;
    };
    for (const TCase& c : std::vector<TCase>{{"rec.device", true, "rec", "device"},
                                             {"/tmp/a.b/conv.host", true, "/tmp/a.b/conv", "host"},
                                             {"/tmp/a.b/conv", false, "", ""},
                                             {"rec", false, "", ""},
                                             {"rec.9x", false, "", ""},
                                             {".device", false, "", ""}}) {
        std::string name;
        std::string stream;
        EXPECT_EQ(SplitTapStreamFile(c.File, name, stream), c.Ok) << c.File;
        if (c.Ok) {
            EXPECT_EQ(name, c.Name) << c.File;
            EXPECT_EQ(stream, c.Stream) << c.File;
        }
    }
}

TEST(TurnPlanTest, PaceTurnsIsAPlaybackOfItsOwnWithItsGap)
{
    const TCliParse parse = ParseCliOptions({"play", "rec.device", "--pace", "turns", "--gap", "2.5"});
    ASSERT_TRUE(parse.Ok) << parse.Error;
    EXPECT_TRUE(parse.Options.Turns);
    EXPECT_FALSE(parse.Options.PlaybackType);
    EXPECT_EQ(parse.Options.GapMicros, 2500);
    // The last --pace chooses.
    const TCliParse later = ParseCliOptions({"play", "rec.device", "--pace", "turns", "--pace", "recorded"});
    ASSERT_TRUE(later.Ok) << later.Error;
    EXPECT_FALSE(later.Options.Turns);
    EXPECT_EQ(later.Options.PlaybackType, 3);

    struct TCase {
        std::vector<std::string> Args;
        const char* Reason;
    };
    for (const TCase& c : std::vector<TCase>{
             {{"play", "r.device", "--record", "x", "--pace", "turns"},
              "--pace turns answers a host program on the port: give play FILE without --record"},
             {{"play", "r.device", "--pace", "turns", "--speed", "2"}, "--pace turns sends each response as recorded"},
             {{"play", "r.device", "--pace", "turns", "--delay", "1"}, "--pace turns sends each response as recorded"},
             {{"record", "r", "--pace", "turns"}, "--pace and --delay pace a playback: give play FILE"},
             {{"play", "r.device", "--gap", "3"}, "shape a dump: give dump FILE"},
             {{"dump", "r", "--pace", "turns"}, "dump takes no other option"},
         }) {
        const TCliParse bad = ParseCliOptions(c.Args);
        EXPECT_FALSE(bad.Ok) << c.Args.back();
        EXPECT_NE(bad.Error.find(c.Reason), std::string::npos) << bad.Error;
    }
}
