#pragma once
// `wirescribe-cli --extcap-install [--extcap-dir DIR] [--settings FILE]`:
// puts a small wrapper that runs this program in its extcap mode into
// Wireshark's personal extcap folder (or DIR), so that Wireshark and tshark
// list the ports as capture interfaces. The wrapper names this program by
// its absolute path, and the settings file when one is given.

#include <cstdio>
#include <string>

// Wireshark's personal extcap folder: ~/.local/lib/wireshark/extcap on
// Linux and macOS (Wireshark 4.2 and later), %APPDATA%\Wireshark\extcap on
// Windows; empty when the home folder is not known.
std::string PersonalExtcapFolder();
// The wrapper's file name and its text, running `program` with `settings`
// (when not empty) and the arguments Wireshark gives.
std::string ExtcapWrapperName();
std::string ExtcapWrapperText(const std::string& program, const std::string& settings);
// This program's file name beside ExeFolder().
std::string ExtcapProgramName();

// Writes the wrapper into `folder` (made if missing; PersonalExtcapFolder()
// when empty). 0 done (what was written, to `out`), 4 it could not be.
int RunExtcapInstall(const std::string& folder, const std::string& settings, std::FILE* out, std::FILE* err);
