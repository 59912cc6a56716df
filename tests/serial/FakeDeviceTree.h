#pragma once
// A sysfs and /dev of a test's own, laid out as Linux lays them out, for port
// discovery without real hardware: USB adapters, ACM devices, on-board UART
// slots with and without a UART, virtual consoles. Device nodes are plain
// files (nothing ever opens them); links are relative, as the kernel and
// udev make them.

#include "serial/PortInfo.h"
#include "tests/rtl/TempFolder.h"

#include <filesystem>
#include <string>

struct TFakeUsbSerial {
    std::string Tty = "ttyUSB0";
    std::string UsbDevice = "1-1";  // the USB device's folder: bus 1, port 1
    std::string Driver = "ftdi_sio";
    bool Acm = false;  // ttyACM: the tty sits right below the interface
    std::string VendorId = "0403";
    std::string ProductId = "6001";
    std::string Manufacturer = "FTDI";
    std::string Product = "FT232R USB UART";
    std::string Serial = "A50285BI";
    // The USB interface (bInterfaceNumber, two hexadecimal digits): each
    // channel of a multi-port adapter is an interface of the same device.
    std::string Interface = "00";
    std::string ById = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";  // empty: no stable name
};

inline TFakeUsbSerial FakeAcm()
{
    TFakeUsbSerial acm;
    acm.Tty = "ttyACM0";
    acm.UsbDevice = "1-2";
    acm.Driver = "cdc_acm";
    acm.Acm = true;
    acm.VendorId = "2341";
    acm.ProductId = "0043";
    acm.Manufacturer = "Arduino (www.arduino.cc)";
    acm.Product = "";
    acm.Serial = "75833353035351A0E0A1";
    acm.ById = "usb-Arduino__www.arduino.cc__0043_75833353035351A0E0A1-if00";
    return acm;
}

// One channel of a dual-channel adapter (FT2232H) on ttyUSB0: the device's
// IDs and serial number, the channel's USB interface (`usbInterface`, "00"
// or "01") and the stable name that goes with it.
inline TFakeUsbSerial FakeDualChannel(const std::string& usbInterface)
{
    TFakeUsbSerial channel;
    channel.ProductId = "6010";
    channel.Product = "Dual RS232-HS";
    channel.Serial = "FT5Z";
    channel.Interface = usbInterface;
    channel.ById = "usb-FTDI_Dual_RS232-HS_FT5Z-if" + usbInterface + "-port0";
    return channel;
}

class TFakeDeviceTree {
public:
    TFakeDeviceTree()
    {
        std::filesystem::create_directories(Sys() + "/class/tty");
        std::filesystem::create_directories(Sys() + "/devices");
        std::filesystem::create_directories(DevRoot());
    }

    TPortSources Sources() const
    {
        TPortSources sources;
        sources.SysRoot = Sys();
        sources.DevRoot = DevRoot();
        return sources;
    }
    std::string Sys() const { return FRoot.File("sys"); }
    std::string DevRoot() const { return FRoot.File("dev"); }
    std::string Dev(const std::string& name) const { return DevRoot() + "/" + name; }
    std::string ById(const std::string& name) const { return DevRoot() + "/serial/by-id/" + name; }

    void AddUsbSerial(const TFakeUsbSerial& usb)
    {
        const std::string device = Sys() + "/devices/pci0000:00/0000:00:14.0/usb1/" + usb.UsbDevice;
        Dir(device);
        Attr(device + "/idVendor", usb.VendorId);
        Attr(device + "/idProduct", usb.ProductId);
        if (!usb.Manufacturer.empty()) Attr(device + "/manufacturer", usb.Manufacturer);
        if (!usb.Product.empty()) Attr(device + "/product", usb.Product);
        if (!usb.Serial.empty()) Attr(device + "/serial", usb.Serial);
        // The interface's folder is named configuration.interface, in decimal.
        const std::string interface =
            device + "/" + usb.UsbDevice + ":1." + std::to_string(std::stoi(usb.Interface, nullptr, 16));
        Bind(interface, "usb", usb.Driver);
        Attr(interface + "/bInterfaceNumber", usb.Interface);
        std::string ttyParent = interface;
        if (!usb.Acm) {
            // usb-serial adds a port device between the interface and the tty.
            ttyParent = interface + "/" + usb.Tty;
            Bind(ttyParent, "usb-serial", usb.Driver);
        }
        AddTty(usb.Tty, ttyParent + "/tty/" + usb.Tty, ttyParent, "");
        if (!usb.ById.empty()) {
            Dir(DevRoot() + "/serial/by-id");
            Link(ById(usb.ById), Dev(usb.Tty));
        }
    }

    // A UART slot the way kernels from 6.5 on show an 8250 port found by
    // PNP: the tty below the serial core's port and controller devices.
    // `type` 0 means no UART answered there.
    void AddPnpUart(const std::string& tty, int pnpIndex, int type)
    {
        const std::string pnp = Sys() + "/devices/pnp0/00:0" + std::to_string(pnpIndex);
        Bind(pnp, "pnp", "serial");
        const std::string ctrl = pnp + "/00:0" + std::to_string(pnpIndex) + ":0";
        Bind(ctrl, "serial-base", "ctrl");
        const std::string port = ctrl + "/00:0" + std::to_string(pnpIndex) + ":0.0";
        Bind(port, "serial-base", "port");
        AddTty(tty, port + "/tty/" + tty, port, std::to_string(type));
    }

    // A UART slot the way older kernels show the legacy 8250 ports: right
    // below the serial8250 platform device.
    void AddPlatformUart(const std::string& tty, int type)
    {
        const std::string platform = Sys() + "/devices/platform/serial8250";
        Bind(platform, "platform", "serial8250");
        AddTty(tty, platform + "/tty/" + tty, platform, std::to_string(type));
    }

    // A virtual console: a tty with no device behind it.
    void AddVirtualConsole(const std::string& tty) { AddTty(tty, Sys() + "/devices/virtual/tty/" + tty, "", ""); }

    // Unplugging: the kernel takes the tty and its device away, udev the
    // node and the stable name. (For an adapter with several channels, each
    // channel's tty; the first takes the USB device with it.)
    void Unplug(const TFakeUsbSerial& usb)
    {
        std::filesystem::remove(Sys() + "/class/tty/" + usb.Tty);
        std::filesystem::remove_all(Sys() + "/devices/pci0000:00/0000:00:14.0/usb1/" + usb.UsbDevice);
        std::filesystem::remove(Dev(usb.Tty));
        if (!usb.ById.empty()) std::filesystem::remove(ById(usb.ById));
    }

    // A link under /dev, e.g. to a pseudo-terminal.
    void LinkInDev(const std::string& name, const std::string& target)
    {
        std::filesystem::create_symlink(target, Dev(name));
    }

private:
    static void Dir(const std::string& path) { std::filesystem::create_directories(path); }

    static void Attr(const std::string& path, const std::string& value) { WriteText(path, value + "\n"); }

    // `link` -> `target` as a relative link.
    static void Link(const std::string& link, const std::string& target)
    {
        const std::filesystem::path from = std::filesystem::path(link).parent_path();
        std::filesystem::create_symlink(std::filesystem::relative(target, from), link);
    }

    // A device folder bound to `driver` of bus `subsystem`.
    void Bind(const std::string& device, const std::string& subsystem, const std::string& driver)
    {
        Dir(device);
        const std::string bus = Sys() + "/bus/" + subsystem;
        Dir(bus + "/drivers/" + driver);
        if (!std::filesystem::is_symlink(device + "/subsystem")) Link(device + "/subsystem", bus);
        if (!std::filesystem::is_symlink(device + "/driver")) Link(device + "/driver", bus + "/drivers/" + driver);
    }

    // The tty's own folder, its class link and its node; `device` empty for
    // none, `type` empty for a tty that is not a serial core port.
    void AddTty(const std::string& tty, const std::string& folder, const std::string& device, const std::string& type)
    {
        Dir(folder);
        WriteText(folder + "/uevent", "MAJOR=4\nMINOR=64\nDEVNAME=" + tty + "\n");
        Attr(folder + "/dev", "4:64");
        if (!device.empty()) Link(folder + "/device", device);
        if (!type.empty()) Attr(folder + "/type", type);
        Link(Sys() + "/class/tty/" + tty, folder);
        WriteText(Dev(tty), "");
    }

    TTempFolder FRoot;
};
