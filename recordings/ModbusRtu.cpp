#include "recordings/ModbusRtu.h"

#include "recordings/Checks.h"
#include "rtl/Hex.h"

#include <algorithm>
#include <charconv>

namespace {

int Word(const uint8_t* at)
{
    return (at[0] << 8) | at[1];
}

std::string DataText(const uint8_t* data, size_t size)
{
    constexpr size_t Most = 32;
    std::string text;
    for (size_t i = 0; i < size && i < Most; ++i) {
        if (i > 0) text += ' ';
        text += LowerHexDigits[data[i] >> 4];
        text += LowerHexDigits[data[i] & 15];
    }
    if (size > Most) text += " ... (" + std::to_string(size) + " bytes)";
    return text;
}

void AppendNumber(std::string& text, int64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

// Registers as decimal values, at most 16 shown.
void AppendRegisters(std::string& text, const uint8_t* data, size_t count)
{
    constexpr size_t Most = 16;
    char values[Most * 6] = {};  // "65535 " each
    char* at = values;
    for (size_t i = 0; i < count && i < Most; ++i) {
        if (i > 0) *at++ = ' ';
        at = std::to_chars(at, values + sizeof values, Word(data + 2 * i)).ptr;
    }
    text.append(values, at);
    if (count > Most) {
        text += " ... (";
        AppendNumber(text, static_cast<int64_t>(count - Most));
        text += " more)";
    }
}

// Bits, the first one first, at most 64 shown.
void AppendBits(std::string& text, const uint8_t* data, size_t bytes, int count)
{
    constexpr int Most = 64;
    const int have = static_cast<int>(bytes * 8);
    const int shown = count > 0 && count <= have ? count : have;
    for (int i = 0; i < shown && i < Most; ++i) text += (data[i / 8] >> (i % 8)) & 1 ? '1' : '0';
    if (shown > Most) {
        text += " ... (";
        AppendNumber(text, shown - Most);
        text += " more)";
    }
}

bool IsBitFunction(int function)
{
    return function == 1 || function == 2 || function == 15;
}

}  // namespace

namespace {

std::string_view FunctionName(int function)
{
    switch (function) {
    case 1: return "read coils";
    case 2: return "read discrete inputs";
    case 3: return "read holding registers";
    case 4: return "read input registers";
    case 5: return "write single coil";
    case 6: return "write single register";
    case 15: return "write multiple coils";
    case 16: return "write multiple registers";
    default: return {};
    }
}

}  // namespace

std::string ModbusFunctionName(int function)
{
    return std::string(FunctionName(function));
}

std::string ModbusExceptionName(int code)
{
    switch (code) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "server device failure";
    case 5: return "acknowledge";
    case 6: return "server device busy";
    case 8: return "memory parity error";
    case 10: return "gateway path unavailable";
    case 11: return "gateway target device failed to respond";
    default: return {};
    }
}

TModbusFrame TModbusDecoder::Decode(const uint8_t* data, size_t size, int64_t index, std::optional<bool> crcGood)
{
    TModbusFrame frame;
    if (size < 4) {
        frame.Text = "malformed: " + std::to_string(size) + " bytes, a Modbus RTU frame has at least 4";
        return frame;
    }
    frame.CrcGood =
        crcGood ? *crcGood : CheckFrame({TCheckKind::Crc16Modbus, true}, data, size).Verdict == TCheckVerdict::Good;
    frame.Unit = data[0];
    const int code = data[1];
    const int function = code & 0x7F;
    frame.Function = function;
    const uint8_t* body = data + 2;  // after unit and function
    const size_t n = size - 4;  // the body's length, without the CRC
    const std::string unit = "unit " + std::to_string(frame.Unit);
    const std::string_view name = FunctionName(function);
    std::string fname;
    fname.reserve(32);
    fname.append(name.empty() ? std::string_view("function") : name).append(" ").append(std::to_string(function));
    const std::string crc = frame.CrcGood ? "" : ", CRC bad";
    const bool answers = FPending.Open && FPending.Unit == frame.Unit && FPending.Function == function;

    if (code & 0x80) {
        if (n != 1) {
            frame.Text =
                "malformed: exception to " + fname + " with " + std::to_string(n) + " bytes, an exception has 1" + crc;
            return frame;
        }
        frame.Kind = TModbusKind::Exception;
        const std::string reason = ModbusExceptionName(body[0]);
        frame.Text = "exception to " + fname + ": " + unit + ", code " + std::to_string(body[0])
                     + (reason.empty() ? "" : " " + reason) + crc;
        if (answers) {
            frame.Pair = FPending.Index;
            FPending.Open = false;
        }
        return frame;
    }

    // The text in one string: "NAME N: unit U", what follows, and the CRC's
    // verdict when bad.
    std::string& text = frame.Text;
    const auto begin = [&](const char* before) {
        text.reserve(200);
        text.append(before).append(fname).append(": unit ");
        AppendNumber(text, frame.Unit);
    };
    const auto request = [&](int address, int count) {
        frame.Kind = TModbusKind::Request;
        FPending = {true, frame.Unit, function, address, count, index};
    };
    const auto response = [&] {
        frame.Kind = TModbusKind::Response;
        if (answers) {
            frame.Pair = FPending.Index;
            FPending.Open = false;
        }
    };
    const auto compose = [&](const char* before, const std::string& tail) {
        begin(before);
        text.append(tail).append(crc);
    };

    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4: {
        const bool bits = IsBitFunction(function);
        // A response's byte count says its length: it is one when that fits
        // and a request of this unit and function waits, or a request cannot fit.
        const bool responseShape = n >= 1 && body[0] == n - 1 && (bits || (n - 1) % 2 == 0);
        if (responseShape && (answers || n != 4)) {
            const size_t bytes = n - 1;
            begin("response to ");
            text += ", ";
            if (bits) {
                AppendNumber(text, static_cast<int64_t>(bytes));
                text += function == 1 ? " bytes, coils " : " bytes, inputs ";
                AppendBits(text, body + 1, bytes, answers ? FPending.Count : 0);
            } else {
                AppendNumber(text, static_cast<int64_t>(bytes / 2));
                text += " registers: ";
                AppendRegisters(text, body + 1, bytes / 2);
                // Paired: the address the values begin at.
                if (answers && bytes > 0) {
                    text += " (from ";
                    AppendNumber(text, FPending.Address);
                    text += ')';
                }
            }
            text += crc;
            response();
            return frame;
        }
        if (n == 4) {
            const int address = Word(body);
            const int count = Word(body + 2);
            begin("");
            text += ", from ";
            AppendNumber(text, address);
            text += ", ";
            AppendNumber(text, count);
            text += bits ? " bits" : " registers";
            text += crc;
            request(address, count);
            return frame;
        }
        frame.Text = "malformed: " + fname + " with " + std::to_string(n)
                     + " bytes: neither a request (4) nor a response (1 + its byte count)" + crc;
        return frame;
    }
    case 5:
    case 6: {
        if (n != 4) {
            frame.Text = "malformed: " + fname + " with " + std::to_string(n) + " bytes, it has 4" + crc;
            return frame;
        }
        const int address = Word(body);
        const int value = Word(body + 2);
        std::string text = ", at " + std::to_string(address) + ", ";
        if (function == 5)
            text += value == 0xFF00 ? "on"
                    : value == 0    ? "off"
                                    : "value " + std::to_string(value) + " (neither on nor off)";
        else
            text += "value " + std::to_string(value);
        // The response echoes the request.
        if (answers && FPending.Address == address) {
            compose("response to ", text);
            response();
        } else {
            compose("", text);
            request(address, 1);
        }
        return frame;
    }
    case 15:
    case 16: {
        if (n == 4 && answers) {
            compose("response to ",
                    ", from " + std::to_string(Word(body)) + ", " + std::to_string(Word(body + 2)) + " written");
            response();
            return frame;
        }
        if (n >= 5 && body[4] == n - 5) {
            const int address = Word(body);
            const int count = Word(body + 2);
            const size_t bytes = n - 5;
            begin("");
            text += ", from ";
            AppendNumber(text, address);
            text += ", ";
            AppendNumber(text, count);
            if (function == 15) {
                text += " coils: ";
                AppendBits(text, body + 5, bytes, count);
            } else {
                text += " registers: ";
                AppendRegisters(text, body + 5, bytes / 2);
                if (bytes != static_cast<size_t>(count) * 2)
                    text += " (byte count " + std::to_string(bytes) + " for " + std::to_string(count) + " registers)";
            }
            text += crc;
            request(address, count);
            return frame;
        }
        if (n == 4) {
            compose("response to ",
                    ", from " + std::to_string(Word(body)) + ", " + std::to_string(Word(body + 2)) + " written");
            response();
            return frame;
        }
        frame.Text = "malformed: " + fname + " with " + std::to_string(n)
                     + " bytes: neither a request (5 + its byte count) nor a response (4)" + crc;
        return frame;
    }
    default:
        frame.Kind = TModbusKind::Unknown;
        frame.Text = fname + ": " + unit + ", data " + (n == 0 ? std::string("none") : DataText(body, n)) + crc;
        return frame;
    }
}
