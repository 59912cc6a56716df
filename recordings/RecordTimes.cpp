#include "recordings/RecordTimes.h"

#include "recordings/TimingReader.h"
#include "rtl/DecimalText.h"

#include <charconv>

std::string SecondsText(int64_t micros)
{
    // "S.UUUUUU", the microseconds always six digits; one string made once.
    char text[32];
    char* at = text;
    uint64_t value = static_cast<uint64_t>(micros);
    if (micros < 0) {
        *at++ = '-';
        value = 0 - value;
    }
    at = std::to_chars(at, text + 24, value / 1000000).ptr;
    *at++ = '.';
    uint64_t fraction = value % 1000000;
    for (int i = 5; i >= 0; --i, fraction /= 10) at[i] = static_cast<char>('0' + fraction % 10);
    return std::string(text, at + 6);
}

bool ParseRecordPoint(std::string_view text, TRecordPoint& point)
{
    if (!text.empty() && text.front() == '@') {
        int64_t offset = 0;
        if (!ParseDigits(text.substr(1), offset)) return false;
        point = {true, offset};
        return true;
    }
    int64_t micros = 0;
    if (!ParseFixedPoint(text, 6, MaxTimingMicros, micros)) return false;
    point = {false, micros};
    return true;
}

bool ParseGapMillis(std::string_view text, int64_t& micros)
{
    return ParseFixedPoint(text, 3, MaxTimingMicros, micros);
}
