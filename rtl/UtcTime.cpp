#include "rtl/UtcTime.h"

namespace {

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// Days since 1970-01-01 to a civil date (H. Hinnant's algorithm).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// `count` decimal digits at `at` of `text`.
bool Digits(std::string_view text, size_t at, size_t count, unsigned& value)
{
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

}  // namespace

std::string FormatUtc(int64_t unixMillis)
{
    const int64_t days = FloorDiv(unixMillis, 86400000);
    const int64_t msOfDay = unixMillis - days * 86400000;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    const auto digits = [](int64_t value, size_t width) {
        std::string text = std::to_string(value);
        return std::string(text.size() < width ? width - text.size() : 0, '0') + text;
    };
    return digits(year, 4) + "-" + digits(month, 2) + "-" + digits(day, 2) + "T" + digits(msOfDay / 3600000, 2) + ":"
           + digits(msOfDay / 60000 % 60, 2) + ":" + digits(msOfDay / 1000 % 60, 2) + "." + digits(msOfDay % 1000, 3)
           + "Z";
}

bool ParseUtcMicros(std::string_view text, int64_t& unixMicros)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction]Z
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() < 20 || !Digits(text, 0, 4, year) || text[4] != '-' || !Digits(text, 5, 2, month) || text[7] != '-'
        || !Digits(text, 8, 2, day) || text[10] != 'T' || !Digits(text, 11, 2, hour) || text[13] != ':'
        || !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    size_t at = 19;
    int64_t micros = 0;
    if (text[at] == '.') {
        ++at;
        int64_t unit = 100000;
        const size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            micros += (text[at] - '0') * unit;
            unit /= 10;
            ++at;
        }
        if (at == from) return false;
    }
    if (at + 1 != text.size() || text[at] != 'Z') return false;
    const int64_t days = DaysFromCivil(year, month, day);
    unixMicros = ((days * 24 + hour) * 60 + minute) * 60000000 + second * int64_t(1000000) + micros;
    return true;
}

std::string FormatUtcMicros(int64_t unixMicros)
{
    const int64_t millis = FloorDiv(unixMicros, 1000);
    const int64_t rest = unixMicros - millis * 1000;
    std::string text = FormatUtc(millis);  // "...:00.123Z"
    text.pop_back();
    const std::string digits = std::to_string(rest);
    return text + std::string(3 - digits.size(), '0') + digits + "Z";
}
