#include "engine/TimingFile.h"

#include "rtl/FileStream.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

namespace {

constexpr std::string_view Header = "# wirescribe timing 1";
constexpr std::string_view HeaderStem = "# wirescribe timing ";

// Words of a line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const size_t from = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (at > from)
            words.push_back(line.substr(from, at - from));
    }
    return words;
}

// Decimal digits only (no sign), small enough that sums cannot overflow.
bool Number(std::string_view text, int64_t& value)
{
    if (text.empty() || text.size() > 18)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseSegment(const std::vector<std::string_view>& words, TTimingSegment& segment, std::string& problem)
{
    bool haveOffset = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string_view::npos || eq == 0) {
            problem = "\"" + std::string(words[i]) + "\" is not key=value";
            return false;
        }
        const std::string_view key = words[i].substr(0, eq);
        const std::string_view value = words[i].substr(eq + 1);
        if (key == "offset") {
            if (!Number(value, segment.Offset)) {
                problem = "the segment's offset is not a number";
                return false;
            }
            haveOffset = true;
        } else if (key == "start") {
            segment.Start = value;
        } else if (key == "line") {
            segment.Line = value;
        } else if (key == "flow") {
            segment.Flow = value;
        }
    }
    if (!haveOffset) {
        problem = "the segment has no offset";
        return false;
    }
    return true;
}

// Days since 1970-01-01 to a civil date (H. Hinnant's algorithm).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    // Counts from 0000-03-01, so that a leap day is the last day of its year. Day 0 becomes
    // 719468: era 4, year 369 of it, day 306 of that year, mp 10, which gives 1 January; January
    // and February belong to the next civil year, hence 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Rounds towards minus infinity where plain division rounds towards zero: -1 by 1000 gives -1, not
// 0. Times before 1970 or before a segment's first arrival need this.
int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

std::string ChunkLine(const TTimingChunk& chunk)
{
    return std::to_string(chunk.Offset) + " " + std::to_string(chunk.Length) + " " + std::to_string(chunk.Micros)
           + "\n";
}

} // namespace

std::string TimingFileName(const std::string& recordFileName)
{
    return recordFileName + ".timing";
}

bool ParseTiming(std::string_view text, TTimingFile& file, TTimingProblem& problem)
{
    file = TTimingFile{};
    problem = TTimingProblem{};
    size_t lineNo = 0;
    const auto fail = [&](std::string what) {
        problem.Line = lineNo;
        problem.What = std::move(what);
        return false;
    };
    int64_t end = 0;  // where the next chunk must start
    size_t at = 0;
    while (at < text.size()) {
        const size_t newline = text.find('\n', at);
        if (newline == std::string_view::npos) {
            file.CutShort = true;  // written partly when writing stopped
            break;
        }
        std::string_view line = text.substr(at, newline - at);
        at = newline + 1;
        ++lineNo;
        // Blanks and a '\r' (a file edited elsewhere) end no word.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);

        if (lineNo == 1) {
            if (line == Header)
                continue;
            if (line.substr(0, HeaderStem.size()) == HeaderStem) {
                problem.Version = line.substr(HeaderStem.size());
                return fail("version " + problem.Version + " not supported");
            }
            return fail("not a wirescribe timing file");
        }
        if (line.empty() || line.front() == '#')
            continue;

        const std::vector<std::string_view> words = Words(line);
        if (words.empty())
            continue;
        if (words[0] == "segment") {
            TTimingSegment segment;
            std::string what;
            if (!ParseSegment(words, segment, what))
                return fail(what);
            if (segment.Offset != end)
                return fail("the segment begins at " + std::to_string(segment.Offset)
                            + ", the chunks before it end at " + std::to_string(end));
            file.Segments.push_back(std::move(segment));
            continue;
        }

        TTimingChunk chunk;
        if (words.size() != 3 || !Number(words[0], chunk.Offset) || !Number(words[1], chunk.Length)
            || !Number(words[2], chunk.Micros)) {
            return fail("not a segment or a chunk (offset length microseconds)");
        }
        if (file.Segments.empty())
            return fail("a chunk before any segment");
        if (chunk.Length < 1)
            return fail("an empty chunk");
        if (chunk.Offset != end)
            return fail("the chunk begins at " + std::to_string(chunk.Offset) + ", not at "
                        + std::to_string(end));
        std::vector<TTimingChunk>& chunks = file.Segments.back().Chunks;
        if (!chunks.empty() && chunk.Micros < chunks.back().Micros)
            return fail("the time goes back");
        chunks.push_back(chunk);
        end = chunk.Offset + chunk.Length;
    }
    if (lineNo == 0) {
        lineNo = 1;
        return fail("not a wirescribe timing file");
    }
    file.Length = end;
    return true;
}

TTimingCheck ReadTimingFile(const std::string& recordFileName, int64_t recordLength)
{
    TTimingCheck check;
    const std::string path = TimingFileName(recordFileName);
    if (!FileExists(path)) {
        check.Reason = "Timing file missing: " + path;
        return check;
    }
    std::string text;
    try {
        TFileStream stream(path, TFileMode::fmOpenRead);
        char buffer[65536];
        for (int32_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
    } catch (const EStreamError&) {
        check.Reason = "Timing file unreadable: " + path;
        return check;
    }
    TTimingProblem problem;
    if (!ParseTiming(text, check.File, problem)) {
        if (!problem.Version.empty())
            check.Reason = "Timing file version " + problem.Version + " not supported: " + path;
        else
            check.Reason = "Timing file malformed at line " + std::to_string(problem.Line) + ": " + path;
        return check;
    }
    if (check.File.Length != recordLength) {
        check.Reason = "Timing file describes " + std::to_string(check.File.Length) + " bytes, the file has "
                       + std::to_string(recordLength) + ": " + path;
        return check;
    }
    check.Ok = true;
    return check;
}

// Each segment's times are shifted so that its first chunk is due together with the last chunk of
// the segment before. Segments timed 0, 500 and 0, 300 give 0, 500, 500, 800: the pause between
// them is not replayed.
std::vector<TReplayChunk> ReplaySchedule(const TTimingFile& file)
{
    std::vector<TReplayChunk> schedule;
    int64_t base = 0;  // when the segment's first chunk is due
    for (const TTimingSegment& segment : file.Segments) {
        if (segment.Chunks.empty())
            continue;
        const int64_t first = segment.Chunks.front().Micros;
        for (const TTimingChunk& chunk : segment.Chunks)
            schedule.push_back({chunk.Offset, chunk.Length, base + chunk.Micros - first});
        base = schedule.back().DueMicros;
    }
    return schedule;
}

std::string LineSettingsText(const TPortSettings& settings)
{
    static const char* const parities[] = {"N", "O", "E"};
    static const char* const stops[] = {"1", "1.5", "2"};
    static const char* const flows[] = {"none", "hardware", "xonxoff"};
    // A code outside the table is written as its number rather than read past the end of the
    // array.
    const auto name = [](const char* const* names, unsigned code) {
        return code < 3 ? std::string(names[code]) : std::to_string(code);
    };
    return "line=" + std::to_string(settings.BitRate) + "," + std::to_string(settings.DataLength) + ","
           + name(parities, settings.Parity) + "," + name(stops, settings.StopBits)
           + " flow=" + name(flows, settings.FlowCntl);
}

std::string FormatUtc(int64_t unixMillis)
{
    // Floored, so msOfDay is never negative: -1 ms is day -1 with 86399999 ms, giving
    // 1969-12-31T23:59:59.999Z.
    const int64_t days = FloorDiv(unixMillis, 86400000);
    const int64_t msOfDay = unixMillis - days * 86400000;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    const auto digits = [](int64_t value, size_t width) {
        std::string text = std::to_string(value);
        return std::string(text.size() < width ? width - text.size() : 0, '0') + text;
    };
    return digits(year, 4) + "-" + digits(month, 2) + "-" + digits(day, 2) + "T" + digits(msOfDay / 3600000, 2) + ":"
           + digits(msOfDay / 60000 % 60, 2) + ":" + digits(msOfDay / 1000 % 60, 2) + "."
           + digits(msOfDay % 1000, 3) + "Z";
}

TTimingWriter::TTimingWriter(std::string recordFileName, const TPortSettings& settings)
    : FRecordFileName(std::move(recordFileName))
    , FFileName(TimingFileName(FRecordFileName))
    , FSettingsText(LineSettingsText(settings))
{
}

void TTimingWriter::Add(int64_t offset, int64_t length, int64_t arrivalNs)
{
    if (FFailed || length <= 0)
        return;
    if (!FAny) {
        FAny = true;
        FSegmentOffset = offset;
        FEnd = offset;
        FFirstNs = arrivalNs;
        // The wall clock when the first chunk arrived.
        using namespace std::chrono;
        const int64_t agoNs = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() - arrivalNs;
        const int64_t nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        FStart = FormatUtc(nowMs - FloorDiv(agoNs, 1000000));
    }
    if (offset != FEnd) {
        // Bytes went to the record file without being noted: the timing file
        // would no longer say which bytes came when.
        Fail("Timing not kept: the record file's bytes and the timing noted for " + FFileName
             + " no longer agree");
        return;
    }
    const int64_t micros = std::max(FloorDiv(arrivalNs - FFirstNs, 1000), FLastMicros);
    FLastMicros = micros;
    if (FLine.Length > 0 && micros - FLine.Micros < MergeMicros) {
        FLine.Length += length;
    } else {
        EndLine();
        FLine = {offset, length, micros};
    }
    FEnd = offset + length;
}

void TTimingWriter::EndLine()
{
    if (FLine.Length > 0)
        FPending += ChunkLine(FLine);
    FLine.Length = 0;
}

// Drops what was not yet written; the reason waits for the next Flush to hand it over.
void TTimingWriter::Fail(const std::string& reason)
{
    FFailed = true;
    FPending.clear();
    FLine.Length = 0;
    FReason = reason;
}

std::string TTimingWriter::Flush()
{
    if (FFailed) {
        // Said once.
        return std::exchange(FReason, std::string());
    }
    // A line never spans two flushes: the file describes all that the record
    // file holds after every pass.
    EndLine();
    if (FPending.empty())
        return std::string();

    std::string text;
    TFileMode mode = TFileMode::fmOpenReadWrite;
    if (!FBegun) {
        if (FSegmentOffset == 0) {
            // A new record file: a timing file left from an earlier one goes.
            mode = TFileMode::fmCreate;
            text = std::string(Header) + "\n# offset length microseconds\n";
        } else {
            const TTimingCheck check = ReadTimingFile(FRecordFileName, FSegmentOffset);
            if (!check.Ok || check.File.CutShort) {
                Fail("Timing not kept: " + FFileName + " does not describe the " + std::to_string(FSegmentOffset)
                     + " bytes already in " + FRecordFileName);
                return std::exchange(FReason, std::string());
            }
        }
        text += "segment start=" + FStart + " " + FSettingsText + " offset=" + std::to_string(FSegmentOffset)
                + "\n";
    }
    text += FPending;
    try {
        TFileStream stream(FFileName, mode, TFileLinks::Refuse);  // a name made here: never through a link
        stream.SeekToEnd();
        stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    } catch (const EStreamError& error) {
        Fail(std::string("Timing not kept: ") + error.what());
        return std::exchange(FReason, std::string());
    }
    FBegun = true;
    FPending.clear();
    return std::string();
}
