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

// Sleeps about `ns` nanoseconds (nothing for 0 or less), as finely as the
// platform gives it: Windows sleeps in steps of its timer tick (15.6 ms
// unless a program asks for 1 ms, which the first call does for the rest of
// the process).
void SleepNs(int64_t ns);

// Returns when MonotonicNs() reaches `dueNs` (at once when it has): sleeps
// until DueSpinNs before it, then looks at the clock without sleeping. A
// sleeping thread is woken up to a few milliseconds late on a busy or
// virtual machine; a send due at a given time may not be. Costs up to
// DueSpinNs of CPU per call.
constexpr int64_t DueSpinNs = 2'000'000;
void SleepUntilNs(int64_t dueNs);

// Tests put the monotonic clock and its waits under their control: while a
// seam is set, MonotonicNs reads it, SleepNs asks it to sleep and the last
// stretch of SleepUntilNs (the look at the clock without sleeping) is its
// Spin. Set from one thread while nothing else runs a wait.
class TClockSeam {
public:
    virtual ~TClockSeam() = default;
    virtual int64_t Now() = 0;
    virtual void Sleep(int64_t ns) = 0;
    // Returns at `dueNs`, without sleeping.
    virtual void Spin(int64_t dueNs) = 0;
};
// nullptr: the platform's clock again.
void SetClockSeam(TClockSeam* seam);
