// Port discovery on Linux: sysfs says which ttys have a device behind them
// and what it is; /dev/serial/by-id (made by udev) gives the names that
// survive re-plugging. Nothing here opens a device: probing a port can
// disturb what is attached to it, and /dev/ttyS0 may be the system console.
//
// sysfs layout relied on (kernels 4.x to 6.x):
//   /sys/class/tty/NAME           a link into /sys/devices/.../tty/NAME
//   /sys/class/tty/NAME/device    the device behind the tty; missing for
//                                 virtual consoles, ptmx and the like
//   /sys/class/tty/NAME/type      only on UART ports of the serial core: the
//                                 port type, 0 when no UART was found
//   /sys/class/tty/NAME/uevent    DEVNAME=..., the node's name under /dev
// A USB adapter's tty sits below its USB interface (bInterfaceNumber: which
// channel of a multi-port adapter), below the USB device that holds
// idVendor, idProduct, manufacturer, product and serial.

#include "serial/PortInfo.h"

#include "rtl/SysUtils.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute without its line break; empty when
// it cannot be read.
std::string ReadAttribute(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::string();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// A name a device gives itself (a USB device's manufacturer, product and
// serial number are whatever its maker, or a hostile device, wrote there),
// made safe to show on a terminal or in a log: control characters as \xNN,
// at most MaxDeviceTextBytes.
constexpr size_t MaxDeviceTextBytes = 256;

std::string DeviceText(const std::string& text)
{
    return PrintableText(text, MaxDeviceTextBytes);
}

bool Exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

fs::path Canonical(const fs::path& path)
{
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? fs::path() : real;
}

// The last part of where a link points: the name of a driver or subsystem.
std::string LinkTargetName(const fs::path& link)
{
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

bool IsBelow(const fs::path& path, const fs::path& root)
{
    const std::string p = path.string();
    const std::string r = root.string();
    return !r.empty() && p.size() > r.size() + 1 && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// The driver of a tty's device. From kernel 6.5 on, the serial core puts a
// port and a controller device of its own (subsystem serial-base, drivers
// "port" and "ctrl") between a UART and the driver that found it: those
// are skipped.
std::string DriverOf(const fs::path& device, const fs::path& devicesRoot)
{
    for (fs::path d = device; IsBelow(d, devicesRoot); d = d.parent_path()) {
        const std::string driver = LinkTargetName(d / "driver");
        if (!driver.empty() && LinkTargetName(d / "subsystem") != "serial-base") return driver;
    }
    return std::string();
}

// The USB device a tty's device belongs to: the nearest folder up that holds
// the USB IDs; empty when there is none.
fs::path UsbDeviceOf(const fs::path& device, const fs::path& devicesRoot)
{
    for (fs::path d = device; IsBelow(d, devicesRoot); d = d.parent_path())
        if (Exists(d / "idVendor")) return d;
    return fs::path();
}

// The USB interface a tty belongs to: the nearest folder up, below the USB
// device `usb`, that holds bInterfaceNumber (a usb-serial port device sits
// between the interface and the tty; an ACM tty is right below it). Its
// number as sysfs gives it, two hexadecimal digits; empty when none is found.
std::string UsbInterfaceOf(const fs::path& device, const fs::path& usb)
{
    for (fs::path d = device; IsBelow(d, usb); d = d.parent_path()) {
        const std::string number = ReadAttribute(d / "bInterfaceNumber");
        if (!number.empty()) return DeviceText(number);
    }
    return std::string();
}

bool ParseHex16(const std::string& text, uint16_t& value)
{
    if (text.empty() || text.size() > 4) return false;
    unsigned v = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return false;
        v = v * 16 + static_cast<unsigned>(digit);
    }
    value = static_cast<uint16_t>(v);
    return true;
}

// The node's name under /dev: DEVNAME from the uevent file; without one,
// the sysfs name, whose '!' stands for a '/'.
std::string NodeName(const fs::path& ttyFolder, const std::string& name)
{
    std::ifstream in(ttyFolder / "uevent");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 8, "DEVNAME=") == 0 && line.size() > 8) return line.substr(8);
    std::string node = name;
    std::replace(node.begin(), node.end(), '!', '/');
    return node;
}

// Each device's stable name: its real path -> the first /dev/serial/by-id
// link (in name order) that leads to it.
std::map<std::string, std::string> StableNames(const std::string& devRoot)
{
    const fs::path byId = fs::path(devRoot) / "serial" / "by-id";
    std::vector<std::string> links;
    std::error_code ec;
    for (fs::directory_iterator it(byId, ec), end; !ec && it != end; it.increment(ec))
        links.push_back(it->path().filename().string());
    std::sort(links.begin(), links.end());
    std::map<std::string, std::string> names;
    for (const std::string& link : links) {
        const fs::path target = Canonical(byId / link);
        if (!target.empty()) names.emplace(target.string(), (byId / link).string());
    }
    return names;
}

// A serial core port whose type reads 0: the kernel keeps the slot, but no
// UART answered there.
bool IsEmptyUartSlot(const fs::path& ttyFolder)
{
    return Exists(ttyFolder / "type") && ReadAttribute(ttyFolder / "type") == "0";
}

// Unix 98 pseudo-terminal slaves have majors 136 to 143.
bool IsPseudoTerminal(const struct stat& st)
{
    return S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

}  // namespace

std::vector<TPortInfo> ListSerialPorts(const TPortSources& sources)
{
    std::vector<TPortInfo> ports;
    const fs::path classFolder = fs::path(sources.SysRoot) / "class" / "tty";
    const fs::path devicesRoot = Canonical(fs::path(sources.SysRoot) / "devices");
    const std::map<std::string, std::string> stableNames = StableNames(sources.DevRoot);

    std::error_code ec;
    for (fs::directory_iterator it(classFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const fs::path tty = classFolder / name;
        // Most entries are virtual consoles without a device: one lstat tells.
        std::error_code linkError;
        if (!fs::is_symlink(fs::symlink_status(tty / "device", linkError))) continue;
        const fs::path device = Canonical(tty / "device");
        if (device.empty() || IsEmptyUartSlot(tty)) continue;
        const std::string node = sources.DevRoot + "/" + NodeName(tty, name);
        if (!Exists(node)) continue;  // no node, nothing to open

        TPortInfo info;
        info.Name = name;
        info.Path = node;
        const auto stable = stableNames.find(Canonical(node).string());
        if (stable != stableNames.end()) info.StablePath = stable->second;
        info.Driver = DeviceText(DriverOf(device, devicesRoot));
        const fs::path usb = UsbDeviceOf(device, devicesRoot);
        if (!usb.empty()) {
            info.Kind = TPortKind::Usb;
            info.HasUsbIds = ParseHex16(ReadAttribute(usb / "idVendor"), info.VendorId)
                             && ParseHex16(ReadAttribute(usb / "idProduct"), info.ProductId);
            if (!info.HasUsbIds) info.VendorId = info.ProductId = 0;
            info.Manufacturer = DeviceText(ReadAttribute(usb / "manufacturer"));
            info.Product = DeviceText(ReadAttribute(usb / "product"));
            info.SerialNumber = DeviceText(ReadAttribute(usb / "serial"));
            info.UsbInterface = UsbInterfaceOf(device, usb);
        } else {
            info.Kind = Exists(tty / "type") ? TPortKind::OnBoard : TPortKind::Other;
        }
        info.Present = true;
        ports.push_back(std::move(info));
    }
    std::sort(ports.begin(), ports.end(),
              [](const TPortInfo& a, const TPortInfo& b) { return PortNameLess(a.Name, b.Name); });
    return ports;
}

TPortInfo InspectDevicePath(const std::string& path, const std::vector<TPortInfo>& listing, const TPortSources& sources)
{
    // A port on another machine: nothing of this machine's to look at.
    if (IsNetDevice(path)) return InspectNetDevice(path);
    for (const TPortInfo& info : listing)
        if (!path.empty() && (path == info.Path || path == info.StablePath)) return info;
    const fs::path real = path.empty() ? fs::path() : Canonical(path);
    if (!real.empty())
        for (const TPortInfo& info : listing)
            if (Canonical(info.Path) == real) return info;

    TPortInfo info;
    info.Path = path;
    info.Name = fs::path(path).filename().string();
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return info;  // missing
    if (IsPseudoTerminal(st)) {
        info.Kind = TPortKind::PseudoTerminal;
        info.Present = true;
    } else if (IsEmptyUartSlot(fs::path(sources.SysRoot) / "class" / "tty" / real.filename())) {
        info.Kind = TPortKind::NoUart;
    } else {
        info.Present = true;
    }
    return info;
}

std::string DefaultPortDevicePath(int32_t portNbr, const TPortSources& sources)
{
    return sources.DevRoot + "/ttyS" + std::to_string(portNbr - 1);
}

std::string UsbPortOf(const TPortInfo& info, const TPortSources& sources)
{
    if (info.Kind != TPortKind::Usb || info.Name.empty()) return std::string();
    const fs::path devicesRoot = Canonical(fs::path(sources.SysRoot) / "devices");
    const fs::path device = Canonical(fs::path(sources.SysRoot) / "class" / "tty" / info.Name / "device");
    if (device.empty()) return std::string();
    return UsbDeviceOf(device, devicesRoot).filename().string();
}
