#include "tap/Tap.h"

#include "rtl/Clock.h"

#include <poll.h>

bool TTap::WaitForEnds(const std::vector<intptr_t>& handles, int64_t ns)
{
    if (handles.empty()) {
        SleepNs(ns);
        return false;
    }
    std::vector<pollfd> fds;
    for (const intptr_t handle : handles) fds.push_back({static_cast<int>(handle), POLLIN, 0});
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    return ppoll(fds.data(), fds.size(), &timeout, nullptr) > 0;
}
