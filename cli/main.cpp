// wirescribe-cli: records a serial port into a file and plays files back out
// of it without a window. See HelpText (cli/Options.cpp) and the README's
// "Without a window".

#include "cli/Dump.h"
#include "cli/Options.h"
#include "cli/Run.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    const TCliParse parse = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parse.Ok) {
        std::fprintf(stderr, "wirescribe-cli: %s. %s\n", parse.Error.c_str(), UsageHint().c_str());
        return ExitUsage;
    }
    switch (parse.Options.Command) {
    case TCliCommand::Help:
        std::fputs(HelpText().c_str(), stdout);
        return ExitDone;
    case TCliCommand::Version:
        std::fputs(VersionText().c_str(), stdout);
        return ExitDone;
    case TCliCommand::Dump:
        return RunDump(parse.Options, stdout, stderr);
    default:
        return RunCli(parse.Options);
    }
}
