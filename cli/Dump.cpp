#include "cli/Dump.h"

#include "cli/BinaryOutput.h"
#include "cli/DumpTap.h"
#include "cli/DumpWriter.h"
#include "cli/Run.h"
#include "recordings/Checks.h"
#include "recordings/Frames.h"
#include "recordings/Framing.h"
#include "recordings/ModbusRtu.h"
#include "recordings/Pcapng.h"
#include "recordings/RecordTimes.h"
#include "recordings/SharedFile.h"
#include "recordings/TimingReader.h"
#include "recordings/TimingTexts.h"
#include "rtl/FileStream.h"
#include "rtl/Hex.h"
#include "rtl/SysUtils.h"
#include "rtl/UtcTime.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

bool Before(const TRecordRow& row, const std::optional<TDumpPoint>& from)
{
    if (!from) return false;
    return from->IsOffset ? row.Offset + row.Length <= from->Value : row.Time < from->Value;
}

bool AtOrPast(const TRecordRow& row, const std::optional<TDumpPoint>& to)
{
    if (!to) return false;
    return to->IsOffset ? row.Offset >= to->Value : row.Time >= to->Value;
}

std::string PointText(const TDumpPoint& point)
{
    return point.IsOffset ? "@" + std::to_string(point.Value) : SecondsText(point.Value);
}

// --to reached before --from: a time and an offset (which only the
// recording relates) in the wrong order. Nothing was shown yet.
int RangeBackwards(const TCliOptions& options, std::FILE* err)
{
    std::fprintf(err, "wirescribe-cli: --from %s comes after --to %s in this recording. %s\n",
                 PointText(*options.From).c_str(), PointText(*options.To).c_str(), UsageHint().c_str());
    return ExitUsage;
}

int OutputFailed(const TOut& out, std::FILE* err)
{
    std::fprintf(err, "Output cut: %s\n", std::strerror(out.Error()));
    return ExitFileError;
}

// No timing file: rows of 16 bytes from their offsets.
int DumpUntimed(const TCliOptions& options, TSharedFile& record, int64_t size, std::FILE* out, std::FILE* err)
{
    if (options.DumpFormat == TDumpFormat::Pcapng) {
        std::fputs("pcapng needs the times of a timing file\n", err);
        return ExitFileError;
    }
    // A time where there are no times is a mistake in the command line.
    for (const std::optional<TDumpPoint>& point : {options.From, options.To})
        if (point && !point->IsOffset) {
            std::fprintf(err, "wirescribe-cli: %s %s needs the times of a timing file: give @OFFSET. %s\n",
                         point == options.From ? "--from" : "--to", PointText(*point).c_str(), UsageHint().c_str());
            return ExitUsage;
        }
    if (options.Frame) {
        std::fprintf(err, "--frame needs the chunks and times of a timing file\n");
        return ExitFileError;
    }
    int64_t from = options.From ? options.From->Value / BytesPerLine * BytesPerLine : 0;
    const int64_t to = options.To ? std::min(options.To->Value, size) : size;
    TOut output(out);
    TRecordBytes bytes(record);
    TDumpWriter writer(options, output, bytes, false);
    writer.Begin();
    for (; from < to && !output.Failed(); from += BytesPerLine) {
        const TRecordRow row{from, std::min<int64_t>(BytesPerLine, size - from), 0, 0, 0, 0};
        if (!writer.Row(row, 0, nullptr)) {
            std::fprintf(err, "Cannot read %s: %s\n", PrintableText(record.Path(), 4096).c_str(),
                         writer.ReadError.c_str());
            return ExitFileError;
        }
    }
    writer.End();
    output.Flush();
    return output.Failed() ? OutputFailed(output, err) : ExitDone;
}

// The check the Modbus RTU decoder makes itself.
bool SharesModbusCrc(const TCheckSetting& setting)
{
    return setting == TCheckSetting{TCheckKind::Crc16Modbus, true};
}

// --frame: the recording cut by the rule, a row a frame, each with its
// check and what it decodes to; a summary line to `err` at the end. The
// framer reads the bytes through a reader of its own, the writer through
// the one it is given.
int DumpFrames(const TCliOptions& options, TSharedFile& record, TSharedFile& timing, int64_t size,
               const std::string& shownPath, const std::string& timingPath, std::FILE* out, std::FILE* err)
{
    TOut output(out);
    TRecordBytes bytes(record);
    TRecordBytes framed(record);
    TDumpWriter writer(options, output, bytes, true);
    writer.Begin();
    TSharedFileSource source(timing, 0);
    TTimingReader reader(source);
    TSegmentHead previous;  // the segment before the current one
    TSegmentHead current;
    TModbusDecoder decoder;
    TFrameCounts counts;
    TFrameNotes notes;
    int64_t previousTime = 0;
    bool any = false;
    bool past = false;
    bool failed = false;
    const bool rawPayload = options.Frame->Rule == TFrameRule::Gap || options.Frame->Rule == TFrameRule::Length
                            || (options.Frame->Rule == TFrameRule::Delimiter && options.Frame->KeepDelimiter);
    TFramer framer(*options.Frame, [&](const TFrame& frame) {
        if (past || failed) return;
        const TRecordRow& row = frame.Row;
        const int64_t delta = any ? row.Time - previousTime : 0;
        previousTime = row.Time;
        any = true;
        if (AtOrPast(row, options.To)) {
            past = true;
            return;
        }
        // Frames before --from are decoded all the same: a response shown
        // may answer a request that is not.
        const bool shown = !Before(row, options.From);
        // Cleared field by field: their strings keep their room for the next frame.
        notes.Payload.clear();
        notes.Check.clear();
        notes.CheckText.clear();
        notes.Decoded.clear();
        notes.Answers = -1;
        notes.Problem = frame.Problem;
        if (frame.Cut() && notes.Problem.empty())
            notes.Problem = "cut: " + std::to_string(frame.PayloadLength) + " bytes, "
                            + std::to_string(frame.Payload.size()) + " kept";
        if (!rawPayload)
            notes.Payload = HexBytesText(
                std::string_view(reinterpret_cast<const char*>(frame.Payload.data()), frame.Payload.size()));
        // One CRC for both: the check's verdict is the decoder's when they
        // are the same check over the same bytes.
        TCheckResult result;
        if (options.Check && shown)
            result = CheckFrame(*options.Check, frame.Payload.data(), frame.Payload.size(), frame.Cut());
        if (options.DecodeModbus) {
            const bool known = options.Check && shown && SharesModbusCrc(*options.Check)
                               && (result.Verdict == TCheckVerdict::Good || result.Verdict == TCheckVerdict::Bad);
            TModbusFrame decoded =
                decoder.Decode(frame.Payload.data(), frame.Payload.size(), row.Offset,
                               known ? std::optional<bool>(result.Verdict == TCheckVerdict::Good) : std::nullopt);
            notes.Decoded = std::move(decoded.Text);
            notes.Answers = decoded.Pair;
            if (shown) ++counts.Kinds[static_cast<int>(decoded.Kind)];
        }
        if (!shown) return;
        if (options.Check) {
            notes.Check = std::string(VerdictName(result.Verdict));
            notes.CheckText = VerdictText(*options.Check, result);
            ++counts.Verdicts[static_cast<int>(result.Verdict)];
        }
        ++counts.Frames;
        if (!notes.Problem.empty()) ++counts.Problems;
        writer.Notes = &notes;
        const TSegmentHead& head = row.Segment + 1 == current.Number ? current : previous;
        if (!writer.Row(row, delta, &head)) {
            std::fprintf(err, "Cannot read %s: %s\n", shownPath.c_str(), writer.ReadError.c_str());
            failed = true;
        }
    });
    for (TTimingItem item; !past && !failed && !output.Failed() && (item = reader.Next()) != TTimingItem::End;) {
        if (item == TTimingItem::Problem) {
            std::fprintf(err, "%s\n", TimingProblemText(reader.Problem(), timingPath).c_str());
            return ExitFileError;
        }
        if (item == TTimingItem::Segment) {
            framer.Segment(reader.Segment());
            previous = current;
            current = HeadOf(reader.Segment(), reader.Place().Segments);
            continue;
        }
        const TChunkRead& chunk = reader.Chunk();
        if (chunk.Offset >= size) break;  // appended since the check: the dump shows what was there
        framer.Chunk(chunk);
        for (int64_t at = chunk.Offset, end = std::min(size, chunk.Offset + chunk.Length);
             at < end && !past && !failed;) {
            const uint8_t* piece = nullptr;
            const int64_t n = framed.At(at, end - at, piece);
            if (n <= 0) {
                std::fprintf(err, "Cannot read %s: %s\n", shownPath.c_str(),
                             n < 0 ? "a read failed" : "the file became shorter while it was read");
                return ExitFileError;
            }
            framer.Bytes(piece, static_cast<size_t>(n));
            at += n;
        }
    }
    if (!past && !failed) framer.Finish();
    if (failed) return ExitFileError;
    writer.End();
    output.Flush();
    if (output.Failed()) return OutputFailed(output, err);
    std::fprintf(err, "%s\n", FrameSummary(options, counts).c_str());
    return ExitDone;
}

}  // namespace

namespace {

int RunDumpTo(const TCliOptions& options, std::FILE* out, std::FILE* err);

}  // namespace

// -o OUT, or standard output (binary for pcapng: no line ends changed).
int RunDump(const TCliOptions& options, std::FILE* out, std::FILE* err)
{
    if (options.DumpOutput.empty()) {
        if (options.DumpFormat == TDumpFormat::Pcapng) SetBinaryOutput(out);
        return RunDumpTo(options, out, err);
    }
    std::FILE* file = std::fopen(options.DumpOutput.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(err, "Cannot write %s: %s\n", PrintableText(options.DumpOutput, 4096).c_str(),
                     std::strerror(errno));
        return ExitFileError;
    }
    const int status = RunDumpTo(options, file, err);
    if (std::fclose(file) != 0 && status == ExitDone) {
        std::fprintf(err, "Cannot write %s: %s\n", PrintableText(options.DumpOutput, 4096).c_str(),
                     std::strerror(errno));
        return ExitFileError;
    }
    return status;
}

namespace {

int RunDumpTo(const TCliOptions& options, std::FILE* out, std::FILE* err)
{
    const std::string& path = options.DumpFile;
    const std::string shownPath = PrintableText(path, 4096);
    // A tap's recording: its streams on one timeline (pcapng: binary output, set by RunDump).
    if (IsTapRecording(path)) return DumpTap(options, out, err);
    if (!options.DumpStream.empty()) {
        std::fprintf(err, "wirescribe-cli: --stream is for a tap recording: %s is a recording of one port. %s\n",
                     shownPath.c_str(), UsageHint().c_str());
        return ExitUsage;
    }
    TSharedFile record;
    if (!record.Open(path)) {
        std::fprintf(err, "Cannot open %s: %s\n", shownPath.c_str(), record.Error().c_str());
        return ExitFileError;
    }
    const int64_t size = record.Size();
    if (size < 0) {
        std::fprintf(err, "Cannot read %s: %s\n", shownPath.c_str(), record.Error().c_str());
        return ExitFileError;
    }

    const std::string timingPath = TimingFileName(path);
    if (!FileExists(timingPath)) {
        std::fprintf(err, "%s (times unknown: offsets only)\n", TimingMissingText(timingPath).c_str());
        std::fflush(err);
        return DumpUntimed(options, record, size, out, err);
    }
    TSharedFile timing;
    if (!timing.Open(timingPath)) {
        std::fprintf(err, "%s\n", TimingUnreadableText(timingPath).c_str());
        return ExitFileError;
    }

    try {
        // First the whole timing file is checked against the record, as the
        // playback checks it, so that a dump never stops half way on a
        // damaged line.
        {
            TSharedFileSource source(timing, 0);
            TTimingReader reader(source);
            TTimingItem item;
            while ((item = reader.Next()) == TTimingItem::Segment || item == TTimingItem::Chunk) {}
            if (item == TTimingItem::Problem) {
                std::fprintf(err, "%s\n", TimingProblemText(reader.Problem(), timingPath).c_str());
                return ExitFileError;
            }
            if (reader.Place().End != size) {
                std::fprintf(err, "%s\n", TimingLengthText(reader.Place().End, size, timingPath).c_str());
                return ExitFileError;
            }
        }

        if (options.Frame) return DumpFrames(options, record, timing, size, shownPath, timingPath, out, err);
        TOut output(out);
        TRecordBytes bytes(record);
        TDumpWriter writer(options, output, bytes, true);
        // Begun with the first row shown (or at the end): a range refused on the
        // way prints nothing.
        bool begun = false;
        const auto begin = [&] {
            if (!begun) writer.Begin();
            begun = true;
        };
        TSharedFileSource source(timing, 0);
        TTimingReader reader(source);
        TFrameJoiner joiner(options.GapMicros.value_or(0));
        TSegmentHead current;  // of the last segment line read
        TSegmentHead openHead;  // of the row being joined
        int64_t previousTime = 0;  // of the row before, shown or not
        bool any = false;
        // A time and an offset: only the rows tell which comes first. --to
        // reached before a row was shown puts the end before the start.
        const bool mixedRange = options.From && options.To && options.From->IsOffset != options.To->IsOffset;
        bool shown = false;
        const auto show = [&](const TRecordRow& row, const TSegmentHead& head) {
            const int64_t delta = any ? row.Time - previousTime : 0;
            previousTime = row.Time;
            any = true;
            if (Before(row, options.From)) return true;
            shown = true;
            begin();
            if (!writer.Row(row, delta, &head)) {
                std::fprintf(err, "Cannot read %s: %s\n", shownPath.c_str(), writer.ReadError.c_str());
                return false;
            }
            return true;
        };
        bool past = false;  // a row at or past --to: the rest is too
        for (TTimingItem item; !past && !output.Failed() && (item = reader.Next()) != TTimingItem::End;) {
            if (item == TTimingItem::Problem) {
                // Changed since the check (a new recording replaced it).
                std::fprintf(err, "%s\n", TimingProblemText(reader.Problem(), timingPath).c_str());
                return ExitFileError;
            }
            if (item == TTimingItem::Segment) {
                current = HeadOf(reader.Segment(), reader.Place().Segments);
                continue;
            }
            if (reader.Chunk().Offset >= size) break;  // appended since the check: the dump shows what was there
            TRecordRow done;
            bool hadDone = false;
            if (joiner.Add(reader.Chunk(), done, hadDone)) {
                const TSegmentHead doneHead = openHead;
                openHead = current;
                if (hadDone) {
                    if (AtOrPast(done, options.To)) {
                        if (mixedRange && !shown) return RangeBackwards(options, err);
                        past = true;
                        break;
                    }
                    if (!show(done, doneHead)) return ExitFileError;
                }
            }
        }
        if (!past && mixedRange && !shown && joiner.Open().Chunks > 0 && AtOrPast(joiner.Open(), options.To))
            return RangeBackwards(options, err);
        if (!past && joiner.Open().Chunks > 0 && !AtOrPast(joiner.Open(), options.To) && !output.Failed()) {
            if (!show(joiner.Open(), openHead)) return ExitFileError;
        }
        begin();
        writer.End();
        output.Flush();
        return output.Failed() ? OutputFailed(output, err) : ExitDone;
    } catch (const EStreamError&) {
        std::fprintf(err, "%s\n", TimingUnreadableText(timingPath).c_str());
        return ExitFileError;
    }
}

}  // namespace
