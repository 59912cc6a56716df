// How wirescribe-cli waits, with the clock under the test's control: it
// sleeps to the end of a pause of the written playback types without a busy
// wait, and looks at the clock without sleeping only for the last stretch
// before a chunk due as recorded.

#include "cli/Console.h"
#include "cli/Options.h"
#include "cli/Run.h"
#include "cli/Transfer.h"
#include "serial/FakeCommDriver.h"
#include "settings/LoggerTypes.h"
#include "tests/rtl/FakeClock.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

class CliPauseEnd : public ::testing::Test {
protected:
    void TearDown() override { FreeSettingsIni(); }

    // Plays `bytes` as `wirescribe-cli play FILE` would with the settings
    // `ini`, on the scripted device and the test's clock; the file's timing
    // file is `timing` when given.
    int PlayOnFakeClock(const std::string& ini, const std::string& bytes, const std::string& timing = {})
    {
        WriteText(Folder.File("rig.ini"), "[PortSettings]\nPortNbr=3\nBitRate=115200\n" + ini);
        CreateSettingsIni(Folder.File("rig.ini"));
        TCliOptions options;
        options.PlayFile = Folder.File("send.bin");
        WriteText(options.PlayFile, bytes);
        if (!timing.empty()) WriteText(options.PlayFile + ".timing", timing);
        std::FILE* out = std::fopen(Folder.File("out.txt").c_str(), "w+b");
        std::FILE* err = std::fopen(Folder.File("err.txt").c_str(), "w+b");
        int status = -1;
        {
            const TFakeCommScope scope(Fake);
            TConsole console(out, err, false, 80);
            status = RunTransfer(options, console);
        }
        std::fclose(out);
        std::fclose(err);
        FreeSettingsIni();
        return status;
    }

    std::string Output() const { return std::string(Fake->Output.begin(), Fake->Output.end()); }

    std::shared_ptr<TFakeComm> Fake = std::make_shared<TFakeComm>();
    TTempFolder Folder;
    TFakeClock Clock;
};

// Each byte begins a pause of 20 ms (type 1) or each special byte does (type
// 2): the run sleeps to each pause's end and never spins, and the pauses
// are waited out in full on the test's clock.
TEST_F(CliPauseEnd, PausesOfTheWrittenTypesEndAsleepWithoutABusyWait)
{
    const struct {
        std::string Name;
        std::string Ini;
        std::string Bytes;
        int Pauses;
    } cases[] = {
        {"a pause after every byte", "[PlaybackOptions]\nPlaybackType=1\nCharCount=1\nDelayInSecs=0.02\n", "ABCDE", 4},
        {"a pause after each special byte", "[PlaybackOptions]\nPlaybackType=2\nSpecialChar=0A\nDelayInSecs=0.02\n",
         "a\nb\nc\nd", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake->Output.clear();
        const int64_t spinsBefore = Clock.Spins;
        const int64_t sleepsBefore = Clock.Sleeps;
        const int64_t startNs = Clock.Peek();
        EXPECT_EQ(PlayOnFakeClock(c.Ini, c.Bytes), ExitDone);
        EXPECT_EQ(Output(), c.Bytes);
        EXPECT_EQ(Clock.Spins - spinsBefore, 0) << "a pause's end was waited for with the clock looked at in a loop";
        EXPECT_GE(Clock.Sleeps - sleepsBefore, c.Pauses);
        EXPECT_GE(Clock.Peek() - startNs, c.Pauses * 20'000'000LL);
    }
}

// As recorded the last stretch before a due chunk is still looked at
// without sleeping: the seam sees those waits, one a chunk due later.
TEST_F(CliPauseEnd, ChunksAsRecordedStillGoOnTime)
{
    const std::string timing = "# wirescribe timing 1\n# offset length microseconds\n"
                               "segment start=2026-12-16T06:30:00.123Z line=115200,8,N,1 flow=none offset=0\n"
                               "0 2 0\n2 2 30000\n4 2 60000\n";
    EXPECT_EQ(PlayOnFakeClock("[PlaybackOptions]\nPlaybackType=3\n", "abcdef", timing), ExitDone);
    EXPECT_EQ(Output(), "abcdef");
    EXPECT_EQ(Clock.Spins, 2);
}

}  // namespace
