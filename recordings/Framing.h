#pragma once
// A recording cut into frames by a rule: by idle gap (milliseconds or
// character times of the recording's line settings), by delimiter, by fixed
// length, SLIP (RFC 1055) or COBS. The framer is fed chunk by chunk and hands
// each frame to a sink as it ends, so memory stays the same whatever the
// recording's size (a frame keeps at most MaxFramePayload bytes of its
// payload). `TFrameJoiner` (recordings/Frames.h) is the gap rule of the
// chunk rows; the gap rule here measures the line's silence instead.

#include "recordings/Frames.h"
#include "recordings/TimingReader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class TFrameRule { Gap, Delimiter, Length, Slip, Cobs };

// How to cut: written "gap:3.5c", "gap:MS", "delim:HEX", "delim:HEX:keep",
// "len:N", "slip" or "cobs".
struct TFrameSetting {
    TFrameRule Rule = TFrameRule::Gap;
    int64_t GapMicros = 0;  // Gap, when GapChars is 0
    double GapChars = 0;  // Gap: in character times of the line
    std::string Delimiter;  // Delimiter: its bytes
    bool KeepDelimiter = false;  // Delimiter: it stays the end of the payload
    int64_t Length = 0;  // Length

    bool operator==(const TFrameSetting&) const = default;
};

// The longest delimiter taken.
constexpr size_t MaxDelimiter = 16;
// A frame keeps this much of its payload; a longer frame is marked cut.
constexpr size_t MaxFramePayload = 65536;

// Parses `text`; false with `error` saying what is wrong.
bool ParseFrameSetting(std::string_view text, TFrameSetting& setting, std::string& error);

// The line's timing as a segment line writes it ("115200,8,N,1").
struct TLineTiming {
    bool Known = false;
    int64_t BitRate = 0;
    double BitsPerChar = 10;  // start, data, parity and stop bits
    // One character's time on the line, in microseconds.
    double CharMicros() const { return Known ? BitsPerChar * 1e6 / static_cast<double>(BitRate) : 0; }
    // `chars` character times in microseconds. Above 19200 bit/s Modbus RTU
    // fixes 3.5 characters at 1.75 ms (1.5 at 0.75 ms): 0.5 ms a character.
    int64_t GapMicros(double chars) const;
};
TLineTiming ParseLineTiming(std::string_view line);

// A frame as the framer hands it over.
struct TFrame {
    int64_t Stream = 0;  // which stream of a tap recording (0 for a recording of one port)
    TRecordRow Row;  // where its raw bytes are in the record file, when it began
    std::vector<uint8_t> Payload;  // SLIP/COBS decoded, delimiter stripped; at most MaxFramePayload
    int64_t PayloadLength = 0;  // the whole payload's length (more than Payload's when cut)
    std::string Problem;  // what breaks the rule, if anything
    bool Cut() const { return PayloadLength > static_cast<int64_t>(Payload.size()); }
};

class TFramer {
public:
    using TSink = std::function<void(const TFrame&)>;
    TFramer(const TFrameSetting& setting, TSink sink);
    // Frames go to `sink` from now on (a copy of a framer goes on from where
    // the original stood, into a sink of its own).
    void SetSink(TSink sink) { FSink = std::move(sink); }

    // A segment line: the open frame ends (a frame never spans two
    // recordings) and the line settings are taken for the gap rule.
    void Segment(const TTimingSegment& segment);
    // A chunk begins; its bytes follow through Bytes (in one or more pieces).
    void Chunk(const TChunkRead& chunk);
    void Bytes(const uint8_t* data, size_t size);
    // The recording ends: the open frame, if any, ends.
    void Finish();

    const TLineTiming& Line() const { return FLine; }
    // The frame being cut (its Row.Time: when its first bytes came), or
    // nullptr when none is open.
    const TFrame* OpenFrame() const { return FOpen ? &FFrame : nullptr; }

private:
    void Begin(int64_t offset);
    void Add(uint8_t byte);
    void Emit(const char* problem = nullptr);
    void EndOpen(const char* why);

    TFrameSetting FSetting;
    TSink FSink;
    TLineTiming FLine;
    int64_t FGap = 0;  // the gap rule's silence, in microseconds
    TChunkRead FChunk;  // the chunk being fed
    int64_t FAt = 0;  // offset of the next byte
    int64_t FLineFree = 0;  // the gap rule: when the line fell silent, as the times go
    bool FAnyChunk = false;
    bool FOpen = false;
    bool FChunkCounted = false;
    TFrame FFrame;
    std::string FProblem;  // the first fault in the open frame
    std::string FTail;  // Delimiter: the frame's last bytes
    bool FEscape = false;  // SLIP: after ESC
    int FCobsLeft = 0;  // COBS: data bytes left in the block
    int FCobsCode = 0;  // COBS: the block's code (0 before the first)
};

// SLIP and COBS encoders, as a sender frames a payload (for tests and the
// benchmark's recordings).
std::string SlipEncode(std::string_view payload);  // END, payload escaped, END
std::string CobsEncode(std::string_view payload);  // the encoded bytes and the 0x00
