// The line-setting decoding every driver shares.
#include <gtest/gtest.h>

#include <string>

#include "serial/LineSettings.h"

namespace {

TDCB Dcb(uint32_t flags, uint8_t dataBits = 8, uint8_t parity = parityNone, uint8_t stopBits = stopOne)
{
    TDCB dcb;
    dcb.BaudRate = 9600;
    dcb.Flags = flags;
    dcb.ByteSize = dataBits;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    return dcb;
}

struct RefusalCase {
    const char* name;
    uint32_t flags;
    const char* refused;  // empty: taken
};

class UnsupportedSettingTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(UnsupportedSettingTest, NamesTheFirstSettingNoDriverCarriesOut)
{
    const RefusalCase& c = GetParam();
    EXPECT_EQ(UnsupportedSetting(Dcb(c.flags)), c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, UnsupportedSettingTest,
    ::testing::Values(RefusalCase{"Plain", dcbBinary | dcbDtrControlEnable | dcbRtsControlEnable, ""},
                      RefusalCase{"RtsCts", dcbBinary | dcbOutxCtsFlow | dcbRtsControlHandshake, ""},
                      RefusalCase{"XonXoff", dcbBinary | dcbOutX | dcbInX, ""},
                      RefusalCase{"DsrFlow", dcbOutxDsrFlow, "DSR flow control"},
                      RefusalCase{"DsrSensitivity", dcbDsrSensitivity, "DSR sensitivity"},
                      RefusalCase{"ErrorChar", dcbErrorChar, "error character"},
                      RefusalCase{"Null", dcbNull, "null stripping"},
                      RefusalCase{"AbortOnError", dcbAbortOnError, "abort on error"},
                      RefusalCase{"DtrHandshake", dcbDtrControlHandshake, "DTR handshake"},
                      RefusalCase{"RtsToggle", dcbRtsControlToggle, "RTS toggle"},
                      RefusalCase{"FirstOfTwo", dcbOutxDsrFlow | dcbNull, "DSR flow control"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BitsCase {
    const char* name;
    uint8_t dataBits;
    uint8_t parity;
    uint8_t stopBits;
    uint32_t bits;
};

class BitsPerCharTest : public ::testing::TestWithParam<BitsCase> {};

TEST_P(BitsPerCharTest, CountsStartDataParityAndStopBits)
{
    const BitsCase& c = GetParam();
    EXPECT_EQ(CommBitsPerChar(Dcb(0, c.dataBits, c.parity, c.stopBits)), c.bits);
}

INSTANTIATE_TEST_SUITE_P(Lines, BitsPerCharTest,
                         ::testing::Values(BitsCase{"EightNoneOne", 8, parityNone, stopOne, 10},
                                           BitsCase{"SevenEvenOne", 7, parityEven, stopOne, 10},
                                           BitsCase{"EightOddTwo", 8, parityOdd, stopTwo, 12},
                                           BitsCase{"FiveNoneOneAndHalf", 5, parityNone, stopOneAndHalf, 8},
                                           BitsCase{"OutOfRangeCountsAsEight", 0, parityNone, stopOne, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineSettingsTest, BytesPerWindowFollowTheRateAndAreAtLeastOne)
{
    EXPECT_EQ(CommBytesPerWindow(115200, 10, 100), 1152u);
    EXPECT_EQ(CommBytesPerWindow(921600, 10, 100), 9216u);
    EXPECT_EQ(CommBytesPerWindow(50, 10, 100), 1u);
    EXPECT_EQ(CommBytesPerWindow(9600, 0, 100), 960u);
    EXPECT_TRUE(CommHardwareFlow(Dcb(dcbOutxCtsFlow)));
    EXPECT_TRUE(CommHardwareFlow(Dcb(dcbRtsControlHandshake)));
    EXPECT_FALSE(CommHardwareFlow(Dcb(dcbRtsControlEnable | dcbOutX)));
}

}  // namespace
