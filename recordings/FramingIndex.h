#pragma once
// A recording's frames (recordings/Framing.h) for the viewer window, for a
// file of any size: built a step at a time like the rows' index
// (recordings/RecordIndex.h), keeping one checkpoint every PageFrames frames
// (where the timing file stood, the framer's and the decoder's state then,
// and how many bad frames follow before the next). Frames are framed,
// checked and decoded again a page at a time when shown. No Qt here.

#include "recordings/Checks.h"
#include "recordings/Framing.h"
#include "recordings/ModbusRtu.h"
#include "recordings/SharedFile.h"
#include "recordings/TimingReader.h"

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TFramingChoice {
    TFrameSetting Frame;
    std::optional<TCheckSetting> Check;
    bool DecodeModbus = false;
};

// A frame as the viewer shows it.
struct TFrameRow {
    int64_t Number = 0;  // from 0
    TRecordRow Row;  // its raw bytes in the record file and its time
    int64_t PayloadLength = 0;
    bool Cut = false;
    std::string Problem;  // the framing rule's complaint
    std::optional<TCheckResult> Check;
    std::string CheckText;  // "good", "bad (found 1234, computed abcd)"
    std::optional<TModbusFrame> Decoded;  // Pair: the number of the request it answers
    std::string PayloadHex;  // the payload, at most 32 bytes of it
    // A tap recording's frames: the stream, its last chunk's time, and the
    // turn-around before it (from the end of the frame before, of another stream).
    size_t Stream = 0;
    int64_t End = 0;
    std::optional<int64_t> Turn;
    // A framing fault, or a check that does not hold.
    bool Bad() const { return !Problem.empty() || (Check && Check->Verdict != TCheckVerdict::Good); }
};

// `frame`, the `number`th, as the viewer shows it: checked and decoded as
// `choice` says (`decoder` keeps what it pairs between frames).
TFrameRow FrameRowOf(const TFramingChoice& choice, const TFrame& frame, int64_t number, TModbusDecoder& decoder);

struct TFramingStep {
    bool Reset = false;
    int64_t FramesBefore = 0;
    int64_t FramesAfter = 0;
};

// The frames the viewer shows: of a recording of one port (TFramingIndex)
// or of a tap's streams (recordings/TapFramingIndex.h).
class TFrameList {
public:
    using TStep = TFramingStep;
    virtual ~TFrameList() = default;
    // Reads on for about `budgetBytes` of the timing file; when all is read,
    // looks for what was recorded since.
    virtual TStep Step(int64_t budgetBytes) = 0;
    virtual bool Indexing() const = 0;
    virtual double Progress() const = 0;
    virtual const TFramingChoice& Choice() const = 0;
    // What keeps the frames from being read; empty when all is well.
    virtual const std::string& Note() const = 0;
    virtual int64_t Frames() const = 0;
    virtual int64_t BadFrames() const = 0;
    // Frame `i` (0 <= i < Frames()).
    virtual TFrameRow Frame(int64_t i) = 0;
    // The first bad frame after `after` (-1: from the first), or -1.
    virtual int64_t NextBad(int64_t after) = 0;
};

class TFramingIndex : public TFrameList {
public:
    static constexpr int64_t PageFrames = 256;
    // A checkpoint also every so much of the timing file inside a long frame.
    static constexpr int64_t CheckpointTimingBytes = 4 * 1024 * 1024;

    TFramingIndex(std::string recordFileName, const TFramingChoice& choice);

    TStep Step(int64_t budgetBytes) override;
    bool Indexing() const override { return FIndexing; }
    double Progress() const override;
    const TFramingChoice& Choice() const override { return FChoice; }
    // What keeps the frames from being read ("Frames need the timing file
    // ..."); empty when all is well.
    const std::string& Note() const override { return FNote; }

    int64_t Frames() const override { return FEmitted + FTail; }
    int64_t BadFrames() const override { return FBadTotal + FTailBad; }
    TFrameRow Frame(int64_t i) override;
    int64_t NextBad(int64_t after) override;

private:
    struct TCheckpoint {
        TTimingPlace Place;  // after a chunk (or at the start)
        int64_t Frames = 0;  // frames ended before it
        TFramer Framer;
        TModbusDecoder Decoder;
        int64_t Bad = 0;  // bad frames ended from here to the next checkpoint
    };

    void Restart();
    TFrameRow Row(const TFrame& frame, int64_t number, TModbusDecoder& decoder) const;
    // The bytes of `chunk` from `record`, fed to `framer`; false when the
    // record file does not hold them.
    bool Feed(TSharedFile& record, TFramer& framer, const TChunkRead& chunk);
    std::vector<TFrameRow> ReadPage(int64_t page);
    void DropPagesFrom(int64_t frame);

    std::string FRecordFileName;
    std::string FTimingFileName;
    TFramingChoice FChoice;
    bool FIndexing = true;
    std::string FNote;
    int64_t FTimingLength = 0;

    TTimingPlace FPlace;
    TFramer FFramer;
    TModbusDecoder FDecoder;
    int64_t FEmitted = 0;
    int64_t FBadTotal = 0;
    int64_t FTail = 0;  // the open frame, ended as if the recording ended here: 0 or 1
    int64_t FTailBad = 0;
    std::vector<TCheckpoint> FCheckpoints;

    // The record file's bytes, a block at a time.
    std::vector<uint8_t> FBlock;
    int64_t FBlockStart = 0;
    int64_t FRecordLength = 0;

    std::map<int64_t, std::vector<TFrameRow>> FPages;
    std::list<int64_t> FPageOrder;
};
