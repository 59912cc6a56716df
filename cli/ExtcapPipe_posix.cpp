#include "cli/ExtcapPipe.h"

#include <poll.h>

// The writing end of a FIFO or pipe reports POLLERR once the reader closed.
bool PipeReaderGone(std::FILE* pipe)
{
    pollfd fd{fileno(pipe), 0, 0};
    return poll(&fd, 1, 0) == 1 && (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}
