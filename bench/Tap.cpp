// T1: wirescribe-cli tap --pty (the proxy) beside the line without it:
// the round trip of a request through the proxy against the same request
// straight to the device's pty, and both directions at 92160 B/s each at
// once, byte-exact and recorded, with the proxy's CPU beside socat's
// forwarding between the same two ptys.

#include "bench/Figures.h"
#include "bench/Fnv.h"
#include "bench/BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TapClock = std::chrono::steady_clock;

double TapNow()
{
    return std::chrono::duration<double>(TapClock::now().time_since_epoch()).count();
}

void TapRaw(int fd)
{
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

pid_t TapStart(const std::vector<std::string>& args)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void TapStop(pid_t pid)
{
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
}

// utime + stime of `pid` in seconds.
double TapCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i < text.size(); ++i) {
        if (text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool TapWaitPath(const std::string& path)
{
    const double end = TapNow() + 10;
    while (TapNow() < end) {
        if (access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool TapReadFull(int fd, uint8_t* data, size_t count, double seconds)
{
    size_t got = 0;
    const double end = TapNow() + seconds;
    while (got < count && TapNow() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = read(fd, data + got, count - got);
        if (n > 0) got += static_cast<size_t>(n);
    }
    return got == count;
}

// Round trips of an 8-byte request echoed by the device, in microseconds, sorted.
std::vector<double> TapRoundTrips(int host, int rounds)
{
    std::vector<double> micros;
    uint8_t request[8] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
    uint8_t answer[8];
    for (int i = 0; i < rounds; ++i) {
        request[3] = static_cast<uint8_t>(i);
        const double start = TapNow();
        if (write(host, request, sizeof request) != static_cast<ssize_t>(sizeof request)) break;
        if (!TapReadFull(host, answer, sizeof answer, 5)) break;
        micros.push_back((TapNow() - start) * 1e6);
    }
    std::sort(micros.begin(), micros.end());
    return micros;
}

double TapPercentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

// The device's echo on its pty's master, until stopped.
class TTapEcho {
public:
    explicit TTapEcho(int fd)
        : FFd(fd),
          FThread([this] { Run(); })
    {}
    ~TTapEcho()
    {
        FStop = true;
        FThread.join();
    }

private:
    void Run()
    {
        uint8_t buffer[4096];
        while (!FStop) {
            pollfd p{FFd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = read(FFd, buffer, sizeof buffer);
            if (n > 0) (void)!write(FFd, buffer, static_cast<size_t>(n));
        }
    }
    int FFd;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// One direction: what its sender sent and what its receiver got, counted and hashed.
struct TTapFlow {
    uint64_t Sent = 0;
    uint64_t Received = 0;
    TFnv64 SentHash;
    TFnv64 ReceivedHash;
};

void TapFlowBothWays(int a, int b, double rate, double seconds, TTapFlow& fromA, TTapFlow& fromB)
{
    const auto send = [rate, seconds](int fd, TTapFlow& flow, uint8_t seed) {
        const double start = TapNow();
        std::vector<uint8_t> block;
        uint8_t next = seed;
        while (TapNow() - start < seconds) {
            const auto due = static_cast<uint64_t>((TapNow() - start) * rate);
            if (due > flow.Sent) {
                block.resize(due - flow.Sent);
                for (uint8_t& byte : block) byte = next = static_cast<uint8_t>(next * 33 + 7);
                size_t at = 0;
                while (at < block.size()) {
                    const ssize_t n = write(fd, block.data() + at, block.size() - at);
                    if (n > 0)
                        at += static_cast<size_t>(n);
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                flow.SentHash.Add(block.data(), block.size());
                flow.Sent += block.size();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    std::atomic<bool> sending{true};
    const auto receive = [&sending](int fd, TTapFlow& flow) {
        uint8_t buffer[65536];
        double quietSince = 0;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    flow.ReceivedHash.Add(buffer, static_cast<size_t>(n));
                    flow.Received += static_cast<uint64_t>(n);
                    quietSince = 0;
                    continue;
                }
            }
            if (!sending && flow.Received >= flow.Sent) return;
            if (!sending) {
                if (quietSince == 0) quietSince = TapNow();
                if (TapNow() - quietSince > 5) return;  // the rest is lost
            }
        }
    };
    // `fromA`: sent from a, received at b; `fromB` the other way.
    std::thread receiveA([&] { receive(a, fromB); });
    std::thread receiveB([&] { receive(b, fromA); });
    std::thread sendA([&] { send(a, fromA, 1); });
    std::thread sendB([&] { send(b, fromB, 2); });
    sendA.join();
    sendB.join();
    sending = false;
    receiveA.join();
    receiveB.join();
}

// T1d: the turn-taking replay (play NAME.device --pace turns) answering a
// host script on a pty that keeps its own times: how far each response's
// first byte is from its recorded delay after the request. Baseline: the
// same responses played --pace recorded, each chunk's distance from its
// recorded time after the first chunk. Microseconds of |error|, sorted.
struct TTapTurnErrors {
    std::vector<double> Turns;
    std::vector<double> Recorded;
};

TTapTurnErrors TapTurnErrors(const std::string& folder, const std::string& settings, int rounds)
{
    const std::string name = folder + "/turns";
    std::string host, device,
        timing = "# wirescribe timing 2\n"
                 "segment stream=host port=h line=115200,8,N,1 offset=0\n"
                 "segment stream=device port=d line=115200,8,N,1 offset=0\n";
    std::vector<int64_t> delays;
    for (int i = 0; i < rounds; ++i) {
        const int64_t at = static_cast<int64_t>(i) * 100'000;
        const int64_t delay = 5'000 + (i * 7 % 40) * 1000;
        delays.push_back(delay);
        timing += "host " + std::to_string(host.size()) + " 8 " + std::to_string(at) + "\n";
        host += std::string(8, static_cast<char>('a' + i % 26));
        timing += "device " + std::to_string(device.size()) + " 16 " + std::to_string(at + delay) + "\n";
        device += std::string(16, static_cast<char>('A' + i % 26));
    }
    std::ofstream(name + ".host", std::ios::binary) << host;
    std::ofstream(name + ".device", std::ios::binary) << device;
    std::ofstream(name + ".timing", std::ios::binary) << timing;

    TTapTurnErrors errors;
    int master = -1, slave = -1;
    char slaveName[256] = {};
    openpty(&master, &slave, slaveName, nullptr, nullptr);
    TapRaw(master);
    TapRaw(slave);
    const std::string cli = WIRESCRIBE_CLI;
    uint8_t answer[16];
    {
        const pid_t pid = TapStart({cli, "play", name + ".device", "--pace", "turns", "--gap", "2", "--device",
                                    slaveName, "--settings", settings});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the port opened
        uint32_t random = 7;
        for (int i = 0; i < rounds; ++i) {
            random = random * 1103515245 + 12345;
            // The host's own pace: 10 to 60 ms after the answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(10 + (random >> 16) % 50));
            const std::string request(8, static_cast<char>('a' + i % 26));
            if (write(master, request.data(), request.size()) != 8) break;
            const double sent = TapNow();
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            const double first = TapNow();
            if (!TapReadFull(master, answer, sizeof answer, 5)) break;
            errors.Turns.push_back(
                std::abs((first - sent) * 1e6 - static_cast<double>(delays[static_cast<size_t>(i)])));
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    {
        const pid_t pid = TapStart(
            {cli, "play", name + ".device", "--pace", "recorded", "--device", slaveName, "--settings", settings});
        double start = 0;
        for (int i = 0; i < rounds; ++i) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            const double first = TapNow();
            if (!TapReadFull(master, answer, sizeof answer, 5)) break;
            const double due =
                static_cast<double>(static_cast<int64_t>(i) * 100'000 + delays[static_cast<size_t>(i)] - delays[0]);
            if (i == 0)
                start = first;
            else
                errors.Recorded.push_back(std::abs((first - start) * 1e6 - due));
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(master);
    close(slave);
    std::sort(errors.Turns.begin(), errors.Turns.end());
    std::sort(errors.Recorded.begin(), errors.Recorded.end());
    return errors;
}

}  // namespace

void BenchTap(const TBenchOptions& options, double seconds)
{
    const std::string folder = options.Folder.toStdString();
    const std::string settings = folder + "/tap.ini";
    std::ofstream(settings) << "[PortSettings]\nBitRate=115200\n";
    const std::string cli = WIRESCRIBE_CLI;
    constexpr int Rounds = 2000;

    // The device's pty; the host straight on it first.
    int deviceMaster = -1, deviceSlave = -1;
    char deviceName[256] = {};
    openpty(&deviceMaster, &deviceSlave, deviceName, nullptr, nullptr);
    TapRaw(deviceMaster);
    TapRaw(deviceSlave);
    std::vector<double> direct, proxied;
    {
        TTapEcho echo(deviceMaster);
        const int host = open(deviceName, O_RDWR | O_NOCTTY);
        TapRaw(host);
        direct = TapRoundTrips(host, Rounds);
        close(host);

        const std::string link = folder + "/ttyTAP";
        const pid_t tap =
            TapStart({cli, "tap", folder + "/rtt", "--pty", link, "--device", deviceName, "--settings", settings});
        TapWaitPath(link);
        const int proxyHost = open(link.c_str(), O_RDWR | O_NOCTTY);
        TapRaw(proxyHost);
        proxied = TapRoundTrips(proxyHost, Rounds);
        close(proxyHost);
        TapStop(tap);
    }
    const double added = TapPercentile(proxied, 0.99) - TapPercentile(direct, 0.99);
    PrintFigure("T1a round trip of an 8-byte request, " + std::to_string(proxied.size()) + " rounds, through the proxy",
                "median " + Fixed(TapPercentile(proxied, 0.5) / 1000, 3) + " ms, p99 "
                    + Fixed(TapPercentile(proxied, 0.99) / 1000, 3) + " ms",
                "straight to the device pty: median " + Fixed(TapPercentile(direct, 0.5) / 1000, 3) + " ms, p99 "
                    + Fixed(TapPercentile(direct, 0.99) / 1000, 3) + " ms",
                "added p99 " + Fixed(added / 1000, 3) + " ms", "added p99 <= 1 ms");

    // Both ways at once, through the proxy and through socat.
    constexpr double Rate = 92160;
    const auto flow = [&](bool proxy, double& cpu, TTapFlow& host, TTapFlow& device) {
        const std::string link = folder + (proxy ? "/ttyFLOW" : "/ttySOCAT");
        const pid_t pid = proxy ? TapStart({cli, "tap", folder + "/flow", "--pty", link, "--device", deviceName,
                                            "--settings", settings})
                                : TapStart({"socat", "-b", "65536", "pty,raw,echo=0,link=" + link,
                                            std::string("file:") + deviceName + ",raw,echo=0"});
        TapWaitPath(link);
        const int hostFd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        TapRaw(hostFd);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double cpuBefore = TapCpuSeconds(pid);
        const double start = TapNow();
        TapFlowBothWays(hostFd, deviceMaster, Rate, seconds, host, device);
        cpu = (TapCpuSeconds(pid) - cpuBefore) / (TapNow() - start) * 100;
        close(hostFd);
        TapStop(pid);
    };
    fcntl(deviceMaster, F_SETFL, fcntl(deviceMaster, F_GETFL) | O_NONBLOCK);
    double tapCpu = 0, socatCpu = 0;
    TTapFlow tapHost, tapDevice, socatHost, socatDevice;
    flow(true, tapCpu, tapHost, tapDevice);
    flow(false, socatCpu, socatHost, socatDevice);
    const auto exact = [](const TTapFlow& flow) {
        return flow.Sent == flow.Received && flow.SentHash.Value() == flow.ReceivedHash.Value();
    };
    const TFnv64 hostFile = [&] {
        TFnv64 hash;
        std::ifstream in(folder + "/flow.host", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        hash.Add(text.data(), text.size());
        return hash;
    }();
    const TFnv64 deviceFile = [&] {
        TFnv64 hash;
        std::ifstream in(folder + "/flow.device", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        hash.Add(text.data(), text.size());
        return hash;
    }();
    const uint64_t lost = (tapHost.Sent - std::min(tapHost.Sent, tapHost.Received))
                          + (tapDevice.Sent - std::min(tapDevice.Sent, tapDevice.Received));
    PrintFigure(
        "T1b both directions at " + Fixed(Rate, 0) + " B/s each for " + Fixed(seconds, 0) + " s through the proxy",
        std::to_string(lost) + " bytes lost, forwarded byte-exact "
            + (exact(tapHost) && exact(tapDevice) ? "yes" : "NO") + ", recorded byte-exact "
            + (hostFile.Value() == tapHost.SentHash.Value() && deviceFile.Value() == tapDevice.SentHash.Value() ? "yes"
                                                                                                                : "NO"),
        "socat between the same ptys: forwarded byte-exact "
            + std::string(exact(socatHost) && exact(socatDevice) ? "yes" : "NO"),
        "-", "0 lost, both byte-exact");
    PrintFigure("T1c CPU per direction at " + Fixed(Rate, 0) + " B/s, wirescribe-cli tap --pty",
                Fixed(tapCpu / 2, 2) + " %", "socat: " + Fixed(socatCpu / 2, 2) + " %",
                socatCpu > 0 ? Fixed(tapCpu / socatCpu, 2) : "-", "-");
    close(deviceMaster);
    close(deviceSlave);

    const TTapTurnErrors turns = TapTurnErrors(folder, settings, 100);
    const double turnsP99 = TapPercentile(turns.Turns, 0.99);
    const double recordedP99 = TapPercentile(turns.Recorded, 0.99);
    PrintFigure(
        "T1d turn-taking replay, " + std::to_string(turns.Turns.size())
            + " responses, |first byte - recorded delay after the live request|",
        "median " + Fixed(TapPercentile(turns.Turns, 0.5) / 1000, 3) + " ms, p99 " + Fixed(turnsP99 / 1000, 3) + " ms",
        "--pace recorded, " + std::to_string(turns.Recorded.size()) + " chunks after the first: median "
            + Fixed(TapPercentile(turns.Recorded, 0.5) / 1000, 3) + " ms, p99 " + Fixed(recordedP99 / 1000, 3) + " ms",
        recordedP99 > 0 ? Fixed(turnsP99 / recordedP99, 2) : "-", "within the replay's usual accuracy");
}
