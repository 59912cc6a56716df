// The frame checks: the published check values of each algorithm (over
// "123456789"), their names and spellings, and where in a frame each sits.

#include "recordings/Checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const uint8_t* ChecksBytes(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

TEST(ChecksTest, PublishedCheckValues)
{
    struct TCase {
        TCheckKind Kind;
        uint16_t Check;  // over "123456789"
        uint16_t OfEmpty;  // over no bytes
        uint16_t OfZero;  // over one 0x00
    };
    const TCase cases[] = {
        {TCheckKind::Crc16Modbus, 0x4B37, 0xFFFF, 0x40BF},
        {TCheckKind::Crc16CcittFalse, 0x29B1, 0xFFFF, 0xE1F0},
        {TCheckKind::Crc16X25, 0x906E, 0x0000, 0xF078},
        {TCheckKind::Crc8Smbus, 0xF4, 0x00, 0x00},
        {TCheckKind::Sum8, 0xDD, 0x00, 0x00},
    };
    const std::string check = "123456789";
    for (const TCase& c : cases) {
        EXPECT_EQ(CheckValue(c.Kind, ChecksBytes(check), check.size()), c.Check) << CheckName(c.Kind);
        EXPECT_EQ(CheckValue(c.Kind, nullptr, 0), c.OfEmpty) << CheckName(c.Kind);
        EXPECT_EQ(CheckValue(c.Kind, ChecksBytes(std::string(1, '\0')), 1), c.OfZero) << CheckName(c.Kind);
    }
    // A Modbus RTU request as found in the protocol's documents: 01 03 00 00 00 0a, CRC c5 cd.
    const std::string request("\x01\x03\x00\x00\x00\x0a", 6);
    EXPECT_EQ(CheckValue(TCheckKind::Crc16Modbus, ChecksBytes(request), request.size()), 0xCDC5);
}

TEST(ChecksTest, Spellings)
{
    struct TCase {
        const char* Text;
        bool Ok;
        TCheckSetting Setting;
    };
    const TCase cases[] = {
        {"crc16-modbus", true, {TCheckKind::Crc16Modbus, true}},
        {"crc16-modbus:be", true, {TCheckKind::Crc16Modbus, false}},
        {"crc16-ccitt-false", true, {TCheckKind::Crc16CcittFalse, false}},
        {"crc16-ccitt-false:le", true, {TCheckKind::Crc16CcittFalse, true}},
        {"crc16-x25", true, {TCheckKind::Crc16X25, true}},
        {"crc8-smbus", true, {TCheckKind::Crc8Smbus, true}},
        {"sum8", true, {TCheckKind::Sum8, true}},
        {"crc8-smbus:le", false, {}},
        {"sum8:be", false, {}},
        {"crc16-modbus:", false, {}},
        {"crc16-modbus:xx", false, {}},
        {"crc16", false, {}},
        {"CRC16-MODBUS", false, {}},
        {"", false, {}},
    };
    for (const TCase& c : cases) {
        TCheckSetting setting;
        std::string error;
        EXPECT_EQ(ParseCheckSetting(c.Text, setting, error), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(setting, c.Setting) << c.Text;
            EXPECT_EQ(CheckName(setting.Kind), std::string(c.Text).substr(0, std::string(c.Text).find(':')));
        } else {
            EXPECT_FALSE(error.empty()) << c.Text;
        }
    }
}

TEST(ChecksTest, PlaceAndOrderInTheFrame)
{
    struct TCase {
        const char* Check;
        std::string Frame;
        TCheckVerdict Verdict;
        const char* Text;
    };
    const std::string digits = "123456789";
    const TCase cases[] = {
        {"crc16-modbus", digits + "\x37\x4b", TCheckVerdict::Good, "good 4b37"},
        {"crc16-modbus", digits + "\x4b\x37", TCheckVerdict::Bad, "bad (found 374b, computed 4b37)"},
        {"crc16-modbus:be", digits + "\x4b\x37", TCheckVerdict::Good, "good 4b37"},
        {"crc16-ccitt-false", digits + "\x29\xb1", TCheckVerdict::Good, "good 29b1"},
        {"crc16-ccitt-false:le", digits + "\xb1\x29", TCheckVerdict::Good, "good 29b1"},
        {"crc16-x25", digits + "\x6e\x90", TCheckVerdict::Good, "good 906e"},
        {"crc16-x25", digits + "\x6e\x91", TCheckVerdict::Bad, "bad (found 916e, computed 906e)"},
        {"crc8-smbus", digits + "\xf4", TCheckVerdict::Good, "good f4"},
        {"crc8-smbus", digits + "\xf5", TCheckVerdict::Bad, "bad (found f5, computed f4)"},
        {"sum8", digits + "\xdd", TCheckVerdict::Good, "good dd"},
        // Only the check's bytes, or fewer: nothing to check.
        {"crc16-modbus", "\xff\xff", TCheckVerdict::Short, "short (no bytes before the check)"},
        {"crc16-modbus", "\x01", TCheckVerdict::Short, "short (no bytes before the check)"},
        {"sum8", "", TCheckVerdict::Short, "short (no bytes before the check)"},
        {"sum8", "\x05\x05", TCheckVerdict::Good, "good 05"},
    };
    for (const TCase& c : cases) {
        TCheckSetting setting;
        std::string error;
        ASSERT_TRUE(ParseCheckSetting(c.Check, setting, error));
        const TCheckResult result = CheckFrame(setting, ChecksBytes(c.Frame), c.Frame.size());
        EXPECT_EQ(result.Verdict, c.Verdict) << c.Check << " " << testing::PrintToString(c.Frame);
        EXPECT_EQ(VerdictText(setting, result), c.Text) << c.Check;
    }
    const TCheckResult cut = CheckFrame({}, ChecksBytes(digits), digits.size(), true);
    EXPECT_EQ(cut.Verdict, TCheckVerdict::Cut);
    EXPECT_EQ(VerdictName(cut.Verdict), "cut");
}
