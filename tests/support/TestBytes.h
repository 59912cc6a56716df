#pragma once
// Bytes for tests and how the logs preview them, written here rather than
// with the program's own helpers, so that a test of a log line does not
// build its expectation with the code it checks. For every platform.

#include <cstddef>
#include <random>
#include <string>

namespace testkit {

// `count` bytes of every value, the same for the same seed on every
// platform (std::mt19937's numbers are fixed by the standard).
inline std::string RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The data preview of the log lines: a blank and two upper-case hex digits
// for each of the first eight bytes, " 41 0D 0A" for "A\r\n".
inline std::string HexPreview(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size() && i < 8; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

}  // namespace testkit
