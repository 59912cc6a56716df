#pragma once
// Reading a recording as it arrived: the timing file line by line, without
// holding it in memory, and the record file's chunks and frames (chunks
// joined across short gaps). The playback's ReadTimingFile, wirescribe-cli
// dump and the viewer window all read timing files through TTimingReader, so
// they accept and refuse the same files. No Qt here.

#include "engine/TimingFile.h"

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
    explicit TTimingText(std::string_view text) : FText(text) {}
    size_t Read(char* buffer, size_t size) override;

private:
    std::string_view FText;
    size_t FAt = 0;
};

// Where a reader stands between two lines: enough to go on reading from
// there later, in another reader (the viewer keeps one every so many rows).
struct TTimingPlace {
    int64_t Position = 0;         // of the next line, in bytes from the file's start
    int64_t Line = 0;             // lines read so far (the header is line 1)
    int64_t End = 0;              // where the next chunk must begin in the record file
    int64_t Segments = 0;         // segment lines read so far
    bool SegmentHasChunk = false; // the current segment has had a chunk
    int64_t FirstMicros = 0;      // the current segment's first chunk's time, as written
    int64_t LastMicros = 0;       // the last chunk's time, as written
    int64_t Base = 0;             // replay time of the current segment's first chunk
    int64_t LastTime = 0;         // replay time of the last chunk so far

    bool operator==(const TTimingPlace&) const = default;
};

// One chunk line as read.
struct TChunkRead {
    int64_t Offset = 0;   // in the record file
    int64_t Length = 0;
    int64_t Micros = 0;   // as written: since the segment's first chunk
    int64_t Since = 0;    // since the segment's first chunk, counted from it (Micros - the first's)
    int64_t Time = 0;     // replay time: when "As Recorded" sends it, from the file's first chunk
    int64_t Segment = 0;  // index of its segment, from 0

    bool operator==(const TChunkRead&) const = default;
};

enum class TTimingItem {
    Segment,  // Segment() is a segment line just read (no chunks)
    Chunk,    // Chunk() is a chunk line just read
    End,      // no more complete lines (CutShort says whether a part of one follows)
    Problem,  // the file breaks the format at Problem().Line
};

// Reads a timing file one item at a time. Each segment and chunk line is
// checked as it comes (the rules of engine/TimingFile.h); the first line must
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
    size_t FStart = 0;    // the unread bytes are FBuffer[FStart, FEnd)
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

// The playback log's texts for a timing file that cannot be used (PATH made
// printable: no control character of a file name reaches a log or terminal).
std::string TimingMissingText(const std::string& timingPath);     // "Timing file missing: PATH"
std::string TimingUnreadableText(const std::string& timingPath);  // "Timing file unreadable: PATH"
// "Timing file version N not supported: PATH" or "Timing file malformed at line N: PATH"
std::string TimingProblemText(const TTimingProblem& problem, const std::string& timingPath);
// "Timing file describes X bytes, the file has Y: PATH"
std::string TimingLengthText(int64_t described, int64_t recordLength, const std::string& timingPath);

// A row of a recording: one chunk, or a frame of chunks that arrived less
// than the gap apart. A frame never spans two segments.
struct TRecordRow {
    int64_t Offset = 0;
    int64_t Length = 0;
    int64_t Time = 0;     // replay time of its first chunk
    int64_t Since = 0;    // its first chunk's time since the segment's first chunk
    int64_t Segment = 0;  // from 0
    int64_t Chunks = 0;   // how many chunks it joins

    bool operator==(const TRecordRow&) const = default;
};

// Joins chunks into frames: a chunk less than `gapMicros` after the chunk
// before it (same segment) joins that chunk's frame. A gap of 0 makes every
// chunk a row of its own.
class TFrameJoiner {
public:
    explicit TFrameJoiner(int64_t gapMicros) : FGap(gapMicros) {}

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

// Times as the dump and the viewer show them.
// Seconds with six decimals: 1534 -> "0.001534"; negative values with "-".
std::string SecondsText(int64_t micros);
// "2026-12-16T06:30:00.123Z" (any number of decimals, or none; "Z" needed)
// as microseconds since 1970 in UTC; false when the text is not such a time.
bool ParseUtcMicros(std::string_view text, int64_t& unixMicros);
// Microseconds since 1970 as "2026-12-16T06:30:00.123456Z".
std::string FormatUtcMicros(int64_t unixMicros);

// A time or an offset as the dump's --from/--to and the viewer's "go to" take
// it: seconds of replay time ("12", "1.5", "0,25") or "@" and a byte offset
// ("@4096").
struct TRecordPoint {
    bool IsOffset = false;
    int64_t Value = 0;  // microseconds, or bytes
};
// False when `text` is neither (negative, too large, not a number).
bool ParseRecordPoint(std::string_view text, TRecordPoint& point);

// A gap in milliseconds, with up to three decimals ("3.5"), as microseconds.
bool ParseGapMillis(std::string_view text, int64_t& micros);

// Hexadecimal ("0d 0A", "0x0d0a", "0d0a") or text to bytes, as the viewer's
// find takes them. False for hex text that is not whole bytes.
bool ParseHexBytes(std::string_view text, std::string& bytes);
