#pragma once
// The record file's chunks joined into frames (chunks that arrived less than
// a gap apart) and its segments, as the dump and the viewer show them.

#include "recordings/TimingReader.h"

#include <cstdint>
#include <string>

// A row of a recording: one chunk, or a frame of chunks that arrived less
// than the gap apart. A frame never spans two segments.
struct TRecordRow {
    int64_t Offset = 0;
    int64_t Length = 0;
    int64_t Time = 0;  // replay time of its first chunk
    int64_t Since = 0;  // its first chunk's time since the segment's first chunk
    int64_t Segment = 0;  // from 0
    int64_t Chunks = 0;  // how many chunks it joins

    bool operator==(const TRecordRow&) const = default;
};

// Joins chunks into frames: a chunk less than `gapMicros` after the chunk
// before it (same segment) joins that chunk's frame. A gap of 0 makes every
// chunk a row of its own.
class TFrameJoiner {
public:
    explicit TFrameJoiner(int64_t gapMicros)
        : FGap(gapMicros)
    {}

    // Adds a chunk; true when it began a new row, which ends the one before
    // (then `done` is that row, if there was one: `hadDone`).
    bool Add(const TChunkRead& chunk, TRecordRow& done, bool& hadDone);
    // The row being built (Chunks 0 when none).
    const TRecordRow& Open() const { return FOpen; }
    int64_t LastTime() const { return FLastTime; }

private:
    int64_t FGap;
    TRecordRow FOpen;
    int64_t FLastTime = 0;
};

// A segment (one recording into the file) as the viewer and the dump show it.
struct TViewSegment {
    int64_t Offset = 0;
    bool StartKnown = false;
    int64_t StartMicros = 0;  // the wall clock of its first chunk, UTC
    std::string Start;  // as written, printable
    std::string Line;
    std::string Flow;
};
// `segment` so shown: its start read as UTC, its texts made printable.
TViewSegment ViewSegment(const TTimingSegment& segment);
