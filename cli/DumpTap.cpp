#include "cli/DumpTap.h"

#include "cli/DumpWriter.h"
#include "cli/Run.h"
#include "recordings/Framing.h"
#include "recordings/TapTiming.h"
#include "recordings/TimingFile.h"
#include "recordings/TurnAround.h"
#include "rtl/FileStream.h"

#include <cmath>
#include <map>

namespace {

// A row of one stream, with what the timeline needs of it.
struct TTapRow {
    size_t Stream = 0;
    TRecordRow Row;
    int64_t EndMicros = 0;  // its last chunk's arrival
    size_t Head = 0;  // index of its segment's head
    size_t Seq = 0;  // as cut: ties keep this order
    // --frame
    std::vector<uint8_t> Payload;
    int64_t PayloadLength = 0;
    std::string Problem;
    bool Cut() const { return PayloadLength > static_cast<int64_t>(Payload.size()); }
};

bool TapBefore(const TRecordRow& row, const std::optional<TDumpPoint>& from)
{
    return from && (from->IsOffset ? row.Offset + row.Length <= from->Value : row.Time < from->Value);
}

bool TapAtOrPast(const TRecordRow& row, const std::optional<TDumpPoint>& to)
{
    return to && (to->IsOffset ? row.Offset >= to->Value : row.Time >= to->Value);
}

}  // namespace

bool IsTapRecording(const std::string& name)
{
    // A tap writes no file NAME: beside one, NAME.timing belongs to it.
    if (FileExists(name)) return false;
    TSharedFile timing;
    if (!timing.Open(TimingFileName(name))) return false;
    char head[64] = {};
    const int64_t n =
        timing.ReadAt(0, reinterpret_cast<uint8_t*>(head), static_cast<int64_t>(TapTimingHeader.size() + 1));
    return n > 0 && IsTapTimingText(std::string_view(head, static_cast<size_t>(n)));
}

int DumpTap(const TCliOptions& options, std::FILE* out, std::FILE* err)
{
    const TTapCheck check = ReadTapTiming(options.DumpFile);
    if (!check.Ok) {
        std::fprintf(err, "%s\n", check.Reason.c_str());
        return ExitFileError;
    }
    const TTapTiming& timing = check.Timing;
    std::string names;
    for (const TTapStream& stream : timing.Streams) names += (names.empty() ? "" : ", ") + stream.Name;
    size_t only = timing.Streams.size();
    if (!options.DumpStream.empty()) {
        only = timing.Find(options.DumpStream);
        if (only == timing.Streams.size()) {
            std::fprintf(err, "wirescribe-cli: no stream %s in this recording (its streams: %s). %s\n",
                         options.DumpStream.c_str(), names.c_str(), UsageHint().c_str());
            return ExitUsage;
        }
    }
    for (const std::optional<TDumpPoint>& point : {options.From, options.To})
        if (point && point->IsOffset && only == timing.Streams.size()) {
            std::fprintf(err, "wirescribe-cli: %s @%lld is a byte offset of one stream: give --stream (%s). %s\n",
                         point == options.From ? "--from" : "--to", static_cast<long long>(point->Value), names.c_str(),
                         UsageHint().c_str());
            return ExitUsage;
        }

    // Every stream's file, read twice over: for the framer, for the writer.
    const size_t count = timing.Streams.size();
    std::vector<std::unique_ptr<TSharedFile>> files;
    std::vector<std::unique_ptr<TRecordBytes>> bytes, framed;
    for (const TTapStream& stream : timing.Streams) {
        auto file = std::make_unique<TSharedFile>();
        const std::string path = TapStreamFileName(options.DumpFile, stream.Name);
        if (!file->Open(path)) {
            std::fprintf(err, "Cannot open %s: %s\n", PrintableText(path, 4096).c_str(), file->Error().c_str());
            return ExitFileError;
        }
        bytes.push_back(std::make_unique<TRecordBytes>(*file));
        framed.push_back(std::make_unique<TRecordBytes>(*file));
        files.push_back(std::move(file));
    }

    // The segments' heads, numbered as they come on the timeline.
    std::vector<TSegmentHead> heads;
    std::map<std::pair<size_t, size_t>, size_t> headOf;
    std::map<std::pair<size_t, size_t>, int64_t> firstMicros;
    for (const TTapChunk& chunk : timing.Chunks) {
        const auto key = std::make_pair(chunk.Stream, chunk.Segment);
        if (headOf.count(key)) continue;
        const TTapSegment& segment = timing.Streams[chunk.Stream].Segments[chunk.Segment];
        TTimingSegment plain;
        plain.Offset = segment.Offset;
        plain.Start = segment.Start;
        plain.Line = segment.Line;
        plain.Flow = segment.Flow;
        heads.push_back(HeadOf(plain, static_cast<int64_t>(heads.size()) + 1));
        headOf[key] = heads.size() - 1;
        firstMicros[key] = chunk.Micros;
    }

    // Rows per stream: chunks joined by --gap, or frames cut by --frame.
    std::vector<TTapRow> rows;
    std::vector<std::vector<std::pair<int64_t, int64_t>>> chunkTimes(count);  // (offset, micros) per stream
    const auto endMicros = [&](size_t stream, const TRecordRow& row) {
        const auto& times = chunkTimes[stream];
        const int64_t last = row.Offset + std::max<int64_t>(row.Length, 1) - 1;
        auto it = std::upper_bound(times.begin(), times.end(), std::make_pair(last, INT64_MAX));
        return it == times.begin() ? row.Time : std::prev(it)->second;
    };
    const auto chunkRead = [&](const TTapChunk& chunk) {
        TChunkRead read;
        read.Offset = chunk.Offset;
        read.Length = chunk.Length;
        read.Micros = chunk.Micros;
        read.Since = chunk.Micros - firstMicros[{chunk.Stream, chunk.Segment}];
        read.Time = chunk.Micros;
        read.Segment = static_cast<int64_t>(chunk.Segment);
        return read;
    };
    const auto addRow = [&](size_t stream, const TRecordRow& row, TTapRow more) {
        more.Stream = stream;
        more.Row = row;
        more.Head = headOf[{stream, static_cast<size_t>(row.Segment)}];
        more.Seq = rows.size();
        rows.push_back(std::move(more));
    };
    if (options.Frame) {
        std::vector<std::unique_ptr<TFramer>> framers;
        std::vector<size_t> segmentFed(count, SIZE_MAX);
        for (size_t s = 0; s < count; ++s)
            framers.push_back(std::make_unique<TFramer>(*options.Frame, [&, s](const TFrame& frame) {
                TTapRow row;
                row.Payload = frame.Payload;
                row.PayloadLength = frame.PayloadLength;
                row.Problem = frame.Problem;
                addRow(s, frame.Row, std::move(row));
            }));
        for (const TTapChunk& chunk : timing.Chunks) {
            const TTapStream& stream = timing.Streams[chunk.Stream];
            chunkTimes[chunk.Stream].push_back({chunk.Offset, chunk.Micros});
            TFramer& framer = *framers[chunk.Stream];
            if (segmentFed[chunk.Stream] != chunk.Segment) {
                const TTapSegment& segment = stream.Segments[chunk.Segment];
                TTimingSegment plain;
                plain.Offset = segment.Offset;
                plain.Start = segment.Start;
                plain.Line = segment.Line;
                plain.Flow = segment.Flow;
                framer.Segment(plain);
                segmentFed[chunk.Stream] = chunk.Segment;
            }
            framer.Chunk(chunkRead(chunk));
            for (int64_t at = chunk.Offset, end = chunk.Offset + chunk.Length; at < end;) {
                const uint8_t* piece = nullptr;
                const int64_t n = framed[chunk.Stream]->At(at, end - at, piece);
                if (n <= 0) {
                    std::fprintf(err, "Cannot read %s: %s\n",
                                 PrintableText(TapStreamFileName(options.DumpFile, stream.Name), 4096).c_str(),
                                 n < 0 ? "a read failed" : "the file became shorter while it was read");
                    return ExitFileError;
                }
                framer.Bytes(piece, static_cast<size_t>(n));
                at += n;
            }
        }
        for (auto& framer : framers) framer->Finish();
    } else {
        std::vector<TFrameJoiner> joiners(count, TFrameJoiner(options.GapMicros.value_or(0)));
        for (const TTapChunk& chunk : timing.Chunks) {
            chunkTimes[chunk.Stream].push_back({chunk.Offset, chunk.Micros});
            TRecordRow done;
            bool hadDone = false;
            if (joiners[chunk.Stream].Add(chunkRead(chunk), done, hadDone) && hadDone) addRow(chunk.Stream, done, {});
        }
        for (size_t s = 0; s < count; ++s)
            if (joiners[s].Open().Chunks > 0) addRow(s, joiners[s].Open(), {});
    }
    for (TTapRow& row : rows) row.EndMicros = endMicros(row.Stream, row.Row);
    std::stable_sort(rows.begin(), rows.end(), [](const TTapRow& a, const TTapRow& b) {
        return a.Row.Time != b.Row.Time ? a.Row.Time < b.Row.Time : a.Seq < b.Seq;
    });

    TOut output(out);
    TSharedFile none;  // the writer's bytes until the first row's stream
    TRecordBytes noBytes(none);
    TDumpWriter writer(options, output, noBytes, true);
    writer.Tap = true;
    for (const TTapStream& stream : timing.Streams)
        writer.TapInterfaces.push_back(
            {"wirescribe:" + PrintableText(TapStreamFileName(options.DumpFile, stream.Name), 200),
             "stream " + stream.Name + " from " + PrintableText(stream.Port, 200)
                 + (stream.Segments.empty() || stream.Segments[0].Line.empty() ? ""
                                                                               : ", line " + stream.Segments[0].Line)});
    for (const TTapStream& stream : timing.Streams)
        writer.StreamWidth = std::max(writer.StreamWidth, static_cast<int>(stream.Name.size()));
    writer.Begin();
    TModbusDecoder decoder;
    TFrameCounts counts;
    TFrameNotes notes;
    const bool rawPayload = options.Frame
                            && (options.Frame->Rule == TFrameRule::Gap || options.Frame->Rule == TFrameRule::Length
                                || (options.Frame->Rule == TFrameRule::Delimiter && options.Frame->KeepDelimiter));
    // Turn-arounds by (from stream, to stream), of the rows shown.
    std::map<std::pair<size_t, size_t>, std::vector<int64_t>> turns;
    const TTapRow* before = nullptr;  // of any stream
    std::optional<int64_t> previousTime;  // of the streams shown
    for (const TTapRow& row : rows) {
        std::optional<int64_t> turn;
        if (before) turn = TurnAround(before->Stream, before->EndMicros, row.Stream, row.Row.Time);
        const TTapRow* from = before;
        before = &row;
        if (only != count && row.Stream != only) continue;
        const int64_t delta = previousTime ? row.Row.Time - *previousTime : 0;
        previousTime = row.Row.Time;
        if (options.Frame && options.DecodeModbus) {
            const TModbusFrame decoded = decoder.Decode(row.Payload.data(), row.Payload.size(), row.Row.Offset);
            notes.Decoded = decoded.Text;
            notes.Answers = decoded.Pair;
            if (!TapBefore(row.Row, options.From) && !TapAtOrPast(row.Row, options.To))
                ++counts.Kinds[static_cast<int>(decoded.Kind)];
        }
        if (TapBefore(row.Row, options.From)) continue;
        if (TapAtOrPast(row.Row, options.To)) break;
        if (turn) turns[{from->Stream, row.Stream}].push_back(*turn);
        if (options.Frame) {
            notes.Problem = row.Problem;
            if (row.Cut() && notes.Problem.empty())
                notes.Problem = "cut: " + std::to_string(row.PayloadLength) + " bytes, "
                                + std::to_string(row.Payload.size()) + " kept";
            notes.Payload = rawPayload ? std::string()
                                       : HexBytesText(std::string_view(
                                           reinterpret_cast<const char*>(row.Payload.data()), row.Payload.size()));
            if (options.Check) {
                const TCheckResult result =
                    CheckFrame(*options.Check, row.Payload.data(), row.Payload.size(), row.Cut());
                notes.Check = std::string(VerdictName(result.Verdict));
                notes.CheckText = VerdictText(*options.Check, result);
                ++counts.Verdicts[static_cast<int>(result.Verdict)];
            }
            ++counts.Frames;
            if (!notes.Problem.empty()) ++counts.Problems;
            writer.Notes = &notes;
        }
        writer.Stream = timing.Streams[row.Stream].Name;
        writer.Turn = turn;
        writer.TapInterface = static_cast<uint32_t>(row.Stream);
        writer.SetBytes(*bytes[row.Stream]);
        if (!writer.Row(row.Row, delta, &heads[row.Head])) {
            std::fprintf(err, "Cannot read %s: %s\n",
                         PrintableText(TapStreamFileName(options.DumpFile, writer.Stream), 4096).c_str(),
                         writer.ReadError.c_str());
            return ExitFileError;
        }
        if (output.Failed()) break;
    }
    writer.End();
    output.Flush();
    if (output.Failed()) {
        std::fprintf(err, "Output cut: %s\n", std::strerror(output.Error()));
        return ExitFileError;
    }
    if (options.Frame) std::fprintf(err, "%s\n", FrameSummary(options, counts).c_str());
    for (auto& [pair, values] : turns) {
        std::sort(values.begin(), values.end());
        std::fprintf(err, "Turn-around %s -> %s: %zu %s, min %s s, median %s s, p99 %s s\n",
                     timing.Streams[pair.first].Name.c_str(), timing.Streams[pair.second].Name.c_str(), values.size(),
                     values.size() == 1 ? "turn" : "turns", SecondsText(values.front()).c_str(),
                     SecondsText(NearestRankPercentile(values, 0.5)).c_str(),
                     SecondsText(NearestRankPercentile(values, 0.99)).c_str());
    }
    return ExitDone;
}
