#pragma once
// Whether standard error is a terminal a person watches, and how wide it is:
// the progress line is drawn only there. One file per platform
// (Terminal_posix.cpp, Terminal_win32.cpp), chosen by CMake.

// Standard error is a terminal (a console on Windows), not a file or a pipe.
bool StderrIsTerminal();
// Its width in columns; 80 when the system does not say.
int StderrColumns();
// Standard output is a pipe (or a socket): the program reading it may show
// its lines on a terminal, a moment after they were written.
bool StdoutIsPipe();
