// The manual page wirescribe-cli(1) and --help come from one table
// (cli/Help.cpp): the table must know every option the parser takes, and
// the page must show all of it as man(7) text.

#include "cli/Help.h"
#include "cli/Options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace {

std::string Page()
{
    return ManPage("9.8.7", "2026-12-31");
}

std::string RoffDashes(const std::string& text)
{
    std::string out;
    for (const char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST(ManPage, TheTableNamesEveryOptionTheParserTakesAndNoOther)
{
    std::vector<std::string> parsed = CliLongOptionNames();
    std::sort(parsed.begin(), parsed.end());
    EXPECT_EQ(HelpOptionNames(), parsed);
}

TEST(ManPage, HelpAndPageShowEveryItemOfTheTable)
{
    const std::string help = HelpText();
    const std::string page = Page();
    for (const THelpSection& section : CliHelp().Sections)
        for (const THelpItem& item : section.Items) {
            EXPECT_NE(help.find("\n  " + item.Term + " "), std::string::npos) << item.Term;
            for (const std::string& line : item.Text) {
                EXPECT_NE(help.find(line + "\n"), std::string::npos) << line;
                // The page joins the lines; a word's dashes are the formatter's.
                EXPECT_NE(page.find(RoffDashes(line)), std::string::npos) << line;
            }
        }
    for (const std::string& option : HelpOptionNames())
        EXPECT_NE(page.find("\\fB" + RoffDashes(option)), std::string::npos) << option;
}

TEST(ManPage, ExitStatusesAreListedInBoth)
{
    const std::string help = HelpText();
    const std::string page = Page();
    std::string joined;
    for (char c : help) joined += c == '\n' ? ' ' : c;
    for (const TExitStatus& status : CliHelp().ExitStatus) {
        const std::string code = std::to_string(status.Code);
        EXPECT_NE(joined.find(" " + code + " " + status.Meaning), std::string::npos) << code;
        EXPECT_NE(page.find(".TP\n.B " + code + "\n" + RoffDashes(status.Meaning) + "\n"), std::string::npos) << code;
    }
}

TEST(ManPage, HasTheSectionsInOrderWithTheVersionAndDate)
{
    const std::string page = Page();
    EXPECT_NE(page.find(".TH WIRESCRIBE\\-CLI 1 \"2026-12-31\" \"Wirescribe 9.8.7\""), std::string::npos);
    size_t at = 0;
    for (const char* heading : {".SH NAME\nwirescribe\\-cli \\- ", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n",
                                ".SH COMMANDS\n", ".SH OPTIONS\n", ".SS Port\n", ".SS Playback\n", ".SS Recording\n",
                                ".SS Dump\n", ".SS Other\n", ".SH EXIT STATUS\n", ".SH FILES\n", ".SH SEE ALSO\n"}) {
        const size_t found = page.find(heading, at);
        ASSERT_NE(found, std::string::npos) << heading;
        at = found;
    }
}

// Every line is text or one of the requests the page uses; text never starts
// with a dot or a quote (the formatter would take it for a request) and has
// no dash that the formatter may turn into a hyphen.
TEST(ManPage, EveryLineIsARequestItKnowsOrPlainText)
{
    const std::set<std::string> requests{".TH", ".SH", ".SS", ".TP", ".PP", ".B",
                                         ".BR", ".I",  ".IB", ".IR", ".br", ".\\\""};
    std::istringstream lines(Page());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            ADD_FAILURE() << "an empty line";
            continue;
        }
        if (line[0] == '.' || line[0] == '\'') {
            EXPECT_TRUE(requests.count(line.substr(0, line.find(' '))) == 1) << line;
            continue;
        }
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '-') { EXPECT_TRUE(i > 0 && line[i - 1] == '\\') << line; }
        }
    }
}

}  // namespace
