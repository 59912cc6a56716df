// The rows' index of a tap recording (recordings/RecordIndex.h): its timing
// file read with TTapTimingReader, each stream's bytes from its own file.

#include "recordings/RecordIndex.h"

#include "recordings/SharedFile.h"
#include "recordings/TimingTexts.h"
#include "recordings/TurnAround.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// The length of the file at `path`, or -1 when it cannot be opened.
int64_t TapFileLength(const std::string& path)
{
    TSharedFile file;
    return file.Open(path) ? file.Size() : -1;
}

}  // namespace

void TRecordIndex::StepTap(int64_t budgetBytes, TIndexStep& step)
{
    const auto restart = [&] {
        Restart();
        step.Reset = step.RowsBefore > 0;
        step.RowsBefore = 0;
    };
    TSharedFile timing;
    if (!timing.Open(FTimingFileName)) {
        restart();
        FNote = "Cannot open " + PrintableText(FTimingFileName, 4096) + ": " + timing.Error();
        FIndexing = false;
        return;
    }
    const int64_t timingLength = timing.Size();
    if (timingLength < FTapPlace.Position) restart();  // a new recording replaced the file
    FStreamLengths.resize(FTapPlace.Streams.size());
    for (size_t i = 0; i < FStreamLengths.size(); ++i) {
        FStreamLengths[i] = TapFileLength(StreamFileName(i));
        if (FStreamLengths[i] >= 0 && FStreamLengths[i] < FTapPlace.Streams[i].End) {
            restart();  // a stream's file shrank: read everything again
            break;
        }
    }
    FTimingLength = timingLength;
    const int64_t completedBefore = FCompleted;
    const TRecordRow openBefore = FJoiner.Open();
    const int64_t start = FTapPlace.Position;
    int64_t beyond = -1;  // the end of a chunk its stream's file does not hold
    size_t onlyIndex = SIZE_MAX;  // the stream shown alone, once met
    size_t beyondStream = 0;
    try {
        TSharedFileSource source(timing, FTapPlace.Position);
        TTapTimingReader reader(source, FTapPlace);
        for (;;) {
            const TTimingItem item = reader.Next();
            if (item == TTimingItem::End) {
                FIndexing = false;
                break;
            }
            if (item == TTimingItem::Problem) {
                FNote = TimingProblemText(reader.Problem(), FTimingFileName);
                FIndexing = false;
                DropPagesFrom(std::max<int64_t>(step.RowsBefore - 1, 0));
                return;
            }
            if (item == TTimingItem::Segment) {
                FSegments.push_back(ViewSegment(reader.Segment()));
                const size_t stream = reader.SegmentStream();
                if (stream >= FStreamLengths.size()) {
                    FStreamLengths.resize(stream + 1);
                    FStreamLengths[stream] = TapFileLength(FRecordFileName + "." + reader.Place().Streams[stream].Name);
                }
            } else {
                const TChunkRead& chunk = reader.Chunk();
                const size_t stream = reader.ChunkStream();
                if (chunk.Offset + chunk.Length > FStreamLengths[stream]) {
                    // Described, but not (yet) in its file: not a row.
                    beyond = chunk.Offset + chunk.Length;
                    beyondStream = stream;
                    FIndexing = false;
                    break;
                }
                if (onlyIndex == SIZE_MAX && !FOnlyStream.empty() && reader.Place().Streams[stream].Name == FOnlyStream)
                    onlyIndex = stream;
                if (FOnlyStream.empty() || stream == onlyIndex) {
                    const int64_t lastBefore = FJoiner.LastTime();
                    TRecordRow done;
                    bool hadDone = false;
                    if (FJoiner.Add(chunk, done, hadDone)) {
                        if (hadDone) {
                            FLastDoneTime = done.Time;
                            FLastDoneStream = FOpenStream;
                            FLastDoneEnd = lastBefore;
                            ++FCompleted;
                        }
                        FOpenStream = stream;
                        if (FCompleted % PageRows == 0) {
                            TCheckpoint checkpoint;
                            checkpoint.PreviousTime = FCompleted > 0 ? FLastDoneTime : 0;
                            checkpoint.FirstTime = chunk.Time;
                            checkpoint.FirstOffset = chunk.Offset;
                            checkpoint.TapPlace = reader.PlaceBeforeChunk();
                            checkpoint.PreviousStream = FLastDoneStream;
                            checkpoint.PreviousEnd = FLastDoneEnd;
                            FCheckpoints.push_back(std::move(checkpoint));
                        }
                    }
                }
            }
            FTapPlace = reader.Place();
            if (FTapPlace.Position - start >= budgetBytes) {
                FIndexing = FTapPlace.Position < FTimingLength;
                break;
            }
        }
    } catch (const EStreamError&) {
        FNote = TimingUnreadableText(FTimingFileName);
        FIndexing = false;
        return;
    }
    if (!step.Reset && openBefore.Chunks > 0 && (FCompleted > completedBefore || !(FJoiner.Open() == openBefore)))
        step.LastRowChanged = true;
    DropPagesFrom(std::max<int64_t>(step.RowsBefore - 1, 0));

    FRecordLength = 0;
    for (const int64_t length : FStreamLengths) FRecordLength += std::max<int64_t>(length, 0);
    // As for one file: a stream's file holding more than the timing file
    // describes is usual for a moment while a tap records.
    FNote.clear();
    if (beyond >= 0) {
        FNote = FStreamLengths[beyondStream] < 0
                    ? "Stream file missing or unreadable: " + PrintableText(StreamFileName(beyondStream), 4096)
                    : TimingLengthText(beyond, FStreamLengths[beyondStream], FTimingFileName) + " (stream "
                          + FTapPlace.Streams[beyondStream].Name + ")";
    } else if (!FIndexing) {
        for (size_t i = 0; i < FTapPlace.Streams.size() && FNote.empty(); ++i)
            if (FTapPlace.Streams[i].End != FStreamLengths[i])
                FNote = TimingLengthText(FTapPlace.Streams[i].End, FStreamLengths[i], FTimingFileName) + " (stream "
                        + FTapPlace.Streams[i].Name + ")";
    }
}

std::vector<TViewRow> TRecordIndex::ReadTapPage(int64_t page) const
{
    std::vector<TViewRow> rows;
    const int64_t first = page * PageRows;
    const int64_t last = std::min(first + PageRows, Rows());
    if (first >= last || page >= static_cast<int64_t>(FCheckpoints.size())) return rows;
    const TCheckpoint& checkpoint = FCheckpoints[static_cast<size_t>(page)];
    const int64_t completed = std::max<int64_t>(std::min(last, FCompleted) - first, 0);
    std::vector<std::unique_ptr<TSharedFile>> files(FTapPlace.Streams.size());
    int64_t previous = checkpoint.PreviousTime;
    size_t previousStream = checkpoint.PreviousStream;
    int64_t previousEnd = checkpoint.PreviousEnd;
    const auto add = [&](const TRecordRow& row, size_t stream, int64_t end) {
        TViewRow view;
        static_cast<TRecordRow&>(view) = row;
        const bool any = first + static_cast<int64_t>(rows.size()) > 0;
        view.Delta = any ? row.Time - previous : 0;
        view.Stream = stream;
        view.End = end;
        if (any && FOnlyStream.empty()) view.Turn = TurnAround(previousStream, previousEnd, stream, row.Time);
        previous = row.Time;
        previousStream = stream;
        previousEnd = end;
        if (stream < files.size()) {
            if (!files[stream]) {
                files[stream] = std::make_unique<TSharedFile>();
                files[stream]->Open(StreamFileName(stream));
            }
            view.FirstBytes.resize(static_cast<size_t>(std::min<int64_t>(row.Length, BytesPerRowPreview)));
            const int64_t n =
                files[stream]->ReadAt(row.Offset, view.FirstBytes.data(), static_cast<int64_t>(view.FirstBytes.size()));
            view.FirstBytes.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
        }
        rows.push_back(std::move(view));
    };
    if (completed > 0) {
        TSharedFile timing;
        if (!timing.Open(FTimingFileName)) return rows;
        try {
            TSharedFileSource source(timing, checkpoint.TapPlace.Position);
            TTapTimingReader reader(source, checkpoint.TapPlace);
            TFrameJoiner joiner(FGap);
            size_t openStream = 0;
            while (static_cast<int64_t>(rows.size()) < completed) {
                const TTimingItem item = reader.Next();
                if (item == TTimingItem::End || item == TTimingItem::Problem) break;
                if (item != TTimingItem::Chunk) continue;
                const size_t stream = reader.ChunkStream();
                if (!FOnlyStream.empty() && reader.Place().Streams[stream].Name != FOnlyStream) continue;
                const int64_t lastBefore = joiner.LastTime();
                TRecordRow done;
                bool hadDone = false;
                if (joiner.Add(reader.Chunk(), done, hadDone)) {
                    if (hadDone) add(done, openStream, lastBefore);
                    openStream = stream;
                }
            }
        } catch (const EStreamError&) {
            return rows;
        }
    }
    if (last == Rows() && FCompleted < last && static_cast<int64_t>(rows.size()) == completed)
        add(FJoiner.Open(), FOpenStream, FJoiner.LastTime());
    return rows;
}

const std::string& TRecordIndex::StreamName(size_t stream) const
{
    static const std::string none;
    return stream < FTapPlace.Streams.size() ? FTapPlace.Streams[stream].Name : none;
}

int64_t TRecordIndex::StreamOffsetAt(size_t stream, int64_t row)
{
    row = std::clamp<int64_t>(row, 0, Rows());
    if (row == Rows()) return stream < FTapPlace.Streams.size() ? FTapPlace.Streams[stream].End : 0;
    const int64_t page = row / PageRows;
    if (page >= static_cast<int64_t>(FCheckpoints.size())) return 0;
    const TTapPlace& place = FCheckpoints[static_cast<size_t>(page)].TapPlace;
    int64_t offset = stream < place.Streams.size() ? place.Streams[stream].End : 0;
    for (int64_t i = page * PageRows; i < row; ++i) {
        const TViewRow shown = Row(i);
        if (shown.Stream == stream) offset = shown.Offset + shown.Length;
    }
    return offset;
}
