#include "capture/Parts.h"

#include "rtl/UtcTime.h"

std::string PartFileName(const std::string& chosen, uint32_t number, int64_t unixMillis)
{
    // The name after its folder, whichever separator the platform uses.
    const size_t slash = chosen.find_last_of("/\\");
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    // The extension: from the last dot, unless that dot begins the name.
    size_t dot = chosen.rfind('.');
    if (dot == std::string::npos || dot <= nameAt)
        dot = chosen.size();

    // "2026-12-16T15:30:00.000Z" -> "20261216T153000Z"
    std::string stamp;
    for (const char c : FormatUtc(unixMillis).substr(0, 19))
        if (c != '-' && c != ':')
            stamp += c;
    std::string sequence = std::to_string(number);
    if (sequence.size() < 4)
        sequence.insert(0, 4 - sequence.size(), '0');
    return chosen.substr(0, dot) + "-" + sequence + "-" + stamp + "Z" + chosen.substr(dot);
}
