// wirescribe-cli's extcap mode under a real Wireshark, tshark: installed as
// a wrapper script in an extcap folder the test owns, it is listed among
// tshark's interfaces, and `tshark -i wirescribe:PTY -c N` captures the
// chunks the test writes into a pseudo-terminal, N packets with their bytes,
// then stops the capture: the port is let go. Skipped when tshark is not
// installed (scripts/setup installs it).
//
// tshark ignores WIRESHARK_EXTCAP_DIR when it runs as root (it counts root
// as special privileges), so as root the test runs it as nobody.

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr double ExtcapDeadlineSecs = 30.0;

bool ExtcapWaitUntil(const std::function<bool()>& done, double seconds = ExtcapDeadlineSecs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling the condition, not a wait for it
    }
    return true;
}

std::string ExtcapQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A pseudo-terminal whose port end anyone may open (tshark may run as
// nobody); the test keeps only the far end.
class TExtcapPty {
public:
    TExtcapPty()
    {
        FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) throw std::runtime_error("pty");
        FSlave = ptsname(FMaster);
        chmod(FSlave.c_str(), 0666);
        // A bit rate no capture asks for: when it changes, the port is open
        // and set (its queues were purged before).
        termios tio{};
        if (tcgetattr(FMaster, &tio) != 0 || cfsetospeed(&tio, B38400) != 0 || cfsetispeed(&tio, B38400) != 0
            || tcsetattr(FMaster, TCSANOW, &tio) != 0)
            throw std::runtime_error("pty speed");
    }
    ~TExtcapPty() { close(FMaster); }
    TExtcapPty(const TExtcapPty&) = delete;
    TExtcapPty& operator=(const TExtcapPty&) = delete;

    const std::string& SlavePath() const { return FSlave; }
    void Write(const std::string& bytes) { ASSERT_EQ(write(FMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    bool LineSet() const
    {
        termios tio{};
        return tcgetattr(FMaster, &tio) == 0 && cfgetospeed(&tio) != B38400;
    }
    // The serial driver holds its device with an exclusive flock.
    bool SlaveHeld() const
    {
        const int fd = open(FSlave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return true;  // held exclusively (TIOCEXCL)
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return locked;
    }

private:
    int FMaster = -1;
    std::string FSlave;
};

// A shell command in a process group of its own, ended with the group when
// the test is done with it.
class TExtcapShell {
public:
    explicit TExtcapShell(const std::string& command)
    {
        FPid = fork();
        if (FPid == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TExtcapShell()
    {
        if (FPid > 0 && !FExited) {
            kill(-FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }
    TExtcapShell(const TExtcapShell&) = delete;
    TExtcapShell& operator=(const TExtcapShell&) = delete;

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

bool ExtcapTsharkInstalled() { return std::system("tshark --version >/dev/null 2>&1") == 0; }

std::string ExtcapWithoutRootNotice(const std::string& err)
{
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Running as user \"root\"", 0) != 0) kept += line + "\n";
    return kept;
}

size_t ExtcapLines(const std::string& text)
{
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

std::string ExtcapHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

TEST(ExtcapTshark, ListsThePortAndCapturesPacketsFromAPtyThenStops)
{
    if (!ExtcapTsharkInstalled())
        GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
    TTempFolder folder;
    chmod(folder.Path().c_str(), 0755);
    TExtcapPty pty;
    const std::string settings = folder.File("wirescribe.ini");
    WriteText(settings, "[Devices]\nCOM7=" + pty.SlavePath() + "\n");
    const std::string extcapDir = folder.File("extcap");
    mkdir(extcapDir.c_str(), 0755);
    const std::string wrapper = extcapDir + "/wirescribe-extcap";
    WriteText(wrapper, "#!/bin/sh\nexec " + ExtcapQuote(CLI_PATH) + " --settings " + ExtcapQuote(settings)
                           + " \"$@\"\n");
    chmod(wrapper.c_str(), 0755);
    const std::string home = folder.File("home");
    mkdir(home.c_str(), 0777);

    std::string tshark = "env HOME=" + ExtcapQuote(home) + " WIRESHARK_EXTCAP_DIR=" + ExtcapQuote(extcapDir) + " tshark";
    if (geteuid() == 0)
        tshark = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + tshark;
    const std::string interface = "wirescribe:" + pty.SlavePath();

    // The interface list.
    {
        const std::string out = folder.File("list.txt");
        TExtcapShell list(tshark + " -D >" + ExtcapQuote(out) + " 2>&1");
        ASSERT_TRUE(ExtcapWaitUntil([&] { return list.Exited(); }));
        EXPECT_EQ(list.ExitCode(), 0);
        const std::string listing = ReadText(out);
        EXPECT_NE(listing.find(interface + " (Wirescribe: " + pty.SlavePath()), std::string::npos) << listing;
        EXPECT_NE(listing.find("(port 7)"), std::string::npos) << listing;
    }

    // A capture of three packets.
    const std::string out = folder.File("capture.txt");
    const std::string err = folder.File("capture-err.txt");
    TExtcapShell capture(tshark + " -l -i " + ExtcapQuote(interface) + " -c 3 -T fields -e rtacser.eventtype -e data.data"
                         + " >" + ExtcapQuote(out) + " 2>" + ExtcapQuote(err));
    ASSERT_TRUE(ExtcapWaitUntil([&] { return pty.LineSet() || capture.Exited(); })) << ReadText(err);
    ASSERT_FALSE(capture.Exited()) << ReadText(err);
    ASSERT_TRUE(pty.SlaveHeld());
    const std::string messages[] = {std::string("\x01\x03\x00\x00\x00\x01\x84\x0a", 8), "hello", std::string("\n\r\x00\xff", 4)};
    for (size_t i = 0; i < std::size(messages); ++i) {
        pty.Write(messages[i]);
        // One write, one packet: the next waits until this one is shown.
        ASSERT_TRUE(ExtcapWaitUntil([&] { return ExtcapLines(ReadText(out)) > i || capture.Exited(); }))
            << "message " << i << ": " << ReadText(out) << ReadText(err);
    }
    ASSERT_TRUE(ExtcapWaitUntil([&] { return capture.Exited(); })) << ReadText(err);
    EXPECT_EQ(capture.ExitCode(), 0) << ReadText(err);
    std::string expected;
    for (const std::string& message : messages) expected += "0x02\t" + ExtcapHex(message) + "\n";
    EXPECT_EQ(ReadText(out), expected);
    // tshark's own lines only: none from the capture program.
    const std::string said = ExtcapWithoutRootNotice(ReadText(err));
    EXPECT_EQ(said.find("rror"), std::string::npos) << said;
    // The capture program ended with tshark: the port is free again.
    EXPECT_TRUE(ExtcapWaitUntil([&] { return !pty.SlaveHeld(); })) << "the capture still holds " << pty.SlavePath();
}

} // namespace
