#pragma once
// The monotonic clock under the test's control (rtl/Clock.h's seam) while
// one of these lives: it stands still unless a sleep, a spin or the test
// moves it on, and it counts how the program waited. Any thread may read it.

#include "rtl/Clock.h"

#include <atomic>
#include <cstdint>

class TFakeClock : public TClockSeam {
public:
    explicit TFakeClock(int64_t startNs = 1'000'000'000)
        : FNowNs(startNs)
    {
        SetClockSeam(this);
    }
    ~TFakeClock() override { SetClockSeam(nullptr); }
    TFakeClock(const TFakeClock&) = delete;
    TFakeClock& operator=(const TFakeClock&) = delete;

    int64_t Now() override
    {
        ++Reads;
        return FNowNs.load();
    }
    void Sleep(int64_t ns) override
    {
        ++Sleeps;
        FNowNs += ns;
    }
    void Spin(int64_t dueNs) override
    {
        ++Spins;
        int64_t now = FNowNs.load();
        while (now < dueNs && !FNowNs.compare_exchange_weak(now, dueNs)) {}
    }
    void Advance(int64_t ns) { FNowNs += ns; }
    int64_t Peek() const { return FNowNs.load(); }

    std::atomic<int64_t> Reads{0};
    std::atomic<int64_t> Sleeps{0};  // outright sleeps (SleepNs)
    std::atomic<int64_t> Spins{0};  // busy waits at a due time's end (SleepUntilNs)

private:
    std::atomic<int64_t> FNowNs;
};
