// What wirescribe-cli's console does when its output is not simply a
// terminal or a file: a pipe whose reader shows the lines on the same
// terminal a moment later, an output that fails, texts with control
// characters in them.

#include "cli/Console.h"
#include "tests/support/CapturedStream.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>

namespace {

using TCapture = TCapturedStream;

// Standard output piped into `tee`, standard error the terminal tee writes
// to: the progress line goes out of the way before a log line and stays
// away for a moment, so that tee's copy of the line lands where it was
// instead of running on behind it.
TEST(CliConsoleOutput, IntoAPipeTheProgressLineMakesRoomForTheLineItsReaderShows)
{
    int64_t now = 1'000'000'000;
    TCapture out, err;
    TConsole console(out.File(), err.File(), true, 80, true, [&] { return now; });
    console.Progress("capture.bin - 10 bytes saved");
    console.Line("Data received -  41...");
    // Looked at again right after the line (as the run's loop does): not yet.
    console.Progress("capture.bin - 11 bytes saved");
    const std::string wipe = "\r" + std::string(28, ' ') + "\r";
    EXPECT_EQ(err.Text(), "\rcapture.bin - 10 bytes saved" + wipe);
    now += TConsole::PipeHoldOffNs - 1;
    console.Progress("capture.bin - 11 bytes saved");
    EXPECT_EQ(err.Text(), "\rcapture.bin - 10 bytes saved" + wipe);
    // Then back, with the same text too.
    now += 1;
    console.Progress("capture.bin - 11 bytes saved");
    EXPECT_EQ(err.Text(), "\rcapture.bin - 10 bytes saved" + wipe + "\rcapture.bin - 11 bytes saved");
    EXPECT_NE(out.Text().find(": Data received -  41...\n"), std::string::npos);

    // A failure line is on the terminal itself: the progress comes back at once.
    console.Error("failed");
    EXPECT_EQ(err.Text(), "\rcapture.bin - 10 bytes saved" + wipe + "\rcapture.bin - 11 bytes saved" + wipe
                              + "failed\n\rcapture.bin - 11 bytes saved");
}

// The reader of standard output went away, or the disk is full: said once,
// and the log lines go on on standard error instead of being lost.
TEST(CliConsoleOutput, AFailingOutputIsSaidOnceAndTheLogGoesOnOnStandardError)
{
    TCapture err;
    TTempFolder folder;
    WriteText(folder.File("out.txt"), "");
    // Open for reading only: every write fails.
    std::FILE* out = std::fopen(folder.File("out.txt").c_str(), "rb");
    ASSERT_NE(out, nullptr);
    TConsole console(out, err.File(), false, 80);
    console.Line("Data received -  41...");
    EXPECT_TRUE(console.OutCut());
    console.Line("Recording stopped, 1 bytes captured");
    const std::regex expected("wirescribe-cli: standard output was cut \\([^)\n]+\\); the log goes on here\n"
                              "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: Data received -  41...\n"
                              "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: Recording stopped, 1 bytes captured\n");
    EXPECT_TRUE(std::regex_match(err.Text(), expected)) << err.Text();
    std::fclose(out);
}

// Names from outside (files, devices, the command line) cannot end a line,
// move the cursor or ring the bell.
TEST(CliConsoleOutput, ControlCharactersAreShownAsCodesEverywhere)
{
    TCapture out, err;
    TConsole console(out.File(), err.File(), true, 200);
    console.Progress("a\rb.bin - 0 bytes saved");
    console.Line("Starting to record to file a\nb\x1b[31m.bin");
    console.Error("Error opening file: \x07x\xc2\x9b");
    console.EndProgress();
    EXPECT_NE(out.Text().find(": Starting to record to file a\\x0Ab\\x1B[31m.bin\n"), std::string::npos) << out.Text();
    const std::string progress = "a\\x0Db.bin - 0 bytes saved";
    const std::string wipe = "\r" + std::string(progress.size(), ' ') + "\r";
    EXPECT_EQ(err.Text(), "\r" + progress + wipe + "\r" + progress + wipe + "Error opening file: \\x07x\\x9B\n\r"
                              + progress + wipe);
}

}  // namespace
