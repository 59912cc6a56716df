#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Value counts only when Valid is true; the invalid entries just fill it with 0.
struct TIntCase {
    std::string Text;
    bool Valid;
    int32_t Value;
};

// Lets the test framework name the case in its reports; the quotes make leading and trailing
// blanks visible.
std::ostream& operator<<(std::ostream& out, const TIntCase& c)
{
    return out << "'" << c.Text << "'";
}

// Decimal text must fit a signed 32-bit number, while hex gives the 32 bits themselves: 2147483648
// is refused, but $80000000 is INT32_MIN and $FFFFFFFF is -1. Leading zeros do not count towards
// the eight hex digits. Spaces are accepted in front only; a tab is not accepted at all.
const std::vector<TIntCase> IntCases = {
    // decimal, sign, leading spaces
    {"0", true, 0},
    {"123", true, 123},
    {"+123", true, 123},
    {"-123", true, -123},
    {"-0", true, 0},
    {"   42", true, 42},
    {" -7", true, -7},
    {"0000000000000000012", true, 12},
    {"2147483647", true, INT32_MAX},
    {"+2147483647", true, INT32_MAX},
    {"2147483648", false, 0},
    {"-2147483648", true, INT32_MIN},
    {"-2147483649", false, 0},
    {"99999999999999999999", false, 0},
    // every hex prefix, both letter cases
    {"$1F", true, 31},
    {"$1f", true, 31},
    {"x1F", true, 31},
    {"X1f", true, 31},
    {"0x1F", true, 31},
    {"0X1f", true, 31},
    {"  $10", true, 16},
    {"$0", true, 0},
    {"$7FFFFFFF", true, INT32_MAX},
    {"$80000000", true, INT32_MIN},
    {"$FFFFFFFF", true, -1},
    {"0xffffffff", true, -1},
    // eight significant digits at most, leading zeros free
    {"$100000000", false, 0},
    {"0x123456789", false, 0},
    {"$000000001", true, 1},
    {"$00000000FFFFFFFF", true, -1},
    {"0x0000000000", true, 0},
    // nothing may follow, nothing may be missing
    {"", false, 0},
    {" ", false, 0},
    {"   ", false, 0},
    {"1 ", false, 0},
    {"$1 ", false, 0},
    {"\t1", false, 0},
    {"1\n", false, 0},
    {"12a", false, 0},
    {"1.5", false, 0},
    {"1e3", false, 0},
    {"abc", false, 0},
    {"+", false, 0},
    {"-", false, 0},
    {"- 1", false, 0},
    {"--1", false, 0},
    // no sign with a hex prefix, and a prefix needs digits
    {"-$1", false, 0},
    {"+$1", false, 0},
    {"$-1", false, 0},
    {"$+1", false, 0},
    {"-0x1", false, 0},
    {"$", false, 0},
    {"x", false, 0},
    {"0x", false, 0},
    {"0X", false, 0},
    {"$ 1", false, 0},
    {"0x 1", false, 0},
    {"00x1", false, 0},
    {"$G", false, 0},
    {"0x1G", false, 0},
};

class IntegerRule : public ::testing::TestWithParam<TIntCase> {};

TEST_P(IntegerRule, TryStrToIntAndStrToIntAgree)
{
    const TIntCase& c = GetParam();
    // No entry expects 12345, so a success that forgets to set the value is caught.
    int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.Text, value), c.Valid);
    if (c.Valid) {
        EXPECT_EQ(value, c.Value);
        EXPECT_EQ(StrToInt(c.Text), c.Value);
    } else {
        try {
            StrToInt(c.Text);
            ADD_FAILURE() << "no error for '" << c.Text << "'";
        } catch (const EConvertError& e) {
            // The message quotes the text as it was given, blanks and control characters included.
            EXPECT_EQ(std::string(e.what()), "'" + c.Text + "' is not a valid integer value");
        }
    }
}

// Turns each entry into a test of its own, so one failing text does not hide the others.
INSTANTIATE_TEST_SUITE_P(Cases, IntegerRule, ::testing::ValuesIn(IntCases));

TEST(IntegerRuleError, IsAConversionErrorNamingTheWholeText)
{
    EXPECT_THROW(StrToInt("  x"), EConvertError);
    try {
        StrToInt("  12 ");
        // The leading blanks would be accepted; the trailing one makes the text invalid. Catching
        // Exception shows that callers may handle the error through the base class.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "'  12 ' is not a valid integer value");
    }
}

// The same text can be valid with one separator and invalid with the other, so the separator is
// part of the case.
struct TRealCase {
    std::string Text;
    char Separator;
    bool Valid;
    long double Value;
};

std::ostream& operator<<(std::ostream& out, const TRealCase& c)
{
    return out << "'" << c.Text << "' with '" << c.Separator << "'";
}

// Unlike integers, real numbers may have spaces on both sides. A value too small to hold becomes
// zero and is valid, while one too large is refused. Digits may be missing on one side of the
// separator but not on both, and grouping as in "1,000.5" is not understood.
const std::vector<TRealCase> RealCases = {
    {"1.5", '.', true, 1.5L},
    {"  1.5  ", '.', true, 1.5L},
    {"-2", '.', true, -2.0L},
    {"+2", '.', true, 2.0L},
    {"0", '.', true, 0.0L},
    {"1.", '.', true, 1.0L},
    {".5", '.', true, 0.5L},
    {"-.5", '.', true, -0.5L},
    {"2.5E1", '.', true, 25.0L},
    {"2.5e+1", '.', true, 25.0L},
    {"25e-1", '.', true, 2.5L},
    {"1E4932", '.', true, 1e4932L},
    {"1e-5000", '.', true, 0.0L},  // below the smallest long double: zero
    {"000123.2500", '.', true, 123.25L},
    {"1.5E-10", '.', true, 1.5e-10L},
    {"", '.', false, 0},
    {"   ", '.', false, 0},
    {".", '.', false, 0},
    {"-", '.', false, 0},
    {"+", '.', false, 0},
    {"1e", '.', false, 0},
    {"1e+", '.', false, 0},
    {"e5", '.', false, 0},
    {"1,5", '.', false, 0},
    {"1.5.", '.', false, 0},
    {"1..5", '.', false, 0},
    {"1.5x", '.', false, 0},
    {"1 .5", '.', false, 0},
    {"- 1", '.', false, 0},
    {"1,000.5", '.', false, 0},
    {"\t1.5", '.', false, 0},
    {"inf", '.', false, 0},
    {"nan", '.', false, 0},
    {"0x10", '.', false, 0},
    {"1e5000", '.', false, 0},
    {"-1e5000", '.', false, 0},
    {"1e99999999999999999999", '.', false, 0},
    // a comma as the separator
    {"1,5", ',', true, 1.5L},
    {",5", ',', true, 0.5L},
    {"-1,25E2", ',', true, -125.0L},
    {" 2,00 ", ',', true, 2.0L},
    {"1.5", ',', false, 0},
    {"1,5,", ',', false, 0},
};

class RealRule : public ::testing::TestWithParam<TRealCase> {};

TEST_P(RealRule, ParsesOrRaises)
{
    const TRealCase& c = GetParam();
    // A starting value that no entry expects, so an unset result cannot pass.
    long double value = 7;
    EXPECT_EQ(TryStrToFloat(c.Text, value, c.Separator), c.Valid);
    if (c.Valid) {
        // Compared without a tolerance: the parser must reach the same long double as the compiler
        // does for the literal.
        EXPECT_EQ(value, c.Value);
        EXPECT_EQ(StrToFloat(c.Text, c.Separator), c.Value);
    } else {
        try {
            StrToFloat(c.Text, c.Separator);
            ADD_FAILURE() << "no error for '" << c.Text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + c.Text + "' is not a valid floating point value");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RealRule, ::testing::ValuesIn(RealCases));

TEST(RealRuleAccuracy, ConvertsAtExtendedPrecision)
{
    EXPECT_EQ(StrToFloat("0.1", '.'), 0.1L);
    // Going through a double on the way would give this less exact value. The check needs a long
    // double that is wider than a double.
    EXPECT_NE(StrToFloat("0.1", '.'), static_cast<long double>(0.1));
    // Minus zero compares equal to zero, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(StrToFloat("-0.0", '.')));
}

// The separator is shared by the whole program; without putting it back, a test running later
// would parse and format with whatever was set here.
class UsesDecimalSeparator : public ::testing::Test {
protected:
    void SetUp() override { FSaved = DecimalSeparator(); }
    void TearDown() override { SetDecimalSeparator(FSaved); }

private:
    char FSaved = '.';
};

TEST_F(UsesDecimalSeparator, OneArgumentFormsFollowTheSeparator)
{
    // The setting must take effect for parsing and formatting alike, and the other separator must
    // then be refused, not accepted as well.
    SetDecimalSeparator(',');
    EXPECT_EQ(DecimalSeparator(), ',');
    EXPECT_EQ(StrToFloat("1,5"), 1.5L);
    EXPECT_THROW(StrToFloat("1.5"), EConvertError);
    EXPECT_EQ(FloatToStrFixed(1.5L, 8, 2), "1,50");

    SetDecimalSeparator('.');
    EXPECT_EQ(StrToFloat("1.5"), 1.5L);
    EXPECT_THROW(StrToFloat("1,5"), EConvertError);
    EXPECT_EQ(FloatToStrFixed(1.5L, 8, 2), "1.50");
}

// Precision is the number of significant digits kept, Digits the number of places shown after the
// separator.
struct TFixedCase {
    long double Value;
    int Precision;
    int Digits;
    char Separator;
    std::string Text;
};

std::ostream& operator<<(std::ostream& out, const TFixedCase& c)
{
    return out << c.Text;
}

const std::vector<TFixedCase> FixedCases = {
    {1.5L, 8, 2, '.', "1.50"},
    {2.0L, 8, 2, '.', "2.00"},
    {0.0L, 8, 2, '.', "0.00"},
    {-1.5L, 8, 2, '.', "-1.50"},
    {1.5L, 8, 2, ',', "1,50"},
    {1234567.891L, 8, 2, '.', "1234567.90"},  // eight significant digits
    {12345678.9L, 8, 2, '.', "12345679.00"},
    {99999999.0L, 8, 2, '.', "99999999.00"},
    {0.125L, 8, 2, '.', "0.13"},  // half away from zero
    {-0.125L, 8, 2, '.', "-0.13"},
    {0.124L, 8, 2, '.', "0.12"},
    {0.005, 8, 2, '.', "0.01"},  // the double is a little above 0.005
    {1.005, 8, 2, '.', "1.00"},  // the double is a little below 1.005
    {2.675, 8, 2, '.', "2.67"},
    {0.999L, 8, 2, '.', "1.00"},
    {-0.004L, 8, 2, '.', "0.00"},  // shows as zero, so no minus
    {1e-10L, 8, 2, '.', "0.00"},
    {2.5L, 8, 0, '.', "3"},
    {1.5L, 10, 2, '.', "1.50"},
    {1234567890.5L, 10, 2, '.', "1234567891.00"},
    // more integer digits than the precision: the general form
    {123456789.0L, 8, 2, '.', "1.2345679E8"},
    {-123456789.0L, 8, 2, '.', "-1.2345679E8"},
    {123456789.0L, 8, 2, ',', "1,2345679E8"},
    {1e8L, 8, 2, '.', "1E8"},
    {99999999.996L, 8, 2, '.', "1E8"},  // rounding adds a digit
    {1.5e20L, 8, 2, '.', "1.5E20"},
    {12345678901.0L, 10, 2, '.', "1.23456789E10"},
};

class FixedPoint : public ::testing::TestWithParam<TFixedCase> {};

TEST_P(FixedPoint, Formats)
{
    const TFixedCase& c = GetParam();
    EXPECT_EQ(FloatToStrFixed(c.Value, c.Precision, c.Digits, c.Separator), c.Text);
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedPoint, ::testing::ValuesIn(FixedCases));

TEST(FixedPointRoundTrip, TextReadsBackThroughTheRealRule)
{
    for (const char separator : {'.', ','}) {
        // The values cover both the fixed and the general form, with either separator.
        for (const long double value : {1.5L, -2.0L, 1234567.891L, 123456789.0L, 1e8L, -3.25e9L, 1.5e20L, 0.0L}) {
            const std::string text = FloatToStrFixed(value, 8, 2, separator);
            long double back = 0;
            // Stops here on failure, because back would tell nothing about the text.
            ASSERT_TRUE(TryStrToFloat(text, back, separator)) << text;
            // Eight significant digits and two places both lose something, so the limit has a
            // relative and a fixed part. For 1234567.891 the text is 1234567.90, off by 0.009,
            // with about 0.128 allowed; for zero the limit is 0.005.
            EXPECT_LE(std::fabs(back - value), std::fabs(value) * 1e-7L + 0.005L) << text;
        }
    }
}

// Precision and places have no bearing on these texts.
TEST(FixedPointSpecial, NonFiniteValues)
{
    EXPECT_EQ(FloatToStrFixed(INFINITY, 8, 2, '.'), "INF");
    EXPECT_EQ(FloatToStrFixed(-INFINITY, 8, 2, '.'), "-INF");
    EXPECT_EQ(FloatToStrFixed(NAN, 8, 2, '.'), "NAN");
}

TEST(NumberToText, UnsignedSignedAndHex)
{
    EXPECT_EQ(UIntToStr(0), "0");
    EXPECT_EQ(UIntToStr(4294967295u), "4294967295");
    EXPECT_EQ(IntToStr(-1), "-1");
    // This value has no positive counterpart in 32 bits, so simply negating it before conversion
    // would overflow.
    EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
    EXPECT_EQ(IntToStr(2147483647), "2147483647");

    EXPECT_EQ(IntToHex(13, 2), "0D");
    EXPECT_EQ(IntToHex(10, 2), "0A");
    EXPECT_EQ(IntToHex(0, 2), "00");
    EXPECT_EQ(IntToHex(255, 2), "FF");
    // The second argument is a least width: shorter numbers are filled with zeros, longer ones are
    // never cut.
    EXPECT_EQ(IntToHex(0x1ABC, 2), "1ABC");
    EXPECT_EQ(IntToHex(0xFFFFFFFFu, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(5, 4), "0005");
    // Even a width of zero yields one digit, not an empty text.
    EXPECT_EQ(IntToHex(0, 0), "0");
}

}  // namespace

// MaxBytes limits the bytes taken from Text, not the length of Shown, which can be longer through
// codes and dots.
struct TPrintableCase {
    std::string Text;
    size_t MaxBytes;
    std::string Shown;
};

TEST(PrintableText, ControlsBecomeCodesAndLongTextIsCut)
{
    const TPrintableCase cases[] = {
        {"plain text", 200, "plain text"},
        {"", 200, ""},
        {"line\nbreak\r", 200, "line\\x0Abreak\\x0D"},
        {"\x1b[2Jcleared\x07", 200, "\\x1B[2Jcleared\\x07"},
        {"del\x7f", 200, "del\\x7F"},
        {"c1 \xc2\x9b csi", 200, "c1 \\x9B csi"},
        {"caf\xc3\xa9 \xc2\xa0nbsp", 200, "caf\xc3\xa9 \xc2\xa0nbsp"},
        {"abcdef", 3, "abc..."},
        {"ab\xc3\xa9", 3, "ab..."},  // the cut would split the last character
        {"a\xc3\xa9x", 3, "a\xc3\xa9..."},  // the cut falls after a whole character
        {"\x01\x02\x03\x04", 2, "\\x01\\x02..."},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableText(c.Text, c.MaxBytes), c.Shown) << c.Text;
}
