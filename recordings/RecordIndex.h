#pragma once
// The rows of a recording for the viewer window, for a file of any size and
// while it is still being recorded. The index is built a step at a time (the
// window's event loop runs between steps) and keeps one checkpoint every
// PageRows rows: where that row begins in the timing file. So memory grows by
// a few bytes per row, and rows are read back a page at a time when shown.
// Without a usable timing file the rows are the record file's 16-byte lines.
// Files are opened only inside a call and read without being held, so a
// recording of the same file goes on undisturbed.
//
// A tap recording (recordings/TapTiming.h) is indexed the same way from its
// timing file: a row joins chunks of one stream that follow one another on
// the timeline (no other stream's chunk between them) less than the gap
// apart, and rows come in arrival order, each with its stream; or only the
// rows of one stream, joined across the others'. No Qt here.

#include "recordings/Frames.h"
#include "recordings/TapTimingReader.h"

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A row as the viewer shows it.
struct TViewRow : TRecordRow {
    int64_t Delta = 0;  // replay time since the row before (0 for the first)
    std::string FirstBytes;  // up to BytesPerRowPreview of its bytes
    // A tap recording's rows: the stream, its last chunk's time, and the
    // turn-around before it (from the end of the row before, of another
    // stream; shown only while all streams are).
    size_t Stream = 0;
    int64_t End = 0;
    std::optional<int64_t> Turn;
};

// What a step changed.
struct TIndexStep {
    bool Reset = false;  // everything was read again: the rows before are gone
    int64_t RowsBefore = 0;  // rows before the step (after a reset: 0)
    int64_t RowsAfter = 0;
    bool LastRowChanged = false;  // the last of the rows before grew
};

class TRecordIndex {
public:
    static constexpr int64_t PageRows = 256;
    static constexpr int BytesPerRowPreview = 16;
    // Rows of a file without usable timing: this many bytes each.
    static constexpr int64_t UntimedRowBytes = 16;

    // `gapMicros`: chunks less than this apart are one row (0: a row a chunk).
    TRecordIndex(std::string recordFileName, int64_t gapMicros);
    // The tap recording `recordingName` (its NAME), all its streams or only
    // the one named `onlyStream`.
    struct TTap {
        std::string OnlyStream;
    };
    TRecordIndex(std::string recordingName, int64_t gapMicros, const TTap& tap);

    bool Tap() const { return FTap; }
    // A tap recording's streams as far as indexed, in the order they came.
    std::vector<std::string> Streams() const;
    // The name of stream `stream` (empty when there is none such).
    const std::string& StreamName(size_t stream) const;
    // Where the bytes of stream `stream` that arrived from row `row` on
    // begin in its file (Rows(): all of them so far).
    int64_t StreamOffsetAt(size_t stream, int64_t row);
    const std::string& OnlyStream() const { return FOnlyStream; }

    // Reads on for about `budgetBytes` of the timing file. When all is read,
    // a step looks for what was recorded since (and starts again when the
    // files were replaced).
    TIndexStep Step(int64_t budgetBytes);
    // More of the timing file is there to read now.
    bool Indexing() const { return FIndexing; }
    // How much of the timing file is read, 0 to 1.
    double Progress() const;

    const std::string& RecordFileName() const { return FRecordFileName; }
    int64_t Gap() const { return FGap; }
    // Rows with times (a timing file describes the record), or 16-byte lines.
    bool Timed() const { return FTimed; }
    // Why the rows have no times, or what is amiss ("Timing file missing:
    // PATH"); empty when all is well.
    const std::string& Note() const { return FNote; }
    // The record file's length when last looked at (a tap's: all streams').
    int64_t RecordLength() const { return FRecordLength; }

    int64_t Rows() const;
    // Row `i` (0 <= i < Rows()); a row that can no longer be read (the
    // files changed under it) comes back empty.
    TViewRow Row(int64_t i);
    // The segment of a timed row.
    const TViewSegment& Segment(int64_t index) const;
    int64_t Segments() const { return static_cast<int64_t>(FSegments.size()); }

    // The first row at or after `micros` of replay time, and the row that
    // holds byte `offset`; Rows() when there is none.
    int64_t RowAtTime(int64_t micros);
    // (A tap recording's offsets are in stream `stream`'s file.)
    int64_t RowAtOffset(int64_t offset, size_t stream = 0);

    // Up to `count` bytes of the record file at `offset` (fewer at its end);
    // of a tap recording: of stream `stream`'s file.
    std::string Bytes(int64_t offset, int64_t count, size_t stream = 0) const;
    // The file of a tap recording's stream `stream`; else the record file.
    std::string StreamFileName(size_t stream) const;

private:
    struct TCheckpoint {
        TTimingPlace Place;  // before the row's first chunk line
        int64_t PreviousTime = 0;  // of the row before, for the delta
        int64_t FirstTime = 0;
        int64_t FirstOffset = 0;
        TTapPlace TapPlace;  // a tap recording's
        size_t PreviousStream = 0;  // of the row before
        int64_t PreviousEnd = 0;
    };
    struct TPage {
        std::vector<TViewRow> Rows;
    };

    void Restart();
    void StepUntimed(TIndexStep& step);
    void StepTimed(int64_t budgetBytes, TIndexStep& step);
    void StepTap(int64_t budgetBytes, TIndexStep& step);
    std::vector<TViewRow> ReadTapPage(int64_t page) const;
    int64_t Position() const { return FTap ? FTapPlace.Position : FPlace.Position; }
    // Rows of page `page`, read from the files.
    std::vector<TViewRow> ReadPage(int64_t page) const;
    const TPage& Page(int64_t page);
    void DropPagesFrom(int64_t row);

    std::string FRecordFileName;
    std::string FTimingFileName;
    int64_t FGap;
    bool FTap = false;
    std::string FOnlyStream;
    TTapPlace FTapPlace;
    std::vector<int64_t> FStreamLengths;  // each stream's file, when last looked at
    size_t FOpenStream = 0;  // of the row being joined
    size_t FLastDoneStream = 0;  // of the last completed row
    int64_t FLastDoneEnd = 0;
    bool FTimed = false;
    bool FTimingMissing = false;  // untimed because there was no timing file
    bool FIndexing = true;
    std::string FNote;
    int64_t FRecordLength = 0;
    int64_t FTimingLength = 0;

    // The build: where it stands in the timing file, and the row being joined.
    TTimingPlace FPlace;
    TFrameJoiner FJoiner{0};
    int64_t FCompleted = 0;  // rows whose last chunk is known
    int64_t FLastDoneTime = 0;  // time of the last completed row
    TRecordRow FLastOpen;  // the open row as last shown
    std::vector<TCheckpoint> FCheckpoints;
    std::vector<TViewSegment> FSegments;

    // Pages read back, the most recent first.
    std::map<int64_t, TPage> FPages;
    std::list<int64_t> FPageOrder;
};
