#include "rtl/Clock.h"
#include "rtl/ExeFolder.h"
#include "rtl/FileStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace {

TEST(Clock, EncodesDaysSince18991230)
{
    EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeDateTime(1900, 1, 1, 0, 0, 0, 0), 2.0);
    EXPECT_EQ(EncodeDateTime(2000, 1, 1, 0, 0, 0, 0), 36526.0);
    // Noon is half a day, hence .5; 06:00 in the next line is .25.
    EXPECT_EQ(EncodeDateTime(2024, 2, 29, 12, 0, 0, 0), 45351.5);
    EXPECT_EQ(EncodeDateTime(2024, 3, 1, 6, 0, 0, 0), 45352.25);
    // A millisecond is a distinct step even at today's day numbers.
    EXPECT_NEAR(EncodeDateTime(2024, 3, 1, 0, 0, 0, 1) - 45352.0, 1.0 / 86400000.0, 1e-11);
    EXPECT_LT(EncodeDateTime(2024, 3, 1, 23, 59, 59, 998), EncodeDateTime(2024, 3, 1, 23, 59, 59, 999));
}

// The local calendar time of a reading of the system clock, to the
// millisecond, as Now() gives it. (time() reads a coarser clock, which can
// still name the second before the one Now() has just read.)
TDateTime LocalDateTimeOf(std::chrono::system_clock::time_point at)
{
    using namespace std::chrono;
    const time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(at));
    const int ms = static_cast<int>(duration_cast<milliseconds>(at - floor<std::chrono::seconds>(at)).count());
    const struct tm local = *std::localtime(&seconds);  // tests run on one thread
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, ms);
}

TEST(Clock, NowIsTheLocalWallClock)
{
    // Windows' local time moves in ticks of up to 15.6 ms behind its precise
    // system time: that much either way, far below a time zone's hour.
    const TDateTime tick = 0.016 / 86400.0;
    const auto before = std::chrono::system_clock::now();
    const TDateTime now = Now();
    const auto after = std::chrono::system_clock::now();
    EXPECT_GE(now, LocalDateTimeOf(before) - tick);
    EXPECT_LE(now, LocalDateTimeOf(after) + tick);
}

TEST(ExeFolder, IsTheRunningProgramsFolderWithATrailingSeparator)
{
    const std::string folder = ExeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.back() == '/' || folder.back() == '\\') << folder;
    EXPECT_TRUE(FileExists(folder + TEST_EXE_NAME)) << folder;
}

}  // namespace
