// The peer thread on the pty master: poll() on it and on a wake-up pipe.
#include "tests/support/Peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

struct TPeer::TWaiter {
    int Pipe[2] = {-1, -1};
};

TPeer::TPeer(TPty& pty, TMode mode)
    : FFarEnd(pty.FarEnd()),
      FWaiter(std::make_unique<TWaiter>()),
      FMode(mode)
{
    if (pipe2(FWaiter->Pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
    FThread = std::thread([this] { Run(); });
}

TPeer::~TPeer()
{
    FStop = true;
    Wake();
    FThread.join();
    close(FWaiter->Pipe[0]);
    close(FWaiter->Pipe[1]);
}

void TPeer::Wake()
{
    const char c = 0;
    [[maybe_unused]] const ssize_t n = write(FWaiter->Pipe[1], &c, 1);
}

void TPeer::Run()
{
    const int master = static_cast<int>(FFarEnd);
    const int wake = FWaiter->Pipe[0];
    std::string pending;  // echo bytes the pty has not taken yet
    char buffer[65536];
    while (!FStop) {
        const TMode mode = FMode;
        short events = 0;
        if (mode != TMode::Hold) events |= POLLIN;
        if (!pending.empty()) events |= POLLOUT;
        pollfd fds[2] = {{master, events, 0}, {wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(wake, drain, sizeof drain) > 0) {}
        }
        if ((fds[0].revents & POLLIN) && mode != TMode::Hold) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) Took(buffer, static_cast<size_t>(n), mode, pending);
        }
        if ((fds[0].revents & POLLOUT) && !pending.empty()) {
            const ssize_t n = write(master, pending.data(), pending.size());
            if (n > 0) pending.erase(0, static_cast<size_t>(n));
        }
        // No one holds the slave: the master reports a hang-up at once;
        // look again shortly instead of spinning.
        if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN)) {
            pollfd again{wake, POLLIN, 0};
            poll(&again, 1, 5);
        }
    }
}
