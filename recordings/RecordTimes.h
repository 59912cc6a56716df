#pragma once
// Times and places in a recording as the dump and the viewer show and take
// them.

#include <cstdint>
#include <string>
#include <string_view>

// Seconds with six decimals, as the dump and the viewer show times: 1534 ->
// "0.001534"; negative values with "-".
std::string SecondsText(int64_t micros);
// A time or an offset as the dump's --from/--to and the viewer's "go to" take
// it: seconds of replay time ("12", "1.5", "0,25") or "@" and a byte offset
// ("@4096").
struct TRecordPoint {
    bool IsOffset = false;
    int64_t Value = 0;  // microseconds, or bytes
};
// False when `text` is neither (negative, too large, not a number).
bool ParseRecordPoint(std::string_view text, TRecordPoint& point);

// A gap in milliseconds, with up to three decimals ("3.5"), as microseconds.
bool ParseGapMillis(std::string_view text, int64_t& micros);
