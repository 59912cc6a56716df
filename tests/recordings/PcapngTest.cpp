// The pcapng blocks byte by byte: what a reader needs to walk the file
// (lengths at both ends, 32-bit alignment), the RTAC serial header and the
// direction flags. tests/cli/PcapngTsharkTest_posix.cpp reads whole files
// with tshark.

#include "recordings/Pcapng.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

uint32_t PcapngLe32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

uint32_t PcapngBe32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// Type and length of the block at `at`; checks the trailing length and the
// alignment, and returns where the next block begins.
size_t PcapngCheckBlock(const std::string& bytes, size_t at, uint32_t type)
{
    EXPECT_EQ(PcapngLe32(bytes, at), type);
    const uint32_t length = PcapngLe32(bytes, at + 4);
    EXPECT_EQ(length % 4, 0u);
    EXPECT_LE(at + length, bytes.size());
    EXPECT_EQ(PcapngLe32(bytes, at + length - 4), length);
    return at + length;
}

TEST(Pcapng, SectionAndInterfaceBlocksAreWellFormed)
{
    std::string out;
    AppendPcapngSection(out, "test");
    EXPECT_EQ(PcapngLe32(out, 8), 0x1A2B3C4Du);
    const size_t interfaceAt = PcapngCheckBlock(out, 0, 0x0A0D0D0A);
    ASSERT_EQ(interfaceAt, out.size());

    AppendPcapngInterface(out, {"odd", "x"});  // names of lengths that need padding
    EXPECT_EQ(PcapngCheckBlock(out, interfaceAt, 1), out.size());
    EXPECT_EQ(static_cast<uint8_t>(out[interfaceAt + 8]), PcapngLinkTypeRtacSerial);
    EXPECT_EQ(out[interfaceAt + 9], '\0');
    EXPECT_NE(out.find(std::string("\x09\x00\x01\x00\x06", 5), interfaceAt), std::string::npos)
        << "if_tsresol 6 (microseconds)";
}

struct TPcapngPacketCase {
    const char* Name;
    TPacketDirection Direction;
    uint8_t Event;
    int Flags;  // -1: no epb_flags option
};

TEST(Pcapng, PacketCarriesTimeHeaderPayloadAndDirection)
{
    const TPcapngPacketCase cases[] = {
        {"unknown", TPacketDirection::Unknown, RtacEventRxStart, -1},
        {"inbound", TPacketDirection::Inbound, RtacEventRxStart, 1},
        {"outbound", TPacketDirection::Outbound, RtacEventTxStart, 2},
    };
    const int64_t micros = 1797402600123456;  // 2026-12-16T06:30:00.123456Z
    const uint8_t payload[] = {1, 3, 0, 0, 0};
    for (const TPcapngPacketCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string out;
        AppendPcapngPacket(out, 3, micros, c.Direction, payload, sizeof payload);
        ASSERT_EQ(PcapngCheckBlock(out, 0, 6), out.size());
        EXPECT_EQ(PcapngLe32(out, 8), 3u);  // interface
        EXPECT_EQ((uint64_t{PcapngLe32(out, 12)} << 32) | PcapngLe32(out, 16), static_cast<uint64_t>(micros));
        EXPECT_EQ(PcapngLe32(out, 20), RtacSerialHeaderSize + sizeof payload);
        EXPECT_EQ(PcapngLe32(out, 24), RtacSerialHeaderSize + sizeof payload);
        EXPECT_EQ(PcapngBe32(out, 28), 1797402600u);
        EXPECT_EQ(PcapngBe32(out, 32), 123456u);
        EXPECT_EQ(static_cast<uint8_t>(out[36]), c.Event);
        EXPECT_EQ(out.substr(40, sizeof payload), std::string("\x01\x03\x00\x00\x00", 5));
        const size_t options = 28 + 20;  // 17 bytes of data padded to 20
        if (c.Flags < 0) {
            EXPECT_EQ(out.size(), options + 4);
        } else {
            EXPECT_EQ(PcapngLe32(out, options), 0x00040002u);  // epb_flags, 4 bytes
            EXPECT_EQ(PcapngLe32(out, options + 4), static_cast<uint32_t>(c.Flags));
            EXPECT_EQ(PcapngLe32(out, options + 8), 0u);  // end of options
        }
    }
}

TEST(Pcapng, EmptyPacketIsTheHeaderAlone)
{
    std::string out;
    AppendPcapngPacket(out, 0, 0, TPacketDirection::Unknown, nullptr, 0);
    ASSERT_EQ(PcapngCheckBlock(out, 0, 6), out.size());
    EXPECT_EQ(PcapngLe32(out, 20), RtacSerialHeaderSize);
}

}  // namespace
