#pragma once
// The timing file of a tap: several streams (the bytes read from each port
// of a tap, one direction each) on one timeline. No Qt.
//
// A tap recording named NAME keeps every stream's bytes in a file of its
// own, NAME.STREAM (byte-exact: cmp and every tool for one-port recordings
// work on it), and one timing file, NAME.timing, version 2:
//
//   # wirescribe timing 2
//   # stream offset length microseconds
//   segment stream=host port=/home/ada/ttyTAP start=2026-12-16T06:30:00.123Z line=9600,8,N,1 flow=none offset=0
//   segment stream=device port=/dev/ttyUSB0 start=2026-12-16T06:30:00.131Z line=9600,8,N,1 flow=none offset=0
//   host 0 8 0
//   device 0 7 8123
//   host 8 8 100050
//   device 7 7 108410
//
// - The first line names the format and its version, exactly as above. A
//   reader of version 1 refuses the file ("Timing file version 2 not
//   supported: PATH"); a one-port recording keeps version 1
//   (recordings/TimingFile.h).
// - Empty lines and other lines starting with '#' are comments.
// - "segment" begins a segment of one stream: `stream` (required) names it,
//   `offset` (required) is the length its file had then; `port` is the port
//   it was read from (blanks, '%' and control characters written as %XX),
//   `start`, `line`, `flow` and `resolution` as in version 1. Other keys are
//   ignored. A stream's first segment begins at offset 0; a later one (the
//   port came back) where its chunks had reached.
// - A chunk line: the stream's name, the chunk's offset in its file, its
//   length (at least 1) and the microseconds since the recording's first
//   chunk of any stream: one clock for all streams. Lines follow in arrival
//   order: times never go back through the file. A stream's chunks follow
//   one another without gaps, from offset 0 to its file's length.
// - A stream name is 1 to 16 letters, digits, '-' or '_', beginning with a
//   letter; not "segment". Its file is NAME + "." + the stream's name.
// - A last line without its '\n' was cut short and is ignored.

#include "settings/LoggerTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TTapSegment {
    int64_t Offset = 0;  // the stream file's length when the segment began
    std::string Port;  // decoded
    std::string Start;
    std::string Line;
    std::string Flow;
};

struct TTapStream {
    std::string Name;
    std::string Port;  // of its first segment
    std::vector<TTapSegment> Segments;
    int64_t Length = 0;  // bytes its chunks cover
};

struct TTapChunk {
    size_t Stream = 0;  // index in TTapTiming::Streams
    int64_t Offset = 0;
    int64_t Length = 0;
    int64_t Micros = 0;
    size_t Segment = 0;  // index in the stream's segments

    bool operator==(const TTapChunk&) const = default;
};

struct TTapTiming {
    std::vector<TTapStream> Streams;  // in the order their first segments came
    std::vector<TTapChunk> Chunks;  // in arrival order
    bool CutShort = false;

    // The index of the stream named `name`; Streams.size() when none.
    size_t Find(std::string_view name) const;
};

constexpr std::string_view TapTimingHeader = "# wirescribe timing 2";

// Whether `name` may name a stream (the rule above).
bool ValidStreamName(std::string_view name);
// NAME.STREAM: where a stream's bytes are kept.
std::string TapStreamFileName(const std::string& recordingName, const std::string& stream);
// Whether `text` begins as a version 2 timing file does.
bool IsTapTimingText(std::string_view text);

// The pieces of a line that the whole-file parser and the line reader
// (TapTimingReader.h) share: the line's words (split at single blanks), a
// count (digits only, at most `max`) and a segment line's keys (`words[0]`
// is "segment"). ParseTapSegmentWords gives the stream's name and the
// segment, or false with `what` when a word breaks the format.
std::vector<std::string_view> TapTimingWords(std::string_view line);
bool ParseTapCount(std::string_view text, int64_t max, int64_t& value);
bool ParseTapSegmentWords(const std::vector<std::string_view>& words, std::string& stream, TTapSegment& segment,
                          std::string& what);

// Parses a version 2 timing file. False with `line` (counted from 1) and
// `what` when it breaks a rule.
bool ParseTapTiming(std::string_view text, TTapTiming& timing, size_t& line, std::string& what);

// What reading a tap recording found.
struct TTapCheck {
    bool Ok = false;
    // Why it cannot be used: "Timing file missing: PATH", "Timing file
    // unreadable: PATH", "Timing file version 1 is not a tap recording:
    // PATH", "Timing file malformed at line 4: PATH (WHAT)", "Timing file
    // describes 900 bytes of stream host, its file has 1000: PATH".
    std::string Reason;
    TTapTiming Timing;
};

// Reads NAME.timing and checks it against every stream's file.
TTapCheck ReadTapTiming(const std::string& recordingName);

// One stream of a tap recording as a one-port recording's timing, so that
// its file plays "As Recorded" on its own: `streamFile` is NAME.STREAM
// without a timing file of its own, NAME.timing a tap's with that stream.
// The stream's segments keep their times since each one's first chunk.
// False when `streamFile` is no such stream (nothing else is said); else
// `check` as ReadTimingFile gives it.
struct TTimingCheck;
bool ReadTapStreamTiming(const std::string& streamFile, int64_t length, TTimingCheck& check);

// Writes the timing file of a tap while it records. Each stream's bytes go
// into its file first; Flush then appends the lines that describe them, so
// the timing file never describes more than the files hold.
class TTapTimingWriter {
public:
    // Chunks of one stream less than this apart, with no chunk of another
    // stream between them, share a line (as version 1).
    static constexpr int64_t MergeMicros = 1000;

    explicit TTapTimingWriter(std::string recordingName);

    // Declares a stream; its first segment line is written with its first chunk.
    size_t AddStream(const std::string& name, const std::string& port, const TPortSettings& settings);
    // `length` bytes of stream `stream` arrived at `arrivalNs`
    // (steady_clock nanoseconds). A time before the latest one of any
    // stream counts as that one.
    void Add(size_t stream, int64_t length, int64_t arrivalNs);
    // The stream's port came back: its next chunk begins a new segment.
    void EndSegment(size_t stream);
    // The stream's line changed (a new segment with the new line follows).
    void SetLine(size_t stream, const TPortSettings& settings);
    // How finely the stream's arrival times are known ("1ms"; empty: not
    // known), named by its segments from the next one on.
    void SetResolution(size_t stream, const std::string& resolution);

    // Appends the lines noted since the last Flush. Raises EStreamError
    // when the file cannot be written.
    void Flush();

    const std::string& FileName() const { return FFileName; }

private:
    struct TStreamState {
        std::string Name;
        std::string Port;
        std::string Settings;
        std::string Resolution;
        int64_t End = 0;
        bool InSegment = false;
    };
    void EndLine();

    std::string FFileName;
    std::vector<TStreamState> FStreams;
    bool FBegun = false;
    bool FAny = false;
    int64_t FFirstNs = 0;
    int64_t FLastMicros = 0;
    bool FLineOpen = false;
    size_t FLineStream = 0;
    int64_t FLineOffset = 0;
    int64_t FLineLength = 0;
    int64_t FLineMicros = 0;
    std::string FPending;
};
