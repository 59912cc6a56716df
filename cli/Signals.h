#pragma once
// Ctrl+C and its kin ask a running wirescribe-cli to stop: a recording ends
// with its stop line, a playback is cancelled. One file per platform
// (Signals_posix.cpp: SIGINT, SIGTERM, SIGHUP; Signals_win32.cpp: the console's
// Ctrl+C, Ctrl+Break and close events), chosen by CMake.

// A reader of standard output or error that goes away (a `tee` ended by the
// same Ctrl+C, a `head` that has its lines) ends nothing: the writes fail
// and the run goes on (TConsole says so). Called first thing.
void IgnoreBrokenPipes();

// Installs the handlers, except for a signal the program was started to
// ignore (nohup). A second Ctrl+C ends the program at once, the system's way.
void InstallStopHandlers();
// Whether a stop was asked for since InstallStopHandlers.
bool StopRequested();
// Called once the run has finished cleanly: a console being closed (Windows)
// waits for it before the system ends the process.
void NoteRunFinished();
