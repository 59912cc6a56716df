// What wirescribe-cli writes: time-stamped log lines on standard output, and
// the progress line on standard error only where it is asked for, stepping
// aside for each log line.

#include "cli/Console.h"
#include "tests/support/CapturedStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace {

using TCapture = TCapturedStream;

TEST(CliConsole, LogLinesCarryTheLocalDateAndTime)
{
    std::tm moment = {};
    moment.tm_year = 2026 - 1900;
    moment.tm_mon = 11;
    moment.tm_mday = 16;
    moment.tm_hour = 9;
    moment.tm_min = 53;
    moment.tm_sec = 8;
    moment.tm_isdst = -1;
    EXPECT_EQ(LogTimeStamp(std::mktime(&moment)), "2026-12-16 09:53:08");

    TCapture out, err;
    TConsole console(out.File(), err.File(), false, 80);
    console.Line("Recording stopped, 0 bytes captured");
    console.Line("Playback cancelled");
    EXPECT_TRUE(std::regex_match(
        out.Text(), std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: Recording stopped, 0 bytes captured\n"
                               "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: Playback cancelled\n")))
        << out.Text();
    EXPECT_EQ(err.Text(), "");
}

TEST(CliConsole, WithoutATerminalThereIsNoProgressLine)
{
    TCapture out, err;
    TConsole console(out.File(), err.File(), false, 80);
    console.Progress("42 % - 2,100 of 5,000 bytes");
    console.Line("Data sent - 41...");
    console.EndProgress();
    console.Error("Could not open the comm port!");
    EXPECT_EQ(err.Text(), "Could not open the comm port!\n");
}

TEST(CliConsole, TheProgressLineStepsAsideForLogLinesAndFitsTheWidth)
{
    TCapture out, err;
    TConsole console(out.File(), err.File(), true, 12);
    console.Progress("abcdefghijklmnop");  // cut to 11 columns: no wrap
    console.Line("one");
    console.Progress("xyz");  // shorter: blanks wipe the rest
    console.Error("failed");
    console.EndProgress();
    const std::string blank11(11, ' ');
    EXPECT_EQ(err.Text(), "\rabcdefghijk"
                          "\r" + blank11
                              + "\r"  // aside for "one"
                                "\rabcdefghijk"  // back below it
                                "\rxyz        \rxyz"
                                "\r   \rfailed\n\rxyz"
                                "\r   \r");
    EXPECT_NE(out.Text().find(": one\n"), std::string::npos);
}

}  // namespace
