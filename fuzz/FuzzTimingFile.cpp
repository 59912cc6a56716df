// The timing-file reader on any text: it accepts or refuses (never crashes,
// never undefined behaviour), and what it accepts holds together: the chunks
// cover exactly the bytes it says, each at least one byte, in order; times
// never go back within a segment and the replay times never go back at all,
// within their bound. The streaming reader gives the same items whatever
// pieces the text arrives in, and from any place it stood at.

#include "fuzz/FuzzCheck.h"
#include "recordings/Frames.h"
#include "recordings/RecordTimes.h"
#include "recordings/TimingFile.h"
#include "recordings/TimingReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text in pieces of 1 to 8 bytes, their sizes taken from the text.
class TPieces : public TTimingSource {
public:
    explicit TPieces(std::string_view text)
        : FText(text)
    {}
    size_t Read(char* buffer, size_t size) override
    {
        if (FAt >= FText.size()) return 0;
        const size_t piece = 1 + static_cast<unsigned char>(FText[FAt]) % 8;
        const size_t n = std::min({size, piece, FText.size() - FAt});
        std::memcpy(buffer, FText.data() + FAt, n);
        FAt += n;
        return n;
    }

private:
    std::string_view FText;
    size_t FAt = 0;
};

struct TRead {
    std::vector<std::string> Items;
    std::vector<TTimingPlace> Places;  // before each item
};

std::string ItemText(TTimingReader& reader, TTimingItem item)
{
    switch (item) {
    case TTimingItem::Segment: return "S" + std::to_string(reader.Segment().Offset) + "," + reader.Segment().Start;
    case TTimingItem::Chunk: {
        const TChunkRead& c = reader.Chunk();
        return "C" + std::to_string(c.Offset) + "," + std::to_string(c.Length) + "," + std::to_string(c.Micros) + ","
               + std::to_string(c.Time) + "," + std::to_string(c.Since) + "," + std::to_string(c.Segment);
    }
    case TTimingItem::End: return reader.CutShort() ? "E+" : "E";
    case TTimingItem::Problem: return "P" + std::to_string(reader.Problem().Line);
    }
    return "?";
}

TRead ReadAllItems(TTimingSource& source, const TTimingPlace& place = {})
{
    TRead read;
    TTimingReader reader(source, place);
    for (;;) {
        read.Places.push_back(reader.Place());
        const TTimingItem item = reader.Next();
        read.Items.push_back(ItemText(reader, item));
        if (item == TTimingItem::End || item == TTimingItem::Problem) return read;
    }
}

bool Printable(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TTimingFile file;
    TTimingProblem problem;
    const bool accepted = ParseTiming(text, file, problem);
    if (!accepted) {
        FUZZ_CHECK(problem.Line >= 1, "a refusal names its line: " + Shown(text));
        FUZZ_CHECK(Printable(problem.Version) && problem.Version.size() <= 32 * 4 + 3,
                   "version shown " + Shown(problem.Version));
    } else {
        int64_t end = 0;
        for (const TTimingSegment& segment : file.Segments) {
            FUZZ_CHECK(segment.Offset == end, "segment at " + std::to_string(segment.Offset) + " in " + Shown(text));
            for (size_t i = 0; i < segment.Chunks.size(); ++i) {
                const TTimingChunk& chunk = segment.Chunks[i];
                FUZZ_CHECK(chunk.Offset == end && chunk.Length >= 1, "chunks cover the file: " + Shown(text));
                FUZZ_CHECK(chunk.Micros >= 0 && chunk.Micros <= MaxTimingMicros, "time in bounds: " + Shown(text));
                FUZZ_CHECK(i == 0 || chunk.Micros >= segment.Chunks[i - 1].Micros, "time goes back: " + Shown(text));
                end += chunk.Length;
            }
        }
        FUZZ_CHECK(file.Length == end, "length " + std::to_string(file.Length) + " in " + Shown(text));
        int64_t due = 0;
        int64_t covered = 0;
        for (const TReplayChunk& chunk : ReplaySchedule(file)) {
            FUZZ_CHECK(chunk.DueMicros >= due && chunk.DueMicros <= MaxTimingMicros, "replay time: " + Shown(text));
            FUZZ_CHECK(chunk.Offset == covered, "replay covers the file: " + Shown(text));
            due = chunk.DueMicros;
            covered += chunk.Length;
            // The replay's nanoseconds fit.
            FUZZ_CHECK(chunk.DueMicros <= INT64_MAX / 1000, "nanoseconds: " + Shown(text));
            TRecordPoint point;
            FUZZ_CHECK(ParseRecordPoint(SecondsText(chunk.DueMicros), point) && !point.IsOffset
                           && point.Value == chunk.DueMicros,
                       "seconds text of " + std::to_string(chunk.DueMicros));
        }
        FUZZ_CHECK(covered == file.Length, "replay covers " + std::to_string(covered) + " in " + Shown(text));
    }

    // The streaming reader, in pieces, agrees with the whole text's reading.
    TTimingText whole(text);
    const TRead all = ReadAllItems(whole);
    TPieces pieces(text);
    const TRead inPieces = ReadAllItems(pieces);
    FUZZ_CHECK(all.Items == inPieces.Items, "pieces differ: " + Shown(text));
    FUZZ_CHECK(all.Items.back()[0] == (accepted ? 'E' : 'P'), "verdicts differ: " + Shown(text));
    // From some places it stood at, a reader reads on alike.
    const size_t step = std::max<size_t>(1, all.Places.size() / 8);
    for (size_t i = 0; i < all.Places.size(); i += step) {
        const TTimingPlace& place = all.Places[i];
        FUZZ_CHECK(place.Position >= 0 && static_cast<size_t>(place.Position) <= text.size(), "place " + Shown(text));
        TTimingText rest(std::string_view(text).substr(static_cast<size_t>(place.Position)));
        const TRead resumed = ReadAllItems(rest, place);
        FUZZ_CHECK(std::equal(resumed.Items.begin(), resumed.Items.end(), all.Items.begin() + static_cast<long>(i),
                              all.Items.end()),
                   "resumed at item " + std::to_string(i) + ": " + Shown(text));
    }

    // Frames of any gap cover the chunks.
    if (accepted) {
        TTimingText again(text);
        TTimingReader reader(again);
        const int64_t gap = size > 0 ? static_cast<int64_t>(data[0]) * 37 : 0;
        TFrameJoiner joiner(gap);
        int64_t next = 0;
        for (TTimingItem item; (item = reader.Next()) != TTimingItem::End;) {
            if (item != TTimingItem::Chunk) continue;
            TRecordRow done;
            bool hadDone = false;
            joiner.Add(reader.Chunk(), done, hadDone);
            if (hadDone) {
                FUZZ_CHECK(done.Offset == next && done.Length >= done.Chunks, "frames: " + Shown(text));
                next += done.Length;
            }
        }
        if (joiner.Open().Chunks > 0) next += joiner.Open().Length;
        FUZZ_CHECK(next == file.Length, "frames cover " + std::to_string(next) + ": " + Shown(text));
    }
    return 0;
}
