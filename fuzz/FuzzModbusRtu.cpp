// The Modbus RTU decoder: whatever frames come, in whatever order, it never
// crashes, always says something, pairs a response only with an earlier
// request, and reads a frame with its CRC fixed as it read it with its CRC
// changed but for the CRC's note.
//
// The input is a run of frames, each a length byte and that many bytes; the
// length byte's top bit asks for a correct CRC to be appended.

#include "fuzz/FuzzCheck.h"
#include "recordings/Checks.h"
#include "recordings/ModbusRtu.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TModbusDecoder decoder;
    TModbusDecoder twin;
    int64_t index = 0;
    for (size_t at = 0; at < size; ++index) {
        const size_t want = data[at] & 0x7F;
        const bool withCrc = (data[at] & 0x80) != 0;
        ++at;
        std::string frame(reinterpret_cast<const char*>(data + at), std::min(want, size - at));
        at += frame.size();
        if (withCrc) {
            const uint16_t crc =
                CheckValue(TCheckKind::Crc16Modbus, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
            frame += static_cast<char>(crc & 0xFF);
            frame += static_cast<char>(crc >> 8);
        }
        const std::string story = "frame " + std::to_string(index) + ": " + Shown(frame);
        const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
        const TModbusFrame got = decoder.Decode(bytes, frame.size(), index);
        FUZZ_CHECK(!got.Text.empty(), story);
        FUZZ_CHECK(got.Pair < index, story);
        FUZZ_CHECK(got.Pair < 0 || got.Kind == TModbusKind::Response || got.Kind == TModbusKind::Exception, story);
        FUZZ_CHECK((got.Kind == TModbusKind::Malformed) == (got.Text.rfind("malformed: ", 0) == 0), story);
        if (frame.size() >= 4) {
            // The same frame with its CRC flipped reads the same, noting the CRC.
            std::string flipped = frame;
            flipped.back() = static_cast<char>(flipped.back() ^ 0x01);
            const TModbusFrame bad =
                twin.Decode(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size(), index);
            FUZZ_CHECK(bad.Kind == got.Kind && bad.Pair == got.Pair, story);
            const std::string note = ", CRC bad";
            const std::string plain = got.CrcGood ? got.Text : got.Text.substr(0, got.Text.size() - note.size());
            const std::string badPlain = bad.CrcGood ? bad.Text : bad.Text.substr(0, bad.Text.size() - note.size());
            FUZZ_CHECK(plain == badPlain, story);
            FUZZ_CHECK(!got.CrcGood || !bad.CrcGood, story);  // a good CRC flipped is bad
        } else {
            twin.Decode(bytes, frame.size(), index);
        }
    }
    return 0;
}
