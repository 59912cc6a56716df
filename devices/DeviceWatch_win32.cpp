// The device watch on Windows: nothing is watched. A vanished COM port is
// looked for by its name in the serial-port map at every poll of the wait.
#include "devices/DeviceWatch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

TDeviceWatch::TDeviceWatch(const std::vector<std::string>& /*paths*/, const TPortSources& /*sources*/) {}

TDeviceWatch::~TDeviceWatch() = default;

void TDeviceWatch::Arm() {}

bool TDeviceWatch::Drain()
{
    return false;
}

bool TDeviceWatch::TakeChange()
{
    return true;
}

bool TDeviceWatch::Wait(int64_t ns)
{
    if (ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    return false;
}

bool DevicePresent(const std::string& path, const TPortSources& sources)
{
    // "\\.\COM3" or "COM3", whichever the port was opened by.
    const std::string name = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
    const auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
               });
    };
    for (const TPortInfo& info : ListSerialPorts(sources))
        if (same(info.Name, name)) return true;
    return false;
}
