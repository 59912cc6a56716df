#pragma once
// The platform date-time: days since 1899-12-30 as a double, the fraction
// being the time of day, read from the local wall clock to the millisecond.
// Waits are measured on the monotonic clock instead.

#include <cstdint>

using TDateTime = double;

TDateTime Now();

// The date-time of a calendar date and time of day (proleptic Gregorian).
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);

// A monotonic clock's reading in nanoseconds (std::chrono::steady_clock):
// for measuring waits, which a change of the wall clock must not stretch or
// cut.
int64_t MonotonicNs();
