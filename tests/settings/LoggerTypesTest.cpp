#include "settings/LoggerTypes.h"

#include "rtl/ExeFolder.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"
#include "tests/rtl/TempFolder.h"
#include "tests/settings/SettingsFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

class Settings : public TSettingsTest {
protected:
    // Each field differs from its default, so a field that a load fails to set shows up in the
    // comparison with the defaults.
    static TPortSettings OddPortSettings() { return TPortSettings{7, 1, 9, 9, 9, 9}; }
    // Serves the same purpose for the playback record. The 9.5 and 0x55 also show whether a load
    // that raises left those fields untouched.
    static TPlaybackOptions OddPlaybackOptions() { return TPlaybackOptions{9, 99, 0x55, 9.5}; }
};

void ExpectDefaultPortSettings(const TPortSettings& s)
{
    EXPECT_EQ(s.PortNbr, 1);
    EXPECT_EQ(s.BitRate, 9600u);
    EXPECT_EQ(s.Parity, 0);
    EXPECT_EQ(s.StopBits, 0);
    EXPECT_EQ(s.FlowCntl, 0);
    EXPECT_EQ(s.DataLength, 8);
}

void ExpectDefaultPlaybackOptions(const TPlaybackOptions& o)
{
    EXPECT_EQ(o.PlaybackType, 0);
    EXPECT_EQ(o.CharCount, 0u);
    EXPECT_EQ(o.SpecialChar, 0);
    EXPECT_EQ(o.DelayInSecs, 0.0);
}

// Compares the whole message, not just the type. ADD_FAILURE does not throw, so a call that
// returns normally is recorded as a failure and the test goes on; an exception of another type
// leaves the helper and fails the test.
void ExpectConvertError(const std::function<void()>& call, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Loading must not create the file as a side effect, hence the check for an empty folder at the
// end.
TEST_F(Settings, WithoutAFileTheLoadsGiveTheDefaultsAndCreateNothing)
{
    TPortSettings port = OddPortSettings();
    LoadPortSettings(port);
    ExpectDefaultPortSettings(port);
    TPlaybackOptions options = OddPlaybackOptions();
    LoadPlaybackOptions(options);
    ExpectDefaultPlaybackOptions(options);
    EXPECT_TRUE(FFolder.Names().empty());
}

TEST_F(Settings, TheFirstSaveCreatesTheFileWithItsKeysInOrder)
{
    // None of these six values is a default, so the load further down can only return them by
    // reading the file.
    SavePortSettings(TPortSettings{3, 115200, 2, 1, 2, 7});
    EXPECT_EQ(ReadText(Path()),
              "[PortSettings]\nPortNbr=3\nBitRate=115200\nParity=2\nStopBits=1\nFlowCntl=2\nDataLength=7\n");
    // The second section is added after a blank line, and the first stays as it was. The character
    // 13 becomes the hex text 0D, while the count 100 stays decimal.
    SavePlaybackOptions(TPlaybackOptions{2, 100, 13, 1.5});
    EXPECT_EQ(ReadText(Path()),
              "[PortSettings]\nPortNbr=3\nBitRate=115200\nParity=2\nStopBits=1\nFlowCntl=2\nDataLength=7\n"
              "\n[PlaybackOptions]\nPlaybackType=2\nCharCount=100\nSpecialChar=0D\nDelayInSecs=1.50\n");

    TPortSettings port;
    LoadPortSettings(port);
    EXPECT_EQ(port.PortNbr, 3);
    EXPECT_EQ(port.BitRate, 115200u);
    EXPECT_EQ(port.Parity, 2);
    EXPECT_EQ(port.StopBits, 1);
    EXPECT_EQ(port.FlowCntl, 2);
    EXPECT_EQ(port.DataLength, 7);
    TPlaybackOptions options;
    LoadPlaybackOptions(options);
    EXPECT_EQ(options.PlaybackType, 2);
    EXPECT_EQ(options.CharCount, 100u);
    EXPECT_EQ(options.SpecialChar, 13);
    EXPECT_EQ(options.DelayInSecs, 1.5);
}

// A key of the settings file, the text it holds and the field's value after
// loading.
struct TKeyCase {
    std::string Key;
    std::string Text;
    uint32_t Expected;
};

std::ostream& operator<<(std::ostream& out, const TKeyCase& c)
{
    return out << c.Key << "=" << c.Text;
}

// Widens the chosen field to 32 bits for one common comparison. A key that matches none of the
// names falls through to DataLength, so a new field needs its own line here.
uint32_t FieldOf(const TPortSettings& s, const std::string& key)
{
    if (key == "PortNbr") return s.PortNbr;
    if (key == "BitRate") return s.BitRate;
    if (key == "Parity") return s.Parity;
    if (key == "StopBits") return s.StopBits;
    if (key == "FlowCntl") return s.FlowCntl;
    return s.DataLength;
}

class PortSettingsKey : public Settings, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(PortSettingsKey, LoadsNarrowedOrDefaulted)
{
    const TKeyCase& c = GetParam();
    WriteIni("[PortSettings]\n" + c.Key + "=" + c.Text + "\n");
    TPortSettings port = OddPortSettings();
    LoadPortSettings(port);
    EXPECT_EQ(FieldOf(port, c.Key), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortSettingsKey,
    ::testing::Values(TKeyCase{"PortNbr", "abc", 1}, TKeyCase{"PortNbr", "0x0A", 10}, TKeyCase{"PortNbr", "65537", 1},
                      TKeyCase{"PortNbr", "", 1}, TKeyCase{"PortNbr", "-1", 65535}, TKeyCase{"Parity", "258", 2},
                      TKeyCase{"StopBits", "$101", 1}, TKeyCase{"FlowCntl", "2 x", 0},
                      TKeyCase{"BitRate", "-1", 4294967295u}, TKeyCase{"BitRate", "$FFFFFFFF", 4294967295u},
                      TKeyCase{"BitRate", "2147483648", 9600}, TKeyCase{"DataLength", "7", 7},
                      TKeyCase{"DataLength", "1.5", 8}, TKeyCase{"BitRate", "", 9600}, TKeyCase{"Parity", "+-1", 0},
                      TKeyCase{"StopBits", "0x", 0}, TKeyCase{"FlowCntl", "99999999999", 0},
                      TKeyCase{"DataLength", "$123456789", 8}));

// The playback options' integer keys follow the same rule: a text that
// breaks it gives the default, never an error.
class PlaybackOptionsKey : public Settings, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(PlaybackOptionsKey, LoadsNarrowedOrDefaulted)
{
    const TKeyCase& c = GetParam();
    WriteIni("[PlaybackOptions]\n" + c.Key + "=" + c.Text + "\n");
    TPlaybackOptions options = OddPlaybackOptions();
    LoadPlaybackOptions(options);
    EXPECT_EQ(c.Key == "PlaybackType" ? options.PlaybackType : options.CharCount, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaybackOptionsKey,
                         ::testing::Values(TKeyCase{"PlaybackType", "1.0", 0}, TKeyCase{"PlaybackType", "", 0},
                                           // A code no playback knows is kept as read.
                                           TKeyCase{"PlaybackType", "4", 4}, TKeyCase{"PlaybackType", "258", 2},
                                           TKeyCase{"CharCount", "x-5", 0}, TKeyCase{"CharCount", "-1", 4294967295u}));

// The reader refuses decimal text above 2147483647, so a large value written unsigned would come
// back as the default. Written as -1 it is accepted and wraps back to 4294967295.
TEST_F(Settings, ThirtyTwoBitFieldsAreSavedSignedAndLoadBack)
{
    SavePortSettings(TPortSettings{1, 4294967295u, 0, 0, 0, 8});
    SavePlaybackOptions(TPlaybackOptions{1, 4294967295u, 0, 0.0});
    EXPECT_NE(ReadText(Path()).find("BitRate=-1\n"), std::string::npos);
    EXPECT_NE(ReadText(Path()).find("CharCount=-1\n"), std::string::npos);
    TPortSettings port;
    LoadPortSettings(port);
    EXPECT_EQ(port.BitRate, 4294967295u);
    TPlaybackOptions options;
    LoadPlaybackOptions(options);
    EXPECT_EQ(options.CharCount, 4294967295u);
}

TEST_F(Settings, SpecialCharIsSavedAsTwoUpperCaseHexDigits)
{
    for (const auto& [value, text] :
         std::vector<std::pair<uint8_t, std::string>>{{13, "0D"}, {10, "0A"}, {0, "00"}, {255, "FF"}, {0x41, "41"}}) {
        SavePlaybackOptions(TPlaybackOptions{2, 0, value, 0.0});
        EXPECT_NE(ReadText(Path()).find("\nSpecialChar=" + text + "\n"), std::string::npos) << text;
        TPlaybackOptions options;
        LoadPlaybackOptions(options);
        EXPECT_EQ(options.SpecialChar, value);
    }
}

TEST_F(Settings, SpecialCharLoadsAsHexDigitsWithoutAPrefix)
{
    // Only the low byte is kept: 141 is hex 0x141, which leaves 0x41, and 1FF leaves 255. Leading
    // zeros do not count towards the size limit, so the ten digits of 00000000FF still load.
    for (const auto& [text, value] : std::vector<std::pair<std::string, uint8_t>>{
             {"0d", 13}, {"0D", 13}, {"141", 0x41}, {"ff", 255}, {"1FF", 255}, {"00000000FF", 255}, {"0", 0}}) {
        WriteIni("[PlaybackOptions]\nSpecialChar=" + text + "\n");
        TPlaybackOptions options = OddPlaybackOptions();
        LoadPlaybackOptions(options);
        EXPECT_EQ(options.SpecialChar, value) << text;
    }
    WriteIni("[PlaybackOptions]\nPlaybackType=2\n");
    TPlaybackOptions options = OddPlaybackOptions();
    LoadPlaybackOptions(options);
    EXPECT_EQ(options.SpecialChar, 0);  // missing key: "0"
}

// The text is taken as hex digits behind a dollar sign, so a prefix of its own makes it malformed:
// $41 is reported as $$41. An empty value leaves just the dollar sign, and 123456789 needs more
// than 32 bits. Unlike the integer keys, none of these falls back to a default.
TEST_F(Settings, ABadSpecialCharRaisesNamingTheTextWithItsDollar)
{
    for (const std::string text : {"0x41", "0x0D", "$41", "", "zz", "-1", "123456789", "4 1"}) {
        WriteIni("[PlaybackOptions]\nSpecialChar=" + text + "\n");
        TPlaybackOptions options;
        ExpectConvertError([&] { LoadPlaybackOptions(options); }, "'$" + text + "' is not a valid integer value");
    }
}

TEST_F(Settings, DelayIsSavedWithTwoDecimalsAndTheUsersSeparator)
{
    const std::vector<std::tuple<double, char, std::string>> cases = {
        {1.5, '.', "1.50"},
        {2.0, '.', "2.00"},
        {0.0, '.', "0.00"},
        {-0.25, '.', "-0.25"},
        {1.5, ',', "1,50"},
        {1234567.891, '.', "1234567.90"},
        {123456789.0, '.', "1.2345679E8"},
    };
    for (const auto& [delay, separator, text] : cases) {
        SetDecimalSeparator(separator);
        SavePlaybackOptions(TPlaybackOptions{0, 0, 0, delay});
        EXPECT_NE(ReadText(Path()).find("\nDelayInSecs=" + text + "\n"), std::string::npos) << text;
    }
}

TEST_F(Settings, DelayLoadsWithTheUsersSeparator)
{
    WriteIni("[PlaybackOptions]\nDelayInSecs=1.50\n");
    TPlaybackOptions options;
    LoadPlaybackOptions(options);
    EXPECT_EQ(options.DelayInSecs, 1.5);

    // This is the text a save makes of 123456789. It loads as 123456790, so large delays do not
    // survive a round trip exactly.
    WriteIni("[PlaybackOptions]\nDelayInSecs=1.2345679E8\n");
    LoadPlaybackOptions(options);
    EXPECT_EQ(options.DelayInSecs, 123456790.0);

    SetDecimalSeparator(',');
    WriteIni("[PlaybackOptions]\nDelayInSecs=2,25\n");
    LoadPlaybackOptions(options);
    EXPECT_EQ(options.DelayInSecs, 2.25);
}

// The default must not depend on text that one of the separators would make unreadable. Starting
// from 9.5 shows that the zero comes from the load.
TEST_F(Settings, AMissingDelayIsZeroWhateverTheSeparator)
{
    for (const char separator : {'.', ','}) {
        SetDecimalSeparator(separator);
        WriteIni("[PlaybackOptions]\nPlaybackType=1\n");
        TPlaybackOptions options = OddPlaybackOptions();
        LoadPlaybackOptions(options);
        EXPECT_EQ(options.DelayInSecs, 0.0);
    }
}

// The file keeps the separator of the locale that wrote it; after a change
// of locale the options still load.
TEST_F(Settings, ADelayWrittenUnderTheOtherSeparatorStillLoads)
{
    SetDecimalSeparator(',');
    SavePlaybackOptions(TPlaybackOptions{0, 0, 0, 1.5});
    EXPECT_NE(ReadIni().find("DelayInSecs=1,50"), std::string::npos);
    SetDecimalSeparator('.');
    TPlaybackOptions options;
    LoadPlaybackOptions(options);
    EXPECT_EQ(options.DelayInSecs, 1.5);

    SavePlaybackOptions(TPlaybackOptions{0, 0, 0, 2.25});
    EXPECT_NE(ReadIni().find("DelayInSecs=2.25"), std::string::npos);
    SetDecimalSeparator(',');
    LoadPlaybackOptions(options);
    EXPECT_EQ(options.DelayInSecs, 2.25);
    ExpectConvertError(
        [&] {
            WriteIni("[PlaybackOptions]\nDelayInSecs=1,5.0\n");
            LoadPlaybackOptions(options);
        },
        "'1,5.0' is not a valid floating point value");
}

// A malformed delay is not replaced by zero; the load raises and the field keeps its earlier 9.5.
// 1e400 is well formed but above the largest double, about 1.8e308, and must raise rather than
// load as infinity.
TEST_F(Settings, ADelayThatIsEmptyMalformedOrBeyondADoubleRaises)
{
    for (const std::string text : {"", "abc", "1.5s", "1e400", "-1e400", "1e5000"}) {
        WriteIni("[PlaybackOptions]\nDelayInSecs=" + text + "\n");
        TPlaybackOptions options = OddPlaybackOptions();
        ExpectConvertError([&] { LoadPlaybackOptions(options); }, "'" + text + "' is not a valid floating point value");
        EXPECT_EQ(options.DelayInSecs, 9.5) << text;
    }
}

TEST_F(Settings, ALoadThatRaisesKeepsTheFieldsReadBeforeIt)
{
    WriteIni("[PlaybackOptions]\nPlaybackType=2\nCharCount=7\nSpecialChar=zz\nDelayInSecs=3.00\n");
    TPlaybackOptions options = OddPlaybackOptions();
    EXPECT_THROW(LoadPlaybackOptions(options), EConvertError);
    EXPECT_EQ(options.PlaybackType, 2);
    EXPECT_EQ(options.CharCount, 7u);
    EXPECT_EQ(options.SpecialChar, 0x55);  // failing field: as before
    EXPECT_EQ(options.DelayInSecs, 9.5);  // after it: as before

    WriteIni("[PlaybackOptions]\nPlaybackType=1\nCharCount=8\nSpecialChar=0D\nDelayInSecs=x\n");
    options = OddPlaybackOptions();
    EXPECT_THROW(LoadPlaybackOptions(options), EConvertError);
    EXPECT_EQ(options.PlaybackType, 1);
    EXPECT_EQ(options.CharCount, 8u);
    EXPECT_EQ(options.SpecialChar, 13);
    EXPECT_EQ(options.DelayInSecs, 9.5);
}

const std::string BothSections = "; hand-edited\n"
                                 "[PortSettings]\n"
                                 "PortNbr=2\n"
                                 "Extra=kept\n"
                                 "BitRate=4800\n"
                                 "Parity=1\n"
                                 "StopBits=0\n"
                                 "FlowCntl=0\n"
                                 "DataLength=8\n"
                                 "\n"
                                 "[PlaybackOptions]\n"
                                 "PlaybackType=1\n"
                                 "CharCount=64\n"
                                 "SpecialChar=0A\n"
                                 "DelayInSecs=0.50\n"
                                 "\n"
                                 "[Devices]\n"
                                 "COM3=/dev/pts/9\n";

TEST_F(Settings, SavingThePortSettingsLeavesTheRestAlone)
{
    WriteIni(BothSections);
    SavePortSettings(TPortSettings{5, 57600, 2, 2, 1, 7});
    // Each replace length is that of the old text, such as 12 for "BitRate=4800"; the new text may
    // be longer. The keys stay in their places, with Extra still between PortNbr and BitRate.
    std::string expected = BothSections;
    expected.replace(expected.find("PortNbr=2"), 9, "PortNbr=5");
    expected.replace(expected.find("BitRate=4800"), 12, "BitRate=57600");
    expected.replace(expected.find("Parity=1"), 8, "Parity=2");
    expected.replace(expected.find("StopBits=0"), 10, "StopBits=2");
    expected.replace(expected.find("FlowCntl=0"), 10, "FlowCntl=1");
    expected.replace(expected.find("DataLength=8"), 12, "DataLength=7");
    EXPECT_EQ(ReadText(Path()), expected);
}

TEST_F(Settings, SavingThePlaybackOptionsLeavesTheRestAlone)
{
    WriteIni(BothSections);
    // The count 10 is written in decimal and the character 0xFF in hex, so mixing up the two
    // formats would show in the comparison.
    SavePlaybackOptions(TPlaybackOptions{2, 10, 0xFF, 2.0});
    std::string expected = BothSections;
    expected.replace(expected.find("PlaybackType=1"), 14, "PlaybackType=2");
    expected.replace(expected.find("CharCount=64"), 12, "CharCount=10");
    expected.replace(expected.find("SpecialChar=0A"), 14, "SpecialChar=FF");
    expected.replace(expected.find("DelayInSecs=0.50"), 16, "DelayInSecs=2.00");
    EXPECT_EQ(ReadText(Path()), expected);
}

TEST_F(Settings, ARefusedSaveRaisesUnableToWrite)
{
    WriteText(FFolder.File("plain"), "a file, not a folder");
    const std::string path = FFolder.File("plain/wirescribe.ini");
    CreateSettingsIni(path);
    for (const auto& save : std::vector<std::function<void()>>{[] { SavePortSettings(TPortSettings{}); },
                                                               [] { SavePlaybackOptions(TPlaybackOptions{}); }}) {
        try {
            save();
            ADD_FAILURE() << "save succeeded";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
    }
    TPortSettings port = OddPortSettings();
    LoadPortSettings(port);  // reads never fail
    ExpectDefaultPortSettings(port);
}

// Having no store is a normal state: loads still set the fields to their defaults, saves are
// dropped without an error, and a device lookup gives an empty path.
TEST_F(Settings, WithoutAStoreLoadsGiveDefaultsAndSavesDoNothing)
{
    FreeSettingsIni();
    ASSERT_EQ(SettingsIni, nullptr);
    TPortSettings port = OddPortSettings();
    LoadPortSettings(port);
    ExpectDefaultPortSettings(port);
    TPlaybackOptions options = OddPlaybackOptions();
    LoadPlaybackOptions(options);
    ExpectDefaultPlaybackOptions(options);
    SavePortSettings(OddPortSettings());
    SavePlaybackOptions(OddPlaybackOptions());
    EXPECT_TRUE(FFolder.Names().empty());
    EXPECT_EQ(MappedDevicePath(3), "");
}

TEST_F(Settings, MappedDevicePathReadsTheDevicesSection)
{
    // Section and key names match in any letter case. Blanks around the value are trimmed but the
    // one inside the path stays. An empty mapping (port 4) and a missing one (port 1) both give an
    // empty path, so a caller cannot tell them apart.
    WriteIni("[devices]\nCOM3 =  /tmp/pty link  \ncom10=/dev/pts/4\nCOM4=\n");
    EXPECT_EQ(MappedDevicePath(3), "/tmp/pty link");
    EXPECT_EQ(MappedDevicePath(10), "/dev/pts/4");
    EXPECT_EQ(MappedDevicePath(4), "");
    EXPECT_EQ(MappedDevicePath(1), "");
}

// Needs no store, so it runs without the fixture.
TEST(SettingsPath, IsWirescribeIniBesideTheExecutable)
{
    // The name is appended directly, so ExeFolder has to end with a path separator. The next check
    // confirms that this folder really holds the test executable.
    EXPECT_EQ(DefaultSettingsPath(), ExeFolder() + "wirescribe.ini");
    EXPECT_TRUE(FileExists(ExeFolder() + TEST_EXE_NAME));
}

}  // namespace
