#pragma once
// The checks a frame may carry in its last one or two bytes: CRC-16/MODBUS,
// CRC-16/CCITT-FALSE, CRC-16/X-25, CRC-8/SMBUS and a plain 8-bit sum, each
// with its name, its width, its byte order in the frame, and a verdict.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class TCheckKind { Crc16Modbus, Crc16CcittFalse, Crc16X25, Crc8Smbus, Sum8 };

struct TCheckSetting {
    TCheckKind Kind = TCheckKind::Crc16Modbus;
    bool LowFirst = true;  // a 16-bit check: its low byte comes first

    bool operator==(const TCheckSetting&) const = default;
};

// "crc16-modbus", "crc16-ccitt-false", "crc16-x25", "crc8-smbus", "sum8";
// a 16-bit one may end in ":le" or ":be" for its byte order in the frame
// (the defaults: MODBUS and X-25 low byte first, CCITT-FALSE high byte first).
bool ParseCheckSetting(std::string_view text, TCheckSetting& setting, std::string& error);
std::string CheckName(TCheckKind kind);
// The check's bytes at the end of a frame: 1 or 2.
size_t CheckWidth(TCheckKind kind);

// The check's value over `size` bytes.
uint16_t CheckValue(TCheckKind kind, const uint8_t* data, size_t size);

enum class TCheckVerdict { Good, Bad, Short, Cut };

struct TCheckResult {
    TCheckVerdict Verdict = TCheckVerdict::Short;
    uint16_t Found = 0;  // as the frame carries it
    uint16_t Computed = 0;  // over the bytes before it
};

// Checks a frame whose payload is `data`; `cut` when the payload is not
// whole (the check cannot be found).
TCheckResult CheckFrame(const TCheckSetting& setting, const uint8_t* data, size_t size, bool cut = false);
// "good", "bad", "short", "cut".
std::string_view VerdictName(TCheckVerdict verdict);
// "bad (found 1234, computed abcd)" and the like.
std::string VerdictText(const TCheckSetting& setting, const TCheckResult& result);
