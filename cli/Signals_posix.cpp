#include "cli/Signals.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// Lock-free, so the handler may use them.
std::atomic<bool> Stop{false};
std::atomic<bool> RunBegun{false};
static_assert(std::atomic<bool>::is_always_lock_free);

template <size_t N>
void SayAndEnd(const char (&text)[N], int signal)
{
    // write and _exit only: a handler may not do more.
    const ssize_t written = ::write(STDERR_FILENO, text, N - 1);
    static_cast<void>(written);
    ::_exit(128 + signal);
}

void OnStopSignal(int signal)
{
    if (!RunBegun.load()) SayAndEnd(StoppedWhileOpeningText, signal);
    if (Stop.exchange(true)) SayAndEnd(StoppedAtOnceText, signal);
}

void Install()
{
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the program was started to ignore stays ignored:
        // `nohup` (SIGHUP), a background job of a script (SIGINT).
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

void IgnoreBrokenPipes()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

void InstallEarlyStopHandlers()
{
    Install();
}

void InstallStopHandlers()
{
    RunBegun.store(true);
    Install();
}

bool StopRequested()
{
    return Stop.load();
}

void NoteRunFinished() {}
