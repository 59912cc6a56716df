#include "cli/Ports.h"

#include "settings/LoggerTypes.h"

#include <algorithm>

namespace {

struct TRow {
    std::string Path;
    TPortInfo Info;
    std::vector<int32_t> Ports;
};

std::string PortsText(const std::vector<int32_t>& ports)
{
    if (ports.empty()) return "No port";
    std::string text = ports.size() == 1 ? "Port " : "Ports ";
    for (size_t i = 0; i < ports.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(ports[i]);
    return text;
}

}  // namespace

std::vector<std::string> PortLines(const TPortSources& sources)
{
    // The same rows as the Devices dialog: a port that is not mapped opens
    // its default device and joins that device's row when it is listed; a
    // mapped path the listing lacks gets a row of its own.
    const std::vector<TPortInfo> listing = ListSerialPorts(sources);
    const std::vector<TDeviceMapping> mappings = ReadDeviceMappings();
    std::vector<TRow> rows;
    for (const TPortInfo& info : listing) rows.push_back({info.Path, info, {}});
    const auto listed = static_cast<std::ptrdiff_t>(rows.size());

    for (int32_t port = 1; port <= MaxPortNbr; ++port) {
        const auto mapping = std::find_if(mappings.begin(), mappings.end(),
                                          [port](const TDeviceMapping& m) { return m.PortNbr == port; });
        const bool mapped = mapping != mappings.end();
        const std::string path = mapped ? mapping->Path : DefaultPortDevicePath(port, sources);
        const TPortInfo info = InspectDevicePath(path, listing, sources);

        auto row = std::find_if(rows.begin(), rows.begin() + listed,
                                [&info](const TRow& r) { return info.Present && r.Path == info.Path; });
        if (row == rows.begin() + listed) {
            if (!mapped) continue;
            row = std::find_if(rows.begin() + listed, rows.end(), [&path](const TRow& r) { return r.Path == path; });
            if (row == rows.end()) {
                rows.push_back({path, info, {}});
                row = rows.end() - 1;
            }
        }
        row->Ports.push_back(port);
    }

    std::vector<std::string> lines;
    for (const TRow& row : rows) lines.push_back(PortsText(row.Ports) + ": " + DescribeDevicePath(row.Path, row.Info));
    return lines;
}
