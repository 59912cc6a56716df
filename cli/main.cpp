// wirescribe-cli: records a serial port into a file and plays files back out
// of it without a window. See HelpText (cli/Options.cpp) and the README's
// "Without a window".

#include "cli/Dump.h"
#include "cli/Extcap.h"
#include "cli/Options.h"
#include "cli/Run.h"
#include "rtl/SysUtils.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

int Main(const std::vector<std::string>& args)
{
    if (IsExtcapCall(args)) return RunExtcap(args, stdout, stderr);
    const TCliParse parse = ParseCliOptions(args);
    if (!parse.Ok) {
        std::fprintf(stderr, "wirescribe-cli: %s. %s\n", parse.Error.c_str(), UsageHint().c_str());
        return ExitUsage;
    }
    switch (parse.Options.Command) {
    case TCliCommand::Help: std::fputs(HelpText().c_str(), stdout); return ExitDone;
    case TCliCommand::Version: std::fputs(VersionText().c_str(), stdout); return ExitDone;
    case TCliCommand::Dump: return RunDump(parse.Options, stdout, stderr);
    default: return RunCli(parse.Options);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    // Whatever goes wrong ends the program with a line saying what, and a
    // status a script can tell from the others. What was recorded until then
    // is in the file: each pass closes it.
    try {
        return Main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::fputs("wirescribe-cli: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wirescribe-cli: %s\n", PrintableText(error.what()).c_str());
    } catch (...) {
        std::fputs("wirescribe-cli: an unexpected error ended the run\n", stderr);
    }
    return ExitFailure;
}
