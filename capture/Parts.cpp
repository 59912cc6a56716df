#include "capture/Parts.h"

#include "rtl/UtcTime.h"

#include <filesystem>
#include <system_error>

namespace {

// Where the name after its folder begins (whichever separator the platform
// uses) and where its extension begins: from the last dot, unless that dot
// begins the name; the end of the name when there is none.
void SplitPartName(const std::string& chosen, size_t& nameAt, size_t& dot)
{
    const size_t slash = chosen.find_last_of("/\\");
    nameAt = slash == std::string::npos ? 0 : slash + 1;
    dot = chosen.rfind('.');
    if (dot == std::string::npos || dot <= nameAt)
        dot = chosen.size();
}

bool AllDigits(const std::string& text, size_t from, size_t count)
{
    if (from + count > text.size())
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

} // namespace

std::string PartFileName(const std::string& chosen, uint32_t number, int64_t unixMillis)
{
    size_t nameAt = 0;
    size_t dot = 0;
    SplitPartName(chosen, nameAt, dot);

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

uint32_t LastPartNumber(const std::string& chosen)
{
    size_t nameAt = 0;
    size_t dot = 0;
    SplitPartName(chosen, nameAt, dot);
    const std::string stem = chosen.substr(nameAt, dot - nameAt) + "-";
    const std::string extension = chosen.substr(dot);
    const std::string folder = nameAt == 0 ? std::string(".") : chosen.substr(0, nameAt);
    // "-20261216T153000Z" and the extension follow the number.
    constexpr size_t StampSize = 17;
    uint32_t last = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(std::filesystem::path(folder), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() < stem.size() + 4 + StampSize + extension.size() || name.compare(0, stem.size(), stem) != 0
            || name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        const size_t stampAt = name.size() - extension.size() - StampSize;
        const size_t digits = stampAt - stem.size();
        const bool stamp = name[stampAt] == '-' && AllDigits(name, stampAt + 1, 8) && name[stampAt + 9] == 'T'
                           && AllDigits(name, stampAt + 10, 6) && name[stampAt + 16] == 'Z';
        if (!stamp || digits > 9 || !AllDigits(name, stem.size(), digits))
            continue;
        std::error_code kind;
        if (it->is_directory(kind))
            continue;
        const uint64_t number = std::stoull(name.substr(stem.size(), digits));
        if (number > last && number <= UINT32_MAX)
            last = static_cast<uint32_t>(number);
    }
    return last;
}
