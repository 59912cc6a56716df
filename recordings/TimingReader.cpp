#include "recordings/TimingReader.h"

#include "rtl/DecimalText.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::string_view Header = "# wirescribe timing 1";
constexpr std::string_view HeaderStem = "# wirescribe timing ";
// What of a bad header's version is shown (it may be anything).
constexpr size_t ShownVersionBytes = 32;

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// The word of `line` at or after `at` (empty when only blanks are left);
// `at` moves past it.
std::string_view NextWord(std::string_view line, size_t& at)
{
    while (at < line.size() && Blank(line[at])) ++at;
    const size_t from = at;
    while (at < line.size() && !Blank(line[at])) ++at;
    return line.substr(from, at - from);
}

// Words of a line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    for (std::string_view word = NextWord(line, at); !word.empty(); word = NextWord(line, at)) words.push_back(word);
    return words;
}

}  // namespace

size_t TTimingText::Read(char* buffer, size_t size)
{
    const size_t n = std::min(size, FText.size() - FAt);
    std::memcpy(buffer, FText.data() + FAt, n);
    FAt += n;
    return n;
}

TTimingReader::TTimingReader(TTimingSource& source, const TTimingPlace& place)
    : FSource(source),
      FPlace(place),
      FBuffer(16384)
{}

TTimingReader::TLine TTimingReader::NextLine(std::string_view& line)
{
    for (;;) {
        char* const base = FBuffer.data();
        const void* newline = std::memchr(base + FScanned, '\n', FEnd - FScanned);
        if (newline != nullptr) {
            const auto at = static_cast<size_t>(static_cast<const char*>(newline) - base);
            if (at - FStart > MaxTimingLine) return TLine::TooLong;
            line = std::string_view(base + FStart, at - FStart);
            FPlace.Position += static_cast<int64_t>(at + 1 - FStart);
            FStart = at + 1;
            FScanned = FStart;
            return TLine::Whole;
        }
        FScanned = FEnd;
        if (FEnd - FStart > MaxTimingLine) return TLine::TooLong;
        if (FEof) {
            FCutShort = FEnd > FStart;
            return TLine::End;
        }
        if (FStart > 0) {
            std::memmove(base, base + FStart, FEnd - FStart);
            FEnd -= FStart;
            FScanned -= FStart;
            FStart = 0;
        }
        // Room for the longest line and its '\n' at most.
        if (FEnd == FBuffer.size()) FBuffer.resize(std::min(2 * FBuffer.size(), 2 * MaxTimingLine));
        const size_t n = FSource.Read(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
        if (n == 0) FEof = true;
        FEnd += n;
    }
}

TTimingItem TTimingReader::Fail(int64_t line, std::string what)
{
    FProblem.Line = static_cast<size_t>(line);
    FProblem.What = std::move(what);
    FDone = true;
    FLast = TTimingItem::Problem;
    return FLast;
}

TTimingItem TTimingReader::Next()
{
    if (FDone) return FLast;
    for (;;) {
        std::string_view line;
        const TLine got = NextLine(line);
        if (got == TLine::End) {
            if (FPlace.Line == 0) return Fail(1, "not a wirescribe timing file");
            FDone = true;
            FLast = TTimingItem::End;
            return FLast;
        }
        if (got == TLine::TooLong) {
            return Fail(FPlace.Line + 1, FPlace.Line == 0
                                             ? "not a wirescribe timing file"
                                             : "a line longer than " + std::to_string(MaxTimingLine) + " bytes");
        }
        ++FPlace.Line;
        // Blanks and a '\r' (a file edited elsewhere) end no word.
        while (!line.empty() && (line.back() == '\r' || Blank(line.back()))) line.remove_suffix(1);

        if (FPlace.Line == 1) {
            if (line == Header) continue;
            if (line.substr(0, HeaderStem.size()) == HeaderStem) {
                // Whatever the file says, shown short and without control
                // characters.
                FProblem.Version = PrintableText(std::string(line.substr(HeaderStem.size())), ShownVersionBytes);
                return Fail(1, "version " + FProblem.Version + " not supported");
            }
            return Fail(1, "not a wirescribe timing file");
        }
        size_t first = 0;
        while (first < line.size() && Blank(line[first])) ++first;
        if (first == line.size() || line.front() == '#') continue;
        if (line.substr(first, 7) == "segment" && (line.size() == first + 7 || Blank(line[first + 7])))
            return ReadSegment(line);
        return ReadChunk(line.substr(first));
    }
}

TTimingItem TTimingReader::ReadSegment(std::string_view line)
{
    const std::vector<std::string_view> words = Words(line);
    TTimingSegment segment;
    bool haveOffset = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string_view::npos || eq == 0)
            return Fail(FPlace.Line, "\"" + PrintableText(std::string(words[i]), 40) + "\" is not key=value");
        const std::string_view key = words[i].substr(0, eq);
        const std::string_view value = words[i].substr(eq + 1);
        if (key == "offset") {
            if (!ParseDigits(value, segment.Offset)) return Fail(FPlace.Line, "the segment's offset is not a number");
            haveOffset = true;
        } else if (key == "start") {
            segment.Start = value;
        } else if (key == "line") {
            segment.Line = value;
        } else if (key == "flow") {
            segment.Flow = value;
        }
        // Other keys are for later versions of the writer: ignored.
    }
    if (!haveOffset) return Fail(FPlace.Line, "the segment has no offset");
    if (segment.Offset != FPlace.End)
        return Fail(FPlace.Line, "the segment begins at " + std::to_string(segment.Offset)
                                     + ", the chunks before it end at " + std::to_string(FPlace.End));
    ++FPlace.Segments;
    FPlace.SegmentHasChunk = false;
    FSegment = std::move(segment);
    return TTimingItem::Segment;
}

TTimingItem TTimingReader::ReadChunk(std::string_view line)
{
    // Three words exactly, each of 1 to 18 digits (as ParseDigits takes
    // them), read in one pass: the commonest line.
    int64_t values[3] = {};
    size_t count = 0;
    for (size_t at = 0;;) {
        while (at < line.size() && Blank(line[at])) ++at;
        if (at == line.size()) break;
        if (count == 3) return Fail(FPlace.Line, "not a segment or a chunk (offset length microseconds)");
        const size_t from = at;
        uint64_t value = 0;  // unsigned: a word too long wraps, and is refused below
        bool digits = true;
        for (; at < line.size() && !Blank(line[at]); ++at) {
            const char c = line[at];
            digits = digits && c >= '0' && c <= '9';
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        if (!digits || at - from > 18)
            return Fail(FPlace.Line, "not a segment or a chunk (offset length microseconds)");
        values[count++] = static_cast<int64_t>(value);
    }
    if (count != 3) return Fail(FPlace.Line, "not a segment or a chunk (offset length microseconds)");
    TChunkRead chunk;
    chunk.Offset = values[0];
    chunk.Length = values[1];
    chunk.Micros = values[2];
    if (FPlace.Segments == 0) return Fail(FPlace.Line, "a chunk before any segment");
    if (chunk.Length < 1) return Fail(FPlace.Line, "an empty chunk");
    if (chunk.Offset != FPlace.End)
        return Fail(FPlace.Line,
                    "the chunk begins at " + std::to_string(chunk.Offset) + ", not at " + std::to_string(FPlace.End));
    if (FPlace.SegmentHasChunk && chunk.Micros < FPlace.LastMicros) return Fail(FPlace.Line, "the time goes back");
    if (chunk.Micros > MaxTimingMicros)
        return Fail(FPlace.Line, "a time above " + std::to_string(MaxTimingMicros) + " microseconds");
    // A later segment starts where the one before it ended: its first chunk
    // is due when the last chunk so far was.
    const int64_t first = FPlace.SegmentHasChunk ? FPlace.FirstMicros : chunk.Micros;
    const int64_t base = FPlace.SegmentHasChunk ? FPlace.Base : FPlace.LastTime;
    chunk.Since = chunk.Micros - first;
    chunk.Time = base + chunk.Since;  // both at most MaxTimingMicros: no overflow
    if (chunk.Time > MaxTimingMicros)
        return Fail(FPlace.Line, "the replay time passes " + std::to_string(MaxTimingMicros) + " microseconds");
    chunk.Segment = FPlace.Segments - 1;
    FPlace.SegmentHasChunk = true;
    FPlace.FirstMicros = first;
    FPlace.Base = base;
    FPlace.LastMicros = chunk.Micros;
    FPlace.LastTime = chunk.Time;
    FPlace.End = chunk.Offset + chunk.Length;
    FChunk = chunk;
    return TTimingItem::Chunk;
}
