#pragma once
// The rows of wirescribe-cli dump in their forms (text, csv, json, pcapng):
// the output, the record file's bytes as the rows need them, and the writer
// of one row. cli/Dump.cpp drives it for a one-port recording, cli/DumpTap.cpp
// for a tap's streams.

#include "cli/Options.h"
#include "recordings/Checks.h"
#include "recordings/ModbusRtu.h"
#include "recordings/Frames.h"
#include "recordings/Pcapng.h"
#include "recordings/RecordTimes.h"
#include "recordings/SharedFile.h"
#include "rtl/Hex.h"
#include "rtl/SysUtils.h"
#include "rtl/UtcTime.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

constexpr int BytesPerLine = 16;
constexpr int TimeWidth = 14;  // "1234567.123456", relative and delta
constexpr int AbsTimeWidth = 27;  // "2026-12-16T06:30:00.123456Z"
constexpr int OffsetWidth = 12;
constexpr int LengthWidth = 8;
constexpr int64_t ReadBlock = 1 << 20;

// The output, written in large blocks; remembers the first failure.
class TOut {
public:
    explicit TOut(std::FILE* file)
        : FFile(file),
          FBuffer(new char[Capacity])
    {}
    ~TOut() { Flush(); }
    TOut(const TOut&) = delete;
    TOut& operator=(const TOut&) = delete;

    // Room for `n` more characters at the end (at most Capacity); Trim says
    // how many were used.
    char* Reserve(size_t n)
    {
        if (FUsed + n > Capacity) Flush();
        return FBuffer.get() + FUsed;
    }
    // `end`: the first character after what was put since Reserve.
    void Trim(const char* end) { FUsed = static_cast<size_t>(end - FBuffer.get()); }
    void Put(std::string_view text)
    {
        while (!text.empty()) {
            const size_t n = std::min(text.size(), Capacity / 2);
            char* at = Reserve(n);
            std::memcpy(at, text.data(), n);
            Trim(at + n);
            text.remove_prefix(n);
        }
    }

    void Flush()
    {
        if (FUsed > 0 && FError == 0 && std::fwrite(FBuffer.get(), 1, FUsed, FFile) != FUsed)
            FError = errno != 0 ? errno : EIO;
        FUsed = 0;
        if (FError == 0 && std::fflush(FFile) != 0) FError = errno != 0 ? errno : EIO;
    }
    bool Failed() const { return FError != 0; }
    int Error() const { return FError; }

private:
    static constexpr size_t Capacity = 1 << 20;
    std::FILE* FFile;
    std::unique_ptr<char[]> FBuffer;
    size_t FUsed = 0;
    int FError = 0;
};

// Puts `value` right-aligned in `width` characters (wider when it needs).
inline char* PutNumber(char* at, int64_t value, int width)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<int>(end - digits);
    for (int i = length; i < width; ++i) *at++ = ' ';
    std::memcpy(at, digits, static_cast<size_t>(length));
    return at + length;
}

inline char* PutRight(char* at, std::string_view text, int width)
{
    for (int i = static_cast<int>(text.size()); i < width; ++i) *at++ = ' ';
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

inline char* PutBlanks(char* at, int count)
{
    std::memset(at, ' ', static_cast<size_t>(count));
    return at + count;
}

// Two spaces, the bytes in hexadecimal (a column of 16), a space, the bytes
// as text ('.' for what is not printable ASCII), the line end.
inline char* PutBytes(char* at, const uint8_t* bytes, int count)
{
    *at++ = ' ';
    *at++ = ' ';
    for (int i = 0; i < count; ++i) {
        *at++ = LowerHexDigits[bytes[i] >> 4];
        *at++ = LowerHexDigits[bytes[i] & 15];
        *at++ = ' ';
    }
    at = PutBlanks(at, 3 * (BytesPerLine - count) + 1);
    for (int i = 0; i < count; ++i) *at++ = bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    *at++ = '\n';
    return at;
}

// The record file read forward in large blocks.
class TRecordBytes {
public:
    explicit TRecordBytes(TSharedFile& file)
        : FFile(file),
          FBlock(ReadBlock)
    {}

    // Up to `want` bytes at `offset` (within one block): a pointer and how
    // many; 0 when the file has none there (it became shorter), -1 when a
    // read failed.
    int64_t At(int64_t offset, int64_t want, const uint8_t*& bytes)
    {
        if (offset < FStart || offset >= FStart + FHave) {
            FStart = offset;
            FHave = FFile.ReadAt(offset, FBlock.data(), ReadBlock);
            if (FHave < 0) {
                FHave = 0;
                return -1;
            }
        }
        bytes = FBlock.data() + (offset - FStart);
        return std::min(want, FStart + FHave - offset);
    }

private:
    TSharedFile& FFile;
    std::vector<uint8_t> FBlock;
    int64_t FStart = 0;
    int64_t FHave = 0;
};

// A segment as the dump shows it: as the viewer does, and its number.
struct TSegmentHead : TViewSegment {
    int64_t Number = 0;  // from 1
};

inline TSegmentHead HeadOf(const TTimingSegment& segment, int64_t number)
{
    TSegmentHead head;
    static_cast<TViewSegment&>(head) = ViewSegment(segment);
    head.Number = number;
    return head;
}

// What --frame, --check and --decode add to a frame's row.
struct TFrameNotes {
    std::string Payload;  // hex, when it differs from the raw bytes (SLIP, COBS, a stripped delimiter)
    std::string Problem;  // the framing rule's complaint
    std::string Check;  // "good", "bad", "short", "cut"
    std::string CheckText;  // "bad (found 1234, computed abcd)"
    std::string Decoded;
    int64_t Answers = -1;  // offset of the request a response answers
};

// Writes the rows of a dump in one of the three forms.
class TDumpWriter {
public:
    TDumpWriter(const TCliOptions& options, TOut& out, TRecordBytes& bytes, bool timed)
        : FOptions(options),
          FOut(out),
          FBytes(&bytes),
          FTimed(timed),
          FCheckName(options.Check ? CheckName(options.Check->Kind) : std::string())
    {}

    void Begin()
    {
        if (FOptions.DumpFormat == TDumpFormat::Csv)
            FOut.Put(!FOptions.Frame ? "time,delta,offset,length,hex,segment" + TapColumns() + "\n"
                                     : "time,delta,offset,length,hex,segment" + FrameColumns() + TapColumns() + "\n");
        else if (FOptions.DumpFormat == TDumpFormat::Json)
            FOut.Put("[");
        else if (FOptions.DumpFormat == TDumpFormat::Pcapng)
            PcapngBegin();
    }
    void End()
    {
        if (FOptions.DumpFormat == TDumpFormat::Json) FOut.Put(FRows == 0 ? "]\n" : "\n]\n");
    }

    // One row (`head` and the times only when timed). False when the record
    // file could not give its bytes (FReadError then says why).
    bool Row(const TRecordRow& row, int64_t delta, const TSegmentHead* head)
    {
        switch (FOptions.DumpFormat) {
        case TDumpFormat::Text: return TextRow(row, delta, head);
        case TDumpFormat::Csv:
        case TDumpFormat::Json: return RecordRow(row, delta, head);
        case TDumpFormat::Pcapng: return PcapngRow(row, head);
        }
        return false;
    }

    std::string ReadError;
    // --frame: the notes of the row Row writes next.
    const TFrameNotes* Notes = nullptr;

    // A tap recording (set before Begin): every row names its stream and
    // its turn-around (from the end of the row before, of another stream);
    // the text's stream column is StreamWidth wide.
    bool Tap = false;
    int StreamWidth = 0;
    std::string Stream;
    std::optional<int64_t> Turn;
    // The bytes of the next row's stream.
    void SetBytes(TRecordBytes& bytes) { FBytes = &bytes; }
    // pcapng: an interface per stream, and the next row's.
    std::vector<TPcapngInterface> TapInterfaces;
    uint32_t TapInterface = 0;

private:
    static constexpr int TurnWidth = 14;
    static constexpr size_t NoteRoom = 1 << 16;  // a note line longer goes in pieces

    std::string TapColumns() const { return Tap ? ",stream,turnaround" : ""; }

    std::string FrameColumns() const
    {
        return std::string(",payload,problem") + (FOptions.Check ? ",check" : "")
               + (FOptions.DecodeModbus ? ",decoded,answers" : "");
    }

    void PutInteger(int64_t value)
    {
        char* at = FOut.Reserve(24);
        FOut.Trim(std::to_chars(at, at + 24, value).ptr);
    }

    // A line of the notes: `indent` blanks, the parts, the line end.
    void PutNote(int indent, std::initializer_list<std::string_view> parts)
    {
        size_t total = static_cast<size_t>(indent) + 1;
        for (const std::string_view part : parts) total += part.size();
        char* at = FOut.Reserve(static_cast<size_t>(indent));
        FOut.Trim(PutBlanks(at, indent));
        if (total > NoteRoom) {
            for (const std::string_view part : parts) FOut.Put(part);
            FOut.Put("\n");
            return;
        }
        at = FOut.Reserve(total);
        for (const std::string_view part : parts) {
            std::memcpy(at, part.data(), part.size());
            at += part.size();
        }
        *at++ = '\n';
        FOut.Trim(at);
    }

    // The notes in text: lines under the bytes, beside them.
    void TextNotes(int indent)
    {
        if (!Notes->Problem.empty()) PutNote(indent, {"frame: ", Notes->Problem});
        if (!Notes->Payload.empty()) {
            constexpr size_t Most = 3 * 32;
            const std::string_view payload = Notes->Payload;
            if (payload.size() > Most)
                PutNote(indent, {"payload: ", payload.substr(0, Most), "..."});
            else
                PutNote(indent, {"payload: ", payload});
        }
        if (FOptions.Check) PutNote(indent, {FCheckName, ": ", Notes->CheckText});
        if (FOptions.DecodeModbus) {
            if (Notes->Answers >= 0) {
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, Notes->Answers).ptr;
                PutNote(indent, {"modbus-rtu: ", Notes->Decoded, " (answers @",
                                 std::string_view(digits, static_cast<size_t>(end - digits)), ")"});
            } else {
                PutNote(indent, {"modbus-rtu: ", Notes->Decoded});
            }
        }
    }

    // `text` as a csv field (quoted when it holds a comma or a quote, a
    // quote doubled) or a json string (a quote and a backslash escaped).
    void PutQuoted(std::string_view text, bool json)
    {
        const auto special = [json](char c) { return c == '"' || (json ? c == '\\' : c == ','); };
        if (!json && std::none_of(text.begin(), text.end(), special)) {
            FOut.Put(text);
            return;
        }
        const char escape = json ? '\\' : '"';
        FOut.Put("\"");
        // In pieces, each at most twice its length once escaped.
        while (!text.empty()) {
            const std::string_view piece = text.substr(0, NoteRoom);
            text.remove_prefix(piece.size());
            char* at = FOut.Reserve(2 * piece.size());
            for (const char c : piece) {
                if (c == '"' || (json && c == '\\')) *at++ = escape;
                *at++ = c;
            }
            FOut.Trim(at);
        }
        FOut.Put("\"");
    }

    // The notes as csv columns or json fields.
    void RecordNotes(bool json)
    {
        // A field's start: ", \"NAME\": " in json, "," in csv; an empty value is json's null.
        const auto name = [&](std::string_view field) {
            if (json) {
                FOut.Put(", \"");
                FOut.Put(field);
                FOut.Put("\": ");
            } else {
                FOut.Put(",");
            }
        };
        const auto quotedField = [&](std::string_view field, std::string_view value) {
            name(field);
            if (value.empty()) {
                if (json) FOut.Put("null");
            } else {
                PutQuoted(value, json);
            }
        };
        std::string& payload = FPayloadHex;
        payload.clear();
        for (const char c : Notes->Payload)
            if (c != ' ') payload += c;
        quotedField("payload", payload);
        quotedField("problem", Notes->Problem);
        // These two are quoted even when empty.
        if (FOptions.Check) {
            name("check");
            PutQuoted(Notes->Check, json);
        }
        if (FOptions.DecodeModbus) {
            name("decoded");
            PutQuoted(Notes->Decoded, json);
            name("answers");
            if (Notes->Answers >= 0) {
                PutInteger(Notes->Answers);
            } else if (json) {
                FOut.Put("null");
            }
        }
    }

    // The row's time as --time asks; empty when it is not known.
    std::string TimeText(const TRecordRow& row, int64_t delta, const TSegmentHead* head) const
    {
        switch (FOptions.DumpTime) {
        case TDumpTime::Relative: return SecondsText(row.Time);
        case TDumpTime::Delta: return SecondsText(delta);
        case TDumpTime::Absolute:
            return head && head->StartKnown ? FormatUtcMicros(head->StartMicros + row.Since) : std::string();
        }
        return std::string();
    }

    void Separator(const TSegmentHead& head)
    {
        std::string line = "-- segment " + std::to_string(head.Number) + ": " + (Tap ? "stream " + Stream + ", " : "")
                           + "start " + (head.Start.empty() ? std::string("unknown") : head.Start) + ", offset "
                           + std::to_string(head.Offset);
        if (!head.Line.empty()) line += ", line " + head.Line;
        if (!head.Flow.empty()) line += ", flow " + head.Flow;
        FOut.Put(line + "\n");
    }

    // The bytes of the row, piece by piece as the record file gives them.
    template <typename Each>
    bool EachPiece(const TRecordRow& row, int64_t most, Each each)
    {
        int64_t at = row.Offset;
        const int64_t end = row.Offset + std::min(row.Length, most);
        while (at < end) {
            const uint8_t* bytes = nullptr;
            const int64_t n = FBytes->At(at, end - at, bytes);
            if (n <= 0) {
                ReadError = n < 0 ? "a read failed" : "the file became shorter while it was read";
                return false;
            }
            each(at, bytes, n);
            at += n;
        }
        return true;
    }

    bool TextRow(const TRecordRow& row, int64_t delta, const TSegmentHead* head)
    {
        // A tap's streams alternate: each segment's line comes once, before its first row.
        if (head && (Tap ? FShownTapSegments.insert(head->Number).second : head->Number != FShownSegment)) {
            Separator(*head);
            FShownSegment = head->Number;
        }
        const std::string time = FTimed ? TimeText(row, delta, head) : std::string();
        const int timeWidth = !FTimed ? 0 : FOptions.DumpTime == TDumpTime::Absolute ? AbsTimeWidth : TimeWidth;
        // A line of 16 bytes may span two pieces: gather it first.
        uint8_t line[BytesPerLine];
        int have = 0;
        int64_t lineOffset = row.Offset;
        bool first = true;
        const auto putLine = [&] {
            char* at = FOut.Reserve(
                static_cast<size_t>(timeWidth + OffsetWidth + LengthWidth + 160 + StreamWidth + TurnWidth));
            if (FTimed) {
                at = first ? PutRight(at, time.empty() ? std::string_view("?") : std::string_view(time), timeWidth)
                           : PutBlanks(at, timeWidth);
                *at++ = ' ';
            }
            if (Tap) {
                // The stream, left-aligned.
                if (first) {
                    std::memcpy(at, Stream.data(), Stream.size());
                    at = PutBlanks(at + Stream.size(), StreamWidth - static_cast<int>(Stream.size()));
                } else {
                    at = PutBlanks(at, StreamWidth);
                }
                *at++ = ' ';
            }
            at = PutNumber(at, lineOffset, OffsetWidth);
            if (FTimed) {
                *at++ = ' ';
                at = first ? PutNumber(at, row.Length, LengthWidth) : PutBlanks(at, LengthWidth);
            }
            if (Tap) {
                *at++ = ' ';
                at = first && Turn ? PutRight(at, SecondsText(*Turn), TurnWidth) : PutBlanks(at, TurnWidth);
            }
            FOut.Trim(PutBytes(at, line, have));
            first = false;
            lineOffset += have;
            have = 0;
        };
        const bool ok =
            EachPiece(row, std::numeric_limits<int64_t>::max(), [&](int64_t, const uint8_t* bytes, int64_t n) {
                for (int64_t i = 0; i < n;) {
                    const int take = static_cast<int>(std::min<int64_t>(BytesPerLine - have, n - i));
                    std::memcpy(line + have, bytes + i, static_cast<size_t>(take));
                    have += take;
                    i += take;
                    if (have == BytesPerLine) putLine();
                }
            });
        if (have > 0) putLine();
        if (Notes)
            TextNotes(timeWidth + 1 + OffsetWidth + 1 + LengthWidth + 2 + (Tap ? StreamWidth + 1 + TurnWidth + 1 : 0));
        return ok;
    }

    bool RecordRow(const TRecordRow& row, int64_t delta, const TSegmentHead* head)
    {
        const bool json = FOptions.DumpFormat == TDumpFormat::Json;
        std::string time = FTimed ? TimeText(row, delta, head) : std::string();
        const bool timeIsText = FOptions.DumpTime == TDumpTime::Absolute;
        const std::string deltaText = FTimed ? SecondsText(delta) : std::string();
        if (json) {
            const auto value = [&](const std::string& text, bool quoted) {
                if (text.empty()) {
                    FOut.Put("null");
                } else if (quoted) {
                    FOut.Put("\"");
                    FOut.Put(text);
                    FOut.Put("\"");
                } else {
                    FOut.Put(text);
                }
            };
            FOut.Put(FRows == 0 ? "\n{\"time\": " : ",\n{\"time\": ");
            value(time, timeIsText);
            FOut.Put(", \"delta\": ");
            value(deltaText, false);
            FOut.Put(", \"offset\": ");
            PutInteger(row.Offset);
            FOut.Put(", \"length\": ");
            PutInteger(row.Length);
            FOut.Put(", \"hex\": \"");
        } else {
            FOut.Put(time);
            FOut.Put(",");
            FOut.Put(deltaText);
            FOut.Put(",");
            PutInteger(row.Offset);
            FOut.Put(",");
            PutInteger(row.Length);
            FOut.Put(",");
        }
        const bool ok =
            EachPiece(row, std::numeric_limits<int64_t>::max(), [&](int64_t, const uint8_t* bytes, int64_t n) {
                for (int64_t i = 0; i < n;) {
                    const int64_t part = std::min<int64_t>(n - i, 65536);
                    char* at = FOut.Reserve(static_cast<size_t>(2 * part));
                    for (const int64_t end = i + part; i < end; ++i) {
                        *at++ = LowerHexDigits[bytes[i] >> 4];
                        *at++ = LowerHexDigits[bytes[i] & 15];
                    }
                    FOut.Trim(at);
                }
            });
        FOut.Put(json ? "\", \"segment\": " : ",");
        if (head)
            PutInteger(head->Number);
        else if (json)
            FOut.Put("null");
        if (Notes) RecordNotes(json);
        if (Tap) {
            const std::string turn = Turn ? SecondsText(*Turn) : std::string();
            if (json)
                FOut.Put(", \"stream\": \"" + Stream
                         + "\", \"turnaround\": " + (turn.empty() ? std::string("null") : turn));
            else
                FOut.Put("," + Stream + "," + turn);
        }
        FOut.Put(json ? "}" : "\n");
        ++FRows;
        return ok;
    }

    // pcapng for Wireshark (recordings/Pcapng.h says why RTAC serial): the
    // header and one interface, the recording's one stream. A recording of
    // several streams adds an interface per stream here, and PacketStream
    // and PacketDirection below say which a row belongs to.
    void PcapngBegin()
    {
        std::string blocks;
        AppendPcapngSection(blocks, "wirescribe-cli");
        if (Tap) {
            for (const TPcapngInterface& interface : TapInterfaces) AppendPcapngInterface(blocks, interface);
        } else {
            AppendPcapngInterface(blocks, {"wirescribe:" + PrintableText(FOptions.DumpFile, 200), "serial recording"});
        }
        FOut.Put(blocks);
    }
    uint32_t PacketStream(const TRecordRow&) const { return Tap ? TapInterface : 0; }
    // One stream: what it carried is not known to be either way. A tap's
    // stream is what its port received.
    TPacketDirection PacketDirection(const TRecordRow&) const
    {
        return Tap ? TPacketDirection::Inbound : TPacketDirection::Unknown;
    }

    // One packet a row (a chunk, or a frame when rows are framed), at its
    // UTC time (the replay time counted from 1970 when the segment's start
    // is unknown). Wireshark takes packets up to 256 KiB: a longer row goes
    // as several packets of PcapngMostPayload bytes, all at the row's time.
    bool PcapngRow(const TRecordRow& row, const TSegmentHead* head)
    {
        static constexpr int64_t PcapngMostPayload = 65536;
        const int64_t micros = head && head->StartKnown ? head->StartMicros + row.Since : row.Time;
        std::vector<uint8_t> payload;
        const auto flush = [&] {
            FPacket.clear();
            AppendPcapngPacket(FPacket, PacketStream(row), micros, PacketDirection(row), payload.data(),
                               payload.size());
            FOut.Put(FPacket);
            payload.clear();
        };
        const bool ok =
            EachPiece(row, std::numeric_limits<int64_t>::max(), [&](int64_t, const uint8_t* bytes, int64_t n) {
                while (n > 0) {
                    const int64_t take = std::min<int64_t>(n, PcapngMostPayload - static_cast<int64_t>(payload.size()));
                    payload.insert(payload.end(), bytes, bytes + take);
                    bytes += take;
                    n -= take;
                    if (static_cast<int64_t>(payload.size()) == PcapngMostPayload) flush();
                }
            });
        if (!payload.empty() || row.Length == 0) flush();
        return ok;
    }

    const TCliOptions& FOptions;
    std::string FPacket;
    TOut& FOut;
    TRecordBytes* FBytes;
    bool FTimed;
    int64_t FRows = 0;
    int64_t FShownSegment = 0;
    std::set<int64_t> FShownTapSegments;
    std::string FCheckName;  // of --check
    std::string FPayloadHex;  // the payload without its blanks
};

// What a framed dump counts, for its summary line.
struct TFrameCounts {
    int64_t Frames = 0;
    int64_t Problems = 0;
    int64_t Verdicts[4] = {};  // by TCheckVerdict
    int64_t Kinds[5] = {};  // by TModbusKind
};

inline std::string FrameSummary(const TCliOptions& options, const TFrameCounts& counts)
{
    std::string text = "Frames: " + std::to_string(counts.Frames) + ", " + std::to_string(counts.Problems) + " broken";
    if (options.Check) {
        text += "; " + CheckName(options.Check->Kind) + ": " + std::to_string(counts.Verdicts[0]) + " good, "
                + std::to_string(counts.Verdicts[1]) + " bad";
        if (counts.Verdicts[2] + counts.Verdicts[3] > 0)
            text += ", " + std::to_string(counts.Verdicts[2] + counts.Verdicts[3]) + " not checked";
    }
    if (options.DecodeModbus)
        text += "; modbus-rtu: " + std::to_string(counts.Kinds[0]) + " requests, " + std::to_string(counts.Kinds[1])
                + " responses, " + std::to_string(counts.Kinds[2]) + " exceptions, " + std::to_string(counts.Kinds[3])
                + " unknown, " + std::to_string(counts.Kinds[4]) + " malformed";
    return text;
}
