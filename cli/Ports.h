#pragma once
// `wirescribe-cli ports`: the serial devices the Devices dialog lists, one a
// line, each with the port numbers that open it (section [Devices] of the
// settings file, else the platform's own naming). Nothing is opened.

#include "serial/PortInfo.h"

#include <string>
#include <vector>

// "Port 3: /dev/ttyUSB0 (FTDI FT232R USB UART, present)",
// "Ports 2, 5: /tmp/ttyV0 (pseudo-terminal, present)",
// "No port: /dev/ttyACM0 (Arduino..., present)", control characters as \xNN
// (PrintableText). Each listed device, then
// each mapped path the listing does not hold, in port order. Reads the
// mappings through the settings store (none without one).
std::vector<std::string> PortLines(const TPortSources& sources = {});
