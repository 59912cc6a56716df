// Port discovery on Linux reading any sysfs: the input fills the files a USB
// serial adapter and a UART slot have in sysfs (a scratch tree under $TMPDIR,
// made anew for each input), and names a path to inspect. Properties:
// - listing and inspecting never raise;
// - every name a device gives itself (manufacturer, product, serial number,
//   driver) comes out with no control character and bounded (256 bytes of
//   it at most, "..." when cut), and so do the texts made from them when
//   the path shown has none;
// - a listed device is present, its node exists, and the list is in
//   PortNameLess order;
// - USB IDs are taken exactly when both read as one to four hexadecimal
//   digits, and UsbIdText shows them as lsusb does.
// Input: fields ended by NUL bytes, in this order: tty name, driver name,
// idVendor, idProduct, manufacturer, product, serial, uevent text, UART
// type, stable name, a path to inspect. A missing or empty field leaves its
// file out.

#include "fuzz/FuzzCheck.h"
#include "serial/PortInfo.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path& Root()
{
    static const fs::path root = [] {
        const char* tmp = std::getenv("TMPDIR");
        fs::path path = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp")
                        / ("wirescribe-fuzz-portinfo-" + std::to_string(getpid()));
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(Root(), ignored);
        });
        return path;
    }();
    return root;
}

// A name usable as one file name: no '/', no NUL, not "." or "..", not empty.
bool FileName(const std::string& name)
{
    return !name.empty() && name.size() <= 100 && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void Write(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool Printable(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

// One to four hex digits, as the listing takes USB IDs; the first line of
// the attribute without trailing blanks and line ends.
bool HexId(std::string text, uint16_t& value)
{
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = static_cast<uint16_t>(std::stoul(text, nullptr, 16));
    return true;
}

void CheckDeviceText(const std::string& text, const std::string& what)
{
    FUZZ_CHECK(Printable(text), what + " " + Shown(text));
    // 256 bytes of the device's text, each control shown in four.
    FUZZ_CHECK(text.size() <= 4 * 256 + 3, what + " is " + std::to_string(text.size()) + " bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> fields;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            fields.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    fields.push_back(current);
    fields.resize(11);
    // ttyS0 is the UART slot's.
    const std::string tty = FileName(fields[0]) && fields[0] != "ttyS0" ? fields[0] : "ttyUSB0";
    const std::string driver = FileName(fields[1]) ? fields[1] : "ftdi_sio";
    const std::string story =
        "tty " + Shown(tty) + ", driver " + Shown(driver) + ", ids " + Shown(fields[2]) + ":" + Shown(fields[3]);

    std::error_code ignored;
    fs::remove_all(Root(), ignored);
    const fs::path sys = Root() / "sys";
    const fs::path dev = Root() / "dev";
    // A USB adapter: the USB device with its attributes, an interface bound
    // to the driver, the tty below it; and a UART slot beside it.
    const fs::path usb = sys / "devices/pci0000:00/usb1/1-1";
    const fs::path interface = usb / "1-1:1.0";
    const fs::path ttyFolder = interface / "tty" / tty;
    fs::create_directories(ttyFolder);
    fs::create_directories(sys / "class/tty");
    fs::create_directories(sys / "bus/usb/drivers" / driver);
    fs::create_directories(dev / "serial/by-id");
    fs::create_symlink(sys / "bus/usb/drivers" / driver, interface / "driver");
    const char* const names[] = {"idVendor", "idProduct", "manufacturer", "product", "serial"};
    for (size_t i = 0; i < 5; ++i)
        if (!fields[2 + i].empty()) Write(usb / names[i], fields[2 + i]);
    fs::create_symlink(interface, ttyFolder / "device");
    if (!fields[7].empty()) Write(ttyFolder / "uevent", fields[7]);
    fs::create_symlink(ttyFolder, sys / "class/tty" / tty);
    Write(dev / tty, "");
    if (FileName(fields[9])) fs::create_symlink(dev / tty, dev / "serial/by-id" / fields[9]);

    const fs::path uart = sys / "devices/platform/serial8250/tty/ttyS0";
    fs::create_directories(uart);
    fs::create_symlink(sys / "devices/platform/serial8250", uart / "device");
    if (!fields[8].empty()) Write(uart / "type", fields[8]);
    fs::create_symlink(uart, sys / "class/tty/ttyS0");
    Write(dev / "ttyS0", "");

    TPortSources sources;
    sources.SysRoot = sys.string();
    sources.DevRoot = dev.string();
    std::vector<TPortInfo> ports;
    try {
        ports = ListSerialPorts(sources);
        for (const TPortInfo& port : ports) {
            const std::string what = "port " + Shown(port.Path) + " of " + story + ":";
            FUZZ_CHECK(port.Present, what + " listed but not present");
            FUZZ_CHECK(fs::exists(port.Path), what + " listed without a node");
            CheckDeviceText(port.Manufacturer, what + " manufacturer");
            CheckDeviceText(port.Product, what + " product");
            CheckDeviceText(port.SerialNumber, what + " serial number");
            CheckDeviceText(port.Driver, what + " driver");
            if (Printable(port.Path)) {
                CheckDeviceText(DescribeKind(port), what + " kind");
                FUZZ_CHECK(Printable(DescribeDevicePath(port.Path, port)), what + " description");
            }
            if (port.Kind == TPortKind::Usb) {
                uint16_t vendor = 0;
                uint16_t product = 0;
                const bool ids = HexId(fields[2], vendor) && HexId(fields[3], product);
                FUZZ_CHECK(port.HasUsbIds == ids, what + " USB IDs taken: " + std::to_string(port.HasUsbIds));
                if (ids) {
                    FUZZ_CHECK(port.VendorId == vendor && port.ProductId == product, what + " USB IDs");
                    const std::string text = UsbIdText(port);
                    FUZZ_CHECK(text.size() == 9 && text[4] == ':'
                                   && text.find_first_not_of("0123456789abcdef:") == std::string::npos,
                               what + " " + Shown(text));
                }
            }
        }
        for (size_t i = 1; i < ports.size(); ++i)
            FUZZ_CHECK(!PortNameLess(ports[i].Name, ports[i - 1].Name), "listing out of order for " + story);

        const std::string inspect = fields[10].empty() ? (dev / tty).string() : fields[10];
        const TPortInfo info = InspectDevicePath(inspect, ports, sources);
        if (Printable(info.Path)) {
            FUZZ_CHECK(Printable(DescribeDevicePath(info.Path, info)), "inspecting " + Shown(inspect) + " of " + story);
        }
    } catch (const std::exception& error) {
        FUZZ_CHECK(false, std::string("raised ") + error.what() + " for " + story);
    }
    return 0;
}
