// wirescribe-cli's playback run in this process on the scripted device: a
// port that fails a write, a device that vanishes, and settings whose pacing
// would play nothing, each with its exit status and lines. (The program's
// own process on pseudo-terminals is tested in ReplayProgramTest_posix.cpp.)

#include "cli/Console.h"
#include "cli/Options.h"
#include "cli/Run.h"
#include "cli/Transfer.h"
#include "serial/FakeCommDriver.h"
#include "settings/LoggerTypes.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

class CliTransferFaults : public ::testing::Test {
protected:
    void TearDown() override { FreeSettingsIni(); }

    // Runs a playback of `bytes` with the settings `ini`, as `wirescribe-cli
    // play FILE` would, on the scripted device.
    int Play(const std::string& ini, const std::string& bytes, TCliOptions options = {})
    {
        WriteText(Folder.File("rig.ini"), "[PortSettings]\nPortNbr=3\nBitRate=115200\n" + ini);
        CreateSettingsIni(Folder.File("rig.ini"));
        options.PlayFile = Folder.File("send.bin");
        WriteText(options.PlayFile, bytes);
        // Binary: the lines as the console wrote them, without Windows' CR LF.
        std::FILE* out = std::fopen(Folder.File("out.txt").c_str(), "w+b");
        std::FILE* err = std::fopen(Folder.File("err.txt").c_str(), "w+b");
        int status = -1;
        {
            const TFakeCommScope scope(Fake);
            TConsole console(out, err, false, 80);
            // A playback that never ends by itself (a failed write taken for
            // a held line) is stopped as Ctrl+C would, and fails the test.
            std::mutex mutex;
            std::condition_variable ended;
            bool done = false;
            std::thread watchdog([&] {
                std::unique_lock<std::mutex> lock(mutex);
                if (!ended.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
                    ADD_FAILURE() << "the playback did not end by itself";
                    std::raise(SIGINT);
                }
            });
            status = RunTransfer(options, console);
            {
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            ended.notify_one();
            watchdog.join();
        }
        std::fclose(out);
        std::fclose(err);
        Out = FromPlayback(Messages(ReadText(Folder.File("out.txt"))));
        Err = ReadText(Folder.File("err.txt"));
        FreeSettingsIni();
        return status;
    }

    // The lines from the playback's start line on (what comes before it
    // says how the port was opened).
    static std::vector<std::string> FromPlayback(const std::vector<std::string>& lines)
    {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("Playback started for file ", 0) == 0)
                return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
        return lines;
    }

    // The log lines without their time stamps.
    static std::vector<std::string> Messages(const std::string& text)
    {
        std::vector<std::string> messages;
        const std::regex stamped("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: (.*)");
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            messages.push_back(std::regex_match(line, match, stamped) ? match[1].str() : "unstamped: " + line);
        }
        return messages;
    }

    std::shared_ptr<TFakeComm> Fake = std::make_shared<TFakeComm>();
    TTempFolder Folder;
    std::vector<std::string> Out;
    std::string Err;
};

// A write error of a device that is still there ends the playback with its
// line and exit status 6; it must not be taken for a held line and polled
// for ever.
TEST_F(CliTransferFaults, AFailingWriteExitsWithSixAndSaysSo)
{
    Fake->FailWrite = true;
    Fake->WriteLimit = 5;
    EXPECT_EQ(Play("", "0123456789"), ExitWriteFailed);
    EXPECT_EQ(Out, (std::vector<std::string>{"Playback started for file " + Folder.File("send.bin"),
                                             "Data sent -  30 31 32 33 34",
                                             "Playback halted - the port failed a write, 5 bytes sent"}));
    EXPECT_EQ(std::string(Fake->Output.begin(), Fake->Output.end()), "01234");
}

// The device vanishing during a playback: exit status 5, and the log says
// why, with the bytes sent until then.
TEST_F(CliTransferFaults, AVanishedDeviceExitsWithFiveAndSaysSo)
{
    Fake->GoneOnWrite = true;
    EXPECT_EQ(Play("", std::string(3000, 'x')), ExitDeviceGone);
    ASSERT_EQ(Out.size(), 3u);
    EXPECT_EQ(Out[1], "Data sent -  78 78 78 78 78 78 78 78...");
    EXPECT_EQ(Out[2], "Playback halted - comm port not open, 1028 bytes sent");
}

// A pacing from the settings file that would play nothing (the window starts
// such a playback and ends it at once, silently) is refused before the port
// opens: exit status 4 and the reason, never 0 without a playback.
TEST_F(CliTransferFaults, APacingThatPlaysNothingIsRefusedWithFour)
{
    const std::string count = "PlaybackType=1 (a pause after every CharCount bytes) with CharCount 0 sends nothing: "
                              "set CharCount from 1 to 4294967295, or give --pace";
    const auto type = [](int code) {
        return "PlaybackType " + std::to_string(code)
               + " (as the field keeps it) is none of 0 to 3, and plays nothing: give --pace, or set PlaybackType";
    };
    const struct {
        std::string Ini;
        std::string Reason;
    } cases[] = {
        {"[PlaybackOptions]\nPlaybackType=1\n", count},
        {"[PlaybackOptions]\nPlaybackType=1\nCharCount=0\n", count},
        // Beyond 32 bits: the integer rule gives the default, 0.
        {"[PlaybackOptions]\nPlaybackType=1\nCharCount=4294967296\n", count},
        {"[PlaybackOptions]\nPlaybackType=7\n", type(7)},
        {"[PlaybackOptions]\nPlaybackType=-1\n", type(255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ini);
        Fake->Calls.clear();
        EXPECT_EQ(Play(c.Ini, "abc"), ExitFileError);
        EXPECT_EQ(Err, "Settings file " + Folder.File("rig.ini") + ": " + c.Reason + "\n");
        EXPECT_TRUE(Out.empty());
        EXPECT_TRUE(Fake->Calls.empty()) << "the port was opened";
    }
    // A pacing on the command line replaces the file's.
    TCliOptions options;
    options.PlaybackType = 0;
    EXPECT_EQ(Play("[PlaybackOptions]\nPlaybackType=7\n", "abc", options), ExitDone);
    EXPECT_EQ(Out.back(), "Playback done! 3 bytes sent");
}

// A malformed replay setting refuses the run as the other keys' errors do:
// exit status 4 and the conversion's message.
TEST_F(CliTransferFaults, AMalformedReplaySettingIsRefusedWithFour)
{
    const struct {
        std::string Ini;
        std::string Message;
    } cases[] = {
        {"Speed=fast\n", "'fast' is not a valid floating point value"},
        {"Speed=500\n", "'500' is not a valid Speed (0.01 to 100)"},
        {"MaxGap=-1\n", "'-1' is not a valid MaxGap (seconds, 0 or more)"},
        {"Loop=x\n", "'x' is not a valid integer value"},
        {"StartAt=\n", "'' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ini);
        EXPECT_EQ(Play("[PlaybackOptions]\nPlaybackType=3\n" + c.Ini, "abc"), ExitFileError);
        EXPECT_EQ(Err, "Settings file " + Folder.File("rig.ini") + ": " + c.Message + "\n");
        EXPECT_TRUE(Out.empty());
    }
}

}  // namespace
