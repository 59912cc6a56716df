#pragma once
// A recording, a playback or both at once on one port, driven by the engine
// in a plain loop until they end: the port of the settings file (or of the
// options), the log lines on the console.

#include "cli/Console.h"
#include "cli/Options.h"

// Needs the settings store (CreateSettingsIni). Returns a TExitCode.
int RunTransfer(const TCliOptions& options, TConsole& console);
