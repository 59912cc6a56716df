#pragma once
// wirescribe-cli play NAME.STREAM --pace turns [--gap MS]: the stream of a
// tap recording answers a host program on the port, each response its
// recorded delay after the live request it answers (tap/TurnReplay.h).
// Ends when the last response has gone, at Ctrl+C or SIGTERM.

#include "cli/Console.h"
#include "cli/Options.h"

#include <cstdint>
#include <string>

// The recording's name and stream FILE names: "rec.device" is stream device
// of rec. False when FILE has no '.' or what follows is no stream name.
bool SplitTapStreamFile(const std::string& file, std::string& name, std::string& stream);

int RunTurns(const TCliOptions& options, TConsole& console);
