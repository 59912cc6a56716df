#include "tests/support/FarEnd_posix.h"

#include "tests/support/WaitUntil.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

TFarEnd::TFarEnd(int fd)
    : FFd(fd)
{
    MakeRaw(FFd);
    fcntl(FFd, F_SETFL, fcntl(FFd, F_GETFL) | O_NONBLOCK);
    FThread = std::thread([this] { Run(); });
}

std::string TFarEnd::Received()
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FReceived;
}

std::string TFarEnd::Echoed()
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FEchoed;
}

void TFarEnd::Stop()
{
    FStop = true;
    if (FThread.joinable()) FThread.join();
}

bool TFarEnd::Send(const std::string& bytes, double seconds)
{
    return WriteAllUntil(FFd, bytes, seconds);
}

void TFarEnd::Run()
{
    char buffer[4096];
    while (!FStop) {
        pollfd fd{FFd, POLLIN, 0};
        poll(&fd, 1, 20);
        const ssize_t n = read(FFd, buffer, sizeof buffer);
        if (n <= 0) continue;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FReceived.append(buffer, static_cast<size_t>(n));
        }
        if (FEcho && WriteAllUntil(FFd, std::string(buffer, static_cast<size_t>(n)))) {
            std::lock_guard<std::mutex> lock(FMutex);
            FEchoed.append(buffer, static_cast<size_t>(n));
        }
    }
}

bool MakeRaw(int fd)
{
    termios raw{};
    if (tcgetattr(fd, &raw) != 0) return false;
    cfmakeraw(&raw);
    return tcsetattr(fd, TCSANOW, &raw) == 0;
}

bool WriteAllUntil(int fd, const std::string& bytes, double seconds)
{
    size_t sent = 0;
    const auto end = testkit::TClock::now() + testkit::Seconds(seconds);
    while (sent < bytes.size() && testkit::TClock::now() < end) {
        const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;  // hung up
        else {
            pollfd out{fd, POLLOUT, 0};
            poll(&out, 1, 20);
        }
    }
    return sent == bytes.size();
}
