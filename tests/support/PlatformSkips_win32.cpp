// What wine cannot give the window's tests. On Windows itself every test
// runs.
#include "tests/support/PlatformSkips.h"

#include "tests/support/Windows_win32.h"

#include <vector>

namespace {

// Wine's ntdll exports wine_get_version and that of Windows does not, so the presence of this
// export tells them apart.
bool RunningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// One test to skip. Suite and Name must be spelled without the parameter parts, since the fixture
// strips those before it asks.
struct TSkip {
    const char* Suite;
    const char* Name;
    const char* Reason;
};

// An empty Name stands for the whole suite.
const std::vector<TSkip> WineSkips = {
    {"PBCfgFormTest", "AsRecordedSitsBelowTheOtherItemsWithTheirSpacing",
     "a layout check in pixels: under wine Qt measures text in wine's stand-ins for the Windows fonts, "
     "which come out wider than the dialog's items were laid out for (201 and 223 px in 199)"},
    {"ProgressStripTest", "ShowsTheBarAndTheTextNamedForAssistiveTechnology",
     "a layout check in pixels: under wine Qt measures text in wine's stand-ins for the Windows fonts, "
     "which come out too wide for the strip's 380 px, so it elides its line"},
    {"ViewerFileToolTest", "TimeHexAndTextColumnsInViewAtTheDefaultSize",
     "a layout check in pixels: under wine Qt measures text in wine's stand-ins for the Windows fonts, "
     "whose fixed-pitch digits come out about twice as wide, so a row of 16 bytes needs 1262 px and the "
     "offscreen screen of 800 px cannot hold the viewer's default size"},
    {"ViewerFileToolTest", "AtTwiceTheFontOnTheScreenWithEveryTextWhole",
     "a layout check in pixels: under wine Qt measures text in wine's stand-ins for the Windows fonts, "
     "so at twice the font the viewer's bars need 1114 px and the offscreen screen has 800"},
    {"ReliabilityTest", "DeviceVanishingWithBytesQueuedKeepsThemAllThenHalts",
     "under wine the COM port is a Linux pseudo-terminal, which queues only a few kilobytes for reading, so "
     "20000 bytes cannot be seen waiting before the device goes"},
    {"InputLossTest", "FullDriverQueueOnAPseudoTerminalIsNoLoss",
     "under wine the COM port's input queue is a Linux pseudo-terminal's, which holds a few kilobytes, so "
     "the driver's 1 MiB queue cannot be filled"},
    {"ReliabilityTest", "RecordFileOnDevFullIsOneErrorAndANewStartSavesEverything",
     "/dev/full (a device on which every write fails) has no Windows counterpart"},
};

}  // namespace

std::string PlatformSkipReason(const std::string& suite, const std::string& name)
{
    if (!RunningUnderWine()) return std::string();
    for (const TSkip& skip : WineSkips) {
        if (suite == skip.Suite && (*skip.Name == '\0' || name == skip.Name)) return skip.Reason;
    }
    return std::string();
}
