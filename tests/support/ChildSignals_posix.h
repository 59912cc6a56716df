#pragma once
// For a child process between fork and exec: Ctrl+C and the other stop
// signals as a terminal would deliver them. A test command started from a
// script's background job (or under nohup) hands its children an ignored
// SIGINT (or SIGHUP), and the program keeps a stop signal it was started to
// ignore, so a test's Ctrl+C would go unheard. Async-signal-safe.

#include <signal.h>

#include <initializer_list>

inline void RestoreStopSignals()
{
    for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(stop, SIG_DFL);
}
