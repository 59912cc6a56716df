#pragma once
// What every fuzz target shares: a check that stops the run with the input's
// story when a property fails (libFuzzer then saves the input as a crash).

#include "rtl/Hex.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition, story)                                                                                   \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property failed: %s\n  %s\n", __FILE__, __LINE__, #condition,                 \
                         std::string(story).c_str());                                                                  \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// Text with its unprintable bytes as \xHH, for the failure story.
inline std::string Shown(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += UpperHexDigits[c >> 4];
            out += UpperHexDigits[c & 0xF];
        }
    }
    return out + "\"";
}
