#pragma once
// wirescribe-cli as a child process for end-to-end tests: its standard
// output and error in pipes the test reads (or error on a terminal of the
// test's), and a line of its own: a pseudo-terminal whose slave the program
// opens as port 7 of a settings file the test writes, whose master a thread
// of the test reads as the far end. Waits are on conditions with deadlines.

#include "tests/rtl/TempFolder.h"
#include "tests/support/ChildSignals_posix.h"
#include "tests/serial/RawPty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace clitest {

using TClock = std::chrono::steady_clock;

// Generous: the machine may be loaded; a passing test never waits this long.
constexpr double Deadline = 20.0;

class TCliProcess {
public:
    struct TStart {
        std::vector<std::string> Args;
        int StderrFd = -1;  // else a pipe
        // Runs in the child between fork and exec: async-signal-safe calls
        // only (setrlimit, signal).
        void (*InChild)() = nullptr;
    };

    explicit TCliProcess(const TStart& start)
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
        // Everything the child needs, made before fork: the test has threads.
        std::string program = CLI_PATH;
        std::vector<std::string> copy = start.Args;
        std::vector<char*> argv{program.data()};
        for (std::string& arg : copy) argv.push_back(arg.data());
        argv.push_back(nullptr);
        FPid = fork();
        if (FPid < 0) throw std::runtime_error("fork");
        if (FPid == 0) {
            RestoreStopSignals();
            if (start.InChild) start.InChild();
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(out[1], 1);
            dup2(start.StderrFd >= 0 ? start.StderrFd : err[1], 2);
            for (int fd = 3; fd < 1024; ++fd) close(fd);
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
    ~TCliProcess()
    {
        if (!FExited) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FOutFd >= 0) close(FOutFd);
        close(FErrFd);
    }
    TCliProcess(const TCliProcess&) = delete;
    TCliProcess& operator=(const TCliProcess&) = delete;

    void Signal(int signal) { kill(FPid, signal); }
    // The reader of standard output goes away (a `tee` ended by Ctrl+C, a
    // `head` that has its lines).
    void CloseOut()
    {
        Read();
        close(FOutFd);
        FOutFd = -1;
    }

    // Reads the program's output until `done` holds (looked at after each
    // read, and at least every 20 ms) or the deadline passes.
    bool WaitUntil(const std::function<bool()>& done, double seconds = Deadline)
    {
        const auto end = TClock::now() + std::chrono::duration<double>(seconds);
        while (true) {
            Read();
            if (done()) return true;
            if (TClock::now() > end) return false;
            pollfd fds[2] = {{FOutFd, POLLIN, 0}, {FErrFd, POLLIN, 0}};
            poll(fds, 2, 20);
        }
    }
    bool WaitOut(const std::string& text, double seconds = Deadline)
    {
        return WaitUntil([&] { return FOut.find(text) != std::string::npos; }, seconds);
    }
    // The exit status, 128 + the signal for a program a signal ended; -1
    // when it has not ended by the deadline.
    int WaitExit(double seconds = Deadline)
    {
        WaitUntil([this] { return Reap(); }, seconds);
        Read();
        if (!FExited) return -1;
        return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : 128 + WTERMSIG(FStatus);
    }

    const std::string& Out() const { return FOut; }
    const std::string& Err() const { return FErr; }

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
        while (FOutFd >= 0 && (n = read(FOutFd, buffer, sizeof buffer)) > 0) FOut.append(buffer, static_cast<size_t>(n));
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

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The log lines without their time stamps; each must have one.
inline std::vector<std::string> Messages(const std::string& out)
{
    std::vector<std::string> messages;
    const std::regex stamped("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: (.*)");
    for (const std::string& line : Lines(out)) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
        messages.push_back(match.size() > 1 ? match[1].str() : line);
    }
    return messages;
}

inline std::vector<std::string> WithPrefix(const std::vector<std::string>& messages, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& m : messages)
        if (m.rfind(prefix, 0) == 0) found.push_back(m);
    return found;
}

// The far end of the line: a thread takes in all the program sends.
class TFarEnd {
public:
    explicit TFarEnd(int master)
        : FMaster(master)
        , FThread([this] { Run(); })
    {
    }
    ~TFarEnd()
    {
        FStop = true;
        FThread.join();
    }
    TFarEnd(const TFarEnd&) = delete;
    TFarEnd& operator=(const TFarEnd&) = delete;

    std::string Received()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FReceived;
    }

private:
    void Run()
    {
        char buffer[4096];
        while (!FStop) {
            pollfd fd{FMaster, POLLIN, 0};
            poll(&fd, 1, 20);
            const ssize_t n = read(FMaster, buffer, sizeof buffer);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(FMutex);
            FReceived.append(buffer, static_cast<size_t>(n));
        }
    }

    int FMaster;
    std::atomic<bool> FStop{false};
    std::mutex FMutex;
    std::string FReceived;
    std::thread FThread;
};

// A line for the program (port 7 of the settings file rig.ini, 115200 8N1)
// and a folder for its files.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenRawPty(Master, Slave);
        fcntl(Master, F_SETFD, FD_CLOEXEC);
        // Held open (never read) so that the master does not report a
        // hang-up between the program's runs.
        SlaveHold = open(Slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(SlaveHold, 0);
        Far = std::make_unique<TFarEnd>(Master);
        WriteSettings("");
    }
    void TearDown() override
    {
        Far.reset();
        if (Master >= 0) close(Master);
        if (SlaveHold >= 0) close(SlaveHold);
    }

    // Port 7 on the pty at 115200 8N1, plus `more` (other sections).
    void WriteSettings(const std::string& more)
    {
        Settings = "[PortSettings]\nPortNbr=7\nBitRate=115200\n" + more + "[Devices]\nCOM7=" + Slave + "\n";
        WriteText(SettingsPath(), Settings);
    }
    std::string SettingsPath() const { return Folder.File("rig.ini"); }
    std::vector<std::string> Args(std::vector<std::string> args) const
    {
        args.push_back("--settings");
        args.push_back(SettingsPath());
        return args;
    }
    TCliProcess::TStart Start(std::vector<std::string> args) const { return {Args(std::move(args))}; }

    void Send(const std::string& bytes)
    {
        size_t sent = 0;
        const auto end = TClock::now() + std::chrono::seconds(10);
        while (sent < bytes.size() && TClock::now() < end) {
            const ssize_t n = write(Master, bytes.data() + sent, bytes.size() - sent);
            if (n > 0) sent += static_cast<size_t>(n);
            else {
                pollfd fd{Master, POLLOUT, 0};
                poll(&fd, 1, 20);
            }
        }
        ASSERT_EQ(sent, bytes.size());
    }

    int Master = -1;
    int SlaveHold = -1;
    std::string Slave;
    std::unique_ptr<TFarEnd> Far;
    TTempFolder Folder;
    std::string Settings;
};

}  // namespace clitest
