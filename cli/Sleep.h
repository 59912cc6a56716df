#pragma once
// The loop's sleep, as fine as the platform gives it. One file per platform
// (Sleep_posix.cpp, Sleep_win32.cpp), chosen by CMake: Windows sleeps in
// steps of its timer tick (15.6 ms unless a program asks for 1 ms), too
// coarse for a playback as recorded.

#include <cstdint>

// Sleeps about `ns` nanoseconds (nothing for 0 or less).
void SleepNs(int64_t ns);
