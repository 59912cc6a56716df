#include "cli/ExtcapInstall.h"

#include <cstdlib>

namespace {

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string PersonalExtcapFolder()
{
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.local/lib/wireshark/extcap" : std::string();
}

std::string ExtcapWrapperName()
{
    return "wirescribe-extcap";
}

std::string ExtcapProgramName()
{
    return "wirescribe-cli";
}

std::string ExtcapWrapperText(const std::string& program, const std::string& settings)
{
    return "#!/bin/sh\n# Wireshark's extcap: Wirescribe's serial capture (wirescribe-cli --extcap-install).\nexec "
           + ShellQuoted(program) + (settings.empty() ? std::string() : " --settings " + ShellQuoted(settings))
           + " \"$@\"\n";
}
