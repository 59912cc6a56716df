// The replay's keys of [PlaybackOptions]: Speed, MaxGap, Loop and StartAt,
// read with the rules of the other keys (a malformed value gives its default
// and the usual message), written only once they are used.

#include "settings/LoggerTypes.h"

#include "rtl/SysUtils.h"
#include "tests/rtl/TempFolder.h"
#include "tests/settings/SettingsFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

class ReplayKeys : public TSettingsTest {
protected:
    // Loads the playback options; the message of a replay key's error, if any.
    std::optional<std::string> Load(TPlaybackOptions& options)
    {
        try {
            LoadPlaybackOptions(options);
        } catch (const EReplayOptionError& error) {
            return std::string(error.what());
        }
        return std::nullopt;
    }
};

TEST_F(ReplayKeys, MissingKeysGiveTheDefaults)
{
    WriteText(Path(), "[PlaybackOptions]\nPlaybackType=3\n");
    TPlaybackOptions options;
    options.Speed = 9;
    options.MaxGap = 9;
    options.Loop = 9;
    options.StartAt = 9;
    EXPECT_EQ(Load(options), std::nullopt);
    EXPECT_EQ(options.Speed, 1.0);
    EXPECT_EQ(options.MaxGap, 0.0);
    EXPECT_EQ(options.Loop, 1u);
    EXPECT_EQ(options.StartAt, 0.0);
}

struct TKeyCase {
    std::string Line;  // "Key=text"
    double Value;  // the field after loading
    std::string Message;  // of the error raised; empty: none
};

double FieldOf(const TPlaybackOptions& o, const std::string& line)
{
    if (line.rfind("Speed=", 0) == 0) return o.Speed;
    if (line.rfind("MaxGap=", 0) == 0) return o.MaxGap;
    if (line.rfind("Loop=", 0) == 0) return o.Loop;
    return o.StartAt;
}

TEST_F(ReplayKeys, EachValueLoadsOrGivesItsDefaultAndTheMessage)
{
    const TKeyCase cases[] = {
        {"Speed=2", 2.0, ""},
        {"Speed=0.5", 0.5, ""},
        {"Speed=0,5", 0.5, ""},  // written under a comma locale
        {"Speed= 2.5 ", 2.5, ""},
        {"Speed=0.01", 0.01, ""},
        {"Speed=100", 100.0, ""},
        {"Speed=1E1", 10.0, ""},
        {"Speed=500", 1.0, "'500' is not a valid Speed (0.01 to 100)"},
        {"Speed=0", 1.0, "'0' is not a valid Speed (0.01 to 100)"},
        {"Speed=-2", 1.0, "'-2' is not a valid Speed (0.01 to 100)"},
        {"Speed=fast", 1.0, "'fast' is not a valid floating point value"},
        {"Speed=", 1.0, "'' is not a valid floating point value"},
        {"MaxGap=1.5", 1.5, ""},
        {"MaxGap=0", 0.0, ""},
        {"MaxGap=-1", 0.0, "'-1' is not a valid MaxGap (seconds, 0 or more)"},
        {"MaxGap=1e999", 0.0, "'1e999' is not a valid floating point value"},
        {"Loop=3", 3.0, ""},
        {"Loop=0", 0.0, ""},
        {"Loop=$10", 16.0, ""},
        {"Loop=-1", 1.0, "'-1' is not a valid Loop (0 or more; 0 until cancelled)"},
        {"Loop=x", 1.0, "'x' is not a valid integer value"},
        {"Loop=4294967296", 1.0, "'4294967296' is not a valid integer value"},
        {"Loop=2.5", 1.0, "'2.5' is not a valid integer value"},
        {"StartAt=12.345", 12.345, ""},
        {"StartAt=-0.1", 0.0, "'-0.1' is not a valid StartAt (seconds, 0 or more)"},
    };
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(c.Line);
        WriteText(Path(), "[PlaybackOptions]\nPlaybackType=3\nCharCount=7\n" + c.Line + "\n");
        TPlaybackOptions options;
        const std::optional<std::string> message = Load(options);
        EXPECT_EQ(message.value_or(""), c.Message);
        EXPECT_EQ(FieldOf(options, c.Line), c.Value);
        // The record is whole: the other keys are as stored.
        EXPECT_EQ(options.PlaybackType, 3);
        EXPECT_EQ(options.CharCount, 7u);
    }
}

// Every key is read before the first malformed one's error is raised: the
// other replay keys keep what is stored.
TEST_F(ReplayKeys, TheFirstMalformedKeyIsReportedOnceAllAreRead)
{
    WriteText(Path(), "[PlaybackOptions]\nSpeed=2\nMaxGap=x\nLoop=-3\nStartAt=4\n");
    TPlaybackOptions options;
    EXPECT_EQ(Load(options), "'x' is not a valid floating point value");
    EXPECT_EQ(options.Speed, 2.0);
    EXPECT_EQ(options.MaxGap, 0.0);
    EXPECT_EQ(options.Loop, 1u);
    EXPECT_EQ(options.StartAt, 4.0);
}

// A malformed written key raises its own error, as before, and is not taken
// for a replay key's.
TEST_F(ReplayKeys, AWrittenKeysErrorIsNotAReplayKeysError)
{
    WriteText(Path(), "[PlaybackOptions]\nDelayInSecs=x\nSpeed=2\n");
    TPlaybackOptions options;
    try {
        LoadPlaybackOptions(options);
        ADD_FAILURE() << "no error";
    } catch (const EReplayOptionError&) {
        ADD_FAILURE() << "taken for a replay key's error";
    } catch (const EConvertError& error) {
        EXPECT_EQ(std::string(error.what()), "'x' is not a valid floating point value");
    }
}

TEST_F(ReplayKeys, AreWrittenOnlyOnceUsedAndLoadBack)
{
    const std::string written = "[PlaybackOptions]\nPlaybackType=3\nCharCount=0\nSpecialChar=00\nDelayInSecs=0.00\n";
    TPlaybackOptions options;
    options.PlaybackType = 3;
    SavePlaybackOptions(options);
    EXPECT_EQ(ReadText(Path()), written);

    options.Speed = 2.5;
    options.MaxGap = 0.125;
    options.Loop = 0;
    options.StartAt = 90;
    SavePlaybackOptions(options);
    EXPECT_EQ(ReadText(Path()), written + "Speed=2.5\nMaxGap=0.125\nLoop=0\nStartAt=90\n");
    TPlaybackOptions loaded;
    EXPECT_EQ(Load(loaded), std::nullopt);
    EXPECT_EQ(loaded.Speed, 2.5);
    EXPECT_EQ(loaded.MaxGap, 0.125);
    EXPECT_EQ(loaded.Loop, 0u);
    EXPECT_EQ(loaded.StartAt, 90.0);

    // Back at the defaults: keys already in the file are written again.
    SavePlaybackOptions(TPlaybackOptions{3, 0, 0, 0.0});
    EXPECT_EQ(ReadText(Path()), written + "Speed=1\nMaxGap=0\nLoop=1\nStartAt=0\n");

    // The user's decimal separator, as for the delay.
    SetDecimalSeparator(',');
    options.StartAt = 0.5;
    SavePlaybackOptions(options);
    EXPECT_NE(ReadText(Path()).find("Speed=2,5\nMaxGap=0,125\nLoop=0\nStartAt=0,5\n"), std::string::npos);
    EXPECT_EQ(Load(loaded), std::nullopt);
    EXPECT_EQ(loaded.Speed, 2.5);
    EXPECT_EQ(loaded.StartAt, 0.5);
}

TEST(ReplayValueText, ShortestFixedPointText)
{
    EXPECT_EQ(ReplayValueText(1.0, '.'), "1");
    EXPECT_EQ(ReplayValueText(0.5, '.'), "0.5");
    EXPECT_EQ(ReplayValueText(0.5, ','), "0,5");
    EXPECT_EQ(ReplayValueText(2.25, '.'), "2.25");
    EXPECT_EQ(ReplayValueText(0.000001, '.'), "0.000001");
    EXPECT_EQ(ReplayValueText(0.0000004, '.'), "0");
    EXPECT_EQ(ReplayValueText(3600, '.'), "3600");
    EXPECT_EQ(ReplayValueText(1e20, '.'), "1E20");
}

}  // namespace
