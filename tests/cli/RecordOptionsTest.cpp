// The command line's options for how a recording meets the real world:
// resuming when the device returns and recording in parts.

#include "cli/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TArgs = std::vector<std::string>;

TEST(CliRecordOptions, EachOptionSetsItsFieldForTheRecording)
{
    const TCliParse parse =
        ParseCliOptions({"record", "out.bin", "--resume", "--split-bytes=1000000", "--split-every", "3600"});
    ASSERT_TRUE(parse.Ok) << parse.Error;
    EXPECT_EQ(parse.Options.Resume, true);
    EXPECT_EQ(parse.Options.ResumeTimeout, std::nullopt);
    EXPECT_EQ(parse.Options.SplitBytes, 1000000u);
    EXPECT_EQ(parse.Options.SplitSeconds, 3600u);

    // A time limit asks for resuming too; 0 means no limit, and 0 parts
    // (never) override the settings file.
    const TCliParse limited = ParseCliOptions({"record", "out.bin", "--resume-timeout", "0", "--split-bytes", "0"});
    ASSERT_TRUE(limited.Ok) << limited.Error;
    EXPECT_EQ(limited.Options.Resume, true);
    EXPECT_EQ(limited.Options.ResumeTimeout, 0u);
    EXPECT_EQ(limited.Options.SplitBytes, 0u);

    const TCliParse none = ParseCliOptions({"record", "out.bin"});
    ASSERT_TRUE(none.Ok);
    EXPECT_EQ(none.Options.Resume, std::nullopt);
    EXPECT_EQ(none.Options.SplitBytes, std::nullopt);
    EXPECT_NE(HelpText().find("--resume-timeout S"), std::string::npos);
    EXPECT_NE(HelpText().find("--split-every S"), std::string::npos);
}

struct TBadCase {
    TArgs Args;
    std::string Error;
};

TEST(CliRecordOptions, BadValuesAndMisplacedOptionsAreRefused)
{
    const std::vector<TBadCase> cases = {
        {{"record", "a.bin", "--resume-timeout", "-1"},
         "'-1' is not a whole number of seconds (0: no limit) (--resume-timeout)"},
        {{"record", "a.bin", "--resume-timeout", "1.5"},
         "'1.5' is not a whole number of seconds (0: no limit) (--resume-timeout)"},
        {{"record", "a.bin", "--split-bytes", "1e6"}, "'1e6' is not a byte count (0: never) (--split-bytes)"},
        {{"record", "a.bin", "--split-every", "4294967296"},
         "'4294967296' is not a whole number of seconds (0: never) (--split-every)"},
        {{"record", "a.bin", "--resume=yes"}, "option --resume takes no value"},
        {{"play", "a.bin", "--resume"},
         "--resume, --resume-timeout, --split-bytes and --split-every are for a recording: give record FILE"},
        {{"play", "a.bin", "--split-every", "60"},
         "--resume, --resume-timeout, --split-bytes and --split-every are for a recording: give record FILE"},
        {{"ports", "--resume"}, "ports takes no other option than --settings"},
    };
    for (const TBadCase& c : cases) {
        const TCliParse parse = ParseCliOptions(c.Args);
        EXPECT_FALSE(parse.Ok) << c.Error;
        EXPECT_EQ(parse.Error, c.Error);
    }
}

}  // namespace
