#pragma once
// What the timing file's tests share: the clock the recorder stamps
// arrivals with, and the line settings of a recording.

#include "settings/LoggerTypes.h"

#include <chrono>
#include <cstdint>

inline int64_t SteadyNowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

inline TPortSettings Settings115200()
{
    TPortSettings settings;
    settings.BitRate = 115200;
    return settings;
}
