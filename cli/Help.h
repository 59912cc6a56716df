#pragma once
// What wirescribe-cli says about itself, kept once: --help (HelpText,
// cli/Options.h) and the manual page wirescribe-cli(1) are both made from
// this table, so that neither can say what the other does not.

#include <string>
#include <vector>

// One entry: a command or an option as typed ("--port N") and what it does,
// in the lines --help shows (the manual page joins them and lets the
// formatter fill the lines).
struct THelpItem {
    std::string Term;
    std::vector<std::string> Text;
};

struct THelpSection {
    std::string Title;  // --help's heading without its colon; empty: none
    bool Commands = false;  // the manual page's COMMANDS, else OPTIONS
    std::vector<THelpItem> Items;
};

struct TExitStatus {
    int Code;
    std::string Meaning;
};

struct TCliHelp {
    // Each form of the command line after "wirescribe-cli ", in lines.
    std::vector<std::vector<std::string>> Synopsis;
    std::vector<std::string> Description;  // lines
    std::vector<THelpSection> Sections;
    std::vector<std::string> Output;  // where the lines go, in lines
    std::vector<TExitStatus> ExitStatus;
};

const TCliHelp& CliHelp();

// The long options named in the table ("--port", ...), for the check that
// the table and the parser know the same ones.
std::vector<std::string> HelpOptionNames();

// The manual page wirescribe-cli(1) in man(7) format; `date` as it stands in
// the page's header ("2026-12-31").
std::string ManPage(const std::string& version, const std::string& date);
