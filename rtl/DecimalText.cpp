#include "rtl/DecimalText.h"

#include <charconv>
#include <system_error>

bool ParseDigits(std::string_view text, int64_t& value)
{
    // 18 digits at most: the sum cannot overflow.
    if (text.empty() || text.size() > 18) return false;
    int64_t sum = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        sum = sum * 10 + (c - '0');
    }
    value = sum;
    return true;
}

bool ParseFixedPoint(std::string_view text, int decimals, int64_t max, int64_t& value)
{
    int64_t whole = 0;
    size_t at = 0;
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const int64_t maxWhole = max / scale;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        whole = whole * 10 + (text[at] - '0');
        if (whole > maxWhole) return false;
        ++at;
    }
    const bool haveWhole = at > 0;
    int64_t fraction = 0;
    bool haveFraction = false;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        int64_t unit = scale;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            unit /= 10;
            fraction += (text[at] - '0') * unit;
            haveFraction = true;
            ++at;
        }
    }
    if (at != text.size() || (!haveWhole && !haveFraction)) return false;
    value = whole * scale + fraction;
    return value <= max;
}
