#pragma once
// Reading a recording as it arrived: the timing file line by line, without
// holding it in memory (frames of chunks joined across short gaps:
// recordings/Frames.h). The playback's ReadTimingFile, wirescribe-cli dump
// and the viewer window all read timing files through TTimingReader, so they
// accept and refuse the same files. No Qt here.

#include "recordings/TimingFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Times in a timing file, and the replay times made from them, stay at or
// below this (about 31.7 years): the replay's sums and its conversion to
// nanoseconds then stay far inside 64 bits. A larger time is malformed.
constexpr int64_t MaxTimingMicros = 1'000'000'000'000'000;
// The longest line the reader takes (a chunk line has about 20 characters, a
// segment line about 100). A longer one is malformed: a damaged or sparse
// file is never read into memory whole.
constexpr size_t MaxTimingLine = 65536;

// Where the bytes of a timing file come from.
class TTimingSource {
public:
    virtual ~TTimingSource() = default;
    // Up to `size` bytes from where the last read ended; 0 at the end. May
    // raise (a failed read).
    virtual size_t Read(char* buffer, size_t size) = 0;
};

// A timing file's text held in memory.
class TTimingText : public TTimingSource {
public:
    explicit TTimingText(std::string_view text)
        : FText(text)
    {}
    size_t Read(char* buffer, size_t size) override;

private:
    std::string_view FText;
    size_t FAt = 0;
};

// Where a reader stands between two lines: enough to go on reading from
// there later, in another reader (the viewer keeps one every so many rows).
struct TTimingPlace {
    int64_t Position = 0;  // of the next line, in bytes from the file's start
    int64_t Line = 0;  // lines read so far (the header is line 1)
    int64_t End = 0;  // where the next chunk must begin in the record file
    int64_t Segments = 0;  // segment lines read so far
    bool SegmentHasChunk = false;  // the current segment has had a chunk
    int64_t FirstMicros = 0;  // the current segment's first chunk's time, as written
    int64_t LastMicros = 0;  // the last chunk's time, as written
    int64_t Base = 0;  // replay time of the current segment's first chunk
    int64_t LastTime = 0;  // replay time of the last chunk so far

    bool operator==(const TTimingPlace&) const = default;
};

// One chunk line as read.
struct TChunkRead {
    int64_t Offset = 0;  // in the record file
    int64_t Length = 0;
    int64_t Micros = 0;  // as written: since the segment's first chunk
    int64_t Since = 0;  // since the segment's first chunk, counted from it (Micros - the first's)
    int64_t Time = 0;  // replay time: when "As Recorded" sends it, from the file's first chunk
    int64_t Segment = 0;  // index of its segment, from 0

    bool operator==(const TChunkRead&) const = default;
};

enum class TTimingItem {
    Segment,  // Segment() is a segment line just read (no chunks)
    Chunk,  // Chunk() is a chunk line just read
    End,  // no more complete lines (CutShort says whether a part of one follows)
    Problem,  // the file breaks the format at Problem().Line
};

// Reads a timing file one item at a time. Each segment and chunk line is
// checked as it comes (the rules of recordings/TimingFile.h); the first line must
// be the header. Chunks continue one another; the replay time of each
// (TChunkRead::Time) is the one ReplaySchedule gives it. After End or Problem
// every call returns the same again.
class TTimingReader {
public:
    // Reads `source` from its start, or from `place` (a place an earlier
    // reader of the same file stood at, the source already positioned there).
    explicit TTimingReader(TTimingSource& source, const TTimingPlace& place = {});

    TTimingItem Next();

    const TChunkRead& Chunk() const { return FChunk; }
    const TTimingSegment& Segment() const { return FSegment; }
    const TTimingProblem& Problem() const { return FProblem; }
    // After End: the file ends with a line without its '\n' (ignored; a
    // recording may be writing it right now).
    bool CutShort() const { return FCutShort; }
    // Where the reader stands: after the last item, before the next line.
    const TTimingPlace& Place() const { return FPlace; }

private:
    enum class TLine { Whole, End, TooLong };
    TLine NextLine(std::string_view& line);
    TTimingItem Fail(int64_t line, std::string what);
    TTimingItem ReadSegment(std::string_view line);
    TTimingItem ReadChunk(std::string_view line);

    TTimingSource& FSource;
    TTimingPlace FPlace;
    std::vector<char> FBuffer;
    size_t FStart = 0;  // the unread bytes are FBuffer[FStart, FEnd)
    size_t FEnd = 0;
    size_t FScanned = 0;  // no '\n' in FBuffer[FStart, FScanned)
    bool FEof = false;
    bool FDone = false;
    TTimingItem FLast = TTimingItem::End;
    bool FCutShort = false;
    TChunkRead FChunk;
    TTimingSegment FSegment;
    TTimingProblem FProblem;
};
