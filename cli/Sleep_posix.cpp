/*
 * Blocks the calling thread; the sleep may overrun, never fall short.
 */
#include "cli/Sleep.h"

#include <chrono>
#include <thread>

void SleepNs(int64_t ns)
{
    if (ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}
