// Bytes as hexadecimal text, both ways.

#include "rtl/Hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HexTest, DigitValues)
{
    const struct {
        char Digit;
        int Value;
    } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1},
                 {'G', -1}, {'x', -1}, {' ', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}};
    for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.Digit), c.Value) << c.Digit;
    for (int value = 0; value < 16; ++value) {
        EXPECT_EQ(HexDigitValue(LowerHexDigits[value]), value);
        EXPECT_EQ(HexDigitValue(UpperHexDigits[value]), value);
    }
}

TEST(HexTest, BytesAsText)
{
    EXPECT_EQ(HexBytesText(""), "");
    EXPECT_EQ(HexBytesText("A"), "41");
    EXPECT_EQ(HexBytesText(std::string("A\r\n\x00\xff", 5)), "41 0d 0a 00 ff");
}

TEST(HexTest, TextToBytesAsTheViewersFindTakesIt)
{
    std::string bytes;
    ASSERT_TRUE(ParseHexBytes("0d 0A", bytes));
    EXPECT_EQ(bytes, "\r\n");
    ASSERT_TRUE(ParseHexBytes("0x0d0a,FF", bytes));
    EXPECT_EQ(bytes, std::string("\r\n\xff"));
    ASSERT_TRUE(ParseHexBytes("01:02-03", bytes));
    EXPECT_EQ(bytes, std::string("\x01\x02\x03"));
    EXPECT_FALSE(ParseHexBytes("d a", bytes));
    EXPECT_FALSE(ParseHexBytes("0g", bytes));
    EXPECT_FALSE(ParseHexBytes("", bytes));
    EXPECT_FALSE(ParseHexBytes("  ", bytes));
}

}  // namespace
