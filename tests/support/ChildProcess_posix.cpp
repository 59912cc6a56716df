#include "tests/support/ChildProcess_posix.h"

#include "tests/support/ChildSignals_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

TChildProcess::TChildProcess(const TChildStart& start)
{
    if (start.Argv.empty()) throw std::runtime_error("no program to start");
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Everything the child needs, made before fork: the test may have threads.
    std::vector<std::string> copy = start.Argv;
    std::vector<char*> argv;
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    FGroup = start.NewProcessGroup;
    FPid = fork();
    if (FPid < 0) throw std::runtime_error("fork");
    if (FPid == 0) {
        if (start.NewProcessGroup) setpgid(0, 0);
        RestoreStopSignals();
        if (start.IgnoreHangup) signal(SIGHUP, SIG_IGN);
        if (start.InChild) start.InChild();
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(start.StderrFd >= 0 ? start.StderrFd : err[1], 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (FGroup) setpgid(FPid, FPid);  // before the child's own call too, for an early Signal
    close(out[1]);
    close(err[1]);
    FOutFd = out[0];
    FErrFd = err[0];
    fcntl(FOutFd, F_SETFL, O_NONBLOCK);
    fcntl(FErrFd, F_SETFL, O_NONBLOCK);
}

TChildProcess::~TChildProcess()
{
    if (!FExited) {
        kill(FGroup ? -FPid : FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    if (FOutFd >= 0) close(FOutFd);
    close(FErrFd);
}

void TChildProcess::Signal(int signal)
{
    if (!FExited) kill(FGroup ? -FPid : FPid, signal);
}

void TChildProcess::CloseOut()
{
    Read();
    if (FOutFd >= 0) close(FOutFd);
    FOutFd = -1;
}

bool TChildProcess::WaitUntil(const std::function<bool()>& done, double seconds)
{
    const auto end = testkit::TClock::now() + testkit::Seconds(seconds);
    while (true) {
        Read();
        if (done()) return true;
        if (testkit::TClock::now() > end) return false;
        pollfd fds[2] = {{FOutFd, POLLIN, 0}, {FErrFd, POLLIN, 0}};
        poll(fds, 2, 20);
    }
}

bool TChildProcess::WaitOut(const std::string& text, double seconds)
{
    return WaitUntil([&] { return FOut.find(text) != std::string::npos; }, seconds);
}

bool TChildProcess::WaitErr(const std::string& text, double seconds)
{
    return WaitUntil([&] { return FErr.find(text) != std::string::npos; }, seconds);
}

int TChildProcess::WaitExit(double seconds)
{
    WaitUntil([this] { return Reap(); }, seconds);
    Read();
    if (!FExited) return -1;
    return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : 128 + WTERMSIG(FStatus);
}

bool TChildProcess::Exited()
{
    return Reap();
}

bool TChildProcess::Signalled() const
{
    return FExited && WIFSIGNALED(FStatus);
}

bool TChildProcess::Reap()
{
    if (!FExited && waitpid(FPid, &FStatus, WNOHANG) == FPid) FExited = true;
    return FExited;
}

void TChildProcess::Read()
{
    char buffer[4096];
    ssize_t n = 0;
    while (FOutFd >= 0 && (n = read(FOutFd, buffer, sizeof buffer)) > 0) FOut.append(buffer, static_cast<size_t>(n));
    while ((n = read(FErrFd, buffer, sizeof buffer)) > 0) FErr.append(buffer, static_cast<size_t>(n));
}

bool ProgramOnPath(const std::string& program)
{
    const char* path = getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        if (access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
