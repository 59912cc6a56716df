#include "tap/Tap.h"

#include "rtl/Clock.h"

#include <windows.h>

// The ends' handles are events (the receive queues' of network ports):
// any of them signalled wakes the loop at once.
bool TTap::WaitForEnds(const std::vector<intptr_t>& handles, int64_t ns)
{
    if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS) {
        SleepNs(ns);
        return false;
    }
    std::vector<HANDLE> events;
    for (const intptr_t handle : handles) events.push_back(reinterpret_cast<HANDLE>(handle));
    // Less than the wait's millisecond: slept, as an end without a handle
    // may have to be looked at by then.
    const DWORD ms = static_cast<DWORD>(ns / 1'000'000);
    if (ms == 0) {
        SleepNs(ns);
        return false;
    }
    const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, ms);
    return woken < WAIT_OBJECT_0 + events.size();
}
