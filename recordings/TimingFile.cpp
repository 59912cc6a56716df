#include "recordings/TimingFile.h"

#include "recordings/TapTiming.h"
#include "recordings/TimingReader.h"
#include "recordings/TimingTexts.h"

#include "rtl/FileStream.h"
#include "rtl/UtcTime.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr std::string_view Header = "# wirescribe timing 1";

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

std::string ChunkLine(const TTimingChunk& chunk)
{
    return std::to_string(chunk.Offset) + " " + std::to_string(chunk.Length) + " " + std::to_string(chunk.Micros)
           + "\n";
}

}  // namespace

std::string TimingFileName(const std::string& recordFileName)
{
    return recordFileName + ".timing";
}

namespace {

// Reads a whole timing file from `source` into `file`. False with `problem`
// when it breaks the format.
bool ReadAll(TTimingSource& source, TTimingFile& file, TTimingProblem& problem)
{
    file = TTimingFile{};
    problem = TTimingProblem{};
    TTimingReader reader(source);
    for (;;) {
        switch (reader.Next()) {
        case TTimingItem::Segment: file.Segments.push_back(reader.Segment()); break;
        case TTimingItem::Chunk: {
            const TChunkRead& chunk = reader.Chunk();
            file.Segments.back().Chunks.push_back({chunk.Offset, chunk.Length, chunk.Micros});
            break;
        }
        case TTimingItem::End:
            file.Length = reader.Place().End;
            file.CutShort = reader.CutShort();
            return true;
        case TTimingItem::Problem: problem = reader.Problem(); return false;
        }
    }
}

// The timing file through a stream of this program: it is held while read.
class TStreamSource : public TTimingSource {
public:
    explicit TStreamSource(TFileStream& stream)
        : FStream(stream)
    {}
    size_t Read(char* buffer, size_t size) override
    {
        const int32_t n = FStream.Read(buffer, static_cast<int32_t>(std::min<size_t>(size, 1 << 20)));
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

private:
    TFileStream& FStream;
};

}  // namespace

bool ParseTiming(std::string_view text, TTimingFile& file, TTimingProblem& problem)
{
    TTimingText source(text);
    return ReadAll(source, file, problem);
}

TTimingCheck ReadTimingFile(const std::string& recordFileName, int64_t recordLength)
{
    TTimingCheck check;
    const std::string path = TimingFileName(recordFileName);
    if (!FileExists(path)) {
        // One stream of a tap recording (NAME.STREAM beside NAME.timing).
        if (ReadTapStreamTiming(recordFileName, recordLength, check)) return check;
        check.Reason = TimingMissingText(path);
        return check;
    }
    // Read as it streams in: the header is checked before anything else is
    // read, and no line longer than MaxTimingLine is kept.
    TTimingProblem problem;
    try {
        TFileStream stream(path, TFileMode::fmOpenRead);
        TStreamSource source(stream);
        if (!ReadAll(source, check.File, problem)) {
            check.Reason = TimingProblemText(problem, path);
            return check;
        }
    } catch (const EStreamError&) {
        check.File = TTimingFile{};
        check.Reason = TimingUnreadableText(path);
        return check;
    }
    if (check.File.Length != recordLength) {
        check.Reason = TimingLengthText(check.File.Length, recordLength, path);
        return check;
    }
    check.Ok = true;
    return check;
}

std::vector<TReplayChunk> ReplaySchedule(const TTimingFile& file)
{
    std::vector<TReplayChunk> schedule;
    int64_t base = 0;  // when the segment's first chunk is due
    for (const TTimingSegment& segment : file.Segments) {
        if (segment.Chunks.empty()) continue;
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
    if (settings.BitRate == 0) return {};
    const auto name = [](const char* const* names, unsigned code) {
        return code < 3 ? std::string(names[code]) : std::to_string(code);
    };
    return "line=" + std::to_string(settings.BitRate) + "," + std::to_string(settings.DataLength) + ","
           + name(parities, settings.Parity) + "," + name(stops, settings.StopBits)
           + " flow=" + name(flows, settings.FlowCntl);
}

TTimingWriter::TTimingWriter(std::string recordFileName, const TPortSettings& settings)
    : FRecordFileName(std::move(recordFileName)),
      FFileName(TimingFileName(FRecordFileName)),
      FSettingsText(LineSettingsText(settings))
{}

void TTimingWriter::Add(int64_t offset, int64_t length, int64_t arrivalNs)
{
    if (FFailed || length <= 0) return;
    if (FAny && offset != FEnd) {
        // Bytes went to the record file without being noted: the timing file
        // would no longer say which bytes came when.
        Fail("Timing not kept: the record file's bytes and the timing noted for " + FFileName + " no longer agree");
        return;
    }
    if (!FInSegment) {
        // The first run of a segment: the recording's first, or the first
        // after the device came back.
        EndLine();
        if (!FAny) FFirstOffset = offset;
        FAny = true;
        FInSegment = true;
        FEnd = offset;
        FFirstNs = arrivalNs;
        FLastMicros = 0;
        // The wall clock when the first chunk arrived.
        using namespace std::chrono;
        const int64_t agoNs = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() - arrivalNs;
        const int64_t nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        FPending += "segment start=" + FormatUtc(nowMs - FloorDiv(agoNs, 1000000))
                    + (FSettingsText.empty() ? "" : " " + FSettingsText)
                    + (FResolution.empty() ? "" : " resolution=" + FResolution) + " offset=" + std::to_string(offset)
                    + "\n";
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

void TTimingWriter::EndSegment()
{
    EndLine();
    FInSegment = false;
}

void TTimingWriter::EndLine()
{
    if (FLine.Length > 0) FPending += ChunkLine(FLine);
    FLine.Length = 0;
}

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
    if (FPending.empty()) return std::string();

    std::string text;
    TFileMode mode = TFileMode::fmOpenReadWrite;
    if (!FBegun) {
        if (FFirstOffset == 0) {
            // A new record file: a timing file left from an earlier one goes.
            mode = TFileMode::fmCreate;
            text = std::string(Header) + "\n# offset length microseconds\n";
        } else {
            const TTimingCheck check = ReadTimingFile(FRecordFileName, FFirstOffset);
            if (!check.Ok || check.File.CutShort) {
                Fail("Timing not kept: " + FFileName + " does not describe the " + std::to_string(FFirstOffset)
                     + " bytes already in " + FRecordFileName);
                return std::exchange(FReason, std::string());
            }
        }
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
