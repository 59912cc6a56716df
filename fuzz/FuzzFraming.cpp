// The framers: whatever the bytes, cutting never crashes; the frames do not
// depend on how the bytes are cut into chunks and reads; their raw extents
// lie in order inside the input without overlapping; and SLIP and COBS give
// back every payload a sender encoded, the input's payloads cut at a byte.
//
// The first byte picks the rule (and its parameter), the second how the
// bytes are cut; the rest are the bytes.

#include "fuzz/FuzzCheck.h"
#include "recordings/Framing.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct TFuzzFramed {
    std::string Payload;
    int64_t Offset;
    int64_t Length;
    std::string Problem;
    bool operator==(const TFuzzFramed&) const = default;
};

TFrameSetting FuzzSetting(uint8_t pick)
{
    TFrameSetting setting;
    switch (pick % 6) {
    case 0: setting.Rule = TFrameRule::Slip; break;
    case 1: setting.Rule = TFrameRule::Cobs; break;
    case 2:
        setting.Rule = TFrameRule::Delimiter;
        setting.Delimiter = std::string(1 + (pick >> 3) % 3, static_cast<char>(pick >> 5 ? 0x0a : 0x00));
        setting.Delimiter[0] = '\r';
        setting.KeepDelimiter = (pick & 8) != 0;
        break;
    case 3:
        setting.Rule = TFrameRule::Length;
        setting.Length = 1 + (pick >> 3);
        break;
    case 4:
        setting.Rule = TFrameRule::Gap;
        setting.GapChars = 1.5 + (pick >> 4);
        break;
    default:
        setting.Rule = TFrameRule::Gap;
        setting.GapMicros = 100 + (pick >> 3) * 100;
        break;
    }
    return setting;
}

// Frames `bytes` in chunks of `chunk` bytes, 0.3 to 4.3 ms apart, fed in reads of `read`.
std::vector<TFuzzFramed> FuzzFrame(const TFrameSetting& setting, const std::string& bytes, size_t chunk, size_t read)
{
    std::vector<TFuzzFramed> frames;
    TFramer framer(setting, [&](const TFrame& f) {
        frames.push_back({std::string(f.Payload.begin(), f.Payload.end()), f.Row.Offset, f.Row.Length, f.Problem});
    });
    TTimingSegment segment;
    segment.Line = "115200,8,N,1";
    framer.Segment(segment);
    int64_t time = 0;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t n = std::min(chunk, bytes.size() - at);
        TChunkRead c;
        c.Offset = static_cast<int64_t>(at);
        c.Length = static_cast<int64_t>(n);
        time += 300 + static_cast<int64_t>((at / chunk) % 3) * 2000;
        c.Time = time;
        framer.Chunk(c);
        for (size_t r = 0; r < n; r += read)
            framer.Bytes(reinterpret_cast<const uint8_t*>(bytes.data() + at + r), std::min(read, n - r));
    }
    framer.Finish();
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const TFrameSetting setting = FuzzSetting(data[0]);
    const size_t read = 1 + data[1] % 7;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string story =
        "rule " + std::to_string(data[0]) + ", reads of " + std::to_string(read) + ": " + Shown(bytes);

    // The gap rule cuts at chunks: cut the same chunks into other reads.
    const size_t chunk = setting.Rule == TFrameRule::Gap ? 5 : bytes.size() + 1;
    const auto whole = FuzzFrame(setting, bytes, chunk, bytes.size() + 1);
    FUZZ_CHECK(FuzzFrame(setting, bytes, chunk, read) == whole, story);
    if (setting.Rule != TFrameRule::Gap) FUZZ_CHECK(FuzzFrame(setting, bytes, 1 + data[1] % 13, read) == whole, story);

    int64_t end = 0;
    for (const TFuzzFramed& f : whole) {
        FUZZ_CHECK(f.Offset >= end && f.Length > 0, story);
        end = f.Offset + f.Length;
        FUZZ_CHECK(static_cast<int64_t>(f.Payload.size()) <= f.Length, story);
    }
    FUZZ_CHECK(end <= static_cast<int64_t>(bytes.size()), story);
    if (setting.Rule == TFrameRule::Gap || setting.Rule == TFrameRule::Length
        || (setting.Rule == TFrameRule::Delimiter && setting.KeepDelimiter)) {
        // These keep every byte: the payloads put together are the input.
        std::string joined;
        for (const TFuzzFramed& f : whole) joined += f.Payload;
        FUZZ_CHECK(joined == bytes, story);
    }

    // A sender's frames: the input cut at each 0x7e, encoded, framed back.
    if (setting.Rule == TFrameRule::Slip || setting.Rule == TFrameRule::Cobs) {
        std::vector<std::string> sent;
        std::string wire;
        for (size_t at = 0; at <= bytes.size();) {
            size_t cut = bytes.find('\x7e', at);
            if (cut == std::string::npos) cut = bytes.size();
            sent.push_back(bytes.substr(at, cut - at));
            at = cut + 1;
        }
        std::vector<std::string> expected;
        for (const std::string& p : sent) {
            wire += setting.Rule == TFrameRule::Slip ? SlipEncode(p) : CobsEncode(p);
            if (setting.Rule == TFrameRule::Cobs || !p.empty()) expected.push_back(p);  // an empty SLIP frame is none
        }
        std::vector<std::string> got;
        for (const TFuzzFramed& f : FuzzFrame(setting, wire, wire.size() + 1, read)) {
            FUZZ_CHECK(f.Problem.empty(), story + " problem " + f.Problem);
            got.push_back(f.Payload);
        }
        FUZZ_CHECK(got == expected, story);
    }
    return 0;
}
