// Wall-clock times in UTC as text, both ways.

#include "rtl/UtcTime.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(UtcTimeTest, WallClockTextIsUtcToTheMillisecond)
{
    EXPECT_EQ(FormatUtc(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(FormatUtc(1797402600123), "2026-12-16T06:30:00.123Z");
    EXPECT_EQ(FormatUtc(1709251199999), "2024-02-29T23:59:59.999Z");
    EXPECT_EQ(FormatUtc(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(FormatUtc(-2209161600000), "1899-12-30T00:00:00.000Z");
}

TEST(UtcTimeTest, MicrosecondsReadAndWritten)
{
    int64_t micros = 0;
    ASSERT_TRUE(ParseUtcMicros("2026-12-16T06:30:00.123Z", micros));
    EXPECT_EQ(micros, 1797402600123000);
    EXPECT_EQ(FormatUtcMicros(micros + 456), "2026-12-16T06:30:00.123456Z");
    ASSERT_TRUE(ParseUtcMicros("1970-01-01T00:00:00Z", micros));
    EXPECT_EQ(micros, 0);
    ASSERT_TRUE(ParseUtcMicros("2024-02-29T23:59:59.9999999Z", micros));
    EXPECT_EQ(FormatUtcMicros(micros), "2024-02-29T23:59:59.999999Z");
    EXPECT_EQ(FormatUtcMicros(-1), "1969-12-31T23:59:59.999999Z");
    for (const char* bad :
         {"", "x", "2026-12-16", "2026-12-16T06:30:00.123", "2026-13-16T06:30:00Z", "2026-12-16T24:00:00Z",
          "2026-12-16T06:30:00.Z", "2026-12-16 06:30:00Z", "2026-12-16T06:30:00.123Zx", "+026-12-16T06:30:00Z"}) {
        EXPECT_FALSE(ParseUtcMicros(bad, micros)) << bad;
    }
}

}  // namespace
