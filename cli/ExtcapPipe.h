#pragma once
// The pipe an extcap capture writes into: whether its reader (Wireshark)
// has gone, looked at without writing, so an idle line still ends the
// capture when Wireshark stops it. One file per platform
// (ExtcapPipe_posix.cpp, ExtcapPipe_win32.cpp).

#include <cstdio>

bool PipeReaderGone(std::FILE* pipe);
