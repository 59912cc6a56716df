// Section [RecordOptions]: resuming when the device returns and recording in
// parts. Every key is optional and read with the integer rule; a malformed
// value gives its default, as for the port settings.

#include "settings/LoggerTypes.h"

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable in a failure message.
void PrintTo(const TRecordOptions& o, std::ostream* out)
{
    *out << "{Resume=" << o.Resume << " ResumeTimeout=" << o.ResumeTimeout << " SplitBytes=" << o.SplitBytes
         << " SplitSeconds=" << o.SplitSeconds << "}";
}

namespace {

// Gives each test a store bound to a file in its own folder. The file does not exist until a test
// writes or saves it.
class RecordOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { CreateSettingsIni(Path()); }
    void TearDown() override { FreeSettingsIni(); }
    std::string Path() const { return Folder.File("wirescribe.ini"); }

    TTempFolder Folder;
};

// One file text and the complete record it should load as. Name becomes part of the generated
// test's name, so it must be unique and made of letters, digits or underscores.
struct TLoadCase {
    const char* Name;
    const char* Section;  // the file's text
    TRecordOptions Expected;
};

class RecordOptionsLoad : public RecordOptionsTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(RecordOptionsLoad, ReadsEachKeyWithTheIntegerRule)
{
    WriteText(Path(), GetParam().Section);
    TRecordOptions options;
    options.SplitBytes = 99;  // every field is set by the load
    LoadRecordOptions(options);
    EXPECT_EQ(options, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordOptionsLoad,
    ::testing::Values(TLoadCase{"NoFile", "", TRecordOptions{}},
                      TLoadCase{"NoSection", "[PortSettings]\nPortNbr=3\n", TRecordOptions{}},
                      TLoadCase{"All",
                                "[RecordOptions]\nResume=1\nResumeTimeout=600\nSplitBytes=1000000\nSplitSeconds=3600\n",
                                TRecordOptions{true, 600, 1000000, 3600}},
                      TLoadCase{"LetterCaseAndHex", "[recordoptions]\nresume=$1\nSPLITBYTES=0xFFFFFFFF\n",
                                TRecordOptions{true, 0, 4294967295u, 0}},
                      TLoadCase{"AnyNonZeroResumes", "[RecordOptions]\nResume=7\n", TRecordOptions{true, 0, 0, 0}},
                      TLoadCase{"MalformedGivesTheDefault",
                                "[RecordOptions]\nResume=yes\nResumeTimeout=10s\nSplitBytes=5x\nSplitSeconds=\n",
                                TRecordOptions{}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RecordOptionsTest, SaveWritesItsSectionAndKeepsTheRest)
{
    WriteText(Path(), "; mine\n[PortSettings]\nPortNbr=3\n");
    // The new section goes after the existing text with a blank line between, and the flag is
    // stored as 1. Loading it back compares the whole record.
    SaveRecordOptions(TRecordOptions{true, 30, 5000000, 60});
    EXPECT_EQ(ReadText(Path()), "; mine\n[PortSettings]\nPortNbr=3\n\n[RecordOptions]\nResume=1\nResumeTimeout=30\n"
                                "SplitBytes=5000000\nSplitSeconds=60\n");
    TRecordOptions loaded;
    LoadRecordOptions(loaded);
    EXPECT_EQ(loaded, (TRecordOptions{true, 30, 5000000, 60}));
}

TEST_F(RecordOptionsTest, APartTooLargeForTheFileIsSavedAsTheLargestItHolds)
{
    // 10 shifted by 30 is 10737418240, more than 32 bits hold, and the 64-bit type keeps the shift
    // itself from overflowing. The save must limit the value to 4294967295; merely dropping the
    // high bits would leave 2147483648, a much smaller part than asked for.
    SaveRecordOptions(TRecordOptions{false, 0, uint64_t{10} << 30, 0});
    TRecordOptions loaded;
    LoadRecordOptions(loaded);
    EXPECT_EQ(loaded.SplitBytes, 4294967295u);
}

TEST_F(RecordOptionsTest, ARefusedSaveRaisesUnableToWrite)
{
    // Binds a new store to a path whose folder does not exist. A save does not create the folder,
    // so it has to raise, and the message gives the full path.
    CreateSettingsIni(Folder.File("no-such-folder/wirescribe.ini"));
    try {
        SaveRecordOptions(TRecordOptions{true, 0, 0, 0});
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + Folder.File("no-such-folder/wirescribe.ini"));
    }
}

}  // namespace
