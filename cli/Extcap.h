#pragma once
// wirescribe-cli as a Wireshark extcap program: Wireshark (or tshark) runs
// it to list the serial ports it can capture (--extcap-interfaces), their
// link type (--extcap-dlts), their settings (--extcap-config) and to capture
// one into a pipe as pcapng (--capture --fifo PATH), the same blocks that
// `dump --format pcapng` writes (recordings/Pcapng.h).
//
// The interfaces are the rows of the Devices list (`wirescribe-cli ports`):
// the serial devices of this machine and the paths and network ports the
// settings file maps, each named "wirescribe:" and its path. The settings
// file is --settings FILE when given (a wrapper script may pass it), else
// the one beside the program.

#include <cstdio>
#include <string>
#include <vector>

// The prefix of every interface this program offers.
inline constexpr const char* ExtcapInterfacePrefix = "wirescribe:";

// Whether `args` is a call from Wireshark (any --extcap-... or --capture).
bool IsExtcapCall(const std::vector<std::string>& args);

// Answers the call; 0 done, 2 a call it does not understand, 3 the port
// would not open, 4 the pipe could not be written.
int RunExtcap(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
