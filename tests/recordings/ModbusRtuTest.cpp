// Modbus RTU frames read back: requests and responses of each function it
// knows, paired; exceptions; functions it does not know as data; frames of
// a wrong shape or a bad CRC saying so.

#include "recordings/Checks.h"
#include "recordings/ModbusRtu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// `body` (unit, function, data) and its CRC, low byte first.
std::string ModbusWithCrc(const std::string& body)
{
    const uint16_t crc =
        CheckValue(TCheckKind::Crc16Modbus, reinterpret_cast<const uint8_t*>(body.data()), body.size());
    return body + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8);
}

struct TModbusCase {
    std::string Frame;  // with its CRC
    TModbusKind Kind;
    int64_t Pair;
    const char* Text;
};

void ExpectModbusConversation(const std::vector<TModbusCase>& cases)
{
    TModbusDecoder decoder;
    for (size_t i = 0; i < cases.size(); ++i) {
        const TModbusCase& c = cases[i];
        const TModbusFrame frame =
            decoder.Decode(reinterpret_cast<const uint8_t*>(c.Frame.data()), c.Frame.size(), static_cast<int64_t>(i));
        EXPECT_EQ(frame.Kind, c.Kind) << i << ": " << frame.Text;
        EXPECT_EQ(frame.Pair, c.Pair) << i << ": " << frame.Text;
        EXPECT_EQ(frame.Text, c.Text) << i;
    }
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string text;
    for (const int b : bytes) text += static_cast<char>(b);
    return text;
}

}  // namespace

TEST(ModbusRtuTest, RequestsAndResponsesPaired)
{
    ExpectModbusConversation({
        {ModbusWithCrc(Bytes({1, 3, 0, 100, 0, 2})), TModbusKind::Request, -1,
         "read holding registers 3: unit 1, from 100, 2 registers"},
        {ModbusWithCrc(Bytes({1, 3, 4, 0, 10, 1, 0})), TModbusKind::Response, 0,
         "response to read holding registers 3: unit 1, 2 registers: 10 256 (from 100)"},
        {ModbusWithCrc(Bytes({17, 1, 0, 19, 0, 10})), TModbusKind::Request, -1,
         "read coils 1: unit 17, from 19, 10 bits"},
        {ModbusWithCrc(Bytes({17, 1, 2, 0xCD, 0x01})), TModbusKind::Response, 2,
         "response to read coils 1: unit 17, 2 bytes, coils 1011001110"},
        {ModbusWithCrc(Bytes({2, 4, 0, 8, 0, 1})), TModbusKind::Request, -1,
         "read input registers 4: unit 2, from 8, 1 registers"},
        {ModbusWithCrc(Bytes({2, 4, 2, 0xFF, 0xFF})), TModbusKind::Response, 4,
         "response to read input registers 4: unit 2, 1 registers: 65535 (from 8)"},
        {ModbusWithCrc(Bytes({1, 5, 0, 172, 0xFF, 0})), TModbusKind::Request, -1,
         "write single coil 5: unit 1, at 172, on"},
        {ModbusWithCrc(Bytes({1, 5, 0, 172, 0xFF, 0})), TModbusKind::Response, 6,
         "response to write single coil 5: unit 1, at 172, on"},
        {ModbusWithCrc(Bytes({1, 6, 0, 1, 0, 3})), TModbusKind::Request, -1,
         "write single register 6: unit 1, at 1, value 3"},
        {ModbusWithCrc(Bytes({1, 6, 0, 1, 0, 3})), TModbusKind::Response, 8,
         "response to write single register 6: unit 1, at 1, value 3"},
        {ModbusWithCrc(Bytes({1, 15, 0, 19, 0, 10, 2, 0xCD, 0x01})), TModbusKind::Request, -1,
         "write multiple coils 15: unit 1, from 19, 10 coils: 1011001110"},
        {ModbusWithCrc(Bytes({1, 15, 0, 19, 0, 10})), TModbusKind::Response, 10,
         "response to write multiple coils 15: unit 1, from 19, 10 written"},
        {ModbusWithCrc(Bytes({1, 16, 0, 1, 0, 2, 4, 0, 10, 1, 2})), TModbusKind::Request, -1,
         "write multiple registers 16: unit 1, from 1, 2 registers: 10 258"},
        {ModbusWithCrc(Bytes({1, 16, 0, 1, 0, 2})), TModbusKind::Response, 12,
         "response to write multiple registers 16: unit 1, from 1, 2 written"},
    });
}

TEST(ModbusRtuTest, PairingNeedsTheSameUnitAndFunction)
{
    ExpectModbusConversation({
        {ModbusWithCrc(Bytes({1, 3, 0, 0, 0, 1})), TModbusKind::Request, -1,
         "read holding registers 3: unit 1, from 0, 1 registers"},
        // Another unit answers: a response, but not to that request.
        {ModbusWithCrc(Bytes({2, 3, 2, 0, 7})), TModbusKind::Response, -1,
         "response to read holding registers 3: unit 2, 1 registers: 7"},
        {ModbusWithCrc(Bytes({1, 3, 2, 0, 9})), TModbusKind::Response, 0,
         "response to read holding registers 3: unit 1, 1 registers: 9 (from 0)"},
        // A second answer finds no request waiting.
        {ModbusWithCrc(Bytes({1, 3, 2, 0, 9})), TModbusKind::Response, -1,
         "response to read holding registers 3: unit 1, 1 registers: 9"},
        // A paired response with a bad CRC: the CRC's note comes last.
        {ModbusWithCrc(Bytes({1, 3, 0, 5, 0, 1})), TModbusKind::Request, -1,
         "read holding registers 3: unit 1, from 5, 1 registers"},
        {Bytes({1, 3, 2, 0, 9, 0, 0}), TModbusKind::Response, 4,
         "response to read holding registers 3: unit 1, 1 registers: 9 (from 5), CRC bad"},
    });
}

TEST(ModbusRtuTest, Exceptions)
{
    ExpectModbusConversation({
        {ModbusWithCrc(Bytes({1, 3, 0x27, 0x10, 0, 1})), TModbusKind::Request, -1,
         "read holding registers 3: unit 1, from 10000, 1 registers"},
        {ModbusWithCrc(Bytes({1, 0x83, 2})), TModbusKind::Exception, 0,
         "exception to read holding registers 3: unit 1, code 2 illegal data address"},
        {ModbusWithCrc(Bytes({1, 0x90, 0x44})), TModbusKind::Exception, -1,
         "exception to write multiple registers 16: unit 1, code 68"},
        {ModbusWithCrc(Bytes({1, 0x81, 1, 2})), TModbusKind::Malformed, -1,
         "malformed: exception to read coils 1 with 2 bytes, an exception has 1"},
    });
}

TEST(ModbusRtuTest, UnknownFunctionsAreData)
{
    ExpectModbusConversation({
        {ModbusWithCrc(Bytes({1, 43, 14, 1, 0})), TModbusKind::Unknown, -1, "function 43: unit 1, data 0e 01 00"},
        {ModbusWithCrc(Bytes({9, 8})), TModbusKind::Unknown, -1, "function 8: unit 9, data none"},
        {ModbusWithCrc(Bytes({9, 0})), TModbusKind::Unknown, -1, "function 0: unit 9, data none"},
    });
}

TEST(ModbusRtuTest, MalformedFramesSayWhatIsWrong)
{
    std::string badCrc = ModbusWithCrc(Bytes({1, 3, 0, 0, 0, 1}));
    badCrc.back() = static_cast<char>(badCrc.back() ^ 1);
    ExpectModbusConversation({
        {"", TModbusKind::Malformed, -1, "malformed: 0 bytes, a Modbus RTU frame has at least 4"},
        {Bytes({1, 3, 0}), TModbusKind::Malformed, -1, "malformed: 3 bytes, a Modbus RTU frame has at least 4"},
        {ModbusWithCrc(Bytes({1, 3, 0, 0, 0})), TModbusKind::Malformed, -1,
         "malformed: read holding registers 3 with 3 bytes: neither a request (4) nor a response (1 + its byte "
         "count)"},
        {ModbusWithCrc(Bytes({1, 6, 0, 1, 0})), TModbusKind::Malformed, -1,
         "malformed: write single register 6 with 3 bytes, it has 4"},
        {ModbusWithCrc(Bytes({1, 16, 0, 1, 0, 2, 9, 0, 1})), TModbusKind::Malformed, -1,
         "malformed: write multiple registers 16 with 7 bytes: neither a request (5 + its byte count) nor a "
         "response (4)"},
        {badCrc, TModbusKind::Request, -1, "read holding registers 3: unit 1, from 0, 1 registers, CRC bad"},
        {ModbusWithCrc(Bytes({1, 5, 0, 1, 0x12, 0x34})), TModbusKind::Request, -1,
         "write single coil 5: unit 1, at 1, value 4660 (neither on nor off)"},
    });
    // Every byte string of up to 3 bytes past the header decodes to something.
    TModbusDecoder decoder;
    for (int function = 0; function < 256; ++function)
        for (int extra = 0; extra < 4; ++extra) {
            const std::string frame =
                ModbusWithCrc(Bytes({1, function}) + std::string(static_cast<size_t>(extra), '\x02'));
            EXPECT_FALSE(
                decoder.Decode(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), function).Text.empty());
        }
}
