#include "cli/Sleep.h"

#include <windows.h>
#include <timeapi.h>

#include <chrono>
#include <thread>

namespace {

// Asks for the 1 ms timer tick for the rest of the process (the system
// drops the request when the process ends).
struct TFineTick {
    TFineTick() { timeBeginPeriod(1); }
};

}  // namespace

void SleepNs(int64_t ns)
{
    static const TFineTick tick;
    if (ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}
