#pragma once
// The serial devices of this machine and what the system says of each, found
// without opening any of them: on Linux from sysfs (/sys/class/tty) and the
// stable names under /dev/serial/by-id, on Windows from the registry's
// serial-port map. One file per platform (portinfo_linux.cpp,
// portinfo_win32.cpp); the texts shown to the user are shared (PortInfo.cpp).

#include <cstdint>
#include <string>
#include <vector>

#include "serial/NetDevice.h"

enum class TPortKind {
    Unknown,  // the path exists, but the system says nothing more of it
    Usb,  // a USB adapter or a USB device with a serial interface
    OnBoard,  // a UART of the machine itself (or of a card in it)
    NoUart,  // a UART slot with no UART behind it: opening it fails
    PseudoTerminal,  // a pseudo-terminal (the end of a virtual null-modem)
    Other,  // another device with a serial interface (the system names its driver)
    Network,  // a port on another machine: an rfc2217:// or tcp:// URL (serial/NetDevice.h)
};

struct TPortInfo {
    std::string Name;  // the system's name: "ttyUSB0", "COM3"
    std::string Path;  // what opens it: "/dev/ttyUSB0", "\\.\COM3"
    std::string StablePath;  // its name under /dev/serial/by-id, or empty
    std::string Driver;  // the kernel driver ("ftdi_sio", "cdc_acm", "serial")
    std::string DeviceName;  // Windows: the device's name in the serial map ("\Device\VCP0")
    bool HasUsbIds = false;
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    std::string Manufacturer;  // USB: as the device names itself
    std::string Product;
    std::string SerialNumber;
    // USB: the number of the device's interface the port belongs to, as two
    // hexadecimal digits ("00", "01"): what tells apart the channels of a
    // dual or quad adapter, which share the IDs and the serial number.
    // Linux: bInterfaceNumber in sysfs; Windows: not read (empty).
    std::string UsbInterface;
    TPortKind Kind = TPortKind::Unknown;
    bool Present = false;  // the device is there now (a network port: it took a connection last time)
    TNetState NetState = TNetState::NotChecked;  // a network port: what was last learnt of it

    bool operator==(const TPortInfo&) const = default;
};

// Where the system's facts are read; tests point these at a tree of their own.
struct TPortSources {
    std::string SysRoot = "/sys";  // Linux: sysfs
    std::string DevRoot = "/dev";  // Linux: the device nodes
    // Windows: the serial-port map, a key under HKEY_LOCAL_MACHINE, or under
    // HKEY_CURRENT_USER when it begins with "HKCU\".
    std::string SerialMapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
};

// The serial devices present now, in the order of their names (ttyACM0,
// ttyS0, ttyS1, ttyS10, ttyUSB0; COM1, COM2, COM10). Never opens a device and
// never fails: what cannot be read is left out.
//
// Linux: every /sys/class/tty entry with a device behind it and a node under
// DevRoot, except a UART slot whose port type reads 0 ("unknown": the kernel
// found no UART there, as for most of /dev/ttyS1..31 on a PC). Virtual
// consoles and pseudo-terminals have no device behind them and are not
// listed. Windows: every value of the serial-port map.
std::vector<TPortInfo> ListSerialPorts(const TPortSources& sources = {});

// What opening `path` would reach now: the listed device it names (by its
// path, its stable name or any other link to it), with Present set; else
// what the system says of the path itself: a pseudo-terminal, a UART slot
// with nothing behind it, something else that exists (Unknown, Present), or
// nothing (Present false). The result's Path is the listed device's path,
// or `path` when it names none.
TPortInfo InspectDevicePath(const std::string& path, const std::vector<TPortInfo>& listing,
                            const TPortSources& sources = {});

// What is known of the network port `url` without touching the network:
// Kind Network, its protocol as the Driver ("rfc2217", "tcp"; empty when the
// URL is malformed), the state this program last noted for it. Present when
// that state is connected or reachable. InspectDevicePath gives this for
// every network port URL.
TPortInfo InspectNetDevice(const std::string& url);

// The device port `portNbr` opens when the settings file does not map it:
// "/dev/ttyS<n-1>" under DevRoot on Linux, "\\.\COM<n>" on Windows.
std::string DefaultPortDevicePath(int32_t portNbr, const TPortSources& sources = {});

// A device in a few words, for a one-line label: "FTDI FT232R USB UART",
// "USB 0403:6001", "on-board UART", "pseudo-terminal", "cdc_acm", "RFC 2217
// network port"; empty when nothing is known.
std::string DescribeKind(const TPortInfo& info);

// `path` with what `info` (InspectDevicePath of it) says:
//   "/dev/ttyUSB0 (FTDI FT232R USB UART, present)", "/dev/ttyS2 (missing)",
//   "/dev/ttyS1 (no UART behind it)", "/tmp/link (present)",
//   "rfc2217://rig7.lab:7001 (RFC 2217 network port, not checked)".
std::string DescribeDevicePath(const std::string& path, const TPortInfo& info);

// "1a86:7523": vendor and product ID as four lower-case hexadecimal digits
// each, as lsusb shows them; empty without USB IDs.
std::string UsbIdText(const TPortInfo& info);

// The order of the listing: names compared with their digit runs as numbers,
// so that ttyS2 comes before ttyS10 and COM9 before COM10.
bool PortNameLess(const std::string& a, const std::string& b);

// Where the USB device behind a listed tty is plugged in: the USB device's
// path in the bus tree ("1-1.2": bus 1, port 1, port 2 of the hub there),
// which stays the same when the same socket is used again. Empty for a
// device that is not USB (and on Windows).
std::string UsbPortOf(const TPortInfo& info, const TPortSources& sources = {});
