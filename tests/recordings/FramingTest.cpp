// Cutting a recording into frames: the spellings of the rules, the line's
// character time, gaps in milliseconds and in character times at several bit
// rates, delimiters kept and stripped, fixed lengths, SLIP and COBS round
// trips with escapes and empty frames, and frames broken at the end.

#include "recordings/Framing.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

struct TFramingChunk {
    int64_t Time = 0;
    std::string Bytes;
};

struct TFramedOut {
    std::string Payload;
    int64_t Offset = 0;
    int64_t Length = 0;
    int64_t Time = 0;
    std::string Problem;

    bool operator==(const TFramedOut&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TFramedOut& f)
{
    return os << "{" << testing::PrintToString(f.Payload) << " @" << f.Offset << "+" << f.Length << " t" << f.Time
              << " '" << f.Problem << "'}";
}

// Feeds `chunks` (one segment of line `line`) through a framer of `rule`;
// each chunk in pieces of at most `piece` bytes.
std::vector<TFramedOut> FrameChunks(const std::string& rule, const std::vector<TFramingChunk>& chunks,
                                    const std::string& line = "9600,8,N,1", size_t piece = 1 << 20)
{
    TFrameSetting setting;
    std::string error;
    EXPECT_TRUE(ParseFrameSetting(rule, setting, error)) << rule << ": " << error;
    std::vector<TFramedOut> out;
    TFramer framer(setting, [&](const TFrame& frame) {
        EXPECT_EQ(frame.Stream, 0);
        EXPECT_EQ(frame.PayloadLength, static_cast<int64_t>(frame.Payload.size()));
        out.push_back({std::string(frame.Payload.begin(), frame.Payload.end()), frame.Row.Offset, frame.Row.Length,
                       frame.Row.Time, frame.Problem});
    });
    TTimingSegment segment;
    segment.Line = line;
    framer.Segment(segment);
    int64_t offset = 0;
    for (const TFramingChunk& c : chunks) {
        TChunkRead read;
        read.Offset = offset;
        read.Length = static_cast<int64_t>(c.Bytes.size());
        read.Time = c.Time;
        read.Since = c.Time;
        framer.Chunk(read);
        for (size_t at = 0; at < c.Bytes.size(); at += piece) {
            const std::string part = c.Bytes.substr(at, piece);
            framer.Bytes(reinterpret_cast<const uint8_t*>(part.data()), part.size());
        }
        offset += read.Length;
    }
    framer.Finish();
    return out;
}

std::vector<std::string> Payloads(const std::vector<TFramedOut>& frames)
{
    std::vector<std::string> payloads;
    for (const TFramedOut& f : frames) payloads.push_back(f.Payload);
    return payloads;
}

}  // namespace

TEST(FramingTest, RuleSpellings)
{
    struct TCase {
        const char* Text;
        bool Ok;
        TFrameSetting Setting;
    };
    const TCase cases[] = {
        {"gap:3.5c", true, {TFrameRule::Gap, 0, 3.5, "", false, 0}},
        {"gap:1.5c", true, {TFrameRule::Gap, 0, 1.5, "", false, 0}},
        {"gap:2.5", true, {TFrameRule::Gap, 2500, 0, "", false, 0}},
        {"gap:10", true, {TFrameRule::Gap, 10000, 0, "", false, 0}},
        {"delim:0a", true, {TFrameRule::Delimiter, 0, 0, "\n", false, 0}},
        {"delim:0D0a", true, {TFrameRule::Delimiter, 0, 0, "\r\n", false, 0}},
        {"delim:0d0a:keep", true, {TFrameRule::Delimiter, 0, 0, "\r\n", true, 0}},
        {"len:8", true, {TFrameRule::Length, 0, 0, "", false, 8}},
        {"slip", true, {TFrameRule::Slip, 0, 0, "", false, 0}},
        {"cobs", true, {TFrameRule::Cobs, 0, 0, "", false, 0}},
        {"gap:", false, {}},
        {"gap:0", false, {}},
        {"gap:-1", false, {}},
        {"gap:0c", false, {}},
        {"gap:-2c", false, {}},
        {"gap:c", false, {}},
        {"gap:3.5cc", false, {}},
        {"delim:", false, {}},
        {"delim:0", false, {}},
        {"delim:zz", false, {}},
        {"delim:0a:kept", false, {}},
        {"delim:000102030405060708090a0b0c0d0e0f10", false, {}},
        {"len:0", false, {}},
        {"len:-3", false, {}},
        {"len:1x", false, {}},
        {"SLIP", false, {}},
        {"cobs:", false, {}},
        {"", false, {}},
    };
    for (const TCase& c : cases) {
        TFrameSetting setting;
        std::string error;
        EXPECT_EQ(ParseFrameSetting(c.Text, setting, error), c.Ok) << c.Text;
        if (c.Ok)
            EXPECT_EQ(setting, c.Setting) << c.Text;
        else
            EXPECT_FALSE(error.empty()) << c.Text;
    }
}

TEST(FramingTest, LineCharacterTimes)
{
    struct TCase {
        const char* Line;
        bool Known;
        double Bits;
        int64_t Gap35;  // 3.5 character times, microseconds
    };
    const TCase cases[] = {
        {"9600,8,N,1", true, 10, 3646},  // 3.5 * 10 / 9600 s
        {"9600,8,E,1", true, 11, 4010},  // Modbus RTU's usual 11-bit character
        {"19200,8,E,1", true, 11, 2005},  // still by character time
        {"1200,7,O,2", true, 11, 32083},  {"38400,8,N,1", true, 10, 1750},  // above 19200: fixed 1.75 ms
        {"115200,8,E,1", true, 11, 1750}, {"9600,8,N,1.5", true, 10.5, 3828}, {"", false, 10, 0},
        {"fast", false, 10, 0},           {"9600,9,N,1", false, 10, 0},       {"9600,8,X,1", false, 10, 0},
        {"9600,8,N,3", false, 10, 0},     {"0,8,N,1", false, 10, 0},
    };
    for (const TCase& c : cases) {
        const TLineTiming timing = ParseLineTiming(c.Line);
        EXPECT_EQ(timing.Known, c.Known) << c.Line;
        EXPECT_DOUBLE_EQ(timing.BitsPerChar, c.Bits) << c.Line;
        EXPECT_EQ(timing.GapMicros(3.5), c.Gap35) << c.Line;
    }
    EXPECT_EQ(ParseLineTiming("38400,8,N,1").GapMicros(1.5), 750);
}

TEST(FramingTest, GapInCharacterTimesAtSeveralBitRates)
{
    // Two 8-byte frames; the second begins `silence` after the first one's
    // last character left the line, sent as two chunks.
    struct TCase {
        const char* Line;
        double CharMicros;
        int64_t Silence;
        size_t Frames;
    };
    const TCase cases[] = {
        {"9600,8,N,1", 1000.0 / 0.96, 3700, 2},  // 3.5c = 3646 us
        {"9600,8,N,1", 1000.0 / 0.96, 3600, 1},   {"9600,8,E,1", 1100.0 / 0.96, 4100, 2},  // 3.5c = 4010 us
        {"9600,8,E,1", 1100.0 / 0.96, 3900, 1},   {"19200,8,E,1", 1100.0 / 1.92, 2100, 2},  // 3.5c = 2005 us
        {"19200,8,E,1", 1100.0 / 1.92, 1900, 1},  {"115200,8,E,1", 11e6 / 115200, 1800, 2},  // fixed 1750 us
        {"115200,8,E,1", 11e6 / 115200, 1700, 1},
    };
    for (const TCase& c : cases) {
        const std::string frame(8, 'x');
        const int64_t second = std::llround(8 * c.CharMicros) + c.Silence;
        const auto frames = FrameChunks(
            "gap:3.5c",
            {{0, frame.substr(0, 3)}, {std::llround(3 * c.CharMicros), frame.substr(3)}, {second, "yyyyyyyy"}}, c.Line);
        ASSERT_EQ(frames.size(), c.Frames) << c.Line << " " << c.Silence;
        if (c.Frames == 2) {
            EXPECT_EQ(frames[0], (TFramedOut{frame, 0, 8, 0, ""}));
            EXPECT_EQ(frames[1], (TFramedOut{"yyyyyyyy", 8, 8, second, ""}));
        }
    }
}

TEST(FramingTest, GapInMillisecondsIsTheLineSilence)
{
    // At 9600 8N1 ten bytes take 10.4 ms: a chunk 12 ms after the one before
    // came after 1.6 ms of silence.
    const std::vector<TFramingChunk> chunks{{0, "0123456789"}, {12000, "ab"}, {20000, "cd"}};
    EXPECT_EQ(Payloads(FrameChunks("gap:2", chunks)), (std::vector<std::string>{"0123456789ab", "cd"}));
    EXPECT_EQ(Payloads(FrameChunks("gap:1.5", chunks)), (std::vector<std::string>{"0123456789", "ab", "cd"}));
    // Line unknown: the silence is between the chunks' times.
    EXPECT_EQ(Payloads(FrameChunks("gap:2", chunks, "")), (std::vector<std::string>{"0123456789", "ab", "cd"}));
    // Character times of an unknown line: a frame a chunk.
    EXPECT_EQ(Payloads(FrameChunks("gap:3.5c", chunks, "")), (std::vector<std::string>{"0123456789", "ab", "cd"}));
}

TEST(FramingTest, DelimitersKeptAndStripped)
{
    const std::vector<TFramingChunk> chunks{{0, "one\r"}, {10, "\ntwo\r\n\r\n"}, {20, "th\rree\r\nrest"}};
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{1} << 20}) {
        const auto stripped = FrameChunks("delim:0d0a", chunks, "9600,8,N,1", piece);
        EXPECT_EQ(stripped,
                  (std::vector<TFramedOut>{{"one", 0, 5, 0, ""},
                                           {"two", 5, 5, 10, ""},
                                           {"", 10, 2, 10, ""},
                                           {"th\rree", 12, 8, 20, ""},
                                           {"rest", 20, 4, 20, "no delimiter: the recording ends inside the frame"}}))
            << piece;
        EXPECT_EQ(Payloads(FrameChunks("delim:0d0a:keep", chunks, "9600,8,N,1", piece)),
                  (std::vector<std::string>{"one\r\n", "two\r\n", "\r\n", "th\rree\r\n", "rest"}));
    }
    // Overlapping delimiter bytes: "aab" ends at the first "ab".
    EXPECT_EQ(Payloads(FrameChunks("delim:6162", {{0, "aabab"}})), (std::vector<std::string>{"a", ""}));
}

TEST(FramingTest, FixedLength)
{
    const auto frames = FrameChunks("len:4", {{0, "abcdef"}, {100, "ghij"}});
    EXPECT_EQ(frames, (std::vector<TFramedOut>{
                          {"abcd", 0, 4, 0, ""}, {"efgh", 4, 4, 0, ""}, {"ij", 8, 2, 100, "short: 2 of 4 bytes"}}));
}

TEST(FramingTest, SlipRoundTrips)
{
    const std::vector<std::string> payloads{"plain",
                                            std::string("\xc0", 1),
                                            std::string("\xdb", 1),
                                            std::string("a\xc0\xdb\xdc\xdd"
                                                        "b",
                                                        6),
                                            std::string(300, '\xc0'),
                                            std::string("\0\0", 2)};
    std::string wire;
    for (const std::string& p : payloads) wire += SlipEncode(p);
    EXPECT_EQ(SlipEncode(std::string("\xc0\xdb", 2)), std::string("\xc0\xdb\xdc\xdb\xdd\xc0", 6));
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{1} << 20})
        EXPECT_EQ(Payloads(FrameChunks("slip", {{0, wire}}, "", piece)), payloads) << piece;
    // Empty frames (END END, as senders flush line noise) are no frames.
    EXPECT_EQ(SlipEncode(""), std::string("\xc0\xc0", 2));
    EXPECT_TRUE(FrameChunks("slip", {{0, SlipEncode("") + SlipEncode("")}}).empty());
    // Frames keep their raw extent: the first END is nobody's, the closing one is the frame's.
    EXPECT_EQ(FrameChunks("slip", {{0, SlipEncode("ab")}}), (std::vector<TFramedOut>{{"ab", 1, 3, 0, ""}}));
}

TEST(FramingTest, SlipFaults)
{
    EXPECT_EQ(FrameChunks("slip", {{0, std::string("a\xdb"
                                                   "xb\xc0",
                                                   5)}}),
              (std::vector<TFramedOut>{{"axb", 0, 5, 0, "SLIP ESC before 0x78"}}));
    EXPECT_EQ(FrameChunks("slip", {{0, std::string("a\xdb\xc0", 3)}}),
              (std::vector<TFramedOut>{{"a", 0, 3, 0, "SLIP ESC before END"}}));
    EXPECT_EQ(FrameChunks("slip", {{0, std::string("\xc0"
                                                   "abc",
                                                   4)}}),
              (std::vector<TFramedOut>{{"abc", 1, 3, 0, "no SLIP END: the recording ends inside the frame"}}));
}

TEST(FramingTest, CobsRoundTrips)
{
    std::string long254(254, 'x');
    std::string long300;
    for (int i = 0; i < 300; ++i) long300 += static_cast<char>(i % 7 == 0 ? 0 : i);
    const std::vector<std::string> payloads{
        "",      std::string("\0", 1),           std::string("\0\0", 2), "abc",  std::string("a\0b\0", 4),
        long254, long254 + std::string("\0", 1), std::string(600, 'y'),  long300};
    // The published examples.
    EXPECT_EQ(CobsEncode(""), std::string("\x01\x00", 2));
    EXPECT_EQ(CobsEncode(std::string("\0", 1)), std::string("\x01\x01\x00", 3));
    EXPECT_EQ(CobsEncode(std::string("\x11\x22\x00\x33", 4)), std::string("\x03\x11\x22\x02\x33\x00", 6));
    EXPECT_EQ(CobsEncode(long254).substr(0, 1), "\xff");
    std::string wire;
    for (const std::string& p : payloads) {
        const std::string encoded = CobsEncode(p);
        EXPECT_EQ(encoded.find('\0'), encoded.size() - 1);
        wire += encoded;
    }
    for (const size_t piece : {size_t{1}, size_t{5}, size_t{1} << 20})
        EXPECT_EQ(Payloads(FrameChunks("cobs", {{0, wire}}, "", piece)), payloads) << piece;
    // A lone 0x00 between frames is no frame.
    EXPECT_EQ(Payloads(FrameChunks("cobs", {{0, std::string("\0", 1) + CobsEncode("q")}})),
              (std::vector<std::string>{"q"}));
}

TEST(FramingTest, CobsFaults)
{
    EXPECT_EQ(FrameChunks("cobs", {{0, std::string("\x05"
                                                   "ab\x00",
                                                   4)}}),
              (std::vector<TFramedOut>{{"ab", 0, 4, 0, "COBS code 0x05 runs past the frame's end"}}));
    EXPECT_EQ(
        FrameChunks("cobs", {{0, std::string("\x02"
                                             "a",
                                             2)}}),
        (std::vector<TFramedOut>{{"a", 0, 2, 0, "no 0x00 after the COBS frame: the recording ends inside the frame"}}));
}

TEST(FramingTest, FramesNeverSpanSegmentsAndLongOnesAreCut)
{
    TFrameSetting setting;
    std::string error;
    ASSERT_TRUE(ParseFrameSetting("delim:0a", setting, error));
    std::vector<TFrame> frames;
    TFramer framer(setting, [&](const TFrame& frame) { frames.push_back(frame); });
    TTimingSegment segment;
    framer.Segment(segment);
    const std::string big(MaxFramePayload + 10, 'z');
    TChunkRead chunk{0, static_cast<int64_t>(big.size()), 0, 0, 0, 0};
    framer.Chunk(chunk);
    framer.Bytes(reinterpret_cast<const uint8_t*>(big.data()), big.size());
    framer.Segment(segment);
    chunk = {chunk.Length, 2, 0, 0, 5, 1};
    framer.Chunk(chunk);
    framer.Bytes(reinterpret_cast<const uint8_t*>("a\n"), 2);
    framer.Finish();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].Cut());
    EXPECT_EQ(frames[0].Payload.size(), MaxFramePayload);
    EXPECT_EQ(frames[0].PayloadLength, static_cast<int64_t>(big.size()));
    EXPECT_EQ(frames[0].Problem, "no delimiter: the recording ends inside the frame");
    EXPECT_EQ(frames[1].Row, (TRecordRow{chunk.Offset, 2, 5, 0, 1, 1}));
    EXPECT_EQ(frames[1].Payload, (std::vector<uint8_t>{'a'}));
}
