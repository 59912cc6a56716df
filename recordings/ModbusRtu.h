#pragma once
// Modbus RTU frames read as requests, responses and exceptions: the unit,
// the function, addresses, counts, values and exception codes, with each
// response paired with the request before it of the same unit and function.
// A function it does not know is shown as data; a frame that fits no shape
// says what is wrong. It never trusts a length in the frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class TModbusKind { Request, Response, Exception, Unknown, Malformed };

struct TModbusFrame {
    TModbusKind Kind = TModbusKind::Malformed;
    int Unit = -1;
    int Function = -1;  // without the exception bit
    bool CrcGood = false;
    int64_t Pair = -1;  // Response, Exception: the index of its request
    std::string Text;  // "read holding registers 3: unit 1, from 100, 2 registers"
};

// Reads frames in the order they came; `index` names each for pairing.
// `crcGood`: the frame's CRC-16/MODBUS verdict when the caller has checked
// it already (over these bytes, the CRC low byte first); else it is computed.
class TModbusDecoder {
public:
    TModbusFrame Decode(const uint8_t* data, size_t size, int64_t index, std::optional<bool> crcGood = std::nullopt);

private:
    struct TRequest {
        bool Open = false;
        int Unit = 0;
        int Function = 0;
        int Address = 0;
        int Count = 0;
        int64_t Index = -1;
    };
    TRequest FPending;
};

// "read holding registers" for 3; empty when unknown.
std::string ModbusFunctionName(int function);
// "illegal data address" for 2; empty when unknown.
std::string ModbusExceptionName(int code);
