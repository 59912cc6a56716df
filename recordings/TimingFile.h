#pragma once
// The timing file: NAME.timing beside the record file NAME says when each
// chunk of NAME arrived, so that playback can send it "As Recorded". No Qt
// here: the recorder and playback use it, and nothing in it knows a widget.
//
// Text, one record a line, '\n' line ends, version 1:
//
//   # wirescribe timing 1
//   # offset length microseconds
//   segment start=2026-12-16T06:30:00.123Z line=115200,8,N,1 flow=none offset=0
//   0 12 0
//   12 1028 1534
//   1040 3 250112
//   segment start=2026-12-17T09:00:00.000Z line=9600,8,N,1 flow=none offset=1043
//   1043 40 0
//
// - The first line names the format and its version, exactly as above.
// - Empty lines and other lines starting with '#' are comments.
// - "segment" begins one recording into NAME (or the part of a recording
//   after its device came back): its wall-clock start in UTC (when its
//   first chunk arrived), the line settings (bit rate, data bits, parity
//   N/O/E, stop bits; flow none/hardware/xonxoff), the arrival-time
//   resolution (`resolution=1ms`, when known) and `offset`, the length NAME
//   had when the segment began. Keys are `key=value` without
//   blanks; only `offset` is required, and keys a reader does not know are
//   ignored.
// - A chunk line: the chunk's byte offset in NAME, its length (at least 1)
//   and the microseconds from the segment's first chunk to its arrival.
//   Chunks follow one another without gaps: each starts where the one
//   before it ended, a segment's first chunk at the segment's offset, and
//   times do not go back within a segment.
// - A last line without its '\n' was cut short when writing stopped (a
//   crash, a full disk) and is ignored: the lines before it describe a
//   prefix of NAME.
// - Together the chunks cover NAME exactly, from byte 0 to its length.
// - Times are at most MaxTimingMicros (recordings/TimingReader.h), and so is the
//   replay time of every chunk; a line holds at most MaxTimingLine bytes.
//
// Chunks that arrive less than TTimingWriter::MergeMicros after the first
// chunk of a line are added to that line, so the file grows by at most one
// line a millisecond however the bytes trickle in.

#include "rtl/UtcTime.h"  // FormatUtc, the segment lines' start
#include "settings/LoggerTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// NAME + ".timing".
std::string TimingFileName(const std::string& recordFileName);

struct TTimingChunk {
    int64_t Offset = 0;  // in the record file
    int64_t Length = 0;
    int64_t Micros = 0;  // since the segment's first chunk arrived

    bool operator==(const TTimingChunk&) const = default;
};

struct TTimingSegment {
    int64_t Offset = 0;  // the record file's length when the segment began
    std::string Start;  // as written; informative only
    std::string Line;
    std::string Flow;
    std::vector<TTimingChunk> Chunks;
};

struct TTimingFile {
    std::vector<TTimingSegment> Segments;
    int64_t Length = 0;  // bytes of the record file the chunks cover
    bool CutShort = false;  // the last line had no '\n' and was ignored
};

// Where and why a text is not a timing file this program can use.
struct TTimingProblem {
    size_t Line = 0;  // counted from 1
    std::string What;
    std::string Version;  // the version the header names, when not 1
};

// Parses the text of a timing file. False with `problem` when it is not a
// version 1 timing file or breaks one of the rules above.
bool ParseTiming(std::string_view text, TTimingFile& file, TTimingProblem& problem);

// What reading the timing file of a record file found.
struct TTimingCheck {
    bool Ok = false;
    // Why the timing cannot be used, a line for the playback log:
    //   "Timing file missing: PATH", "Timing file unreadable: PATH",
    //   "Timing file version 2 not supported: PATH",
    //   "Timing file malformed at line 4: PATH",
    //   "Timing file describes 900 bytes, the file has 1000: PATH".
    std::string Reason;
    TTimingFile File;
};

// Reads and checks the timing file of `recordFileName` against the record
// file's length. The file is read as it streams in (its header first) and
// held by this program meanwhile; the texts of `Reason` show its name
// without control characters.
TTimingCheck ReadTimingFile(const std::string& recordFileName, int64_t recordLength);

// One chunk of a replay: bytes [Offset, Offset + Length) of the record file
// are due DueMicros after the playback started.
struct TReplayChunk {
    int64_t Offset = 0;
    int64_t Length = 0;
    int64_t DueMicros = 0;

    bool operator==(const TReplayChunk&) const = default;
};

// The replay schedule of a timing file. Times count from the first chunk,
// which is due at once. A later segment (a recording appended to the file)
// starts right after the one before it: its first chunk is due when that
// segment's last chunk was, and its other chunks keep their distance from
// its first. The time between two recordings is not replayed.
std::vector<TReplayChunk> ReplaySchedule(const TTimingFile& file);

// "line=115200,8,N,1 flow=none": the segment line's words for the settings;
// none for a BitRate of 0 (the line's settings are not known here: a raw
// TCP port's are the server's).
std::string LineSettingsText(const TPortSettings& settings);

// Keeps the timing file of one recording. The recorder notes every run of
// bytes it wrote to the record file, then flushes after closing the record
// file in the same pass, so the timing file never describes more than the
// record file holds. The first Flush begins the recording's segment: it
// creates the timing file when the recording begins an empty record file,
// and otherwise appends to a timing file that describes exactly the bytes
// already there (anything else would describe the record file wrongly, and
// timing is not kept).
class TTimingWriter {
public:
    // Chunks arriving less than this after the first chunk of the line
    // being built join that line. 1 ms bounds the file to 1000 lines a
    // second; a byte is then replayed at most 1 ms before it arrived, within
    // the replay's 2 ms goal, and on a serial line such chunks are mostly
    // one burst that the reader took in parts (115200 bit/s carries 11 bytes
    // a millisecond).
    static constexpr int64_t MergeMicros = 1000;

    TTimingWriter(std::string recordFileName, const TPortSettings& settings);

    // Notes that `length` bytes, written to the record file at `offset`,
    // arrived at `arrivalNs` (std::chrono::steady_clock, in nanoseconds).
    // Runs must follow one another; the first one's offset is the record
    // file's length when the recording began. A time before the previous
    // one counts as the previous one.
    void Add(int64_t offset, int64_t length, int64_t arrivalNs);

    // The device went and came back: the next run begins a new segment (at
    // the record file's length then), so that a replay as recorded does
    // not replay the time the device was away.
    void EndSegment();
    // The arrival-time resolution written into the segment lines begun from
    // now on ("1ms", "16ms"); empty text leaves the key out.
    void SetResolution(const std::string& resolution) { FResolution = resolution; }

    // Appends everything noted since the last Flush to the timing file and
    // closes it. Returns, once, why timing cannot be kept ("Timing not kept:
    // ..."), after which the writer notes and writes nothing; otherwise an
    // empty text.
    std::string Flush();

    bool Keeping() const { return !FFailed; }
    const std::string& FileName() const { return FFileName; }

private:
    void EndLine();
    // Timing is not kept from now on; Flush says why, once.
    void Fail(const std::string& reason);

    std::string FRecordFileName;
    std::string FFileName;
    std::string FSettingsText;
    std::string FResolution;
    bool FFailed = false;
    bool FBegun = false;  // the first segment line is in the file
    bool FAny = false;  // a run was noted
    bool FInSegment = false;  // runs go into the segment begun last
    int64_t FFirstOffset = 0;  // the record file's length when the recording began
    int64_t FEnd = 0;  // where the next run must start
    int64_t FFirstNs = 0;  // when the segment's first chunk arrived
    int64_t FLastMicros = 0;
    TTimingChunk FLine;  // the line being built; Length 0 when none
    std::string FPending;  // lines not yet in the file
    std::string FReason;  // why timing is not kept, until said
};
