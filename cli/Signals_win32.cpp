#include "cli/Signals.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> Stop{false};
std::atomic<bool> Finished{false};
std::atomic<int> Requests{0};

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // A second Ctrl+C ends the program at once, the system's way.
        if (Requests.fetch_add(1) > 0) return FALSE;
        Stop.store(true);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns: give the run a few seconds to
        // write its stop line and close the port.
        Stop.store(true);
        for (int waited = 0; waited < 4000 && !Finished.load(); waited += 20) Sleep(20);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void IgnoreBrokenPipes()
{
    // Windows has no such signal: a write to a pipe nobody reads just fails.
}

void InstallStopHandlers()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested()
{
    return Stop.load();
}

void NoteRunFinished()
{
    Finished.store(true);
}
