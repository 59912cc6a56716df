#include "cli/ExtcapPipe.h"

#include "rtl/Clock.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// The writing end of a FIFO or pipe reports POLLERR once the reader closed.
bool PipeReaderGone(std::FILE* pipe)
{
    pollfd fd{fileno(pipe), 0, 0};
    return poll(&fd, 1, 0) == 1 && (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

// A FIFO without a reader refuses a non-blocking open for writing (ENXIO):
// tried again until Wireshark opens its end, so a stop meanwhile is seen.
std::FILE* OpenPipeWriter(const std::string& path, const std::function<bool()>& stop)
{
    while (!stop()) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Writes wait for room in the pipe: a packet goes whole.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            std::FILE* file = fdopen(fd, "wb");
            if (file == nullptr) close(fd);
            return file;
        }
        if (errno != ENXIO && errno != EINTR) return nullptr;
        SleepNs(1'000'000);
    }
    return nullptr;
}
