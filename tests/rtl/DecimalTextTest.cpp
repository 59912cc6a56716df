// Decimal numbers of the recordings' texts: digits only, and fixed-point
// text with a bound.

#include "rtl/DecimalText.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(DecimalTextTest, DigitsOnly)
{
    const struct {
        const char* Text;
        bool Ok;
        int64_t Value;
    } cases[] = {
        {"0", true, 0},
        {"007", true, 7},
        {"123456789012345678", true, 123456789012345678},  // 18 digits: the most
        {"1234567890123456789", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        int64_t value = -1;
        EXPECT_EQ(ParseDigits(c.Text, value), c.Ok) << c.Text;
        if (c.Ok) { EXPECT_EQ(value, c.Value) << c.Text; }
    }
}

TEST(DecimalTextTest, FixedPointCutsExtraDecimalsAndKeepsItsBound)
{
    const struct {
        const char* Text;
        int Decimals;
        int64_t Max;
        bool Ok;
        int64_t Value;
    } cases[] = {
        {"3.5", 3, 1000000, true, 3500},
        {"0,25", 6, 1000000000, true, 250000},
        {".5", 3, 1000, true, 500},
        {"2.", 3, 10000, true, 2000},
        {"1.0009", 3, 10000, true, 1000},  // beyond the decimals: cut off
        {"7", 0, 10, true, 7},
        {"10", 0, 10, true, 10},
        {"11", 0, 10, false, 0},
        {"1.001", 3, 1000, false, 0},
        {"", 3, 1000, false, 0},
        {".", 3, 1000, false, 0},
        {"-1", 3, 1000, false, 0},
        {"1e3", 3, 1000000, false, 0},
        {"99999999999999999999999", 3, 1000000, false, 0},
    };
    for (const auto& c : cases) {
        int64_t value = -1;
        EXPECT_EQ(ParseFixedPoint(c.Text, c.Decimals, c.Max, value), c.Ok) << c.Text;
        if (c.Ok) { EXPECT_EQ(value, c.Value) << c.Text; }
    }
}

}  // namespace
