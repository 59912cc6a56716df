#include "recordings/RecordIndex.h"

#include "recordings/SharedFile.h"
#include "recordings/TimingTexts.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace {

// Pages kept read back: a screenful is one or two.
constexpr size_t KeptPages = 64;

std::string CannotOpenText(const std::string& path, const std::string& reason)
{
    return "Cannot open " + PrintableText(path, 4096) + ": " + reason;
}

}  // namespace

TRecordIndex::TRecordIndex(std::string recordFileName, int64_t gapMicros)
    : FRecordFileName(std::move(recordFileName)),
      FTimingFileName(TimingFileName(FRecordFileName)),
      FGap(gapMicros)
{
    Restart();
}

TRecordIndex::TRecordIndex(std::string recordingName, int64_t gapMicros, const TTap& tap)
    : FRecordFileName(std::move(recordingName)),
      FTimingFileName(TimingFileName(FRecordFileName)),
      FGap(gapMicros),
      FTap(true),
      FOnlyStream(tap.OnlyStream)
{
    Restart();
}

std::vector<std::string> TRecordIndex::Streams() const
{
    std::vector<std::string> names;
    for (const TTapStreamPlace& stream : FTapPlace.Streams) names.push_back(stream.Name);
    return names;
}

std::string TRecordIndex::StreamFileName(size_t stream) const
{
    if (!FTap) return FRecordFileName;
    return stream < FTapPlace.Streams.size() ? FRecordFileName + "." + FTapPlace.Streams[stream].Name : std::string();
}

void TRecordIndex::Restart()
{
    FPlace = TTimingPlace{};
    FJoiner = TFrameJoiner(FGap);
    FCompleted = 0;
    FLastDoneTime = 0;
    FLastOpen = TRecordRow{};
    FCheckpoints.clear();
    FSegments.clear();
    FPages.clear();
    FPageOrder.clear();
    FNote.clear();
    FIndexing = true;
    FRecordLength = 0;
    FTimingLength = 0;
    FTapPlace = TTapPlace{};
    FStreamLengths.clear();
    FOpenStream = 0;
    FLastDoneStream = 0;
    FLastDoneEnd = 0;
    if (FTap) {
        FTimingMissing = false;
        FTimed = true;
        return;
    }
    FTimingMissing = !FileExists(FTimingFileName);
    FTimed = !FTimingMissing;
    if (FTimingMissing) FNote = TimingMissingText(FTimingFileName) + " (times unknown: offsets only)";
}

int64_t TRecordIndex::Rows() const
{
    if (!FTimed) return (FRecordLength + UntimedRowBytes - 1) / UntimedRowBytes;
    return FCompleted + (FJoiner.Open().Chunks > 0 ? 1 : 0);
}

double TRecordIndex::Progress() const
{
    if (!FTimed || FTimingLength <= 0) return 1.0;
    return std::min(1.0, static_cast<double>(Position()) / static_cast<double>(FTimingLength));
}

TIndexStep TRecordIndex::Step(int64_t budgetBytes)
{
    TIndexStep step;
    step.RowsBefore = Rows();
    if (FTap) {
        StepTap(budgetBytes, step);
        step.RowsAfter = Rows();
        return step;
    }
    TSharedFile record;
    const bool opened = record.Open(FRecordFileName);
    const int64_t length = opened ? record.Size() : -1;
    record.Close();
    if (length < 0) {
        // Not there (yet, or any more): no rows until it is.
        const bool hadRows = step.RowsBefore > 0;
        Restart();
        FNote = CannotOpenText(FRecordFileName, record.Error());
        FIndexing = false;
        step.Reset = hadRows;
        step.RowsBefore = hadRows ? 0 : step.RowsBefore;
        step.RowsAfter = 0;
        return step;
    }
    // A record file that shrank, or a timing file that appeared, is a new
    // start: read everything again.
    if (length < FRecordLength || (FTimingMissing && FileExists(FTimingFileName))) {
        Restart();
        step.Reset = step.RowsBefore > 0;
        step.RowsBefore = 0;
    }
    const int64_t grownFrom = FRecordLength;
    FRecordLength = length;
    if (FTimed) StepTimed(budgetBytes, step);
    if (!FTimed) {
        StepUntimed(step);
        if (!step.Reset && grownFrom % UntimedRowBytes != 0 && length > grownFrom) step.LastRowChanged = true;
    }
    step.RowsAfter = Rows();
    return step;
}

void TRecordIndex::StepUntimed(TIndexStep& step)
{
    FIndexing = false;
    DropPagesFrom(std::max<int64_t>(step.RowsBefore - 1, 0));
}

void TRecordIndex::StepTimed(int64_t budgetBytes, TIndexStep& step)
{
    TSharedFile timing;
    const auto untimed = [&](const std::string& note) {
        const bool hadRows = Rows() > 0;
        const int64_t length = FRecordLength;
        Restart();
        FTimed = false;
        FRecordLength = length;
        FNote = note + " (times unknown: offsets only)";
        if (hadRows) {
            step.Reset = true;
            step.RowsBefore = 0;
        }
    };
    if (!timing.Open(FTimingFileName)) {
        untimed(FileExists(FTimingFileName) ? TimingUnreadableText(FTimingFileName)
                                            : TimingMissingText(FTimingFileName));
        FTimingMissing = !FileExists(FTimingFileName);
        return;
    }
    int64_t timingLength = timing.Size();
    if (timingLength < FPlace.Position) {
        // A new recording replaced the file.
        const int64_t length = FRecordLength;
        Restart();
        FRecordLength = length;
        step.Reset = step.RowsBefore > 0;
        step.RowsBefore = 0;
    }
    FTimingLength = timingLength;
    const int64_t completedBefore = FCompleted;
    const TRecordRow openBefore = FJoiner.Open();
    const int64_t start = FPlace.Position;
    int64_t beyondRecord = 0;  // the end of a chunk the record file does not hold
    try {
        TSharedFileSource source(timing, FPlace.Position);
        TTimingReader reader(source, FPlace);
        for (;;) {
            const TTimingPlace before = reader.Place();
            const TTimingItem item = reader.Next();
            if (item == TTimingItem::End) {
                FIndexing = false;
                break;
            }
            if (item == TTimingItem::Problem) {
                untimed(TimingProblemText(reader.Problem(), FTimingFileName));
                return;
            }
            if (item == TTimingItem::Segment) {
                FSegments.push_back(ViewSegment(reader.Segment()));
            } else {
                const TChunkRead& chunk = reader.Chunk();
                if (chunk.Offset + chunk.Length > FRecordLength) {
                    // Described, but not (yet) in the record file: not a row.
                    beyondRecord = chunk.Offset + chunk.Length;
                    FIndexing = false;
                    break;
                }
                TRecordRow done;
                bool hadDone = false;
                if (FJoiner.Add(chunk, done, hadDone)) {
                    if (hadDone) {
                        FLastDoneTime = done.Time;
                        ++FCompleted;
                    }
                    if (FCompleted % PageRows == 0)
                        FCheckpoints.push_back(
                            {before, FCompleted > 0 ? FLastDoneTime : 0, chunk.Time, chunk.Offset, {}, 0, 0});
                }
            }
            FPlace = reader.Place();
            if (FPlace.Position - start >= budgetBytes) {
                FIndexing = FPlace.Position < FTimingLength;
                break;
            }
        }
    } catch (const EStreamError&) {
        untimed(TimingUnreadableText(FTimingFileName));
        return;
    }
    if (!step.Reset && openBefore.Chunks > 0 && (FCompleted > completedBefore || !(FJoiner.Open() == openBefore)))
        step.LastRowChanged = true;
    DropPagesFrom(std::max<int64_t>(step.RowsBefore - 1, 0));

    // The timing file describes a record file of FPlace.End bytes. Less
    // than the record holds is usual for a moment while a recording runs
    // (the record file is written first): said once the indexing is done.
    FNote.clear();
    if (beyondRecord > 0)
        FNote = TimingLengthText(beyondRecord, FRecordLength, FTimingFileName);
    else if (!FIndexing && FPlace.End != FRecordLength)
        FNote = TimingLengthText(FPlace.End, FRecordLength, FTimingFileName);
}

void TRecordIndex::DropPagesFrom(int64_t row)
{
    const int64_t first = row / PageRows;
    for (auto it = FPages.lower_bound(first); it != FPages.end();) {
        FPageOrder.remove(it->first);
        it = FPages.erase(it);
    }
}

std::vector<TViewRow> TRecordIndex::ReadPage(int64_t page) const
{
    std::vector<TViewRow> rows;
    const int64_t first = page * PageRows;
    const int64_t last = std::min(first + PageRows, Rows());
    if (first >= last) return rows;
    if (FTap) return ReadTapPage(page);
    TSharedFile record;
    if (!record.Open(FRecordFileName)) return rows;
    const auto fillBytes = [&](TViewRow& row) {
        row.FirstBytes.resize(static_cast<size_t>(std::min<int64_t>(row.Length, BytesPerRowPreview)));
        const int64_t n = record.ReadAt(row.Offset, row.FirstBytes.data(), static_cast<int64_t>(row.FirstBytes.size()));
        row.FirstBytes.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
    };

    if (!FTimed) {
        std::string bytes(static_cast<size_t>((last - first) * UntimedRowBytes), '\0');
        const int64_t n = record.ReadAt(first * UntimedRowBytes, bytes.data(), static_cast<int64_t>(bytes.size()));
        for (int64_t i = first; i < last; ++i) {
            TViewRow row;
            row.Offset = i * UntimedRowBytes;
            row.Length = std::min(UntimedRowBytes, FRecordLength - row.Offset);
            const int64_t at = (i - first) * UntimedRowBytes;
            if (at < n)
                row.FirstBytes =
                    bytes.substr(static_cast<size_t>(at), static_cast<size_t>(std::min(row.Length, n - at)));
            rows.push_back(row);
        }
        return rows;
    }

    if (page >= static_cast<int64_t>(FCheckpoints.size())) return rows;
    const TCheckpoint& checkpoint = FCheckpoints[static_cast<size_t>(page)];
    const int64_t completed = std::max<int64_t>(std::min(last, FCompleted) - first, 0);
    int64_t previous = checkpoint.PreviousTime;
    const auto add = [&](const TRecordRow& row) {
        TViewRow view;
        static_cast<TRecordRow&>(view) = row;
        view.Delta = first + static_cast<int64_t>(rows.size()) > 0 ? row.Time - previous : 0;
        previous = row.Time;
        fillBytes(view);
        rows.push_back(std::move(view));
    };
    if (completed > 0) {
        TSharedFile timing;
        if (!timing.Open(FTimingFileName)) return rows;
        try {
            TSharedFileSource source(timing, checkpoint.Place.Position);
            TTimingReader reader(source, checkpoint.Place);
            TFrameJoiner joiner(FGap);
            while (static_cast<int64_t>(rows.size()) < completed) {
                const TTimingItem item = reader.Next();
                if (item == TTimingItem::End || item == TTimingItem::Problem) break;
                if (item != TTimingItem::Chunk) continue;
                TRecordRow done;
                bool hadDone = false;
                joiner.Add(reader.Chunk(), done, hadDone);
                if (hadDone) add(done);
            }
        } catch (const EStreamError&) {
            return rows;
        }
    }
    // The row being joined is the index's own.
    if (last == Rows() && FCompleted < last && static_cast<int64_t>(rows.size()) == completed) add(FJoiner.Open());
    return rows;
}

const TRecordIndex::TPage& TRecordIndex::Page(int64_t page)
{
    const auto found = FPages.find(page);
    if (found != FPages.end()) {
        FPageOrder.remove(page);
        FPageOrder.push_front(page);
        return found->second;
    }
    if (FPages.size() >= KeptPages) {
        FPages.erase(FPageOrder.back());
        FPageOrder.pop_back();
    }
    FPageOrder.push_front(page);
    TPage& kept = FPages[page];
    kept.Rows = ReadPage(page);
    return kept;
}

TViewRow TRecordIndex::Row(int64_t i)
{
    if (i < 0 || i >= Rows()) return TViewRow{};
    const TPage& page = Page(i / PageRows);
    const auto at = static_cast<size_t>(i % PageRows);
    return at < page.Rows.size() ? page.Rows[at] : TViewRow{};
}

const TViewSegment& TRecordIndex::Segment(int64_t index) const
{
    static const TViewSegment none;
    return index >= 0 && index < Segments() ? FSegments[static_cast<size_t>(index)] : none;
}

int64_t TRecordIndex::RowAtTime(int64_t micros)
{
    if (!FTimed) return Rows();
    // Rows' times never go back: the first page that begins at or after
    // `micros`, then the page before it holds the answer or it is that
    // page's first row.
    const auto later = std::partition_point(FCheckpoints.begin(), FCheckpoints.end(),
                                            [&](const TCheckpoint& c) { return c.FirstTime < micros; });
    const auto k = static_cast<int64_t>(later - FCheckpoints.begin());
    if (k > 0) {
        const int64_t page = k - 1;
        const int64_t end = std::min((page + 1) * PageRows, Rows());
        for (int64_t i = page * PageRows; i < end; ++i)
            if (Row(i).Time >= micros) return i;
    }
    return std::min(k * PageRows, Rows());
}

int64_t TRecordIndex::RowAtOffset(int64_t offset, size_t stream)
{
    if (offset < 0) return Rows();
    if (FTap) {
        // The last page that begins at or before `offset` of the stream;
        // the stream's rows may be pages further on.
        const auto endAt = [&](const TCheckpoint& c) {
            return stream < c.TapPlace.Streams.size() ? c.TapPlace.Streams[stream].End : 0;
        };
        const auto after = std::upper_bound(FCheckpoints.begin(), FCheckpoints.end(), offset,
                                            [&](int64_t o, const TCheckpoint& c) { return o < endAt(c); });
        const int64_t from =
            after == FCheckpoints.begin() ? 0 : (static_cast<int64_t>(after - FCheckpoints.begin()) - 1) * PageRows;
        for (int64_t i = from; i < Rows(); ++i) {
            const TViewRow row = Row(i);
            if (row.Stream != stream) continue;
            if (offset < row.Offset) break;
            if (offset < row.Offset + row.Length) return i;
        }
        return Rows();
    }
    if (!FTimed) return std::min(offset / UntimedRowBytes, Rows());
    const auto after = std::upper_bound(FCheckpoints.begin(), FCheckpoints.end(), offset,
                                        [](int64_t o, const TCheckpoint& c) { return o < c.FirstOffset; });
    if (after == FCheckpoints.begin()) return Rows();
    const auto page = static_cast<int64_t>(after - FCheckpoints.begin()) - 1;
    const int64_t end = std::min((page + 1) * PageRows, Rows());
    for (int64_t i = page * PageRows; i < end; ++i) {
        const TViewRow row = Row(i);
        if (offset >= row.Offset && offset < row.Offset + row.Length) return i;
    }
    return Rows();
}

std::string TRecordIndex::Bytes(int64_t offset, int64_t count, size_t stream) const
{
    TSharedFile record;
    if (count <= 0 || !record.Open(StreamFileName(stream))) return std::string();
    std::string bytes(static_cast<size_t>(count), '\0');
    const int64_t n = record.ReadAt(offset, bytes.data(), count);
    bytes.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
    return bytes;
}
