#pragma once
// wirescribe-cli as a child process for end-to-end tests: standard output
// and error into pipes, standard input empty, nothing of the test (the far
// end of a line above all) left open in it. Waits are on conditions with
// deadlines. CLI_PATH is the built program.

#include "tests/support/ChildSignals_posix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Generous: the machine may be loaded; a passing test never waits this long.
constexpr double CliDeadline = 20.0;

class TCliRun {
public:
    explicit TCliRun(const std::vector<std::string>& args)
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
        FPid = fork();
        if (FPid < 0) throw std::runtime_error("fork");
        if (FPid == 0) {
            RestoreStopSignals();
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd = 3; fd < 1024; ++fd) close(fd);
            std::vector<char*> argv;
            std::string program = CLI_PATH;
            argv.push_back(program.data());
            std::vector<std::string> copy = args;
            for (std::string& arg : copy) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        FOutFd = out[0];
        FErrFd = err[0];
        fcntl(FOutFd, F_SETFL, O_NONBLOCK);
        fcntl(FErrFd, F_SETFL, O_NONBLOCK);
    }
    ~TCliRun()
    {
        if (!FExited) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        close(FOutFd);
        close(FErrFd);
    }
    TCliRun(const TCliRun&) = delete;
    TCliRun& operator=(const TCliRun&) = delete;

    void Signal(int signal) { kill(FPid, signal); }

    // Reads the program's output until `done` holds (looked at after each
    // read, and at least every 20 ms) or the deadline passes.
    bool WaitUntil(const std::function<bool()>& done, double seconds = CliDeadline)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (true) {
            Read();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd fds[2] = {{FOutFd, POLLIN, 0}, {FErrFd, POLLIN, 0}};
            poll(fds, 2, 20);
        }
    }

    // Until standard output holds `text`.
    bool WaitOut(const std::string& text, double seconds = CliDeadline)
    {
        return WaitUntil([&] { return FOut.find(text) != std::string::npos; }, seconds);
    }

    // The exit status; -1 when the program has not ended by the deadline.
    int WaitExit(double seconds = CliDeadline)
    {
        WaitUntil([this] { return Reap(); }, seconds);
        Read();
        if (!FExited) return -1;
        return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : 128 + WTERMSIG(FStatus);
    }

    const std::string& Out() const { return FOut; }
    const std::string& Err() const { return FErr; }

    // The log lines without their time stamps ("2026-12-16 09:53:08: ").
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        const std::regex stamped("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: (.*)");
        std::istringstream in(FOut);
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
            messages.push_back(match.size() > 1 ? match[1].str() : line);
        }
        return messages;
    }

private:
    bool Reap()
    {
        if (!FExited && waitpid(FPid, &FStatus, WNOHANG) == FPid) FExited = true;
        return FExited;
    }
    void Read()
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(FOutFd, buffer, sizeof buffer)) > 0) FOut.append(buffer, static_cast<size_t>(n));
        while ((n = read(FErrFd, buffer, sizeof buffer)) > 0) FErr.append(buffer, static_cast<size_t>(n));
    }

    pid_t FPid = -1;
    int FOutFd = -1;
    int FErrFd = -1;
    bool FExited = false;
    int FStatus = 0;
    std::string FOut;
    std::string FErr;
};
