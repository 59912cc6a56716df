#include "cli/Run.h"

#include "cli/Console.h"
#include "cli/Ports.h"
#include "cli/Terminal.h"
#include "cli/Transfer.h"
#include "settings/LoggerTypes.h"

#include <cstdio>
#include <filesystem>

namespace {

// The settings store for this run: --settings, else wirescribe.ini beside
// the program (missing: every value at its default, as in the window).
bool OpenSettings(const TCliOptions& options, TConsole& console)
{
    if (!options.SettingsPath.empty()) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(options.SettingsPath, error)) {
            // A settings file named on purpose but not there is a typo, not
            // a wish for the defaults.
            console.Error("Settings file not found: " + options.SettingsPath);
            return false;
        }
    }
    CreateSettingsIni(options.SettingsPath.empty() ? DefaultSettingsPath() : options.SettingsPath);
    return true;
}

}  // namespace

int RunCli(const TCliOptions& options)
{
    const bool terminal = StderrIsTerminal();
    TConsole console(stdout, stderr, terminal, terminal ? StderrColumns() : 80);
    if (!OpenSettings(options, console)) return ExitFileError;

    int exitCode = ExitDone;
    if (options.Command == TCliCommand::Ports) {
        for (const std::string& line : PortLines()) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    } else {
        exitCode = RunTransfer(options, console);
    }
    FreeSettingsIni();
    return exitCode;
}
