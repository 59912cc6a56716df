// The option parser's refusal is one line whatever was typed: what it
// quotes of the arguments shows control characters as \xNN (found by
// fuzz_clioptions: an unknown option holding a line break).

#include "cli/Options.h"

#include <gtest/gtest.h>

namespace {

TEST(CliOptionsSafety, ARefusalQuotingTheArgumentsIsOneLine)
{
    const struct {
        std::vector<std::string> Args;
        std::string Error;
    } cases[] = {
        {{"record", "x", "--setti\n\x01ngs", "y"}, "unknown option '--setti\\x0A\\x01ngs'"},
        {{"record", "x", "--parity", "\x1b]0;t\x07"}, "'\\x1B]0;t\\x07' is not none, odd or even (--parity)"},
        {{"rec\nord", "x"}, "unknown command 'rec\\x0Aord'"},
    };
    for (const auto& c : cases) {
        const TCliParse parse = ParseCliOptions(c.Args);
        EXPECT_FALSE(parse.Ok);
        EXPECT_EQ(parse.Error, c.Error);
    }
}

}  // namespace
