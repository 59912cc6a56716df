#pragma once
// Output that carries bytes, not lines (a pcapng file on standard output):
// on Windows the C library would turn each '\n' into "\r\n" unless told.
// One file per platform (BinaryOutput_posix.cpp, BinaryOutput_win32.cpp).

#include <cstdio>

void SetBinaryOutput(std::FILE* file);
