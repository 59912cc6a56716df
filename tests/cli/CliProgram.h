#pragma once
// wirescribe-cli end to end: the built program runs as a child process on
// the slave of a pseudo-terminal whose master is the far end of the line,
// held by the test. Each test gives the program a settings file of its own
// (--settings) that maps port 7 to the slave, so nothing beside the program
// is read or written. Waits are on conditions with deadlines. The fixture
// and its helpers, shared by the program's test files.

#include "tests/rtl/TempFolder.h"
#include "tests/serial/RawPty.h"
#include "tests/support/ChildSignals_posix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>


using TClock = std::chrono::steady_clock;

// Generous: the machine may be loaded; a passing test never waits this long.
inline constexpr double Deadline = 20.0;

// The program as a child process: standard output and error into pipes (or
// error onto a terminal), standard input empty.
class TCliRun {
public:
    // `ignoreHangup`: started as under nohup.
    explicit TCliRun(const std::vector<std::string>& args, int stderrFd = -1, bool ignoreHangup = false)
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
        FPid = fork();
        if (FPid < 0) throw std::runtime_error("fork");
        if (FPid == 0) {
            RestoreStopSignals();
            if (ignoreHangup) signal(SIGHUP, SIG_IGN);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(out[1], 1);
            dup2(stderrFd >= 0 ? stderrFd : err[1], 2);
            // Nothing of the test (the far end of the line above all) stays
            // open in the program.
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

    // Reads the program's output until standard output holds `text`.
    bool WaitOut(const std::string& text, double seconds = Deadline)
    {
        return WaitUntil([&] { return FOut.find(text) != std::string::npos; }, seconds);
    }

    // The exit status; -1 when the program has not ended by the deadline.
    int WaitExit(double seconds = Deadline)
    {
        WaitUntil([this] { return Reap(); }, seconds);
        Read();
        if (!FExited) return -1;
        return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : 128 + WTERMSIG(FStatus);
    }

    const std::string& Out() const { return FOut; }
    const std::string& Err() const { return FErr; }
    // Ended by a signal (rather than exiting with a status of its own).
    bool Signalled() const { return FExited && WIFSIGNALED(FStatus); }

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

inline std::string RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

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

// The data preview of the log lines: " 41 42 ..." for the first eight bytes.
inline std::string Preview(const std::string& bytes)
{
    std::string text;
    char hex[4];
    for (size_t i = 0; i < std::min<size_t>(8, bytes.size()); ++i) {
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(bytes[i]));
        text += hex;
    }
    return text;
}

inline std::vector<std::string> WithPrefix(const std::vector<std::string>& messages, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& m : messages)
        if (m.rfind(prefix, 0) == 0) found.push_back(m);
    return found;
}

// The far end of the line: a thread takes in all the program sends as soon
// as it arrives (and, when asked, sends it straight back), as a device
// would; the test reads what it took.
class TFarEnd {
public:
    explicit TFarEnd(int master)
        : FMaster(master)
        , FThread([this] { Run(); })
    {
    }
    ~TFarEnd() { Stop(); }
    TFarEnd(const TFarEnd&) = delete;
    TFarEnd& operator=(const TFarEnd&) = delete;

    std::string Received()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FReceived;
    }
    void Echo() { FEcho = true; }
    void Stop()
    {
        FStop = true;
        if (FThread.joinable()) FThread.join();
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
            {
                std::lock_guard<std::mutex> lock(FMutex);
                FReceived.append(buffer, static_cast<size_t>(n));
            }
            for (ssize_t sent = 0; FEcho && sent < n && !FStop;) {
                const ssize_t w = write(FMaster, buffer + sent, static_cast<size_t>(n - sent));
                if (w > 0) sent += w;
                else {
                    pollfd out{FMaster, POLLOUT, 0};
                    poll(&out, 1, 20);
                }
            }
        }
    }

    int FMaster;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FEcho{false};
    std::mutex FMutex;
    std::string FReceived;
    std::thread FThread;
};

class CliProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenRawPty(Master, Slave);
        // The far end stays the test's: the program must not inherit it.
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
    std::string Received() { return Far->Received(); }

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
