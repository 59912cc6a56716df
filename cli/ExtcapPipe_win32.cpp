#include "cli/ExtcapPipe.h"

// Windows: a named pipe whose reader went is found by the next write, which
// fails.
bool PipeReaderGone(std::FILE*) { return false; }
