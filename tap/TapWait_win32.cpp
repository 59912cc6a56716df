#include "tap/Tap.h"

#include "rtl/Clock.h"

// No end of a tap on Windows gives a handle: the passes come by the clock.
void TTap::WaitForEnds(const std::vector<intptr_t>&, int64_t ns)
{
    SleepNs(ns);
}
