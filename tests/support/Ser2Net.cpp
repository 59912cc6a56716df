#include "tests/support/Ser2Net.h"

#include "tests/support/FarEnd_posix.h"
#include "tests/support/WaitUntil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartPatience = std::chrono::seconds(10);

template <typename Condition>
bool WaitFor(Condition condition, Clock::duration patience = kStartPatience)
{
    return testkit::WaitUntil(condition, patience);
}

std::string MakeFolder()
{
    // A writable array, because mkdtemp puts the chosen name in place of the X's.
    char name[] = "/tmp/wirescribe-net-XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    return name;
}

int OpenRaw(const std::string& path)
{
    // O_NONBLOCK is what lets ReadAvailable() and Write() get control back from an empty or full
    // line. O_CLOEXEC keeps later children from inheriting the descriptor and holding the terminal
    // open.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    termios t{};
    // Raw mode stops echo, line editing and newline translation, so bytes such as 0x03 or 0x0d
    // pass unchanged.
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// A file that cannot be opened gives an empty string, so an error message can be built before any
// log exists.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A server of the fixture (ser2net, socat), its output into `logPath`, read
// when it fails; the process id. (A program under test runs through the
// kit's TChildProcess, ChildProcess_posix.h.)
pid_t StartProcess(const std::vector<std::string>& argv, const std::string& logPath)
{
    // The pointers lead into the strings of `argv`, which must outlive the spawn call; the closing
    // null marks the end of the list.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Must follow the opening of descriptor 1: stderr then shares the log, where the other order
    // would copy the test's own stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

void StopProcess(pid_t& pid, int signal = SIGTERM)
{
    if (pid <= 0) return;
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

}  // namespace

const std::string& TestHost()
{
    // 127.64.0.0 to 127.127.255.255: clear of 127.0.0.1 and Debian's
    // 127.0.1.1, one address per process id (at most 2^22 of them).
    static const std::string host = [] {
        const uint32_t id = static_cast<uint32_t>(getpid()) & 0x3fffffu;
        return "127." + std::to_string(64 + (id >> 16)) + "." + std::to_string((id >> 8) & 0xffu) + "."
               + std::to_string(id & 0xffu);
    }();
    return host;
}

uint16_t FreeTcpPort(const std::string& host)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("not an IPv4 address: " + host);
    }
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("no free TCP port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

bool ListensOn(uint16_t port, const std::string& host)
{
    // Lines: "sl local_address rem_address st ...", addresses as hex IP:port,
    // the IP as the kernel holds it (network order read as one number).
    in_addr ip{};
    if (inet_pton(AF_INET, host.c_str(), &ip) != 1) return false;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "%08X:%04X", static_cast<unsigned>(ip.s_addr), port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local == wanted) return true;
    }
    return false;
}

TPtyPair::TPtyPair(const std::string& folder)
    : FPortLink(folder + "/port"),
      FFarLink(folder + "/far")
{
    FSocat =
        StartProcess({"socat", "pty,rawer,link=" + FPortLink, "pty,rawer,link=" + FFarLink}, folder + "/socat.log");
    struct stat info {};
    if (!WaitFor([&] { return stat(FPortLink.c_str(), &info) == 0 && stat(FFarLink.c_str(), &info) == 0; })) {
        StopProcess(FSocat);
        throw std::runtime_error("socat made no pseudo-terminal pair: " + ReadFile(folder + "/socat.log"));
    }
    FPortFd = OpenRaw(FPortLink);
    FFarFd = OpenRaw(FFarLink);
}

TPtyPair::~TPtyPair()
{
    StopProcess(FSocat);
    if (FPortFd >= 0) close(FPortFd);
    if (FFarFd >= 0) close(FFarFd);
}

void TPtyPair::Write(const std::string& bytes)
{
    if (!WriteAllUntil(FFarFd, bytes, 30)) throw std::runtime_error("the line did not take all the bytes in time");
}

std::string TPtyPair::ReadAvailable()
{
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(FFarFd, buffer, sizeof buffer);
        // Ends on -1, the usual answer of an empty non-blocking line, as well as on end of file.
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// May return fewer than `count` bytes when time runs out, so callers check the size. With
// `seconds` at 0 it returns nothing, even if bytes wait.
std::string TPtyPair::Read(size_t count, int seconds)
{
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A negative timeout would make poll wait without limit.
        if (left <= 0) break;
        pollfd p{FFarFd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
        // Bytes beyond `count` stay in the terminal for the next read: 5000 wanted means at most
        // 4096, then the other 904.
        const ssize_t n = read(FFarFd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

TSer2Net::TSer2Net()
    : FFolder(MakeFolder())
{
    try {
        FPair = new TPtyPair(FFolder);
        Start(FPair->Port());
    } catch (...) {
        // No process to stop here, since Start() ends ser2net itself before it throws. FPair is
        // still null if the pair failed, and deleting null does nothing.
        delete FPair;
        std::filesystem::remove_all(FFolder);
        throw;
    }
}

TSer2Net::TSer2Net(const std::string& device)
    : FFolder(MakeFolder())
{
    try {
        Start(device);
    } catch (...) {
        std::filesystem::remove_all(FFolder);
        throw;
    }
}

void TSer2Net::Start(const std::string& devicePath)
{
    FDevice = devicePath;
    FRfc2217Port = FreeTcpPort(TestHost());
    do FTcpPort = FreeTcpPort(TestHost());
    while (FTcpPort == FRfc2217Port);
    // The port at 115200 bit/s, 8 data bits, no parity, 1 stop bit, modem
    // lines ignored (a pseudo-terminal has none).
    const std::string device = "serialdev," + devicePath + ",115200n81,local";
    std::ofstream config(FFolder + "/ser2net.yaml");
    config << "connection: &rfc2217\n"
           << "    accepter: telnet(rfc2217),tcp," << TestHost() << "," << FRfc2217Port << "\n"
           << "    connector: " << device << "\n"
           << "    options:\n"
           << "        mdns: false\n"
           << "connection: &raw\n"
           << "    accepter: tcp," << TestHost() << "," << FTcpPort << "\n"
           << "    connector: " << device << "\n"
           << "    options:\n"
           << "        mdns: false\n";
    config.close();
    // -n: stay in the foreground (a child of this process); -u: no UUCP
    // lock files.
    FPid = StartProcess({"ser2net", "-n", "-u", "-c", FFolder + "/ser2net.yaml", "-P", FFolder + "/ser2net.pid"},
                        FFolder + "/ser2net.log");
    if (!WaitFor([this] { return ListensOn(FRfc2217Port, TestHost()) && ListensOn(FTcpPort, TestHost()); })) {
        const std::string log = Log();
        StopProcess(FPid);
        throw std::runtime_error("ser2net does not listen: " + log);
    }
}

TSer2Net::~TSer2Net()
{
    StopProcess(FPid);
    delete FPair;
    std::error_code ignored;
    // The error_code form does not throw on a failed removal, as a destructor must not.
    std::filesystem::remove_all(FFolder, ignored);
}

void TSer2Net::Kill()
{
    // Sets FPid to -1, so Running() turns false and the destructor skips the stop; the pair and
    // folder stay until then.
    StopProcess(FPid, SIGKILL);
}

// Looks for the device among the links in the process's fd folder. Those name the real terminal,
// such as /dev/pts/5, so the socat link is resolved first.
bool TSer2Net::WaitServing() const
{
    std::error_code error;
    const std::filesystem::path port = std::filesystem::canonical(FDevice, error);
    const std::string fds = "/proc/" + std::to_string(FPid) + "/fd";
    return WaitFor([&] {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(entry.path(), unreadable) == port) return true;
        }
        return false;
    });
}

std::string TSer2Net::Log() const
{
    return ReadFile(FFolder + "/ser2net.log");
}

TSocatListener::TSocatListener()
    : FFolder(MakeFolder())
{
    try {
        FPair = new TPtyPair(FFolder);
        FPort = FreeTcpPort(TestHost());
        FPid = StartProcess({"socat", "TCP-LISTEN:" + std::to_string(FPort) + ",bind=" + TestHost() + ",reuseaddr",
                             "FILE:" + FPair->Port() + ",rawer"},
                            FFolder + "/listener.log");
        if (!WaitFor([this] { return ListensOn(FPort, TestHost()); }))
            throw std::runtime_error("socat does not listen: " + ReadFile(FFolder + "/listener.log"));
    } catch (...) {
        StopProcess(FPid);
        delete FPair;
        std::filesystem::remove_all(FFolder);
        throw;
    }
}

TSocatListener::~TSocatListener()
{
    StopProcess(FPid);
    delete FPair;
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
}
