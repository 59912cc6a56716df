#pragma once
// A tap recording's frames for the viewer window (recordings/TapTiming.h):
// the framing rule applied to each stream on its own, the frames of all
// streams in the order they began, each with its stream and the turn-around
// before it (recordings/TurnAround.h). Built a step at a time as the one
// port's TFramingIndex is, with a checkpoint every PageFrames frames (the
// framers', the decoder's state and the frames ended but not yet placed);
// frames are framed again a page at a time when shown. A frame is placed
// once no other stream can still bring one that began earlier: while a
// frame of the other side is open, the frames after it wait (the last of
// them show when the indexing has read all there is); more than 256 frames
// waiting are placed as they are, so that a frame that never ends (a stream
// without the rule's delimiter) costs no more memory than a page. No Qt here.

#include "recordings/FramingIndex.h"
#include "recordings/TapTimingReader.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <list>
#include <map>
#include <string>
#include <vector>

class TTapFramingIndex : public TFrameList {
public:
    static constexpr int64_t PageFrames = 256;

    // The tap recording `recordingName` (its NAME), all its streams.
    TTapFramingIndex(std::string recordingName, const TFramingChoice& choice);

    TStep Step(int64_t budgetBytes) override;
    bool Indexing() const override { return FIndexing; }
    double Progress() const override;
    const TFramingChoice& Choice() const override { return FChoice; }
    const std::string& Note() const override { return FNote; }
    int64_t Frames() const override { return FPlaced + FTail; }
    int64_t BadFrames() const override { return FBadTotal + FTailBad; }
    TFrameRow Frame(int64_t i) override;
    int64_t NextBad(int64_t after) override;

private:
    struct TEnded {
        TFrame Frame;
        int64_t End = 0;  // its last chunk's time
    };
    // Everything the framing carries from one chunk to the next.
    struct TState {
        TTapPlace Place;
        std::vector<TFramer> Framers;  // one a stream
        std::vector<std::deque<TEnded>> Ended;  // ended, not yet placed
        std::vector<int64_t> LastTime;  // each stream's last chunk's time
        std::vector<int64_t> EndNow;  // what a frame ending now ends at
        TModbusDecoder Decoder;
        int64_t Placed = 0;  // frames placed
        bool AnyBefore = false;
        size_t StreamBefore = 0;  // of the frame placed last
        int64_t EndBefore = 0;
    };
    struct TCheckpoint {
        TState State;
        int64_t Bad = 0;  // bad frames placed from here to the next checkpoint
    };
    using TPlace = std::function<void(const TFrameRow& row, TModbusDecoder& decoder)>;

    void Restart();
    // A stream seen for the first time gets its framer.
    void Grow(TState& state) const;
    void Sinks(TState& state) const;
    // Feeds one timing item to `state`'s framers; false when a chunk's bytes
    // are not (yet) in its file.
    bool Feed(TState& state, const TTapTimingReader& reader, TTimingItem item,
              std::vector<std::unique_ptr<TSharedFile>>& files) const;
    // Places the ended frames that can be; `all`: every one (nothing more comes).
    void Place(TState& state, bool all, const TPlace& place) const;
    std::vector<TFrameRow> ReadPage(int64_t page);
    void DropPagesFrom(int64_t frame);

    std::string FName;
    std::string FTimingFileName;
    TFramingChoice FChoice;
    bool FIndexing = true;
    std::string FNote;
    int64_t FTimingLength = 0;
    TState FState;
    int64_t FPlaced = 0;
    int64_t FBadTotal = 0;
    int64_t FTail = 0;
    int64_t FTailBad = 0;
    std::vector<TCheckpoint> FCheckpoints;
    std::map<int64_t, std::vector<TFrameRow>> FPages;
    std::list<int64_t> FPageOrder;
};
