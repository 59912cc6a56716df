#pragma once
// What recognises a serial device again after it vanished and came back:
// a USB adapter by what it says of itself (vendor and product ID with its
// serial number, else its /dev/serial/by-id name, else the USB socket it
// is plugged into; on an adapter with several channels, also the channel's
// USB interface number), so that it is found again when it returns as
// /dev/ttyUSB1 instead of /dev/ttyUSB0; a mapped path (a by-id link, a
// pseudo-terminal's link) by that path; anything else, and every port on
// Windows, by its path (there: its COM name).

#include "serial/PortInfo.h"

#include <cstdint>
#include <string>

struct TDeviceIdentity {
    std::string Path;  // what the port opened
    bool Usb = false;  // known by the USB adapter's own facts, below
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    std::string SerialNumber;  // empty when the adapter has none
    std::string StablePath;  // its /dev/serial/by-id name, when it has one
    std::string UsbPort;  // the USB socket ("1-1.2")
    // Which interface of the adapter ("00", "01"): the channels of a dual or
    // quad adapter share everything above, so a channel is known by it too.
    std::string UsbInterface;

    bool operator==(const TDeviceIdentity&) const = default;
};

// The identity of the device that `path` opens, read while it is there.
TDeviceIdentity IdentifyDevice(const std::string& path, const TPortSources& sources = {});

// Where the device of `identity` is now: the path to open it by, or empty
// text while it is not there. Another adapter of the same kind (another
// serial number) is not it, wherever it is plugged in, nor is another
// channel of the same adapter.
std::string FindDevice(const TDeviceIdentity& identity, const TPortSources& sources = {});
