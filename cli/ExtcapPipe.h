#pragma once
// The pipe an extcap capture writes into: whether its reader (Wireshark)
// has gone, looked at without writing, so an idle line still ends the
// capture when Wireshark stops it. One file per platform
// (ExtcapPipe_posix.cpp, ExtcapPipe_win32.cpp).

#include <cstdio>
#include <functional>
#include <string>

bool PipeReaderGone(std::FILE* pipe);

// Opens the pipe for writing once its reader has it open, looking at `stop`
// meanwhile; null when `stop` said so first or the open failed (errno says
// why).
std::FILE* OpenPipeWriter(const std::string& path, const std::function<bool()>& stop);
