// Port discovery on Windows: the registry's serial-port map
// (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM) holds one value per
// present COM port, named after the device ("\Device\Serial0",
// "\Device\VCP0") with the port's name ("COM3") as data. Windows keeps it
// current as devices come and go; nothing is opened to read it.

#include "serial/PortInfo.h"

#include <windows.h>

#include <algorithm>

namespace {

const char* const DevicePrefix = "\\\\.\\";

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

// "\\.\COM3" and "COM3" name the same device.
std::string WithoutDevicePrefix(const std::string& path)
{
    const std::string prefix = DevicePrefix;
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

}  // namespace

std::vector<TPortInfo> ListSerialPorts(const TPortSources& sources)
{
    std::vector<TPortInfo> ports;
    HKEY root = HKEY_LOCAL_MACHINE;
    std::string keyName = sources.SerialMapKey;
    if (keyName.compare(0, 5, "HKCU\\") == 0) {
        root = HKEY_CURRENT_USER;
        keyName.erase(0, 5);
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return ports;

    for (DWORD index = 0;; ++index) {
        char name[512];
        DWORD nameSize = sizeof name;
        BYTE data[512];
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG result = RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;  // too long or not text: not a port
        data[dataSize] = 0;
        const std::string port(reinterpret_cast<const char*>(data));
        if (port.empty()) continue;

        TPortInfo info;
        info.Name = port;
        info.Path = DevicePrefix + port;
        info.DeviceName.assign(name, nameSize);
        info.Kind = TPortKind::Other;
        info.Present = true;
        ports.push_back(std::move(info));
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end(),
              [](const TPortInfo& a, const TPortInfo& b) { return PortNameLess(a.Name, b.Name); });
    return ports;
}

TPortInfo InspectDevicePath(const std::string& path, const std::vector<TPortInfo>& listing,
                            const TPortSources& /*sources*/)
{
    // A port on another machine: nothing of this machine's to look at.
    if (IsNetDevice(path)) return InspectNetDevice(path);
    const std::string name = WithoutDevicePrefix(path);
    for (const TPortInfo& info : listing)
        if (!name.empty() && SameText(name, info.Name)) return info;

    TPortInfo info;
    info.Path = path;
    info.Name = name;
    // A DOS device name the serial map does not list (a port of another
    // kind, or one made by hand) is still there when the system knows it.
    char target[1024];
    info.Present = !name.empty() && QueryDosDeviceA(name.c_str(), target, sizeof target) != 0;
    return info;
}

std::string DefaultPortDevicePath(int32_t portNbr, const TPortSources& /*sources*/)
{
    return DevicePrefix + std::string("COM") + std::to_string(portNbr);
}

std::string UsbPortOf(const TPortInfo& /*info*/, const TPortSources& /*sources*/)
{
    // The serial-port map names no USB socket: a COM name is the identity.
    return std::string();
}
