#pragma once
// A virtual null-modem cable that can be pulled out and plugged in again:
// socat joins two pseudo-terminals and links them under fixed names (the
// port end and the far end). Stopping it hangs both up and removes the
// links, as an unplugged USB adapter vanishes; starting it again makes a
// fresh pair under the same names, as the adapter coming back.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

class TSocatPair {
public:
    TSocatPair(std::string portLink, std::string farLink)
        : FPortLink(std::move(portLink))
        , FFarLink(std::move(farLink))
    {
    }
    ~TSocatPair() { Stop(); }
    TSocatPair(const TSocatPair&) = delete;
    TSocatPair& operator=(const TSocatPair&) = delete;

    // Whether socat is on the PATH.
    static bool Available()
    {
        const char* path = getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        for (size_t at = 0; at <= dirs.size();) {
            const size_t end = std::min(dirs.find(':', at), dirs.size());
            if (access((dirs.substr(at, end - at) + "/socat").c_str(), X_OK) == 0) return true;
            at = end + 1;
        }
        return false;
    }

    const std::string& PortLink() const { return FPortLink; }
    const std::string& FarLink() const { return FFarLink; }

    // Starts socat; true once both links lead to their pseudo-terminals.
    bool Start()
    {
        if (FPid > 0) return true;
        FPid = fork();
        if (FPid < 0) throw std::runtime_error("fork");
        if (FPid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            for (int fd = 3; fd < 1024; ++fd) close(fd);
            const std::string a = "pty,raw,echo=0,link=" + FPortLink;
            const std::string b = "pty,raw,echo=0,link=" + FFarLink;
            execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return WaitFor([this] { return Exists(FPortLink) && Exists(FFarLink); });
    }

    // Stops socat: both ends hang up; true once the links are gone.
    bool Stop()
    {
        if (FPid <= 0) return true;
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
        return WaitFor([this] { return !Exists(FPortLink) && !Exists(FFarLink); });
    }

    // Opens the far end, raw and non-blocking; -1 when it cannot.
    int OpenFar() const
    {
        const int fd = open(FFarLink.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        termios raw{};
        if (tcgetattr(fd, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(fd, TCSANOW, &raw);
        }
        return fd;
    }

    // Writes all of `bytes` to `fd`; false when the deadline passed first.
    static bool WriteAll(int fd, const std::string& bytes)
    {
        size_t done = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (done < bytes.size() && std::chrono::steady_clock::now() < end) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 20);
            }
        }
        return done == bytes.size();
    }

private:
    static bool Exists(const std::string& path)
    {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    }

    template <typename F>
    static bool WaitFor(F condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            poll(nullptr, 0, 5);
        }
        return true;
    }

    std::string FPortLink;
    std::string FFarLink;
    pid_t FPid = -1;
};
