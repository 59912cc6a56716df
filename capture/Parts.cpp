#include "capture/Parts.h"

#include "rtl/UtcTime.h"

#include <algorithm>
#include <chrono>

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
    if (dot == std::string::npos || dot <= nameAt) dot = chosen.size();
}

bool AllDigits(const std::string& text, size_t from, size_t count)
{
    if (from + count > text.size()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

std::string PartFileName(const std::string& chosen, uint32_t number, int64_t unixMillis)
{
    size_t nameAt = 0;
    size_t dot = 0;
    SplitPartName(chosen, nameAt, dot);

    // "2026-12-16T15:30:00.000Z" -> "20261216T153000Z"
    std::string stamp;
    for (const char c : FormatUtc(unixMillis).substr(0, 19))
        if (c != '-' && c != ':') stamp += c;
    std::string sequence = std::to_string(number);
    if (sequence.size() < 4) sequence.insert(0, 4 - sequence.size(), '0');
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
        if (!stamp || digits > 9 || !AllDigits(name, stem.size(), digits)) continue;
        std::error_code kind;
        if (it->is_directory(kind)) continue;
        const uint64_t number = std::stoull(name.substr(stem.size(), digits));
        if (number > last && number <= UINT32_MAX) last = static_cast<uint32_t>(number);
    }
    return last;
}

void TParts::Begin(const std::string& chosen)
{
    FChosen = chosen;
    FNumber = 1;
    FBytes = 0;
    FStartNs = 0;
}

std::string TParts::Next()
{
    // A new part never goes on in an old file.
    FNumber = std::max(FNumber, LastPartNumber(FChosen)) + 1;
    using namespace std::chrono;
    const int64_t nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    FBytes = 0;
    FStartNs = 0;
    return PartFileName(FChosen, FNumber, nowMs);
}

bool TParts::Due(const TRecordBlock& block, int32_t from, int64_t passNs, const TRecordOptions& options) const
{
    if (options.SplitBytes > 0 && FBytes >= options.SplitBytes) return true;
    // A part's age is that of its bytes: a byte that arrived once the part
    // had held SplitSeconds goes into the next one, however late the pass
    // that takes it. Without arrival times, the pass's.
    const int64_t splitNs = int64_t{options.SplitSeconds} * 1'000'000'000;
    return options.SplitSeconds > 0 && FStartNs != 0 && block.ArrivalAt(from, passNs) - FStartNs >= splitNs;
}

int32_t TParts::Take(const TRecordBlock& block, int32_t from, int64_t passNs, const TRecordOptions& options)
{
    int32_t take = block.Length - from;
    if (options.SplitBytes > 0) take = static_cast<int32_t>(std::min<uint64_t>(take, options.SplitBytes - FBytes));
    if (options.SplitSeconds > 0) {
        // Up to the first byte that came after the part's time (the part
        // begins with the first of these bytes).
        const int64_t splitNs = int64_t{options.SplitSeconds} * 1'000'000'000;
        const int64_t startNs = FStartNs != 0 ? FStartNs : block.ArrivalAt(from, passNs);
        for (const TCommArrival& arrival : block.Arrivals)
            if (arrival.Offset > static_cast<uint32_t>(from) && arrival.Offset < static_cast<uint32_t>(from + take)
                && arrival.ArrivalNs - startNs >= splitNs) {
                take = static_cast<int32_t>(arrival.Offset) - from;
                break;
            }
    }
    if (FStartNs == 0) FStartNs = block.ArrivalAt(from, passNs);
    return take;
}

void TParts::Saved(const TRecordBlock& block, int32_t from, int32_t count, int64_t fileOffset)
{
    (void)block;
    (void)from;
    (void)fileOffset;
    if (count > 0) FBytes += static_cast<uint64_t>(count);
}
