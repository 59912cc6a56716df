#include "recordings/FramingIndex.h"

#include "recordings/TimingTexts.h"
#include "rtl/FileStream.h"
#include "rtl/Hex.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace {

constexpr size_t KeptFramePages = 32;
constexpr int64_t RecordBlockBytes = 64 * 1024;
constexpr size_t PayloadHexBytes = 32;

}  // namespace

TFramingIndex::TFramingIndex(std::string recordFileName, const TFramingChoice& choice)
    : FRecordFileName(std::move(recordFileName)),
      FTimingFileName(TimingFileName(FRecordFileName)),
      FChoice(choice),
      FFramer(choice.Frame, nullptr)
{
    Restart();
}

void TFramingIndex::Restart()
{
    FIndexing = true;
    FNote.clear();
    FTimingLength = 0;
    FPlace = TTimingPlace{};
    FFramer = TFramer(FChoice.Frame, nullptr);
    FDecoder = TModbusDecoder();
    FEmitted = 0;
    FBadTotal = 0;
    FTail = 0;
    FTailBad = 0;
    FCheckpoints.clear();
    FCheckpoints.push_back({FPlace, 0, FFramer, FDecoder, 0});
    FBlock.clear();
    FBlockStart = 0;
    FPages.clear();
    FPageOrder.clear();
}

double TFramingIndex::Progress() const
{
    if (FTimingLength <= 0) return FIndexing ? 0 : 1;
    return std::min(1.0, static_cast<double>(FPlace.Position) / static_cast<double>(FTimingLength));
}

TFrameRow TFramingIndex::Row(const TFrame& frame, int64_t number, TModbusDecoder& decoder) const
{
    return FrameRowOf(FChoice, frame, number, decoder);
}

TFrameRow FrameRowOf(const TFramingChoice& FChoice, const TFrame& frame, int64_t number, TModbusDecoder& decoder)
{
    TFrameRow row;
    row.Number = number;
    row.Row = frame.Row;
    row.PayloadLength = frame.PayloadLength;
    row.Cut = frame.Cut();
    row.Problem = frame.Problem;
    if (row.Cut && row.Problem.empty())
        row.Problem =
            "cut: " + std::to_string(frame.PayloadLength) + " bytes, " + std::to_string(frame.Payload.size()) + " kept";
    if (FChoice.Check) {
        row.Check = CheckFrame(*FChoice.Check, frame.Payload.data(), frame.Payload.size(), frame.Cut());
        row.CheckText = VerdictText(*FChoice.Check, *row.Check);
    }
    if (FChoice.DecodeModbus) row.Decoded = decoder.Decode(frame.Payload.data(), frame.Payload.size(), number);
    const size_t shown = std::min(frame.Payload.size(), PayloadHexBytes);
    row.PayloadHex = HexBytesText(std::string_view(reinterpret_cast<const char*>(frame.Payload.data()), shown));
    if (frame.Payload.size() > shown) row.PayloadHex += " ...";
    return row;
}

bool TFramingIndex::Feed(TSharedFile& record, TFramer& framer, const TChunkRead& chunk)
{
    if (chunk.Offset + chunk.Length > FRecordLength) return false;
    framer.Chunk(chunk);
    for (int64_t at = chunk.Offset, end = chunk.Offset + chunk.Length; at < end;) {
        if (at < FBlockStart || at >= FBlockStart + static_cast<int64_t>(FBlock.size())) {
            FBlock.resize(static_cast<size_t>(RecordBlockBytes));
            const int64_t n = record.ReadAt(at, FBlock.data(), RecordBlockBytes);
            FBlock.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
            FBlockStart = at;
            if (n <= 0) return false;
        }
        const int64_t from = at - FBlockStart;
        const int64_t n = std::min(end - at, static_cast<int64_t>(FBlock.size()) - from);
        framer.Bytes(FBlock.data() + from, static_cast<size_t>(n));
        at += n;
    }
    return true;
}

TFramingIndex::TStep TFramingIndex::Step(int64_t budgetBytes)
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
    TSharedFile record;
    if (!timing.Open(FTimingFileName)) {
        note("Frames need the recording's timing file: "
             + (FileExists(FTimingFileName) ? TimingUnreadableText(FTimingFileName)
                                            : TimingMissingText(FTimingFileName)));
        return step;
    }
    if (!record.Open(FRecordFileName)) {
        note("Cannot open " + PrintableText(FRecordFileName, 4096) + ": " + record.Error());
        return step;
    }
    const int64_t timingLength = timing.Size();
    if (timingLength < FPlace.Position || !FNote.empty()) {
        // A new recording replaced the files, or they mend.
        Restart();
        step.Reset = step.FramesBefore > 0;
        step.FramesBefore = 0;
    }
    FTimingLength = timingLength;
    FRecordLength = record.Size();
    FBlock.clear();
    const int64_t emittedBefore = FEmitted;
    const int64_t start = FPlace.Position;
    FFramer.SetSink([this](const TFrame& frame) {
        // Only what a bad frame is and what the decoder keeps between frames.
        if (FChoice.DecodeModbus) FDecoder.Decode(frame.Payload.data(), frame.Payload.size(), FEmitted);
        const bool bad =
            !frame.Problem.empty() || frame.Cut()
            || (FChoice.Check
                && CheckFrame(*FChoice.Check, frame.Payload.data(), frame.Payload.size(), frame.Cut()).Verdict
                       != TCheckVerdict::Good);
        ++FEmitted;
        FBadTotal += bad;
        FCheckpoints.back().Bad += bad;
    });
    try {
        TSharedFileSource source(timing, FPlace.Position);
        TTimingReader reader(source, FPlace);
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
            if (item == TTimingItem::Segment) {
                FFramer.Segment(reader.Segment());
            } else if (!Feed(record, FFramer, reader.Chunk())) {
                // Described, but not (yet) in the record file.
                FIndexing = false;
                break;
            }
            FPlace = reader.Place();
            const TCheckpoint& last = FCheckpoints.back();
            if (item == TTimingItem::Chunk
                && (FEmitted - last.Frames >= PageFrames
                    || FPlace.Position - last.Place.Position >= CheckpointTimingBytes))
                FCheckpoints.push_back({FPlace, FEmitted, FFramer, FDecoder, 0});
            if (FPlace.Position - start >= budgetBytes) {
                FIndexing = FPlace.Position < FTimingLength;
                break;
            }
        }
    } catch (const EStreamError&) {
        note("Frames: " + TimingUnreadableText(FTimingFileName));
        return step;
    }
    FFramer.SetSink(nullptr);
    // The frame still open ends where the recording ends so far.
    FTail = 0;
    FTailBad = 0;
    if (!FIndexing) {
        TFramer tail = FFramer;
        TModbusDecoder decoder = FDecoder;
        tail.SetSink([&](const TFrame& frame) {
            ++FTail;
            FTailBad += Row(frame, FEmitted, decoder).Bad();
        });
        tail.Finish();
    }
    DropPagesFrom(std::max<int64_t>(std::min(emittedBefore, step.FramesBefore) - 1, 0));
    step.FramesAfter = Frames();
    return step;
}

void TFramingIndex::DropPagesFrom(int64_t frame)
{
    const int64_t page = frame / PageFrames;
    for (auto it = FPages.lower_bound(page); it != FPages.end();) {
        FPageOrder.remove(it->first);
        it = FPages.erase(it);
    }
}

std::vector<TFrameRow> TFramingIndex::ReadPage(int64_t page)
{
    const int64_t first = page * PageFrames;
    const int64_t last = std::min(first + PageFrames, Frames());
    std::vector<TFrameRow> rows;
    if (first >= last) return rows;
    // The last checkpoint at or before the page's first frame.
    auto at = std::upper_bound(FCheckpoints.begin(), FCheckpoints.end(), first,
                               [](int64_t frame, const TCheckpoint& point) { return frame < point.Frames; });
    const TCheckpoint& point = *std::prev(at);
    TFramer framer = point.Framer;
    TModbusDecoder decoder = point.Decoder;
    int64_t number = point.Frames;
    framer.SetSink([&](const TFrame& frame) {
        if (number >= first && number < last)
            rows.push_back(Row(frame, number, decoder));
        else if (FChoice.DecodeModbus)
            decoder.Decode(frame.Payload.data(), frame.Payload.size(), number);
        ++number;
    });
    TSharedFile timing;
    TSharedFile record;
    if (!timing.Open(FTimingFileName) || !record.Open(FRecordFileName)) return rows;
    FBlock.clear();
    try {
        TSharedFileSource source(timing, point.Place.Position);
        TTimingReader reader(source, point.Place);
        while (number < last && reader.Place().Position < FPlace.Position) {
            const TTimingItem item = reader.Next();
            if (item == TTimingItem::Segment)
                framer.Segment(reader.Segment());
            else if (item != TTimingItem::Chunk || !Feed(record, framer, reader.Chunk()))
                break;
        }
    } catch (const EStreamError&) {
        return rows;
    }
    if (number < last) framer.Finish();
    return rows;
}

TFrameRow TFramingIndex::Frame(int64_t i)
{
    const int64_t page = i / PageFrames;
    auto found = FPages.find(page);
    if (found == FPages.end()) {
        found = FPages.emplace(page, ReadPage(page)).first;
        FPageOrder.push_front(page);
        if (FPageOrder.size() > KeptFramePages) {
            FPages.erase(FPageOrder.back());
            FPageOrder.pop_back();
        }
    }
    const int64_t within = i - page * PageFrames;
    if (within < 0 || within >= static_cast<int64_t>(found->second.size())) return TFrameRow{};
    return found->second[static_cast<size_t>(within)];
}

int64_t TFramingIndex::NextBad(int64_t after)
{
    const int64_t from = after + 1;
    for (size_t k = 0; k < FCheckpoints.size(); ++k) {
        const int64_t begin = FCheckpoints[k].Frames;
        const int64_t end = k + 1 < FCheckpoints.size() ? FCheckpoints[k + 1].Frames : Frames();
        const bool any = FCheckpoints[k].Bad > 0 || (k + 1 == FCheckpoints.size() && FTailBad > 0);
        if (end <= from || !any) continue;
        for (int64_t i = std::max(begin, from); i < end; ++i)
            if (Frame(i).Bad()) return i;
    }
    return -1;
}
