#include "recordings/RecordTimes.h"

#include "recordings/TimingReader.h"
#include "rtl/DecimalText.h"

std::string SecondsText(int64_t micros)
{
    if (micros < 0)
        return "-" + SecondsText(-micros);
    std::string fraction = std::to_string(micros % 1000000);
    return std::to_string(micros / 1000000) + "." + std::string(6 - fraction.size(), '0') + fraction;
}

bool ParseRecordPoint(std::string_view text, TRecordPoint& point)
{
    if (!text.empty() && text.front() == '@') {
        int64_t offset = 0;
        if (!ParseDigits(text.substr(1), offset))
            return false;
        point = {true, offset};
        return true;
    }
    int64_t micros = 0;
    if (!ParseFixedPoint(text, 6, MaxTimingMicros, micros))
        return false;
    point = {false, micros};
    return true;
}

bool ParseGapMillis(std::string_view text, int64_t& micros)
{
    return ParseFixedPoint(text, 3, MaxTimingMicros, micros);
}
