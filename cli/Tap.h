#pragma once
// wirescribe-cli tap NAME: the three ways to tap a link, run until Ctrl+C,
// SIGTERM, --seconds or --bytes (tap/Tap.h does the work):
//   --pty LINK              proxy (Linux): the run's port is the device; the
//                           host program opens LINK; streams host, device
//   --bridge A --bridge B   two ports joined; streams a (read from A), b
//   --listen P --listen Q   ports only read; streams p1, p2, ... or STREAM=
// The recording: NAME.STREAM per stream and NAME.timing (version 2).

#include "cli/Console.h"
#include "cli/Options.h"

int RunTap(const TCliOptions& options, TConsole& console);
