// The extcap mode without Wireshark: the capture into a FIFO the test reads
// ends cleanly at SIGTERM and when the reader goes while the line is idle,
// both letting the port go; calls it cannot answer say why.

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

bool CaptureWaitUntil(const std::function<bool()>& done, double seconds = 30.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling the condition
    }
    return true;
}

class TCapturePty {
public:
    TCapturePty()
    {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) throw std::runtime_error("pty");
        FSlave = ptsname(FMaster);
        termios tio{};
        if (tcgetattr(FMaster, &tio) != 0 || cfsetospeed(&tio, B38400) != 0 || tcsetattr(FMaster, TCSANOW, &tio) != 0)
            throw std::runtime_error("pty speed");
    }
    ~TCapturePty() { close(FMaster); }
    TCapturePty(const TCapturePty&) = delete;
    TCapturePty& operator=(const TCapturePty&) = delete;
    const std::string& SlavePath() const { return FSlave; }
    void Write(const std::string& bytes) { ASSERT_EQ(write(FMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // The capture set the line (the driver sets any rate with BOTHER): its
    // queues were purged before.
    bool LineSet() const
    {
        termios tio{};
        return tcgetattr(FMaster, &tio) == 0 && cfgetospeed(&tio) != B38400;
    }
    bool SlaveHeld() const
    {
        const int fd = open(FSlave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return true;
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return locked;
    }

private:
    int FMaster = -1;
    std::string FSlave;
};

class TCaptureChild {
public:
    explicit TCaptureChild(const std::vector<std::string>& args, const std::string& errPath)
    {
        FPid = fork();
        if (FPid == 0) {
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            std::vector<std::string> copy = args;
            std::vector<char*> argv;
            std::string program = CLI_PATH;
            argv.push_back(program.data());
            for (std::string& arg : copy) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~TCaptureChild()
    {
        if (FPid > 0 && !FExited) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }
    TCaptureChild(const TCaptureChild&) = delete;
    TCaptureChild& operator=(const TCaptureChild&) = delete;
    void Signal(int signal) { kill(FPid, signal); }
    bool Exited()
    {
        if (!FExited && waitpid(FPid, &FStatus, WNOHANG) == FPid) FExited = true;
        return FExited;
    }
    int ExitCode() const { return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1; }

private:
    pid_t FPid = -1;
    bool FExited = false;
    int FStatus = 0;
};

// Reads what is in the FIFO now, without waiting.
void CaptureReadAvailable(int fd, std::string& into)
{
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) into.append(buffer, static_cast<size_t>(n));
}

// The payloads of the enhanced packet blocks in `pcapng` (after the RTAC
// serial header); the blocks must end where the data ends.
std::vector<std::string> CapturePayloads(const std::string& pcapng, bool& whole)
{
    std::vector<std::string> payloads;
    size_t at = 0;
    whole = true;
    const auto le32 = [&](size_t p) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(pcapng[p + static_cast<size_t>(i)]);
        return v;
    };
    while (at + 12 <= pcapng.size()) {
        const uint32_t type = le32(at);
        const uint32_t length = le32(at + 4);
        if (length < 12 || at + length > pcapng.size()) break;
        if (type == 6) payloads.push_back(pcapng.substr(at + 28 + 12, le32(at + 20) - 12));
        at += length;
    }
    whole = at == pcapng.size();
    return payloads;
}

struct TCaptureEnd {
    const char* Name;
    bool BySignal;  // else the reader closes the FIFO
};

TEST(ExtcapCapture, EndsCleanlyAtSigtermAndWhenTheReaderGoes)
{
    for (const TCaptureEnd end : {TCaptureEnd{"SIGTERM", true}, TCaptureEnd{"reader gone", false}}) {
        SCOPED_TRACE(end.Name);
        TTempFolder folder;
        TCapturePty pty;
        const std::string fifo = folder.File("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string errPath = folder.File("err.txt");
        TCaptureChild child({"--capture", "--extcap-interface", "wirescribe:" + pty.SlavePath(), "--fifo", fifo,
                             "--bit-rate", "19200", "--settings", "/dev/null/none"},
                            errPath);
        // A settings file that is not there is refused: run again with none.
        ASSERT_TRUE(CaptureWaitUntil([&] { return child.Exited(); }));
        EXPECT_EQ(child.ExitCode(), 4);
        EXPECT_NE(ReadText(errPath).find("Settings file not found: /dev/null/none"), std::string::npos);

        WriteText(folder.File("wirescribe.ini"), "[PortSettings]\n");
        TCaptureChild capture({"--capture", "--extcap-interface", "wirescribe:" + pty.SlavePath(), "--fifo", fifo,
                               "--bit-rate", "19200", "--settings", folder.File("wirescribe.ini")},
                              errPath);
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::string pcapng;
        ASSERT_TRUE(CaptureWaitUntil([&] { return pty.LineSet() || capture.Exited(); })) << ReadText(errPath);
        ASSERT_FALSE(capture.Exited()) << ReadText(errPath);
        const std::string messages[] = {"one", "two!"};
        for (size_t i = 0; i < std::size(messages); ++i) {
            pty.Write(messages[i]);
            bool whole = false;
            ASSERT_TRUE(CaptureWaitUntil([&] {
                CaptureReadAvailable(reader, pcapng);
                return CapturePayloads(pcapng, whole).size() > i;
            })) << "message " << i;
        }
        if (end.BySignal) {
            capture.Signal(SIGTERM);
            ASSERT_TRUE(CaptureWaitUntil([&] { return capture.Exited(); }));
            CaptureReadAvailable(reader, pcapng);
        } else {
            close(reader);
            ASSERT_TRUE(CaptureWaitUntil([&] { return capture.Exited(); }));
        }
        EXPECT_EQ(capture.ExitCode(), 0) << ReadText(errPath);
        EXPECT_EQ(ReadText(errPath), "");
        bool whole = false;
        EXPECT_EQ(CapturePayloads(pcapng, whole), std::vector<std::string>(std::begin(messages), std::end(messages)));
        EXPECT_TRUE(whole) << "a block cut short";
        EXPECT_FALSE(pty.SlaveHeld());
        if (end.BySignal) close(reader);
    }
}

TEST(ExtcapCapture, SigtermBeforeWiresharkReadsEndsCleanly)
{
    TTempFolder folder;
    TCapturePty pty;
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteText(folder.File("wirescribe.ini"), "[PortSettings]\n");
    const std::string errPath = folder.File("err.txt");
    TCaptureChild capture({"--capture", "--extcap-interface", "wirescribe:" + pty.SlavePath(), "--fifo", fifo,
                           "--settings", folder.File("wirescribe.ini")},
                          errPath);
    // The port is open; the capture waits for a reader of the FIFO.
    ASSERT_TRUE(CaptureWaitUntil([&] { return pty.LineSet() || capture.Exited(); }));
    ASSERT_FALSE(capture.Exited()) << ReadText(errPath);
    capture.Signal(SIGTERM);
    ASSERT_TRUE(CaptureWaitUntil([&] { return capture.Exited(); }));
    EXPECT_EQ(capture.ExitCode(), 0) << ReadText(errPath);
    EXPECT_EQ(ReadText(errPath), "");
    EXPECT_FALSE(pty.SlaveHeld());
}

struct TExtcapRefusal {
    const char* Name;
    std::vector<std::string> Args;
    const char* Says;
    int Exit;
};

TEST(ExtcapCapture, CallsItCannotAnswerSayWhy)
{
    TTempFolder folder;
    WriteText(folder.File("wirescribe.ini"), "[PortSettings]\n");
    const std::string settings = folder.File("wirescribe.ini");
    const TExtcapRefusal cases[] = {
        {"no interface", {"--capture", "--fifo", folder.File("f"), "--settings", settings},
         "--capture needs --extcap-interface wirescribe:PATH", 2},
        {"not ours", {"--capture", "--extcap-interface", "eth0", "--fifo", folder.File("f"), "--settings", settings},
         "--capture needs --extcap-interface wirescribe:PATH", 2},
        {"no fifo", {"--capture", "--extcap-interface", "wirescribe:/nonexistent", "--settings", settings},
         "--capture needs --fifo PATH", 2},
        {"bad bit rate",
         {"--capture", "--extcap-interface", "wirescribe:/nonexistent", "--fifo", folder.File("f"), "--bit-rate",
          "fast", "--settings", settings},
         "--bit-rate", 2},
        {"no such device",
         {"--capture", "--extcap-interface", "wirescribe:" + folder.File("missing"), "--fifo", folder.File("f"),
          "--settings", settings},
         "Could not open port", 3},
        {"no question", {"--extcap-interface", "wirescribe:/x", "--settings", settings}, "an extcap call needs", 2},
    };
    for (const TExtcapRefusal& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string errPath = folder.File("err.txt");
        TCaptureChild child(c.Args, errPath);
        ASSERT_TRUE(CaptureWaitUntil([&] { return child.Exited(); }));
        EXPECT_EQ(child.ExitCode(), c.Exit);
        EXPECT_NE(ReadText(errPath).find(c.Says), std::string::npos) << ReadText(errPath);
    }
}

} // namespace
