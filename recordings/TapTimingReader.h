#pragma once
// Reading a tap's timing file (version 2, recordings/TapTiming.h) a line at
// a time, without holding it in memory, for the viewer's index of rows: the
// same items as TTimingReader gives for version 1, each chunk and segment
// naming its stream. Where a reader stands is kept (TTapPlace) so that
// another reader goes on from there later. No Qt here.

#include "recordings/TimingReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A stream as a reader has seen it so far.
struct TTapStreamPlace {
    std::string Name;
    int64_t End = 0;  // where its next chunk must begin in its file
    int64_t Segment = 0;  // its current segment, counted over all streams' segment lines
    bool SegmentHasChunk = false;
    int64_t FirstMicros = 0;  // its current segment's first chunk's time

    bool operator==(const TTapStreamPlace&) const = default;
};

struct TTapPlace {
    int64_t Position = 0;  // of the next line, in bytes from the file's start
    int64_t Line = 0;  // lines read so far (the header is line 1)
    int64_t Segments = 0;  // segment lines read so far, of all streams
    int64_t LastMicros = 0;  // the last chunk's time, of any stream
    std::vector<TTapStreamPlace> Streams;  // in the order their first segments came

    // The index of the stream named `name`; Streams.size() when none.
    size_t Find(std::string_view name) const;
    bool operator==(const TTapPlace&) const = default;
};

class TTapTimingReader {
public:
    // Reads `source` from its start, or from `place` (where an earlier reader
    // of the same file stood, the source already positioned there).
    explicit TTapTimingReader(TTimingSource& source, const TTapPlace& place = {});

    // Segment, Chunk, End (no more whole lines) or Problem; after End or
    // Problem every call returns the same again.
    TTimingItem Next();

    // The chunk just read: its offset in its stream's file, its time on the
    // one clock (Time and Micros), Since its segment's first chunk, and
    // Segment counted over all streams' segment lines.
    const TChunkRead& Chunk() const { return FChunk; }
    size_t ChunkStream() const { return FChunkStream; }
    // The segment line just read, and its stream.
    const TTimingSegment& Segment() const { return FSegment; }
    size_t SegmentStream() const { return FSegmentStream; }
    const TTimingProblem& Problem() const { return FProblem; }
    const TTapPlace& Place() const { return FPlace; }
    // After a Chunk: where the reader stood before that chunk's line (a
    // place to read it again from).
    TTapPlace PlaceBeforeChunk() const;

private:
    bool NextLine(std::string_view& line);
    TTimingItem Fail(std::string what);
    TTimingItem ReadSegment(std::string_view line);
    TTimingItem ReadChunk(std::string_view line);

    TTimingSource& FSource;
    TTapPlace FPlace;
    std::vector<char> FBuffer;
    size_t FStart = 0;  // the unread bytes are FBuffer[FStart, FEnd)
    size_t FEnd = 0;
    bool FEof = false;
    bool FDone = false;
    TTimingItem FLast = TTimingItem::End;
    TChunkRead FChunk;
    size_t FChunkStream = 0;
    TTimingSegment FSegment;
    size_t FSegmentStream = 0;
    TTimingProblem FProblem;
    // What the last chunk line changed, to give the place before it.
    int64_t FLineStart = 0;
    int64_t FBeforeLastMicros = 0;
    TTapStreamPlace FBeforeStream;
};
