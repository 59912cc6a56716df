#include "cli/ExtcapPipe.h"

// Windows: a named pipe whose reader went is found by the next write, which
// fails.
bool PipeReaderGone(std::FILE*)
{
    return false;
}

// Wireshark's named pipe is there before the capture starts.
std::FILE* OpenPipeWriter(const std::string& path, const std::function<bool()>& stop)
{
    return stop() ? nullptr : std::fopen(path.c_str(), "wb");
}
