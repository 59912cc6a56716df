#include "recordings/Pcapng.h"

namespace {

constexpr uint32_t BlockSection = 0x0A0D0D0A;
constexpr uint32_t BlockInterface = 1;
constexpr uint32_t BlockEnhancedPacket = 6;
constexpr uint32_t ByteOrderMagic = 0x1A2B3C4D;

constexpr uint16_t OptEnd = 0;
constexpr uint16_t OptShbUserAppl = 4;
constexpr uint16_t OptIfName = 2;
constexpr uint16_t OptIfDescription = 3;
constexpr uint16_t OptIfTsResol = 9;
constexpr uint16_t OptEpbFlags = 2;

// Every block is written little-endian; the section's byte-order magic says
// so to the reader whatever the machine.
void Put16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void Put32BigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PadTo4(std::string& out, size_t from)
{
    while ((out.size() - from) % 4 != 0) out.push_back('\0');
}

void PutOption(std::string& out, uint16_t code, std::string_view value)
{
    // Option values are at most 65535 bytes; a longer name is cut.
    const size_t length = value.size() < 0xFFFF ? value.size() : 0xFFFF;
    Put16(out, code);
    Put16(out, static_cast<uint16_t>(length));
    const size_t from = out.size();
    out.append(value.data(), length);
    PadTo4(out, from);
}

// Begins a block: its type and a placeholder for its length. Returns where
// the block begins, for EndBlock.
size_t BeginBlock(std::string& out, uint32_t type)
{
    const size_t start = out.size();
    Put32(out, type);
    Put32(out, 0);
    return start;
}

// Ends the block begun at `start`: the length at both ends.
void EndBlock(std::string& out, size_t start)
{
    const auto length = static_cast<uint32_t>(out.size() - start + 4);
    Put32(out, length);
    for (int i = 0; i < 4; ++i) out[start + 4 + static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
}

}  // namespace

void AppendPcapngSection(std::string& out, std::string_view application)
{
    const size_t start = BeginBlock(out, BlockSection);
    Put32(out, ByteOrderMagic);
    Put16(out, 1);  // major version
    Put16(out, 0);  // minor version
    Put32(out, 0xFFFFFFFF);  // section length: not given (it streams)
    Put32(out, 0xFFFFFFFF);
    if (!application.empty()) PutOption(out, OptShbUserAppl, application);
    Put16(out, OptEnd);
    Put16(out, 0);
    EndBlock(out, start);
}

void AppendPcapngInterface(std::string& out, const TPcapngInterface& interface)
{
    const size_t start = BeginBlock(out, BlockInterface);
    Put16(out, PcapngLinkTypeRtacSerial);
    Put16(out, 0);  // reserved
    Put32(out, 0);  // snap length: none
    if (!interface.Name.empty()) PutOption(out, OptIfName, interface.Name);
    if (!interface.Description.empty()) PutOption(out, OptIfDescription, interface.Description);
    // Microseconds, the default, said outright for readers that ask.
    PutOption(out, OptIfTsResol, std::string_view("\x06", 1));
    Put16(out, OptEnd);
    Put16(out, 0);
    EndBlock(out, start);
}

void AppendPcapngPacket(std::string& out, uint32_t interface, int64_t micros, TPacketDirection direction,
                        const uint8_t* payload, size_t length)
{
    // Times before 1970 (a recording whose start is unknown counts from 0)
    // do not occur; a negative one is shown as 0.
    const auto time = static_cast<uint64_t>(micros < 0 ? 0 : micros);
    const auto captured = static_cast<uint32_t>(RtacSerialHeaderSize + length);

    const size_t start = BeginBlock(out, BlockEnhancedPacket);
    Put32(out, interface);
    Put32(out, static_cast<uint32_t>(time >> 32));
    Put32(out, static_cast<uint32_t>(time & 0xFFFFFFFF));
    Put32(out, captured);
    Put32(out, captured);

    const size_t data = out.size();
    Put32BigEndian(out, static_cast<uint32_t>(time / 1000000));
    Put32BigEndian(out, static_cast<uint32_t>(time % 1000000));
    out.push_back(static_cast<char>(direction == TPacketDirection::Outbound ? RtacEventTxStart : RtacEventRxStart));
    out.push_back('\0');  // control lines: not recorded
    out.push_back('\0');  // footer
    out.push_back('\0');
    out.append(reinterpret_cast<const char*>(payload), length);
    PadTo4(out, data);

    if (direction != TPacketDirection::Unknown) {
        Put16(out, OptEpbFlags);
        Put16(out, 4);
        Put32(out, direction == TPacketDirection::Inbound ? 1u : 2u);
        Put16(out, OptEnd);
        Put16(out, 0);
    }
    EndBlock(out, start);
}
