#pragma once
// Notices when something changes where a vanished device would come back,
// so that a wait for it looks at once rather than at its next poll. One
// file per platform: inotify on the folders that hold the device's names
// on Linux (DeviceWatch_linux.cpp); on Windows nothing to watch, a COM port
// is looked for by its name at every poll (DeviceWatch_win32.cpp).

#include "serial/PortInfo.h"

#include <cstdint>
#include <string>
#include <vector>

class TDeviceWatch {
public:
    // Watches the folders that hold `paths` (the nearest one that exists)
    // and the device folder of `sources` (DevRoot) for names that come and
    // go: writes and attribute changes there are no change.
    TDeviceWatch(const std::vector<std::string>& paths, const TPortSources& sources);
    ~TDeviceWatch();
    TDeviceWatch(const TDeviceWatch&) = delete;
    TDeviceWatch& operator=(const TDeviceWatch&) = delete;

    // Whether anything changed since the last call (the changes are taken).
    // Where nothing can be watched, always true: look at every poll.
    bool TakeChange();
    // Waits at most `ns` nanoseconds for a change; true when one came. A
    // burst of events is one change: once one comes, the wait goes on until
    // the folders have been quiet for 10 ms (at most 50 ms), so a caller
    // that looks for the device after each change looks once per burst.
    bool Wait(int64_t ns);
    // What an event loop can wait on for a change: a file descriptor, or -1
    // when there is none.
    intptr_t Handle() const { return FHandle; }
    // Whether changes are noticed as they happen (else only by polling).
    bool Watching() const { return FHandle >= 0; }

private:
    void Arm();
    // Reads every event that is there; whether there was any.
    bool Drain();

    std::vector<std::string> FFolders;
    std::vector<int> FWatches;
    intptr_t FHandle = -1;
};

// Whether a device can be found at `path` now (Linux: the path, followed
// through links, exists; Windows: the COM port is in the serial-port map).
bool DevicePresent(const std::string& path, const TPortSources& sources = {});
