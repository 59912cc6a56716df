#pragma once
// The port and the pacing of one run: what the settings file holds, changed
// by the command line for this run only. The settings file is only read.

#include "cli/Options.h"
#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"

#include <memory>
#include <string>
#include <vector>

// The settings file's port settings (read with the window's rules; the
// store must exist), each one the options give replaced.
TPortSettings RunPortSettings(const TCliOptions& options);

// A value in the settings file that the window's reading would not take as
// written (not a whole number it reads, or out of the range the port or the
// pacing knows), so that the run would go on with another one without a
// word: the line that names the first such value and what it must be, e.g.
// "Settings file rig.ini: [PortSettings] BitRate=5000000000 cannot be used:
// a whole number from 1 to 2147483647; --bit-rate overrides it". Empty when
// every value can be used. Values the options replace are not looked at.
std::string UnusableSettingText(const TCliOptions& options);

// The line that starts a run, once the port is open: which device it is and
// how the line is set, e.g. "Port 7 opened: /dev/ttyUSB0, 115200 bit/s, 8N1,
// flow control none" or "Device opened: /dev/ttyUSB0, ..." for --device.
std::string PortOpenedText(const TCliOptions& options, const TCommParams& params);

// The settings file's playback options with the options' pacing, delay and
// replay controls. The file is not read when the options give the pacing and
// the delay. Raises EConvertError on a malformed stored value, as
// LoadPlaybackOptions does.
TPlaybackOptions RunPlaybackOptions(const TCliOptions& options);

// Port numbers open what [Devices] maps them to, or `devicePath` for every
// port number when it is not empty.
void InstallRunDeviceResolver(const std::string& devicePath);

// Opens the port. When it would not open, null, and `failure` holds the
// lines the window shows for it: "Could not open port: <code's text>", the
// system's reason (when it gives one), "Could not open the comm port!".
std::unique_ptr<TCommObject> OpenRunPort(const TCommParams& params, std::vector<std::string>& failure);
