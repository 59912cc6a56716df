// P7: a recording resumed when its device returns. The window records a
// socat null-modem cable with "Resume when the device returns" on; the cable
// is pulled out (socat stopped) and plugged in again (socat started under
// the same names), round after round. Each time the far end, once its name
// is there again, opens it and sends a numbered stream; the figure is the
// time from the far end reappearing to the port open again and to the first
// of its bytes in the record file, and every byte it sent after the program
// reopened must be in the file.
//
// Baseline, on the same cable and the same outages (50 to 300 ms): what a
// script would do without the program's watch, a reader that looks for the
// device every 250 ms from the moment it went, opens it and reads: from the
// far end reappearing to its first byte read.

#include "bench/Figures.h"
#include "tests/support/SocatPair_posix.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Byte `offset` of the far end's numbered stream.
char StreamByte(uint64_t offset)
{
    return static_cast<char>(offset % 251);
}

// The far end after the cable is plugged in again: waits for its name,
// notes when it came (Appeared), opens it and sends 32 bytes every 2 ms
// until stopped, noting when each write began.
class TReturningFarEnd {
public:
    explicit TReturningFarEnd(const std::string& farLink)
        : FThread([this, farLink] { Run(farLink); })
    {}
    ~TReturningFarEnd() { Stop(); }
    void Stop()
    {
        FStop = true;
        if (FThread.joinable()) FThread.join();
    }
    Clock::time_point Appeared() const { return FAppeared; }
    bool HasAppeared() const { return FHasAppeared; }
    uint64_t Sent() const { return FSent; }
    // The offset of the first byte written at or after `moment`.
    uint64_t FirstSentAfter(Clock::time_point moment)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        for (const auto& [when, offset] : FWrites)
            if (when >= moment) return offset;
        return FSent;
    }

private:
    void Run(const std::string& farLink)
    {
        struct stat st {};
        while (!FStop && stat(farLink.c_str(), &st) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (FStop) return;
        FAppeared = Clock::now();
        FHasAppeared = true;
        int fd = -1;
        while (!FStop && (fd = open(farLink.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) < 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (fd < 0) return;
        termios raw{};
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
        char block[32];
        while (!FStop) {
            const uint64_t offset = FSent;
            for (size_t i = 0; i < sizeof block; ++i) block[i] = StreamByte(offset + i);
            {
                std::lock_guard<std::mutex> lock(FMutex);
                FWrites.emplace_back(Clock::now(), offset);
            }
            if (!TSocatPair::WriteAll(fd, std::string(block, sizeof block))) break;
            FSent = offset + sizeof block;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close(fd);
    }

    std::atomic<bool> FStop{false};
    std::atomic<bool> FHasAppeared{false};
    Clock::time_point FAppeared;
    std::atomic<uint64_t> FSent{0};
    std::mutex FMutex;
    std::vector<std::pair<Clock::time_point, uint64_t>> FWrites;
    std::thread FThread;
};

// How long the device stays away in round `round`: 50 to 300 ms, spread so
// that a poll every 250 ms meets it at every phase.
double Outage(int round)
{
    return 0.05 + static_cast<double>((round * 97) % 250) / 1000;
}

std::string ReadFrom(const QString& path, qint64 from)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    in.seekg(from);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

void BenchResume(const TBenchOptions& options, int rounds)
{
    if (!TSocatPair::Available()) {
        std::printf("P7: not measured: socat is not installed\n");
        return;
    }
    TSocatPair cable((options.Folder + QStringLiteral("/devA")).toStdString(),
                     (options.Folder + QStringLiteral("/farA")).toStdString());
    if (!cable.Start()) {
        std::printf("P7: FAILED, socat did not start\n");
        return;
    }
    const QString file = options.Folder + QStringLiteral("/p7.bin");
    QFile::remove(file);
    std::vector<double> opened, firstByte, baseline;
    uint64_t lost = 0;
    int failed = 0;
    {
        TBenchWindow window(options.Folder, cable.PortLink(),
                            BenchIni(115200, QString()) + QStringLiteral("[RecordOptions]\nResume=1\n"));
        if (!window.OpenPort()) {
            std::printf("P7: FAILED, the port did not open\n");
            return;
        }
        TMainForm& form = window.Form();
        window.StartRecording(file);
        for (int round = 0; round < rounds; ++round) {
            cable.Stop();
            if (!RunEventsUntil([&] { return form.FRecorder.WaitingForDevice(); }, 10)) {
                ++failed;
                break;
            }
            const qint64 before = std::max<qint64>(FileSize(file), 0);
            RunEventLoopFor(Outage(round));
            TReturningFarEnd far(cable.FarLink());
            cable.Start();
            // Measured in the window's own thread, after the pass that did it.
            const bool open = RunEventsUntil([&] { return form.FComm && form.FComm->IsOpen(); }, 10);
            const Clock::time_point openAt = Clock::now();
            const bool first = open && RunEventsUntil([&] { return FileSize(file) > before; }, 10);
            const Clock::time_point firstAt = Clock::now();
            // A little more of the stream, then all of it in the file.
            RunEventLoopFor(0.3);
            far.Stop();
            const uint64_t sent = far.Sent();
            RunEventsUntil([&] { return static_cast<uint64_t>(FileSize(file) - before) >= sent; }, 3);
            if (!open || !first || !far.HasAppeared()) {
                ++failed;
                continue;
            }
            opened.push_back(Ms(openAt - far.Appeared()));
            firstByte.push_back(Ms(firstAt - far.Appeared()));
            // What came after the outage is the stream's tail, to its end;
            // of what was sent after the port was open again, none missing.
            const std::string tail = ReadFrom(file, before);
            const uint64_t from = sent - std::min<uint64_t>(sent, tail.size());
            bool whole = tail.size() <= sent;
            for (size_t i = 0; whole && i < tail.size(); ++i) whole = tail[i] == StreamByte(from + i);
            const uint64_t mustHave = far.FirstSentAfter(openAt);
            if (!whole)
                lost += tail.size();
            else if (from > mustHave)
                lost += from - mustHave;
        }
        window.StopRecording();
    }
    RemoveRecording(file);

    // The baseline: polling every 250 ms from the moment the device went,
    // then open and read.
    for (int round = 0; round < rounds; ++round) {
        cable.Stop();
        const Clock::time_point start = Clock::now();
        std::atomic<int> fdFound{-1};
        std::thread poller([&] {
            int fd = -1;
            while (fd < 0 && Clock::now() - start < std::chrono::seconds(10)) {
                fd = open(cable.PortLink().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            fdFound = fd;
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(Outage(round)));
        TReturningFarEnd far(cable.FarLink());
        cable.Start();
        poller.join();
        const int fd = fdFound;
        if (fd < 0) {
            ++failed;
            continue;
        }
        termios raw{};
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
        char byte = 0;
        while (read(fd, &byte, 1) != 1 && Clock::now() - start < std::chrono::seconds(10)) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
        }
        const Clock::time_point readAt = Clock::now();
        close(fd);
        far.Stop();
        if (far.HasAppeared()) baseline.push_back(Ms(readAt - far.Appeared()));
    }
    cable.Stop();

    const double base = Median(baseline);
    const double program = Median(firstByte);
    std::printf("P7 rounds: %zu measured, %d failed; open again (ms):", opened.size(), failed);
    for (const double v : opened) std::printf(" %.0f", v);
    std::printf("; first byte in the file (ms):");
    for (const double v : firstByte) std::printf(" %.0f", v);
    std::printf("; baseline first byte read (ms):");
    for (const double v : baseline) std::printf(" %.0f", v);
    std::printf("\n");
    PrintFigure("P7 resume",
                "open again " + Fixed(Median(opened), 0) + " ms, first byte in the file " + Fixed(program, 0)
                    + " ms (medians), " + std::to_string(lost) + " bytes lost after the reopen",
                "poll every 250 ms + read: " + Fixed(base, 0) + " ms",
                base > 0 ? Fixed(program / base, 2) : std::string("?"), "<= 300 ms median, 0 lost");
}
