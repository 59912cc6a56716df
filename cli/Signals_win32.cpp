#include "cli/Signals.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<bool> Stop{false};
std::atomic<bool> Finished{false};
std::atomic<int> Requests{0};
std::atomic<bool> RunBegun{false};

template <size_t N>
void SayAndEnd(const char (&text)[N])
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, N - 1, &written, nullptr);
    ExitProcess(130);
}

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (!RunBegun.load()) SayAndEnd(StoppedWhileOpeningText);
        if (Requests.fetch_add(1) > 0) SayAndEnd(StoppedAtOnceText);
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
    default: return FALSE;
    }
}

}  // namespace

void IgnoreBrokenPipes()
{
    // Windows has no such signal: a write to a pipe nobody reads just fails.
}

// Registered once: a second registration would run the handler twice.
void Register()
{
    static std::atomic<bool> registered{false};
    if (!registered.exchange(true)) SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void InstallEarlyStopHandlers()
{
    Register();
}

void InstallStopHandlers()
{
    RunBegun.store(true);
    Register();
}

bool StopRequested()
{
    return Stop.load();
}

void NoteRunFinished()
{
    Finished.store(true);
}
