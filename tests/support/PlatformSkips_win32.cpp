// What wine cannot give the window's tests. On Windows itself every test
// runs.
#include "tests/support/PlatformSkips.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

namespace {

bool RunningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

struct TSkip {
    const char* Suite;
    const char* Name;
    const char* Reason;
};

// An empty Name stands for the whole suite.
const std::vector<TSkip> WineSkips = {
    {"ReliabilityTest", "DeviceVanishingWithBytesQueuedKeepsThemAllThenHalts",
     "under wine the COM port is a Linux pseudo-terminal, which queues only a few kilobytes for reading, so "
     "20000 bytes cannot be seen waiting before the device goes"},
    {"ReliabilityTest", "RecordFileOnDevFullIsOneErrorAndANewStartSavesEverything",
     "/dev/full (a device on which every write fails) has no Windows counterpart"},
};

}  // namespace

std::string PlatformSkipReason(const std::string& suite, const std::string& name)
{
    if (!RunningUnderWine())
        return std::string();
    for (const TSkip& skip : WineSkips) {
        if (suite == skip.Suite && (*skip.Name == '\0' || name == skip.Name))
            return skip.Reason;
    }
    return std::string();
}
