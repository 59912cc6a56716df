#include "cli/ExtcapInstall.h"

#include <cstdlib>

namespace {

// A path in a batch file: in double quotes, its percent signs doubled.
std::string BatchQuoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '%' ? std::string("%%") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string PersonalExtcapFolder()
{
    const char* appData = std::getenv("APPDATA");
    return appData && *appData ? std::string(appData) + "\\Wireshark\\extcap" : std::string();
}

// Wireshark on Windows runs a batch file in its extcap folder.
std::string ExtcapWrapperName()
{
    return "wirescribe-extcap.bat";
}

std::string ExtcapProgramName()
{
    return "wirescribe-cli.exe";
}

std::string ExtcapWrapperText(const std::string& program, const std::string& settings)
{
    return "@echo off\r\nrem Wireshark's extcap: Wirescribe's serial capture (wirescribe-cli --extcap-install).\r\n"
           + BatchQuoted(program) + (settings.empty() ? std::string() : " --settings " + BatchQuoted(settings))
           + " %*\r\n";
}
