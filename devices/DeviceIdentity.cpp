#include "devices/DeviceIdentity.h"

#include "devices/DeviceWatch.h"

#include <filesystem>

TDeviceIdentity IdentifyDevice(const std::string& path, const TPortSources& sources)
{
    TDeviceIdentity identity;
    identity.Path = path;
    // A link the user (or a tool such as socat or udev) made names the
    // device on purpose: wait for that name.
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return identity;
    const TPortInfo info = InspectDevicePath(path, ListSerialPorts(sources), sources);
    if (info.Kind != TPortKind::Usb || !info.Present || !info.HasUsbIds) return identity;
    identity.Usb = true;
    identity.VendorId = info.VendorId;
    identity.ProductId = info.ProductId;
    identity.SerialNumber = info.SerialNumber;
    identity.StablePath = info.StablePath;
    identity.UsbPort = UsbPortOf(info, sources);
    identity.UsbInterface = info.UsbInterface;
    return identity;
}

std::string FindDevice(const TDeviceIdentity& identity, const TPortSources& sources)
{
    if (!identity.Usb) return DevicePresent(identity.Path, sources) ? identity.Path : std::string();
    for (const TPortInfo& info : ListSerialPorts(sources)) {
        if (info.Kind != TPortKind::Usb || !info.HasUsbIds || info.VendorId != identity.VendorId
            || info.ProductId != identity.ProductId || info.UsbInterface != identity.UsbInterface)
            continue;
        bool same = false;
        if (!identity.SerialNumber.empty())
            same = info.SerialNumber == identity.SerialNumber;
        else if (!identity.StablePath.empty())
            same = info.StablePath == identity.StablePath;
        else
            same = !identity.UsbPort.empty() && UsbPortOf(info, sources) == identity.UsbPort;
        if (same) return info.Path;
    }
    return std::string();
}
