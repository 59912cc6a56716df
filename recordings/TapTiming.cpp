#include "recordings/TapTiming.h"

#include "recordings/TimingFile.h"
#include "recordings/TimingReader.h"
#include "recordings/TimingTexts.h"

#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"
#include "rtl/UtcTime.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

namespace {

// A tap's timing file is read whole: this bounds what a damaged one takes.
constexpr int64_t MaxTapTimingBytes = int64_t{1} << 30;

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string Shown(const std::string& path)
{
    return PrintableText(path, 4096);
}

// %XX for blanks, '%' and control characters: a segment line's words have no blanks.
std::string EncodePort(const std::string& port)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : port) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '%') {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int HexValue(char c)
{
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool DecodePort(std::string_view text, std::string& port)
{
    port.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            port += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        port += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

bool ParseTapCount(std::string_view text, int64_t max, int64_t& value)
{
    if (text.empty() || text.size() > 19) return false;
    int64_t result = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return false;
        result = result * 10 + (c - '0');
    }
    if (result > max) return false;
    value = result;
    return true;
}

std::vector<std::string_view> TapTimingWords(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

bool ParseTapSegmentWords(const std::vector<std::string_view>& words, std::string& streamName, TTapSegment& segment,
                          std::string& what)
{
    const auto fail = [&what](const char* why) {
        what = why;
        return false;
    };
    streamName.clear();
    segment = TTapSegment{};
    bool haveOffset = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string_view::npos || eq == 0) return fail("a segment word is not key=value");
        const std::string_view key = words[i].substr(0, eq);
        const std::string_view value = words[i].substr(eq + 1);
        if (key == "stream") {
            if (!ValidStreamName(value)) return fail("bad stream name");
            streamName = std::string(value);
        } else if (key == "offset") {
            if (!ParseTapCount(value, INT64_MAX / 2, segment.Offset)) return fail("bad offset");
            haveOffset = true;
        } else if (key == "port") {
            if (!DecodePort(value, segment.Port)) return fail("bad port");
        } else if (key == "start") {
            segment.Start = std::string(value);
        } else if (key == "line") {
            segment.Line = std::string(value);
        } else if (key == "flow") {
            segment.Flow = std::string(value);
        }
    }
    if (streamName.empty()) return fail("segment without stream");
    if (!haveOffset) return fail("segment without offset");
    return true;
}

size_t TTapTiming::Find(std::string_view name) const
{
    for (size_t i = 0; i < Streams.size(); ++i)
        if (Streams[i].Name == name) return i;
    return Streams.size();
}

bool ValidStreamName(std::string_view name)
{
    if (name.empty() || name.size() > 16 || !IsLetter(name[0]) || name == "segment") return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return IsLetter(c) || IsDigit(c) || c == '-' || c == '_'; });
}

std::string TapStreamFileName(const std::string& recordingName, const std::string& stream)
{
    return recordingName + "." + stream;
}

bool IsTapTimingText(std::string_view text)
{
    return text.substr(0, TapTimingHeader.size() + 1) == std::string(TapTimingHeader) + "\n";
}

bool ParseTapTiming(std::string_view text, TTapTiming& timing, size_t& lineNumber, std::string& what)
{
    timing = TTapTiming{};
    lineNumber = 0;
    what.clear();
    const auto fail = [&](std::string reason) {
        what = std::move(reason);
        return false;
    };
    size_t at = 0;
    int64_t lastMicros = 0;
    while (at < text.size()) {
        const size_t newline = text.find('\n', at);
        ++lineNumber;
        if (newline == std::string_view::npos) {
            // Cut short: ignored (the header line must be whole).
            if (lineNumber == 1) return fail("no header");
            timing.CutShort = true;
            break;
        }
        const std::string_view line = text.substr(at, newline - at);
        at = newline + 1;
        if (line.size() > MaxTimingLine) return fail("line too long");
        if (lineNumber == 1) {
            if (line != TapTimingHeader) return fail("not a version 2 timing file");
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string_view> words = TapTimingWords(line);
        if (words[0] == "segment") {
            std::string streamName;
            TTapSegment segment;
            std::string why;
            if (!ParseTapSegmentWords(words, streamName, segment, why)) return fail(why.c_str());
            size_t index = timing.Find(streamName);
            if (index == timing.Streams.size()) {
                if (segment.Offset != 0) return fail("a stream's first segment must begin at offset 0");
                TTapStream stream;
                stream.Name = streamName;
                stream.Port = segment.Port;
                timing.Streams.push_back(std::move(stream));
            } else if (segment.Offset != timing.Streams[index].Length) {
                return fail("segment offset does not continue its stream");
            }
            timing.Streams[index].Segments.push_back(std::move(segment));
            continue;
        }
        if (words.size() != 4) return fail("a chunk line has 4 words");
        const size_t index = timing.Find(words[0]);
        if (index == timing.Streams.size()) return fail("chunk of a stream without segment");
        TTapChunk chunk;
        chunk.Stream = index;
        if (!ParseTapCount(words[1], INT64_MAX / 2, chunk.Offset)
            || !ParseTapCount(words[2], INT64_MAX / 2, chunk.Length)
            || !ParseTapCount(words[3], MaxTimingMicros, chunk.Micros))
            return fail("bad number");
        if (chunk.Length == 0) return fail("empty chunk");
        TTapStream& stream = timing.Streams[index];
        if (chunk.Offset != stream.Length) return fail("chunk does not continue its stream");
        if (chunk.Micros < lastMicros) return fail("time goes back");
        if (stream.Length > INT64_MAX / 2 - chunk.Length) return fail("bad number");
        lastMicros = chunk.Micros;
        stream.Length += chunk.Length;
        chunk.Segment = stream.Segments.size() - 1;
        timing.Chunks.push_back(chunk);
    }
    lineNumber = 0;
    return true;
}

TTapCheck ReadTapTiming(const std::string& recordingName)
{
    TTapCheck check;
    const std::string path = TimingFileName(recordingName);
    if (!FileExists(path)) {
        check.Reason = TimingMissingText(path);
        return check;
    }
    std::string text;
    try {
        TFileStream stream(path, TFileMode::fmOpenRead);
        const int64_t size = stream.Size();
        if (size > MaxTapTimingBytes) {
            check.Reason = "Timing file is larger than 1 GiB: " + Shown(path);
            return check;
        }
        text.resize(static_cast<size_t>(size));
        size_t got = 0;
        while (got < text.size()) {
            const int32_t n =
                stream.Read(text.data() + got, static_cast<int32_t>(std::min<size_t>(text.size() - got, 1 << 20)));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    } catch (const EStreamError&) {
        check.Reason = TimingUnreadableText(path);
        return check;
    }
    if (!IsTapTimingText(text)) {
        if (text.rfind("# wirescribe timing 1\n", 0) == 0)
            check.Reason = "Timing file version 1 is not a tap recording: " + Shown(path);
        else
            check.Reason = "Timing file malformed at line 1: " + Shown(path) + " (not a version 2 timing file)";
        return check;
    }
    size_t line = 0;
    std::string what;
    if (!ParseTapTiming(text, check.Timing, line, what)) {
        check.Reason = "Timing file malformed at line " + std::to_string(line) + ": " + Shown(path) + " (" + what + ")";
        check.Timing = TTapTiming{};
        return check;
    }
    for (const TTapStream& stream : check.Timing.Streams) {
        const std::string file = TapStreamFileName(recordingName, stream.Name);
        // Its size only: the file may be open in this program already (a playback of it).
        std::error_code error;
        const auto status = std::filesystem::status(file, error);
        const int64_t size = std::filesystem::is_regular_file(status)
                                 ? static_cast<int64_t>(std::filesystem::file_size(file, error))
                                 : -1;
        if (size < 0 || error) {
            check.Reason = "Stream file missing or unreadable: " + Shown(file);
            check.Timing = TTapTiming{};
            return check;
        }
        if (size != stream.Length) {
            check.Reason = "Timing file describes " + std::to_string(stream.Length) + " bytes of stream " + stream.Name
                           + ", its file has " + std::to_string(size) + ": " + Shown(path);
            check.Timing = TTapTiming{};
            return check;
        }
    }
    check.Ok = true;
    return check;
}

bool ReadTapStreamTiming(const std::string& streamFile, int64_t length, TTimingCheck& check)
{
    const size_t dot = streamFile.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string name = streamFile.substr(0, dot);
    const std::string stream = streamFile.substr(dot + 1);
    if (!ValidStreamName(stream) || !FileExists(TimingFileName(name))) return false;
    const TTapCheck tap = ReadTapTiming(name);
    if (!tap.Ok) {
        // A tap recording that cannot be read: its reason, when it is one.
        if (tap.Reason.rfind("Timing file version 1", 0) == 0) return false;
        check = TTimingCheck{};
        check.Reason = tap.Reason;
        return true;
    }
    const size_t index = tap.Timing.Find(stream);
    if (index == tap.Timing.Streams.size()) return false;
    check = TTimingCheck{};
    const TTapStream& source = tap.Timing.Streams[index];
    for (const TTapSegment& segment : source.Segments) {
        TTimingSegment plain;
        plain.Offset = segment.Offset;
        plain.Start = segment.Start;
        plain.Line = segment.Line;
        plain.Flow = segment.Flow;
        check.File.Segments.push_back(std::move(plain));
    }
    std::vector<int64_t> first(source.Segments.size(), -1);
    for (const TTapChunk& chunk : tap.Timing.Chunks) {
        if (chunk.Stream != index) continue;
        if (first[chunk.Segment] < 0) first[chunk.Segment] = chunk.Micros;
        check.File.Segments[chunk.Segment].Chunks.push_back(
            {chunk.Offset, chunk.Length, chunk.Micros - first[chunk.Segment]});
    }
    check.File.Length = source.Length;
    if (check.File.Length != length) {
        check.Reason = TimingLengthText(check.File.Length, length, TimingFileName(name));
        check.File = TTimingFile{};
        return true;
    }
    check.Ok = true;
    return true;
}

TTapTimingWriter::TTapTimingWriter(std::string recordingName)
    : FFileName(TimingFileName(recordingName))
{}

size_t TTapTimingWriter::AddStream(const std::string& name, const std::string& port, const TPortSettings& settings)
{
    FStreams.push_back({name, port, LineSettingsText(settings), {}, 0, false});
    return FStreams.size() - 1;
}

void TTapTimingWriter::SetLine(size_t stream, const TPortSettings& settings)
{
    TStreamState& state = FStreams.at(stream);
    state.Settings = LineSettingsText(settings);
    EndSegment(stream);
}

void TTapTimingWriter::SetResolution(size_t stream, const std::string& resolution)
{
    FStreams.at(stream).Resolution = resolution;
}

void TTapTimingWriter::EndSegment(size_t stream)
{
    if (FLineOpen && FLineStream == stream) EndLine();
    FStreams.at(stream).InSegment = false;
}

void TTapTimingWriter::Add(size_t stream, int64_t length, int64_t arrivalNs)
{
    if (length <= 0) return;
    TStreamState& state = FStreams.at(stream);
    if (!FAny) {
        FAny = true;
        FFirstNs = arrivalNs;
    }
    const int64_t micros = std::max(FloorDiv(arrivalNs - FFirstNs, 1000), FLastMicros);
    FLastMicros = micros;
    if (!state.InSegment) {
        EndLine();
        using namespace std::chrono;
        const int64_t agoNs = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() - arrivalNs;
        const int64_t nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        FPending += "segment stream=" + state.Name + " port=" + EncodePort(state.Port)
                    + " start=" + FormatUtc(nowMs - FloorDiv(agoNs, 1000000)) + " " + state.Settings
                    + (state.Resolution.empty() ? "" : " resolution=" + state.Resolution)
                    + " offset=" + std::to_string(state.End) + "\n";
        state.InSegment = true;
    }
    if (FLineOpen && FLineStream == stream && micros - FLineMicros < MergeMicros) {
        FLineLength += length;
    } else {
        EndLine();
        FLineOpen = true;
        FLineStream = stream;
        FLineOffset = state.End;
        FLineLength = length;
        FLineMicros = micros;
    }
    state.End += length;
}

void TTapTimingWriter::EndLine()
{
    if (FLineOpen)
        FPending += FStreams[FLineStream].Name + " " + std::to_string(FLineOffset) + " " + std::to_string(FLineLength)
                    + " " + std::to_string(FLineMicros) + "\n";
    FLineOpen = false;
}

void TTapTimingWriter::Flush()
{
    EndLine();
    if (FBegun && FPending.empty()) return;
    std::string text;
    TFileMode mode = TFileMode::fmOpenReadWrite;
    if (!FBegun) {
        mode = TFileMode::fmCreate;
        text = std::string(TapTimingHeader) + "\n# stream offset length microseconds\n";
    }
    text += FPending;
    TFileStream stream(FFileName, mode, TFileLinks::Refuse);
    stream.SeekToEnd();
    stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    FBegun = true;
    FPending.clear();
}
