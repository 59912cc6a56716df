#include "recordings/TapFramingIndex.h"

#include "recordings/SharedFile.h"
#include "recordings/TimingFile.h"
#include "recordings/TimingTexts.h"
#include "recordings/TurnAround.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <memory>

namespace {

constexpr size_t KeptTapFramePages = 32;
constexpr int64_t TapPieceBytes = 64 * 1024;
constexpr size_t MaxWaitingFrames = 256;

}  // namespace

TTapFramingIndex::TTapFramingIndex(std::string recordingName, const TFramingChoice& choice)
    : FName(std::move(recordingName)),
      FTimingFileName(TimingFileName(FName)),
      FChoice(choice)
{
    Restart();
}

void TTapFramingIndex::Restart()
{
    FIndexing = true;
    FNote.clear();
    FTimingLength = 0;
    FState = TState{};
    FPlaced = 0;
    FBadTotal = 0;
    FTail = 0;
    FTailBad = 0;
    FCheckpoints.clear();
    FCheckpoints.push_back({FState, 0});
    FPages.clear();
    FPageOrder.clear();
}

double TTapFramingIndex::Progress() const
{
    if (FTimingLength <= 0) return FIndexing ? 0 : 1;
    return std::min(1.0, static_cast<double>(FState.Place.Position) / static_cast<double>(FTimingLength));
}

void TTapFramingIndex::Sinks(TState& state) const
{
    for (size_t s = 0; s < state.Framers.size(); ++s)
        state.Framers[s].SetSink([&state, s](const TFrame& frame) {
            TEnded ended{frame, state.EndNow[s]};
            ended.Frame.Stream = static_cast<int64_t>(s);
            state.Ended[s].push_back(std::move(ended));
        });
}

void TTapFramingIndex::Grow(TState& state) const
{
    const size_t streams = state.Place.Streams.size();
    if (state.Framers.size() >= streams) return;
    while (state.Framers.size() < streams) state.Framers.emplace_back(FChoice.Frame, nullptr);
    state.Ended.resize(streams);
    state.LastTime.resize(streams, 0);
    state.EndNow.resize(streams, 0);
    Sinks(state);
}

bool TTapFramingIndex::Feed(TState& state, const TTapTimingReader& reader, TTimingItem item,
                            std::vector<std::unique_ptr<TSharedFile>>& files) const
{
    if (item == TTimingItem::Segment) {
        Grow(state);
        const size_t s = reader.SegmentStream();
        state.EndNow[s] = state.LastTime[s];
        state.Framers[s].Segment(reader.Segment());
        return true;
    }
    const size_t s = reader.ChunkStream();
    const TChunkRead& chunk = reader.Chunk();
    if (files.size() <= s) files.resize(s + 1);
    if (!files[s]) {
        files[s] = std::make_unique<TSharedFile>();
        if (!files[s]->Open(FName + "." + reader.Place().Streams[s].Name)) return false;
    }
    TSharedFile& file = *files[s];
    if (!file.IsOpen() || chunk.Offset + chunk.Length > file.Size()) return false;
    TFramer& framer = state.Framers[s];
    state.EndNow[s] = state.LastTime[s];  // a frame ended by this chunk's coming ended with the one before
    framer.Chunk(chunk);
    state.EndNow[s] = chunk.Time;
    state.LastTime[s] = chunk.Time;
    std::vector<uint8_t> piece;
    for (int64_t at = chunk.Offset, end = chunk.Offset + chunk.Length; at < end;) {
        piece.resize(static_cast<size_t>(std::min(end - at, TapPieceBytes)));
        const int64_t n = file.ReadAt(at, piece.data(), static_cast<int64_t>(piece.size()));
        if (n <= 0) return false;
        framer.Bytes(piece.data(), static_cast<size_t>(n));
        at += n;
    }
    return true;
}

void TTapFramingIndex::Place(TState& state, bool all, const TPlace& place) const
{
    for (;;) {
        // The ended frame that began first.
        size_t first = state.Ended.size();
        for (size_t s = 0; s < state.Ended.size(); ++s)
            if (!state.Ended[s].empty()
                && (first == state.Ended.size()
                    || state.Ended[s].front().Frame.Row.Time < state.Ended[first].front().Frame.Row.Time))
                first = s;
        if (first == state.Ended.size()) return;
        const int64_t time = state.Ended[first].front().Frame.Row.Time;
        size_t waiting = 0;
        for (const auto& ended : state.Ended) waiting += ended.size();
        // No other stream may still end a frame that began before it (unless
        // too many wait: a frame that never ends holds no others back for ever).
        if (!all && waiting <= MaxWaitingFrames)
            for (size_t s = 0; s < state.Framers.size(); ++s) {
                const TFrame* open = state.Framers[s].OpenFrame();
                if (s != first && state.Ended[s].empty() && open && open->Row.Time < time) return;
            }
        TEnded ended = std::move(state.Ended[first].front());
        state.Ended[first].pop_front();
        TFrameRow row = FrameRowOf(FChoice, ended.Frame, state.Placed, state.Decoder);
        row.Stream = first;
        row.End = ended.End;
        if (state.AnyBefore) row.Turn = TurnAround(state.StreamBefore, state.EndBefore, first, ended.Frame.Row.Time);
        state.AnyBefore = true;
        state.StreamBefore = first;
        state.EndBefore = ended.End;
        ++state.Placed;
        place(row, state.Decoder);
    }
}

TFrameList::TStep TTapFramingIndex::Step(int64_t budgetBytes)
{
    TStep step;
    step.FramesBefore = Frames();
    const auto note = [&](const std::string& text) {
        if (Frames() > 0 || !FNote.empty()) {
            Restart();
            step.Reset = step.FramesBefore > 0;
            step.FramesBefore = 0;
        }
        FNote = text;
        FIndexing = false;
    };
    TSharedFile timing;
    if (!timing.Open(FTimingFileName)) {
        note("Frames need the recording's timing file: "
             + (FileExists(FTimingFileName) ? TimingUnreadableText(FTimingFileName)
                                            : TimingMissingText(FTimingFileName)));
        return step;
    }
    const int64_t timingLength = timing.Size();
    if (timingLength < FState.Place.Position || !FNote.empty()) {
        Restart();
        step.Reset = step.FramesBefore > 0;
        step.FramesBefore = 0;
    }
    FTimingLength = timingLength;
    const int64_t placedBefore = FPlaced;
    const int64_t start = FState.Place.Position;
    const TPlace count = [this](const TFrameRow& row, TModbusDecoder&) {
        ++FPlaced;
        FBadTotal += row.Bad();
        FCheckpoints.back().Bad += row.Bad();
    };
    std::vector<std::unique_ptr<TSharedFile>> files;
    try {
        TSharedFileSource source(timing, FState.Place.Position);
        TTapTimingReader reader(source, FState.Place);
        TTapPlace previous;
        for (;;) {
            const TTimingItem item = reader.Next();
            if (item == TTimingItem::End) {
                FIndexing = false;
                break;
            }
            if (item == TTimingItem::Problem) {
                note("Frames: " + TimingProblemText(reader.Problem(), FTimingFileName));
                return step;
            }
            previous = FState.Place;
            FState.Place = reader.Place();
            if (!Feed(FState, reader, item, files)) {
                // Described, but not (yet) in its stream's file: read again next time.
                FState.Place = previous;
                FIndexing = false;
                break;
            }
            Place(FState, false, count);
            const TCheckpoint& last = FCheckpoints.back();
            if (item == TTimingItem::Chunk
                && (FPlaced - last.State.Placed >= PageFrames
                    || FState.Place.Position - last.State.Place.Position >= TFramingIndex::CheckpointTimingBytes)) {
                FCheckpoints.push_back({FState, 0});
                Sinks(FCheckpoints.back().State);
            }
            if (FState.Place.Position - start >= budgetBytes) {
                FIndexing = FState.Place.Position < FTimingLength;
                break;
            }
        }
    } catch (const EStreamError&) {
        note("Frames: " + TimingUnreadableText(FTimingFileName));
        return step;
    }
    // The frames still open end where the recording ends so far.
    FTail = 0;
    FTailBad = 0;
    if (!FIndexing) {
        TState tail = FState;
        Sinks(tail);
        for (TFramer& framer : tail.Framers) framer.Finish();
        Place(tail, true, [this](const TFrameRow& row, TModbusDecoder&) {
            ++FTail;
            FTailBad += row.Bad();
        });
    }
    DropPagesFrom(std::max<int64_t>(std::min(placedBefore, step.FramesBefore) - 1, 0));
    step.FramesAfter = Frames();
    return step;
}

void TTapFramingIndex::DropPagesFrom(int64_t frame)
{
    const int64_t page = frame / PageFrames;
    for (auto it = FPages.lower_bound(page); it != FPages.end();) {
        FPageOrder.remove(it->first);
        it = FPages.erase(it);
    }
}

std::vector<TFrameRow> TTapFramingIndex::ReadPage(int64_t page)
{
    const int64_t first = page * PageFrames;
    const int64_t last = std::min(first + PageFrames, Frames());
    std::vector<TFrameRow> rows;
    if (first >= last) return rows;
    auto at = std::upper_bound(FCheckpoints.begin(), FCheckpoints.end(), first,
                               [](int64_t frame, const TCheckpoint& point) { return frame < point.State.Placed; });
    TState state = std::prev(at)->State;
    Sinks(state);
    const TPlace keep = [&](const TFrameRow& row, TModbusDecoder&) {
        if (row.Number >= first && row.Number < last) rows.push_back(row);
    };
    // Frames already ended at the checkpoint may be placed at once.
    Place(state, false, keep);
    TSharedFile timing;
    if (!timing.Open(FTimingFileName)) return rows;
    std::vector<std::unique_ptr<TSharedFile>> files;
    try {
        TSharedFileSource source(timing, state.Place.Position);
        TTapTimingReader reader(source, state.Place);
        while (state.Placed < last && reader.Place().Position < FState.Place.Position) {
            const TTimingItem item = reader.Next();
            if (item != TTimingItem::Segment && item != TTimingItem::Chunk) break;
            state.Place = reader.Place();
            if (!Feed(state, reader, item, files)) break;
            Place(state, false, keep);
        }
    } catch (const EStreamError&) {
        return rows;
    }
    if (state.Placed < last) {
        for (TFramer& framer : state.Framers) framer.Finish();
        Place(state, true, keep);
    }
    return rows;
}

TFrameRow TTapFramingIndex::Frame(int64_t i)
{
    const int64_t page = i / PageFrames;
    auto found = FPages.find(page);
    if (found == FPages.end()) {
        found = FPages.emplace(page, ReadPage(page)).first;
        FPageOrder.push_front(page);
        if (FPageOrder.size() > KeptTapFramePages) {
            FPages.erase(FPageOrder.back());
            FPageOrder.pop_back();
        }
    }
    const int64_t within = i - page * PageFrames;
    if (within < 0 || within >= static_cast<int64_t>(found->second.size())) return TFrameRow{};
    return found->second[static_cast<size_t>(within)];
}

int64_t TTapFramingIndex::NextBad(int64_t after)
{
    const int64_t from = after + 1;
    for (size_t k = 0; k < FCheckpoints.size(); ++k) {
        const int64_t begin = FCheckpoints[k].State.Placed;
        const int64_t end = k + 1 < FCheckpoints.size() ? FCheckpoints[k + 1].State.Placed : Frames();
        const bool any = FCheckpoints[k].Bad > 0 || (k + 1 == FCheckpoints.size() && FTailBad > 0);
        if (end <= from || !any) continue;
        for (int64_t i = std::max(begin, from); i < end; ++i)
            if (Frame(i).Bad()) return i;
    }
    return -1;
}
