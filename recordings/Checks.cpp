#include "recordings/Checks.h"

#include "rtl/Hex.h"

#include <array>

namespace {

// CRCs a byte at a time from a table of 256 made once from the bit-wise
// rule (the bit-wise rule is eight times slower, and a dump checks every
// frame).
using TCrcTable = std::array<uint16_t, 256>;

// MSB-first CRC of `width` bits (8 or 16) with polynomial `poly`.
TCrcTable MsbFirstTable(uint16_t poly, int width)
{
    TCrcTable table{};
    const uint16_t top = static_cast<uint16_t>(1u << (width - 1));
    const uint16_t mask = static_cast<uint16_t>((1u << width) - 1);
    for (unsigned byte = 0; byte < 256; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte << (width - 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(((crc & top) ? ((crc << 1) ^ poly) : (crc << 1)) & mask);
        table[byte] = crc;
    }
    return table;
}

// LSB-first (reflected) CRC-16 with the reflected polynomial `poly`.
TCrcTable LsbFirstTable(uint16_t poly)
{
    TCrcTable table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 1) ? ((crc >> 1) ^ poly) : (crc >> 1));
        table[byte] = crc;
    }
    return table;
}

uint16_t CrcMsbFirst(const TCrcTable& table, const uint8_t* data, size_t size, uint16_t init, int width)
{
    uint16_t crc = init;
    const uint16_t mask = static_cast<uint16_t>((1u << width) - 1);
    for (size_t i = 0; i < size; ++i)
        crc = static_cast<uint16_t>((table[((crc >> (width - 8)) ^ data[i]) & 0xFF] ^ (crc << 8)) & mask);
    return crc;
}

uint16_t CrcLsbFirst(const TCrcTable& table, const uint8_t* data, size_t size, uint16_t init)
{
    uint16_t crc = init;
    for (size_t i = 0; i < size; ++i) crc = static_cast<uint16_t>(table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

std::string CheckHex(uint16_t value, size_t width)
{
    std::string text;
    for (int shift = static_cast<int>(width) * 8 - 4; shift >= 0; shift -= 4)
        text += LowerHexDigits[(value >> shift) & 15];
    return text;
}

}  // namespace

bool ParseCheckSetting(std::string_view text, TCheckSetting& setting, std::string& error)
{
    setting = {};
    std::string_view order;
    const bool ordered = text.find(':') != std::string_view::npos;
    if (ordered) {
        const size_t colon = text.find(':');
        order = text.substr(colon + 1);
        text = text.substr(0, colon);
    }
    if (text == "crc16-modbus")
        setting.Kind = TCheckKind::Crc16Modbus;
    else if (text == "crc16-ccitt-false")
        setting = {TCheckKind::Crc16CcittFalse, false};
    else if (text == "crc16-x25")
        setting.Kind = TCheckKind::Crc16X25;
    else if (text == "crc8-smbus")
        setting.Kind = TCheckKind::Crc8Smbus;
    else if (text == "sum8")
        setting.Kind = TCheckKind::Sum8;
    else {
        error = "crc16-modbus, crc16-ccitt-false, crc16-x25, crc8-smbus or sum8";
        return false;
    }
    if (ordered) {
        if (CheckWidth(setting.Kind) != 2 || (order != "le" && order != "be")) {
            error = "a 16-bit check may end in :le or :be (crc16-modbus:be)";
            return false;
        }
        setting.LowFirst = order == "le";
    }
    return true;
}

std::string CheckName(TCheckKind kind)
{
    switch (kind) {
    case TCheckKind::Crc16Modbus: return "crc16-modbus";
    case TCheckKind::Crc16CcittFalse: return "crc16-ccitt-false";
    case TCheckKind::Crc16X25: return "crc16-x25";
    case TCheckKind::Crc8Smbus: return "crc8-smbus";
    case TCheckKind::Sum8: return "sum8";
    }
    return {};
}

size_t CheckWidth(TCheckKind kind)
{
    return kind == TCheckKind::Crc8Smbus || kind == TCheckKind::Sum8 ? 1 : 2;
}

uint16_t CheckValue(TCheckKind kind, const uint8_t* data, size_t size)
{
    switch (kind) {
    case TCheckKind::Crc16Modbus: {
        static const TCrcTable table = LsbFirstTable(0xA001);
        return CrcLsbFirst(table, data, size, 0xFFFF);
    }
    case TCheckKind::Crc16CcittFalse: {
        static const TCrcTable table = MsbFirstTable(0x1021, 16);
        return CrcMsbFirst(table, data, size, 0xFFFF, 16);
    }
    case TCheckKind::Crc16X25: {
        static const TCrcTable table = LsbFirstTable(0x8408);
        return static_cast<uint16_t>(CrcLsbFirst(table, data, size, 0xFFFF) ^ 0xFFFF);
    }
    case TCheckKind::Crc8Smbus: {
        static const TCrcTable table = MsbFirstTable(0x07, 8);
        return CrcMsbFirst(table, data, size, 0x00, 8);
    }
    case TCheckKind::Sum8: {
        unsigned sum = 0;
        for (size_t i = 0; i < size; ++i) sum += data[i];
        return static_cast<uint16_t>(sum & 0xFF);
    }
    }
    return 0;
}

TCheckResult CheckFrame(const TCheckSetting& setting, const uint8_t* data, size_t size, bool cut)
{
    TCheckResult result;
    const size_t width = CheckWidth(setting.Kind);
    if (cut) {
        result.Verdict = TCheckVerdict::Cut;
        return result;
    }
    if (size <= width) {
        result.Verdict = TCheckVerdict::Short;
        return result;
    }
    const uint8_t* at = data + size - width;
    if (width == 1)
        result.Found = at[0];
    else
        result.Found = setting.LowFirst ? static_cast<uint16_t>(at[0] | (at[1] << 8))
                                        : static_cast<uint16_t>((at[0] << 8) | at[1]);
    result.Computed = CheckValue(setting.Kind, data, size - width);
    result.Verdict = result.Found == result.Computed ? TCheckVerdict::Good : TCheckVerdict::Bad;
    return result;
}

std::string_view VerdictName(TCheckVerdict verdict)
{
    switch (verdict) {
    case TCheckVerdict::Good: return "good";
    case TCheckVerdict::Bad: return "bad";
    case TCheckVerdict::Short: return "short";
    case TCheckVerdict::Cut: return "cut";
    }
    return {};
}

std::string VerdictText(const TCheckSetting& setting, const TCheckResult& result)
{
    const size_t width = CheckWidth(setting.Kind);
    switch (result.Verdict) {
    case TCheckVerdict::Good: return "good " + CheckHex(result.Found, width);
    case TCheckVerdict::Bad:
        return "bad (found " + CheckHex(result.Found, width) + ", computed " + CheckHex(result.Computed, width) + ")";
    case TCheckVerdict::Short: return "short (no bytes before the check)";
    case TCheckVerdict::Cut: return "cut (the frame is too long to check)";
    }
    return {};
}
