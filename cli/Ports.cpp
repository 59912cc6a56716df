#include "cli/Ports.h"

#include "devices/PortDevices.h"
#include "rtl/SysUtils.h"
#include "settings/LoggerTypes.h"

namespace {

std::string PortsText(const std::vector<int32_t>& ports)
{
    if (ports.empty()) return "No port";
    return (ports.size() == 1 ? "Port " : "Ports ") + PortNumbersText(ports);
}

}  // namespace

std::vector<std::string> PortLines(const TPortSources& sources)
{
    // The rows of the Devices dialog. A path or a name from the system or
    // the settings file may hold anything: shown with its control
    // characters as \xNN, whole.
    std::vector<std::string> lines;
    for (const TDeviceRow& row : BuildDeviceRows(ListSerialPorts(sources), ReadDeviceMappings(), sources))
        lines.push_back(PrintableText(PortsText(row.Ports) + ": " + DescribeDevicePath(row.Path, row.Info), 64 * 1024));
    return lines;
}
