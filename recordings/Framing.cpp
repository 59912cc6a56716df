#include "recordings/Framing.h"

#include "recordings/RecordTimes.h"
#include "rtl/Hex.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint8_t SlipEnd = 0xC0;
constexpr uint8_t SlipEsc = 0xDB;
constexpr uint8_t SlipEscEnd = 0xDC;
constexpr uint8_t SlipEscEsc = 0xDD;

bool ParseFrameCount(std::string_view text, int64_t& value)
{
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value > 0;
}

bool ParseFrameHex(std::string_view text, std::string& bytes)
{
    if (text.empty() || text.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

std::string HexByteText(uint8_t byte)
{
    return {LowerHexDigits[byte >> 4], LowerHexDigits[byte & 15]};
}

}  // namespace

bool ParseFrameSetting(std::string_view text, TFrameSetting& setting, std::string& error)
{
    setting = {};
    const auto take = [&](std::string_view word) {
        if (text.substr(0, word.size()) != word) return false;
        text.remove_prefix(word.size());
        return true;
    };
    if (text == "slip") {
        setting.Rule = TFrameRule::Slip;
        return true;
    }
    if (text == "cobs") {
        setting.Rule = TFrameRule::Cobs;
        return true;
    }
    if (take("gap:")) {
        setting.Rule = TFrameRule::Gap;
        if (!text.empty() && text.back() == 'c') {
            text.remove_suffix(1);
            double chars = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), chars);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(chars > 0) || chars > 1e6
                || text.front() == '-' || text.front() == '+') {
                error = "gap:Nc takes a number of character times above 0 (gap:3.5c)";
                return false;
            }
            setting.GapChars = chars;
            return true;
        }
        if (!ParseGapMillis(text, setting.GapMicros) || setting.GapMicros <= 0) {
            error = "gap:MS takes milliseconds above 0 (gap:2.5), or character times (gap:3.5c)";
            return false;
        }
        return true;
    }
    if (take("delim:")) {
        setting.Rule = TFrameRule::Delimiter;
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            if (text.substr(colon + 1) != "keep") {
                error = "delim:HEX ends with :keep or nothing (delim:0d0a:keep)";
                return false;
            }
            setting.KeepDelimiter = true;
            text = text.substr(0, colon);
        }
        if (!ParseFrameHex(text, setting.Delimiter) || setting.Delimiter.size() > MaxDelimiter) {
            error = "delim:HEX takes 1 to 16 bytes in hexadecimal (delim:0a, delim:0d0a)";
            return false;
        }
        return true;
    }
    if (take("len:")) {
        setting.Rule = TFrameRule::Length;
        if (!ParseFrameCount(text, setting.Length)) {
            error = "len:N takes a byte count from 1 to 999999999";
            return false;
        }
        return true;
    }
    error = "gap:3.5c, gap:MS, delim:HEX[:keep], len:N, slip or cobs";
    return false;
}

TLineTiming ParseLineTiming(std::string_view line)
{
    // "115200,8,N,1": bit rate, data bits, parity, stop bits.
    TLineTiming timing;
    std::string_view words[4];
    for (int i = 0; i < 4; ++i) {
        const size_t comma = line.find(',');
        words[i] = line.substr(0, comma);
        if (comma == std::string_view::npos) {
            if (i != 3) return timing;
            line = {};
        } else {
            line.remove_prefix(comma + 1);
        }
    }
    int64_t rate = 0;
    int64_t data = 0;
    if (!ParseFrameCount(words[0], rate) || !ParseFrameCount(words[1], data) || data < 5 || data > 8) return timing;
    double stop = 0;
    if (words[3] == "1")
        stop = 1;
    else if (words[3] == "1.5")
        stop = 1.5;
    else if (words[3] == "2")
        stop = 2;
    else
        return timing;
    if (words[2] != "N" && words[2] != "O" && words[2] != "E" && words[2] != "M" && words[2] != "S") return timing;
    timing.Known = true;
    timing.BitRate = rate;
    timing.BitsPerChar = 1 + static_cast<double>(data) + (words[2] == "N" ? 0 : 1) + stop;
    return timing;
}

int64_t TLineTiming::GapMicros(double chars) const
{
    if (!Known) return 0;
    if (BitRate > 19200) return std::llround(chars * 500);
    return std::llround(chars * CharMicros());
}

TFramer::TFramer(const TFrameSetting& setting, TSink sink)
    : FSetting(setting),
      FSink(std::move(sink))
{
    FGap = setting.GapMicros;
}

void TFramer::Segment(const TTimingSegment& segment)
{
    EndOpen("the recording ends inside the frame");
    FAnyChunk = false;
    FLine = ParseLineTiming(segment.Line);
    if (FSetting.Rule == TFrameRule::Gap && FSetting.GapChars > 0) FGap = FLine.GapMicros(FSetting.GapChars);
}

void TFramer::Chunk(const TChunkRead& chunk)
{
    if (FAnyChunk && chunk.Segment != FChunk.Segment) EndOpen("the recording ends inside the frame");
    if (FSetting.Rule == TFrameRule::Gap && FOpen) {
        // The chunk's time is about when its first bytes came; the line was
        // busy with the chunk before for its bytes' characters.
        const int64_t silence = chunk.Time - FLineFree;
        if (silence >= FGap) Emit();
    }
    const int64_t start = std::max(chunk.Time, FAnyChunk ? FLineFree : chunk.Time);
    FLineFree = start + std::llround(static_cast<double>(chunk.Length) * FLine.CharMicros());
    FChunk = chunk;
    FAnyChunk = true;
    FAt = chunk.Offset;
    FChunkCounted = false;
    if (FSetting.Rule == TFrameRule::Gap && FGap == 0 && FSetting.GapChars > 0 && FOpen)
        Emit();  // character times of an unknown line: a frame a chunk
}

void TFramer::Begin(int64_t offset)
{
    FOpen = true;
    FFrame.Row = {offset, 0, FChunk.Time, FChunk.Since, FChunk.Segment, 0};
    FFrame.Payload.clear();
    FFrame.PayloadLength = 0;
    FProblem.clear();
    FTail.clear();
    FEscape = false;
    FCobsLeft = 0;
    FCobsCode = 0;
    FChunkCounted = false;
}

void TFramer::Add(uint8_t byte)
{
    ++FFrame.PayloadLength;
    if (FFrame.Payload.size() < MaxFramePayload) FFrame.Payload.push_back(byte);
}

void TFramer::Emit(const char* problem)
{
    if (!FOpen) return;
    FFrame.Problem = problem && FProblem.empty() ? std::string(problem) : FProblem;
    FOpen = false;
    FSink(FFrame);
}

void TFramer::EndOpen(const char* why)
{
    if (!FOpen) return;
    switch (FSetting.Rule) {
    case TFrameRule::Gap: Emit(); return;
    case TFrameRule::Length:
        Emit(("short: " + std::to_string(FFrame.Row.Length) + " of " + std::to_string(FSetting.Length) + " bytes")
                 .c_str());
        return;
    case TFrameRule::Delimiter: Emit(("no delimiter: " + std::string(why)).c_str()); return;
    case TFrameRule::Slip: Emit(("no SLIP END: " + std::string(why)).c_str()); return;
    case TFrameRule::Cobs: Emit(("no 0x00 after the COBS frame: " + std::string(why)).c_str()); return;
    }
}

void TFramer::Bytes(const uint8_t* data, size_t size)
{
    if (FSetting.Rule == TFrameRule::Gap && size > 0) {
        // Every byte belongs to the open frame: taken at once.
        if (!FOpen) Begin(FAt);
        if (!FChunkCounted) {
            ++FFrame.Row.Chunks;
            FChunkCounted = true;
        }
        const int64_t n = static_cast<int64_t>(size);
        FAt += n;
        FFrame.Row.Length += n;
        FFrame.PayloadLength += n;
        const size_t room = MaxFramePayload - std::min(MaxFramePayload, FFrame.Payload.size());
        FFrame.Payload.insert(FFrame.Payload.end(), data, data + std::min(size, room));
        return;
    }
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        const int64_t offset = FAt++;
        if (!FOpen) {
            // SLIP and COBS: a delimiter outside a frame begins none.
            if ((FSetting.Rule == TFrameRule::Slip && byte == SlipEnd)
                || (FSetting.Rule == TFrameRule::Cobs && byte == 0))
                continue;
            Begin(offset);
        }
        if (!FChunkCounted) {
            ++FFrame.Row.Chunks;
            FChunkCounted = true;
        }
        ++FFrame.Row.Length;
        switch (FSetting.Rule) {
        case TFrameRule::Gap: Add(byte); break;
        case TFrameRule::Length:
            Add(byte);
            if (FFrame.Row.Length == FSetting.Length) Emit();
            break;
        case TFrameRule::Delimiter: {
            Add(byte);
            const size_t d = FSetting.Delimiter.size();
            FTail += static_cast<char>(byte);
            if (FTail.size() > d) FTail.erase(0, 1);
            if (FTail == FSetting.Delimiter) {
                if (!FSetting.KeepDelimiter) {
                    FFrame.PayloadLength -= static_cast<int64_t>(d);
                    if (static_cast<int64_t>(FFrame.Payload.size()) > FFrame.PayloadLength)
                        FFrame.Payload.resize(static_cast<size_t>(FFrame.PayloadLength));
                }
                Emit();
            }
            break;
        }
        case TFrameRule::Slip:
            if (byte == SlipEnd) {
                if (FEscape && FProblem.empty()) FProblem = "SLIP ESC before END";
                Emit();
            } else if (FEscape) {
                FEscape = false;
                if (byte == SlipEscEnd)
                    Add(SlipEnd);
                else if (byte == SlipEscEsc)
                    Add(SlipEsc);
                else {
                    if (FProblem.empty()) FProblem = "SLIP ESC before 0x" + HexByteText(byte);
                    Add(byte);
                }
            } else if (byte == SlipEsc) {
                FEscape = true;
            } else {
                Add(byte);
            }
            break;
        case TFrameRule::Cobs:
            if (byte == 0) {
                if (FCobsLeft > 0 && FProblem.empty())
                    FProblem =
                        "COBS code 0x" + HexByteText(static_cast<uint8_t>(FCobsCode)) + " runs past the frame's end";
                Emit();
            } else if (FCobsLeft > 0) {
                Add(byte);
                --FCobsLeft;
            } else {
                if (FCobsCode != 0 && FCobsCode != 0xFF) Add(0);
                FCobsCode = byte;
                FCobsLeft = byte - 1;
            }
            break;
        }
    }
}

void TFramer::Finish()
{
    EndOpen("the recording ends inside the frame");
}

std::string SlipEncode(std::string_view payload)
{
    std::string out(1, static_cast<char>(SlipEnd));
    for (const char c : payload) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte == SlipEnd)
            out += {static_cast<char>(SlipEsc), static_cast<char>(SlipEscEnd)};
        else if (byte == SlipEsc)
            out += {static_cast<char>(SlipEsc), static_cast<char>(SlipEscEsc)};
        else
            out += c;
    }
    out += static_cast<char>(SlipEnd);
    return out;
}

std::string CobsEncode(std::string_view payload)
{
    std::string out;
    size_t codeAt = 0;
    out += '\0';
    uint8_t code = 1;
    for (const char c : payload) {
        if (c == '\0') {
            out[codeAt] = static_cast<char>(code);
            codeAt = out.size();
            out += '\0';
            code = 1;
            continue;
        }
        out += c;
        if (++code == 0xFF) {
            out[codeAt] = static_cast<char>(code);
            codeAt = out.size();
            out += '\0';
            code = 1;
        }
    }
    out[codeAt] = static_cast<char>(code);
    out += '\0';
    return out;
}
