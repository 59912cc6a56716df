/*
 * Checks the date encoding, the current time and the program's folder against known values or the
 * C library. Dates are day counts with the time of day as the fraction. The test of the current
 * time builds its bounds with the same encoder, so it relies on the encoding being right.
 */
#include "rtl/Clock.h"
#include "rtl/ExeFolder.h"
#include "rtl/FileStream.h"

#include <gtest/gtest.h>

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

TDateTime LocalDateTimeOf(time_t seconds)
{
    const struct tm local = *std::localtime(&seconds);  // tests run on one thread
    // The C library counts years from 1900 and months from 0.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, 0);
}

TEST(Clock, NowIsTheLocalWallClock)
{
    const time_t before = std::time(nullptr);
    const TDateTime now = Now();
    const time_t after = std::time(nullptr);
    EXPECT_GE(now, LocalDateTimeOf(before));
    // The bounds are whole seconds while the current time may carry a fraction, so the upper one
    // gets a second more, 1/86400 of a day.
    EXPECT_LT(now, LocalDateTimeOf(after) + 1.0 / 86400.0);
}

TEST(ExeFolder, IsTheRunningProgramsFolderWithATrailingSeparator)
{
    const std::string folder = ExeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.back() == '/' || folder.back() == '\\') << folder;
    EXPECT_TRUE(FileExists(folder + TEST_EXE_NAME)) << folder;
}

}  // namespace
