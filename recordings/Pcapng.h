#pragma once
// A recording as a pcapng file (the capture format Wireshark and tshark
// read): a section header, one interface description per stream, one
// enhanced packet per chunk or frame. The blocks are appended to a string
// the caller writes out, so a file, a pipe and a test all take the same
// bytes, and nothing is held beyond one packet.
//
// Link type: LINKTYPE_RTAC_SERIAL (250). Wireshark has no plain "serial
// bytes" link type; of those it has, this one is made for serial lines: its
// 12-byte header carries the time, a TX/RX event and the control lines, and
// Wireshark's rtacser dissector hands the payload to a serial protocol by
// decode-as (`-d rtacser.data,mbrtu` for Modbus RTU, DNP3 and others the
// same way). USER0-15 (147-162) would carry the bytes bare with one
// interface per stream, but every reader then needs a user-DLT table before
// it shows anything, and nothing in the packet says which way it went.
// Direction is also in each packet's epb_flags, which every pcapng reader
// knows.

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint16_t PcapngLinkTypeRtacSerial = 250;
constexpr size_t RtacSerialHeaderSize = 12;

enum class TPacketDirection { Unknown, Inbound, Outbound };

// The event byte of the RTAC serial header.
constexpr uint8_t RtacEventTxStart = 1;
constexpr uint8_t RtacEventRxStart = 2;

// A stream of the recording, as one interface of the file.
struct TPcapngInterface {
    std::string Name;  // if_name, e.g. the port's device
    std::string Description;  // if_description, e.g. its line settings
};

// The section header block: the file begins with it. `application` goes in
// shb_userappl.
void AppendPcapngSection(std::string& out, std::string_view application);
// An interface description block (RTAC serial, microsecond times, no
// snap length). The first one appended is interface 0, the next 1, ...
void AppendPcapngInterface(std::string& out, const TPcapngInterface& interface);
// An enhanced packet block on `interface`: the RTAC serial header (the time,
// RX start for inbound or unknown, TX start for outbound) and `payload`.
// `micros`: UTC microseconds since 1970. epb_flags carry the direction when
// it is known.
void AppendPcapngPacket(std::string& out, uint32_t interface, int64_t micros, TPacketDirection direction,
                        const uint8_t* payload, size_t length);
