#include "rtl/Clock.h"

#include "rtl/Platform.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Days from 1970-01-01 to a civil date (H. Hinnant's algorithm).
long DaysFromCivil(long year, long month, long day)
{
    // January and February count with the year before, so a leap day falls at the end of its year.
    year -= month <= 2 ? 1 : 0;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::atomic<TClockSeam*> ClockSeam{nullptr};

}  // namespace

void SetClockSeam(TClockSeam* seam)
{
    ClockSeam.store(seam);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    // The shared 1970 base cancels out: 1970-01-01 gives 0 - (-25569) = 25569.
    const long days = DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30);
    const long msOfDay = ((hour * 60L + minute) * 60L + second) * 1000L + millisecond;
    return static_cast<double>(days) + static_cast<double>(msOfDay) / 86400000.0;
}

TDateTime Now()
{
    const rtlplatform::TLocalTime t = rtlplatform::LocalTimeNow();
    return EncodeDateTime(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Millisecond);
}

int64_t MonotonicNs()
{
    if (TClockSeam* seam = ClockSeam.load(std::memory_order_relaxed)) return seam->Now();
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepNs(int64_t ns)
{
    static const bool fineTick = (rtlplatform::AskFineTimerTick(), true);
    (void)fineTick;
    if (TClockSeam* seam = ClockSeam.load(std::memory_order_relaxed)) {
        if (ns > 0) seam->Sleep(ns);
        return;
    }
    if (ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

void SleepUntilNs(int64_t dueNs)
{
    SleepNs(dueNs - DueSpinNs - MonotonicNs());
    if (TClockSeam* seam = ClockSeam.load(std::memory_order_relaxed)) {
        if (seam->Now() < dueNs) seam->Spin(dueNs);
        return;
    }
    while (MonotonicNs() < dueNs) {}
}
