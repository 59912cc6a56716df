#include "rtl/Hex.h"

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string HexBytesText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (i > 0) text += ' ';
        text += LowerHexDigits[byte >> 4];
        text += LowerHexDigits[byte & 15];
    }
    return text;
}

bool ParseHexBytes(std::string_view text, std::string& bytes)
{
    bytes.clear();
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == ',' || c == ':' || c == '-') {
            ++at;
            continue;
        }
        // A group of digits, perhaps after "0x".
        if (c == '0' && at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X')) at += 2;
        const size_t from = at;
        while (at < text.size() && HexDigitValue(text[at]) >= 0) ++at;
        const size_t digits = at - from;
        if (digits == 0 || digits % 2 != 0) return false;
        for (size_t i = from; i < at; i += 2)
            bytes += static_cast<char>(HexDigitValue(text[i]) * 16 + HexDigitValue(text[i + 1]));
    }
    return !bytes.empty();
}
