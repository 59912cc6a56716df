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

// The line settings a recording on `comm` (open) was made with: those it was
// opened with, the bit rate as the driver reports it (LineBitRate: an RFC
// 2217 server's answer), except on a raw tcp:// port, where nothing of the
// line is set from here (the server's own settings apply): BitRate 0, "not
// known".
TPortSettings RecordedLineSettings(const TCommObject& comm);
