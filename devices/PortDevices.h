#pragma once
// Which serial device each port number opens: the devices of this machine
// with the port numbers that open them, as section [Devices] of the settings
// file maps them (else the platform's own naming). The Devices dialog shows
// these rows; `wirescribe-cli ports` prints them. Nothing is opened.

#include "serial/PortInfo.h"
#include "settings/LoggerTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// One row: a listed device, or a path a port is mapped to that the listing
// does not hold (missing now, or a pseudo-terminal).
struct TDeviceRow {
    std::string Path;  // as listed, or as mapped
    TPortInfo Info;  // what the system says of it
    std::vector<int32_t> Ports;  // the port numbers that open it
    std::vector<int32_t> MappedPorts;  // those of them mapped in [Devices]

    bool operator==(const TDeviceRow&) const = default;
};

// The rows for `listing` and `mappings`: each listed device, then each
// mapped path the listing does not hold, in port order. A port that is not
// mapped opens its default device (DefaultPortDevicePath) and is shown on
// that device's row when it is listed.
std::vector<TDeviceRow> BuildDeviceRows(const std::vector<TPortInfo>& listing,
                                        const std::vector<TDeviceMapping>& mappings, const TPortSources& sources);

// What a mapping of a port to `row` writes: the stable name where there is
// one, else the path.
std::string MappingPathOf(const TDeviceRow& row);

// "2, 5": port numbers as a row shows them; empty for none.
std::string PortNumbersText(const std::vector<int32_t>& ports);
