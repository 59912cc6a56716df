#pragma once
// What wirescribe-cli does with its options, and the exit status it ends with.

#include "cli/Options.h"

enum TExitCode : int {
    ExitDone = 0,  // done; also a recording ended or a playback cancelled by Ctrl+C
    ExitFailure = 1,  // an unexpected failure (out of memory): standard error says what
    ExitUsage = 2,  // bad options (a one-line hint on standard error)
    ExitPortFailed = 3,  // the port would not open (the window's messages on standard error)
    ExitFileError = 4,  // a record, playback, timing or settings file could not be used
    ExitDeviceGone = 5,  // the device vanished (what was recorded stays in the file)
    ExitWriteFailed = 6,  // the port failed a write of the playback (an error of a device still there)
};

// Runs `ports`, or a recording and/or playback until it ends; the log on
// standard output, progress and failures on standard error.
int RunCli(const TCliOptions& options);
