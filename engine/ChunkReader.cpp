/*
 * Reads the text file that records when each piece of a recording arrived, and holds helpers for
 * the values and messages around it. TTimingReader::Next gets whole lines from NextLine, checks
 * the header and passes each other line to ReadSegment or ReadChunk, which return one item at a
 * time. FPlace carries the line number, byte position, end offset and time base from line to line,
 * and every new line is checked against it. Fail ends the reading for good with the line and the
 * reason. TFrameJoiner then merges chunks that follow closely into rows, and the remaining
 * functions parse and format times, positions, gaps and hex bytes.
 */
#include "engine/ChunkReader.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace {

constexpr std::string_view Header = "# wirescribe timing 1";
// Comparing the stem separately tells a file of another version, such as "# wirescribe timing 10",
// from one that is no timing file at all.
constexpr std::string_view HeaderStem = "# wirescribe timing ";
// What of a bad header's version is shown (it may be anything).
constexpr size_t ShownVersionBytes = 32;
// File names shown in a reason: whole, unless absurdly long.
constexpr size_t ShownPathBytes = 4096;

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// Words of a line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line)
{
    // The words are views into `line` and last no longer than the text it points to.
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && Blank(line[at]))
            ++at;
        const size_t from = at;
        while (at < line.size() && !Blank(line[at]))
            ++at;
        if (at > from)
            words.push_back(line.substr(from, at - from));
    }
    return words;
}

// Decimal digits only (no sign), small enough that sums of two cannot
// overflow.
bool Number(std::string_view text, int64_t& value)
{
    if (text.empty() || text.size() > 18)
        return false;
    // std::from_chars would accept a leading '-', so the digits are checked first.
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string Shown(const std::string& path)
{
    return PrintableText(path, ShownPathBytes);
}

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // The year is counted from March, which puts a leap day at its end; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too, so that yearOfEra stays within 0 to 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and dayOfEra 135080, so
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    // C++ division cuts towards zero, so one is taken off when there is a remainder and the signs
    // differ: -1 by 1000 gives -1, not 0.
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// `count` decimal digits at `at` of `text`.
bool Digits(std::string_view text, size_t at, size_t count, unsigned& value)
{
    // A text that is too short fails here, before any character is read.
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Every real digit gives 0 or more, so callers test for >= 0.
    return -1;
}

// Digits and an optional fraction after '.' or ',' as an integer count of
// 10^-decimals units; extra decimals are cut off. False for anything else or
// a value above `max`.
bool FixedPoint(std::string_view text, int decimals, int64_t max, int64_t& value)
{
    int64_t whole = 0;
    size_t at = 0;
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const int64_t maxWhole = max / scale;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        whole = whole * 10 + (text[at] - '0');
        // Testing after every digit stops a long number before `whole` can overflow, and keeps
        // whole * scale within `max`.
        if (whole > maxWhole)
            return false;
        ++at;
    }
    const bool haveWhole = at > 0;
    int64_t fraction = 0;
    bool haveFraction = false;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        int64_t unit = scale;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // After `decimals` digits `unit` reaches 0 and further digits add nothing: with 3
            // decimals, "1.2345" gives 1000 + 200 + 30 + 4 = 1234.
            unit /= 10;
            fraction += (text[at] - '0') * unit;
            haveFraction = true;
            ++at;
        }
    }
    // ".5" and "5." are accepted; a lone "." and an empty text are not.
    if (at != text.size() || (!haveWhole && !haveFraction))
        return false;
    value = whole * scale + fraction;
    // The whole part alone can equal the limit, so the fraction may still pass it. `value` is
    // already written then, so callers must go by the result.
    return value <= max;
}

} // namespace

size_t TTimingText::Read(char* buffer, size_t size)
{
    // At the end of the text n is 0, which NextLine takes as the end of the file.
    const size_t n = std::min(size, FText.size() - FAt);
    std::memcpy(buffer, FText.data() + FAt, n);
    FAt += n;
    return n;
}

TTimingReader::TTimingReader(TTimingSource& source, const TTimingPlace& place)
    : FSource(source)
    , FPlace(place)
    , FBuffer(16384)
{
}

// Finds the next '\n' in FBuffer and reads more from the source when there is none. FStart is the
// start of the current line, FScanned the end of what was searched and FEnd the end of the data,
// in that order. The returned view points into FBuffer and holds only until the next call, which
// may move or resize it.
TTimingReader::TLine TTimingReader::NextLine(std::string_view& line)
{
    for (;;) {
        // Taken anew in each round, because the resize below can move the storage.
        char* const base = FBuffer.data();
        const void* newline = std::memchr(base + FScanned, '\n', FEnd - FScanned);
        if (newline != nullptr) {
            const auto at = static_cast<size_t>(static_cast<const char*>(newline) - base);
            if (at - FStart > MaxTimingLine)
                return TLine::TooLong;
            line = std::string_view(base + FStart, at - FStart);
            // Position counts only whole lines handed out, '\n' included, so it stands at the
            // start of a line.
            FPlace.Position += static_cast<int64_t>(at + 1 - FStart);
            FStart = at + 1;
            FScanned = FStart;
            return TLine::Whole;
        }
        // Bytes already searched are skipped in the next round, so a long line that arrives in
        // pieces is searched only once.
        FScanned = FEnd;
        if (FEnd - FStart > MaxTimingLine)
            return TLine::TooLong;
        if (FEof) {
            // A last line without '\n' is not handed out; it is only noted, and the reading ends
            // before it.
            FCutShort = FEnd > FStart;
            return TLine::End;
        }
        if (FStart > 0) {
            // Moves the unfinished line to the front to make room: with FStart 100 and FEnd 160,
            // 60 bytes go to 0 and FEnd becomes 60.
            std::memmove(base, base + FStart, FEnd - FStart);
            FEnd -= FStart;
            FScanned -= FStart;
            FStart = 0;
        }
        // Room for the longest line and its '\n' at most.
        if (FEnd == FBuffer.size())
            FBuffer.resize(std::min(2 * FBuffer.size(), 2 * MaxTimingLine));
        const size_t n = FSource.Read(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
        if (n == 0)
            FEof = true;
        FEnd += n;
    }
}

TTimingItem TTimingReader::Fail(int64_t line, std::string what)
{
    FProblem.Line = static_cast<size_t>(line);
    FProblem.What = std::move(what);
    // From here on Next returns the same Problem without reading further.
    FDone = true;
    FLast = TTimingItem::Problem;
    return FLast;
}

TTimingItem TTimingReader::Next()
{
    // Both the end and a problem are final, so calling again is harmless and gives the same
    // answer.
    if (FDone)
        return FLast;
    for (;;) {
        std::string_view line;
        const TLine got = NextLine(line);
        if (got == TLine::End) {
            // No whole line was ever read: the source is empty or its first line has no '\n'.
            if (FPlace.Line == 0)
                return Fail(1, "not a wirescribe timing file");
            FDone = true;
            FLast = TTimingItem::End;
            return FLast;
        }
        if (got == TLine::TooLong) {
            // The line that is too long has not been counted yet, hence the + 1.
            return Fail(FPlace.Line + 1, FPlace.Line == 0 ? "not a wirescribe timing file"
                                                          : "a line longer than " + std::to_string(MaxTimingLine)
                                                                + " bytes");
        }
        ++FPlace.Line;
        // Blanks and a '\r' (a file edited elsewhere) end no word.
        while (!line.empty() && (line.back() == '\r' || Blank(line.back())))
            line.remove_suffix(1);

        if (FPlace.Line == 1) {
            if (line == Header)
                continue;
            if (line.substr(0, HeaderStem.size()) == HeaderStem) {
                // Whatever the file says, shown short and without control
                // characters.
                FProblem.Version = PrintableText(std::string(line.substr(HeaderStem.size())), ShownVersionBytes);
                return Fail(1, "version " + FProblem.Version + " not supported");
            }
            return Fail(1, "not a wirescribe timing file");
        }
        size_t first = 0;
        while (first < line.size() && Blank(line[first]))
            ++first;
        // A '#' marks a comment only in the first column; after a blank the line goes to
        // ReadChunk, which refuses it.
        if (first == line.size() || line.front() == '#')
            continue;
        // The word must end after "segment", so "segments" is not taken for one.
        if (line.substr(first, 7) == "segment" && (line.size() == first + 7 || Blank(line[first + 7])))
            return ReadSegment(line);
        return ReadChunk(line.substr(first));
    }
}

TTimingItem TTimingReader::ReadSegment(std::string_view line)
{
    // Word 0 is "segment" itself, so the loop starts at 1. If a key comes twice, the last value
    // counts.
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
            if (!Number(value, segment.Offset))
                return Fail(FPlace.Line, "the segment's offset is not a number");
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
    if (!haveOffset)
        return Fail(FPlace.Line, "the segment has no offset");
    // The segments and chunks must cover the recording without a gap or overlap: if the chunks so
    // far end at 500, only offset=500 is accepted.
    if (segment.Offset != FPlace.End)
        return Fail(FPlace.Line, "the segment begins at " + std::to_string(segment.Offset)
                                     + ", the chunks before it end at " + std::to_string(FPlace.End));
    ++FPlace.Segments;
    // Tells ReadChunk that the next chunk is the segment's first and sets a new time base.
    FPlace.SegmentHasChunk = false;
    FSegment = std::move(segment);
    return TTimingItem::Segment;
}

TTimingItem TTimingReader::ReadChunk(std::string_view line)
{
    // Three words exactly: no vector for the commonest line.
    std::string_view words[3];
    size_t count = 0;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && Blank(line[at]))
            ++at;
        const size_t from = at;
        while (at < line.size() && !Blank(line[at]))
            ++at;
        if (at > from) {
            // A fourth word is refused at once, which also keeps `count` within the array.
            if (count == 3)
                return Fail(FPlace.Line, "not a segment or a chunk (offset length microseconds)");
            words[count++] = line.substr(from, at - from);
        }
    }
    TChunkRead chunk;
    if (count != 3 || !Number(words[0], chunk.Offset) || !Number(words[1], chunk.Length)
        || !Number(words[2], chunk.Micros)) {
        return Fail(FPlace.Line, "not a segment or a chunk (offset length microseconds)");
    }
    if (FPlace.Segments == 0)
        return Fail(FPlace.Line, "a chunk before any segment");
    // Number lets no sign through, so this catches a length of 0.
    if (chunk.Length < 1)
        return Fail(FPlace.Line, "an empty chunk");
    if (chunk.Offset != FPlace.End)
        return Fail(FPlace.Line, "the chunk begins at " + std::to_string(chunk.Offset) + ", not at "
                                     + std::to_string(FPlace.End));
    // Times are compared only within a segment, since a new one may count from a lower value.
    // Equal times are allowed.
    if (FPlace.SegmentHasChunk && chunk.Micros < FPlace.LastMicros)
        return Fail(FPlace.Line, "the time goes back");
    if (chunk.Micros > MaxTimingMicros)
        return Fail(FPlace.Line, "a time above " + std::to_string(MaxTimingMicros) + " microseconds");
    // A later segment starts where the one before it ended: its first chunk
    // is due when the last chunk so far was.
    const int64_t first = FPlace.SegmentHasChunk ? FPlace.FirstMicros : chunk.Micros;
    // With chunks at 1000 and 5000 in a first segment whose base is 0, the times are 0 and 4000.
    // If the next segment has chunks at 200 and 700, its base is 4000 and their times are 4000 and
    // 4500.
    const int64_t base = FPlace.SegmentHasChunk ? FPlace.Base : FPlace.LastTime;
    chunk.Since = chunk.Micros - first;
    chunk.Time = base + chunk.Since;  // both at most MaxTimingMicros: no overflow
    if (chunk.Time > MaxTimingMicros)
        return Fail(FPlace.Line, "the replay time passes " + std::to_string(MaxTimingMicros) + " microseconds");
    chunk.Segment = FPlace.Segments - 1;
    // The place takes on the chunk only after every check has passed, so a refused chunk leaves
    // the end offset and the times as they were.
    FPlace.SegmentHasChunk = true;
    FPlace.FirstMicros = first;
    FPlace.Base = base;
    FPlace.LastMicros = chunk.Micros;
    FPlace.LastTime = chunk.Time;
    // The next chunk or segment must begin exactly here.
    FPlace.End = chunk.Offset + chunk.Length;
    FChunk = chunk;
    return TTimingItem::Chunk;
}

std::string TimingMissingText(const std::string& timingPath)
{
    return "Timing file missing: " + Shown(timingPath);
}

std::string TimingUnreadableText(const std::string& timingPath)
{
    return "Timing file unreadable: " + Shown(timingPath);
}

std::string TimingProblemText(const TTimingProblem& problem, const std::string& timingPath)
{
    // An unsupported version also sets a line number, so the version is tested first to give the
    // more exact message.
    if (!problem.Version.empty())
        return "Timing file version " + problem.Version + " not supported: " + Shown(timingPath);
    return "Timing file malformed at line " + std::to_string(problem.Line) + ": " + Shown(timingPath);
}

std::string TimingLengthText(int64_t described, int64_t recordLength, const std::string& timingPath)
{
    return "Timing file describes " + std::to_string(described) + " bytes, the file has "
           + std::to_string(recordLength) + ": " + Shown(timingPath);
}

// Returns true when `chunk` opens a new row and false when it joins the open one. A finished row
// comes out only when a later chunk opens the next, so the last row stays in FOpen after the last
// chunk.
bool TFrameJoiner::Add(const TChunkRead& chunk, TRecordRow& done, bool& hadDone)
{
    hadDone = false;
    // The gap is measured from the chunk before, not from the row's start: with a gap of 100,
    // times 0, 80 and 160 form one row and 260 opens another. A new segment opens a row whatever
    // the time.
    if (FOpen.Chunks > 0 && chunk.Segment == FOpen.Segment && chunk.Time - FLastTime < FGap) {
        FOpen.Length += chunk.Length;
        ++FOpen.Chunks;
        FLastTime = chunk.Time;
        return false;
    }
    if (FOpen.Chunks > 0) {
        // The finished row must be copied out before FOpen is overwritten below.
        done = FOpen;
        hadDone = true;
    }
    FOpen = {chunk.Offset, chunk.Length, chunk.Time, chunk.Since, chunk.Segment, 1};
    FLastTime = chunk.Time;
    return true;
}

std::string SecondsText(int64_t micros)
{
    if (micros < 0)
        return "-" + SecondsText(-micros);
    std::string fraction = std::to_string(micros % 1000000);
    // The fraction is filled up to six digits with zeros: 1000042 gives "1.000042".
    return std::to_string(micros / 1000000) + "." + std::string(6 - fraction.size(), '0') + fraction;
}

bool ParseUtcMicros(std::string_view text, int64_t& unixMicros)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction]Z
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Twenty characters are the shortest form, up to the 'Z', so text[19] can be read below.
    if (text.size() < 20 || !Digits(text, 0, 4, year) || text[4] != '-' || !Digits(text, 5, 2, month)
        || text[7] != '-' || !Digits(text, 8, 2, day) || text[10] != 'T' || !Digits(text, 11, 2, hour)
        || text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
        return false;
    }
    // A second of 60 is let through for leap seconds and counts as the first second of the next
    // minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    size_t at = 19;
    int64_t micros = 0;
    if (text[at] == '.') {
        ++at;
        int64_t unit = 100000;
        const size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            micros += (text[at] - '0') * unit;
            // The first digit is worth 100000 microseconds; after six digits the unit is 0, so
            // ".1234567" gives 123456.
            unit /= 10;
            ++at;
        }
        if (at == from)
            return false;
    }
    // Nothing may follow the 'Z', and another zone or none at all is refused.
    if (at + 1 != text.size() || text[at] != 'Z')
        return false;
    const int64_t days = DaysFromCivil(year, month, day);
    // `days` is 64 bits wide, so the whole sum is. The result is written only on success.
    unixMicros = ((days * 24 + hour) * 60 + minute) * 60000000 + second * int64_t(1000000) + micros;
    return true;
}

std::string FormatUtcMicros(int64_t unixMicros)
{
    // Rounding down keeps `rest` within 0 to 999 before 1970 as well: -1 gives millis -1 and rest
    // 999.
    const int64_t millis = FloorDiv(unixMicros, 1000);
    const int64_t rest = unixMicros - millis * 1000;
    std::string text = FormatUtc(millis);  // "...:00.123Z"
    text.pop_back();
    const std::string digits = std::to_string(rest);
    // The three digits go after the milliseconds, in place of the 'Z' taken off: 1500042 has
    // millis 1500 and rest 42, so ".500" becomes ".500042Z".
    return text + std::string(3 - digits.size(), '0') + digits + "Z";
}

bool ParseRecordPoint(std::string_view text, TRecordPoint& point)
{
    // "@1500" is a byte offset and gives {true, 1500}; "1.5" is a time in seconds and gives
    // {false, 1500000}. On failure `point` keeps its value.
    if (!text.empty() && text.front() == '@') {
        int64_t offset = 0;
        if (!Number(text.substr(1), offset))
            return false;
        point = {true, offset};
        return true;
    }
    int64_t micros = 0;
    if (!FixedPoint(text, 6, MaxTimingMicros, micros))
        return false;
    point = {false, micros};
    return true;
}

bool ParseGapMillis(std::string_view text, int64_t& micros)
{
    // Three decimals of a millisecond are whole microseconds, so "2.5" gives 2500.
    return FixedPoint(text, 3, MaxTimingMicros, micros);
}

bool ParseHexBytes(std::string_view text, std::string& bytes)
{
    bytes.clear();
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // Separators may stand anywhere between groups, also repeated or at the ends.
        if (c == ' ' || c == '\t' || c == ',' || c == ':' || c == '-') {
            ++at;
            continue;
        }
        // A group of digits, perhaps after "0x".
        if (c == '0' && at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X'))
            at += 2;
        const size_t from = at;
        while (at < text.size() && HexDigit(text[at]) >= 0)
            ++at;
        const size_t digits = at - from;
        // Each group must hold whole bytes, so "1 23" is refused rather than joined across the
        // blank. A foreign character or a bare "0x" gives no digits and fails here too, which also
        // keeps the loop from standing still.
        if (digits == 0 || digits % 2 != 0)
            return false;
        // Each pair of digits makes one byte: "0x0D 0A1b" gives the three bytes 0D, 0A and 1B.
        for (size_t i = from; i < at; i += 2)
            bytes += static_cast<char>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1]));
    }
    // A text that is empty or holds only separators is not a valid input.
    return !bytes.empty();
}
