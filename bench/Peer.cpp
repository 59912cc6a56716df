// bench_peer: the far end of the serial line in the benchmarks, a process of
// its own so that the program's CPU time is the program's alone. It owns a
// pseudo-terminal master, keeps the slave open in raw mode (so `cat` can use
// it too), prints "slave <path> <nice value>" and then does one job:
//
//   send RATE SECONDS SEED   waits for "go" on stdin, then writes random bytes
//                            at RATE bytes/s for SECONDS with non-blocking
//                            writes; what the pty refuses is lost, as a UART
//                            overrun loses it. Prints
//                            "sent <accepted> <lost> <hash of accepted>".
//   drain COUNT              reads until COUNT bytes came; prints
//                            "drained <bytes> <hash>" (or on "quit" early).
//   gaps COUNT THRESHOLD_US  reads until COUNT bytes came; prints
//                            "gaps <n> <us> <us> ...": the silences longer than
//                            THRESHOLD_US between arrivals.
//   echo [RATE]              writes back what arrives (non-blocking; refused
//                            bytes are lost); on "quit" prints
//                            "echoed <bytes> <lost> <still waiting> <ms>",
//                            <ms> the longest it did not look while it had
//                            bytes to send back.
//                            With RATE, at most RATE bytes/s, as a device on
//                            a line of that rate would: what arrives faster
//                            waits its turn instead of going back in one
//                            burst that no line could carry.
//
//   loop SLAVE GROUP SECONDS (no pty of its own) the soak's baseline: writes
//                            GROUP bytes to SLAVE every 20 ms for SECONDS,
//                            (each pause after its block, as the program's
//                            paced playback), reads back the echo; prints
//                            "looped <written> <received> <first difference>",
//                            the last counted from 1, 0 for none.
//   pace SLAVE GROUP DELAY_US COUNT   (no pty of its own) writes COUNT+1
//                            groups of GROUP bytes to SLAVE with a sleep of
//                            DELAY_US between them: the platform's own pause.
//
// Every job ends on "quit" or the end of stdin. Hashes are FNV-1a 64.
//
// As "send" and "echo" the peer stands for the line and the device at its
// far end, which keep their pace whatever the CPU does: it raises its own
// priority (nice -10) where the system lets it (root), so that a loaded
// machine delays the receiving program and `cat`, not the sender.
#include "bench/Fnv.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_peer: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct TPtyEnd {
    int Master = -1;
    int Slave = -1;
    std::string SlavePath;
    int Nice = 0;
};

TPtyEnd OpenPty()
{
    TPtyEnd pty;
    pty.Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.Master < 0 || grantpt(pty.Master) != 0 || unlockpt(pty.Master) != 0) Fail("pty");
    char name[128];
    if (ptsname_r(pty.Master, name, sizeof name) != 0) Fail("ptsname");
    pty.SlavePath = name;
    pty.Nice = getpriority(PRIO_PROCESS, 0);
    // Held open and raw: the settings stay while any opener comes and goes,
    // and reading the master never sees the hang-up of a closed slave.
    pty.Slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.Slave < 0) Fail("slave");
    termios raw{};
    tcgetattr(pty.Slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(pty.Slave, TCSANOW, &raw);
    fcntl(pty.Master, F_SETFL, fcntl(pty.Master, F_GETFL) | O_NONBLOCK);
    return pty;
}

// Lines from stdin, read without waiting.
class TCommands {
public:
    TCommands() { fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK); }
    // The next complete line, or empty text; "quit" at the end of stdin.
    std::string Next()
    {
        char buffer[256];
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n == 0) FPending += "\nquit\n";
        if (n > 0) FPending.append(buffer, static_cast<size_t>(n));
        const size_t lf = FPending.find('\n');
        if (lf == std::string::npos) return std::string();
        std::string line = FPending.substr(0, lf);
        FPending.erase(0, lf + 1);
        return line.empty() ? Next() : line;
    }
    void WaitFor(const std::string& word)
    {
        for (;;) {
            const std::string line = Next();
            if (line == word) return;
            if (line == "quit") std::exit(0);
            pollfd p{0, POLLIN, 0};
            poll(&p, 1, 100);
        }
    }

private:
    std::string FPending;
};

// xorshift64*: the same stream for the same seed.
class TRandom {
public:
    explicit TRandom(uint64_t seed)
        : FState(seed ? seed : 1)
    {}
    uint8_t Next()
    {
        FState ^= FState >> 12;
        FState ^= FState << 25;
        FState ^= FState >> 27;
        return static_cast<uint8_t>((FState * 2685821657736338717ULL) >> 56);
    }

private:
    uint64_t FState;
};

int Send(double rate, double seconds, uint64_t seed)
{
    const TPtyEnd pty = OpenPty();
    Say("slave " + pty.SlavePath + " " + std::to_string(pty.Nice));
    TCommands commands;
    commands.WaitFor("go");

    TRandom random(seed);
    TFnv64 hash;
    uint64_t offered = 0, accepted = 0;
    std::vector<uint8_t> block;
    const Clock::time_point start = Clock::now();
    double previous = 0;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double until = std::min(elapsed, seconds);
        const uint64_t due = static_cast<uint64_t>(rate * until) - offered;
        if (due > 0) {
            block.resize(static_cast<size_t>(due));
            for (uint8_t& byte : block) byte = random.Next();
            ssize_t n = write(pty.Master, block.data(), block.size());
            if (n < 0 && errno != EAGAIN && errno != EINTR) Fail("write");
            n = std::max<ssize_t>(n, 0);
            hash.Add(block.data(), static_cast<size_t>(n));
            accepted += static_cast<uint64_t>(n);
            offered += due;
            // When and how bytes were refused, and whether this loop was
            // late itself (a burst after a late wake-up).
            if (static_cast<uint64_t>(n) < due)
                std::fprintf(stderr, "bench_peer: at %.0f ms %llu of %llu due refused, %.1f ms after the last look\n",
                             elapsed * 1000, static_cast<unsigned long long>(due - static_cast<uint64_t>(n)),
                             static_cast<unsigned long long>(due), (elapsed - previous) * 1000);
        }
        previous = elapsed;
        if (elapsed >= seconds) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Say("sent " + std::to_string(accepted) + " " + std::to_string(offered - accepted) + " " + hash.Hex());
    commands.WaitFor("never");
    return 0;
}

// Waits for the master to have data or a command to arrive.
void WaitReadable(int fd)
{
    pollfd p[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
    poll(p, 2, 100);
}

int Drain(uint64_t count)
{
    const TPtyEnd pty = OpenPty();
    Say("slave " + pty.SlavePath + " " + std::to_string(pty.Nice));
    TCommands commands;
    TFnv64 hash;
    uint64_t received = 0;
    std::vector<uint8_t> buffer(1 << 16);
    while (received < count) {
        const ssize_t n = read(pty.Master, buffer.data(), buffer.size());
        if (n > 0) {
            hash.Add(buffer.data(), static_cast<size_t>(n));
            received += static_cast<uint64_t>(n);
            continue;
        }
        if (commands.Next() == "quit") break;
        WaitReadable(pty.Master);
    }
    Say("drained " + std::to_string(received) + " " + hash.Hex());
    commands.WaitFor("never");
    return 0;
}

int Gaps(uint64_t count, int64_t thresholdUs)
{
    const TPtyEnd pty = OpenPty();
    Say("slave " + pty.SlavePath + " " + std::to_string(pty.Nice));
    TCommands commands;
    uint64_t received = 0;
    std::vector<int64_t> gaps;
    Clock::time_point last{};
    std::vector<uint8_t> buffer(1 << 16);
    while (received < count) {
        pollfd p[2] = {{pty.Master, POLLIN, 0}, {0, POLLIN, 0}};
        poll(p, 2, 1000);
        const Clock::time_point now = Clock::now();
        const ssize_t n = read(pty.Master, buffer.data(), buffer.size());
        if (n > 0) {
            if (received > 0) {
                const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
                if (us > thresholdUs) gaps.push_back(us);
            }
            last = now;
            received += static_cast<uint64_t>(n);
            continue;
        }
        if (commands.Next() == "quit") break;
    }
    std::string line = "gaps " + std::to_string(gaps.size());
    for (const int64_t us : gaps) line += " " + std::to_string(us);
    Say(line);
    commands.WaitFor("never");
    return 0;
}

int Echo(double rate)
{
    const TPtyEnd pty = OpenPty();
    Say("slave " + pty.SlavePath + " " + std::to_string(pty.Nice));
    TCommands commands;
    uint64_t echoed = 0, lost = 0;
    std::vector<uint8_t> buffer(1 << 16);
    std::vector<uint8_t> pending;  // read, not yet due on the line
    // Whether this loop itself was held up: the longest time between two of
    // its looks while it had bytes to send back.
    const Clock::time_point started = Clock::now();
    Clock::time_point lastLook = started;
    double longestGapMs = 0;
    double refusedSince = -1;  // ms; the run of refusals going on
    uint64_t refusedRun = 0;
    // Where the line is: bytes may go while it is not ahead of the clock.
    Clock::time_point line = Clock::now();
    for (;;) {
        const bool idle = pending.empty();
        const Clock::time_point look = Clock::now();
        if (!idle)
            longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(look - lastLook).count());
        lastLook = look;
        const ssize_t n = read(pty.Master, buffer.data(), buffer.size());
        if (n > 0) pending.insert(pending.end(), buffer.begin(), buffer.begin() + n);
        size_t due = pending.size();
        if (rate > 0 && !pending.empty()) {
            const Clock::time_point now = Clock::now();
            // An idle line starts now; a busy one keeps its pace, also when
            // this loop was late.
            if (idle && line < now) line = now;
            // What the line carries up to a millisecond ahead.
            const double room = std::chrono::duration<double>(now + std::chrono::milliseconds(1) - line).count() * rate;
            due = std::min(pending.size(), static_cast<size_t>(std::max(room, 0.0)));
            line += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due / rate));
        }
        if (due > 0) {
            const ssize_t w = std::max<ssize_t>(write(pty.Master, pending.data(), due), 0);
            echoed += static_cast<uint64_t>(w);
            lost += due - static_cast<uint64_t>(w);
            // The far side (the program's reader) did not take them in
            // time: one line for each run of refusals, once it is over.
            const double at = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            if (static_cast<size_t>(w) < due) {
                if (refusedSince < 0) refusedSince = at;
                refusedRun += due - static_cast<size_t>(w);
            } else if (refusedSince >= 0) {
                std::fprintf(stderr, "bench_peer: %llu bytes refused from %.0f to %.0f ms\n",
                             static_cast<unsigned long long>(refusedRun), refusedSince, at);
                refusedSince = -1;
                refusedRun = 0;
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(due));
        }
        if (n > 0) continue;
        if (commands.Next() == "quit") break;
        if (pending.empty()) {
            WaitReadable(pty.Master);
        } else {
            pollfd p{pty.Master, POLLIN, 0};
            poll(&p, 1, 1);
        }
    }
    if (refusedSince >= 0)
        std::fprintf(stderr, "bench_peer: %llu bytes refused from %.0f ms to the end\n",
                     static_cast<unsigned long long>(refusedRun), refusedSince);
    Say("echoed " + std::to_string(echoed) + " " + std::to_string(lost) + " " + std::to_string(pending.size()) + " "
        + std::to_string(static_cast<long long>(longestGapMs)));
    return 0;
}

// The baseline of the soak: what the program does there, closed by the least
// that can do it. Writes `group` bytes to SLAVE every 20 ms for `seconds`,
// reads back what comes, and compares it with what it wrote.
int Loop(const std::string& slave, size_t group, double seconds)
{
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Fail(slave);
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    TRandom writeRandom(23), readRandom(23);
    uint64_t written = 0, received = 0, mismatches = 0;
    bool inStep = true;  // compared byte for byte until the first loss
    std::vector<uint8_t> block(group), buffer(1 << 16);
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start, quietSince = start;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool sending = now - start < std::chrono::duration<double>(seconds);
        if (sending && now >= next) {
            for (uint8_t& byte : block) byte = writeRandom.Next();
            for (size_t done = 0; done < block.size();) {
                const ssize_t n = write(fd, block.data() + done, block.size() - done);
                if (n > 0)
                    done += static_cast<size_t>(n);
                else {
                    pollfd p{fd, POLLOUT, 0};
                    poll(&p, 1, 20);
                }
            }
            written += block.size();
            // As the program's paced playback: the pause follows the block.
            next = Clock::now() + std::chrono::milliseconds(20);
        }
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            for (ssize_t i = 0; inStep && i < n; ++i)
                if (buffer[static_cast<size_t>(i)] != readRandom.Next()) {
                    mismatches = received + static_cast<uint64_t>(i) + 1;
                    inStep = false;
                }
            received += static_cast<uint64_t>(n);
            quietSince = now;
            continue;
        }
        // Done once nothing more came back for a second after sending ended.
        if (!sending && (received >= written || now - quietSince > std::chrono::seconds(1))) break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 1);
    }
    Say("looped " + std::to_string(written) + " " + std::to_string(received) + " " + std::to_string(mismatches));
    close(fd);
    return 0;
}

int Pace(const std::string& slave, size_t group, int64_t delayUs, int count)
{
    const int fd = open(slave.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) Fail(slave);
    const std::vector<uint8_t> bytes(group, 0x55);
    for (int i = 0; i <= count; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail("write");
        tcdrain(fd);
    }
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string("0"); };
    const std::string job = args.empty() ? std::string() : args[0];
    // The line keeps its pace (see the top of this file).
    if (job == "send" || job == "echo") setpriority(PRIO_PROCESS, 0, -10);
    if (job == "send") return Send(std::stod(arg(1)), std::stod(arg(2)), std::stoull(arg(3)));
    if (job == "drain") return Drain(std::stoull(arg(1)));
    if (job == "gaps") return Gaps(std::stoull(arg(1)), std::stoll(arg(2)));
    if (job == "echo") return Echo(args.size() > 1 ? std::stod(arg(1)) : 0);
    if (job == "loop") return Loop(arg(1), std::stoul(arg(2)), std::stod(arg(3)));
    if (job == "pace") return Pace(arg(1), std::stoul(arg(2)), std::stoll(arg(3)), std::stoi(arg(4)));
    std::fprintf(stderr, "usage: bench_peer send|drain|gaps|echo|loop|pace ...\n");
    return 2;
}
