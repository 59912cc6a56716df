#pragma once
// Ctrl+C and its kin ask a running wirescribe-cli to stop: a recording ends
// with its stop line, a playback is cancelled. One file per platform
// (Signals_posix.cpp: SIGINT, SIGTERM, SIGHUP; Signals_win32.cpp: the console's
// Ctrl+C, Ctrl+Break and close events), chosen by CMake.

// A reader of standard output or error that goes away (a `tee` ended by the
// same Ctrl+C, a `head` that has its lines) ends nothing: the writes fail
// and the run goes on (TConsole says so). Called first thing.
void IgnoreBrokenPipes();

// The lines of a stop that cannot wait for the run's own end, on standard
// error; the exit status is then 128 + the signal's number (130 for Ctrl+C,
// 143 for SIGTERM, 129 for SIGHUP; 130 on Windows).
// Before the run has begun (the connect to a network port may take 5 s):
inline constexpr char StoppedWhileOpeningText[] =
    "wirescribe-cli: stopped while opening the port: nothing was recorded or sent\n";
// A second stop while the first is being carried out:
inline constexpr char StoppedAtOnceText[] =
    "wirescribe-cli: stopped at once by a second stop signal: the record file holds what was saved until then\n";

// Installed before the port opens: a stop then ends the program at once
// with StoppedWhileOpeningText.
void InstallEarlyStopHandlers();
// Installs the handlers of the run, except for a signal the program was
// started to ignore (nohup). A second stop ends the program at once with
// StoppedAtOnceText.
void InstallStopHandlers();
// Whether a stop was asked for since InstallStopHandlers.
bool StopRequested();
// Called once the run has finished cleanly: a console being closed (Windows)
// waits for it before the system ends the process.
void NoteRunFinished();
