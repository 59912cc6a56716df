#pragma once
// The settings file's port settings and the request that opens a port with
// them, each made from the other the same way by the window and the
// command-line program.

#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"

// The request for `settings`: their line settings, a 23040-byte input queue
// and a 2048-byte output queue.
TCommParams CommParamsOf(const TPortSettings& settings);

// The line settings a port was opened with, as the settings file keeps them.
TPortSettings LineSettingsOf(const TCommParams& params);
