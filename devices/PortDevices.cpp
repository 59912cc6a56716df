#include "devices/PortDevices.h"

#include <algorithm>
#include <cstddef>

std::vector<TDeviceRow> BuildDeviceRows(const std::vector<TPortInfo>& listing,
                                        const std::vector<TDeviceMapping>& mappings, const TPortSources& sources)
{
    std::vector<TDeviceRow> rows;
    for (const TPortInfo& info : listing) rows.push_back({info.Path, info, {}, {}});
    const auto listed = static_cast<std::ptrdiff_t>(rows.size());

    for (int32_t port = 1; port <= MaxPortNbr; ++port) {
        const auto mapping = std::find_if(mappings.begin(), mappings.end(),
                                          [port](const TDeviceMapping& m) { return m.PortNbr == port; });
        const bool mapped = mapping != mappings.end();
        const std::string path = mapped ? mapping->Path : DefaultPortDevicePath(port, sources);
        const TPortInfo info = InspectDevicePath(path, listing, sources);

        auto row = std::find_if(rows.begin(), rows.begin() + listed,
                                [&info](const TDeviceRow& r) { return info.Present && r.Path == info.Path; });
        if (row == rows.begin() + listed) {
            // Not a listed device: only a mapping earns it a row of its own.
            if (!mapped) continue;
            row = std::find_if(rows.begin() + listed, rows.end(),
                               [&path](const TDeviceRow& r) { return r.Path == path; });
            if (row == rows.end()) {
                rows.push_back({path, info, {}, {}});
                row = rows.end() - 1;
            }
        }
        row->Ports.push_back(port);
        if (mapped) row->MappedPorts.push_back(port);
    }
    return rows;
}

std::string MappingPathOf(const TDeviceRow& row)
{
    return !row.Info.StablePath.empty() ? row.Info.StablePath : row.Path;
}

std::string PortNumbersText(const std::vector<int32_t>& ports)
{
    std::string text;
    for (int32_t port : ports) text += (text.empty() ? "" : ", ") + std::to_string(port);
    return text;
}
