#pragma once
// A virtual null-modem cable that can be pulled out and plugged in again:
// socat joins two pseudo-terminals and links them under fixed names (the
// port end and the far end). Stopping it hangs both up and removes the
// links, as an unplugged USB adapter vanishes; starting it again makes a
// fresh pair under the same names, as the adapter coming back. On the test
// kit (link test_kit).

#include "tests/support/ChildProcess_posix.h"
#include "tests/support/FarEnd_posix.h"
#include "tests/support/WaitUntil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

class TSocatPair {
public:
    TSocatPair(std::string portLink, std::string farLink)
        : FPortLink(std::move(portLink)),
          FFarLink(std::move(farLink))
    {}
    ~TSocatPair() { Stop(); }
    TSocatPair(const TSocatPair&) = delete;
    TSocatPair& operator=(const TSocatPair&) = delete;

    // Whether socat is on the PATH.
    static bool Available() { return ProgramOnPath("socat"); }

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
    static bool WriteAll(int fd, const std::string& bytes) { return WriteAllUntil(fd, bytes); }

private:
    static bool Exists(const std::string& path)
    {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    }

    template <typename F>
    static bool WaitFor(F condition)
    {
        return testkit::WaitUntil(condition, std::chrono::seconds(10));
    }

    std::string FPortLink;
    std::string FFarLink;
    pid_t FPid = -1;
};
