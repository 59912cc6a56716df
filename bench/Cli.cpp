// The benchmarks of wirescribe-cli, each run beside the window in the same
// process and on the same kind of line:
//
// P1C: how fast bytes may arrive while wirescribe-cli records with none
// lost. As P1: bench_peer writes random bytes at a steady rate with
// non-blocking writes (what the pty refuses is lost, as a UART overrun loses
// it), up a ladder of rates until both have lost bytes. Each rung is
// recorded by wirescribe-cli, then by the window. The figure is the highest
// loss-free rate of each.
//
// P6C: replay accuracy. A sender thread writes bursty traffic on a random
// schedule into a pty while wirescribe-cli records it (with its timing
// file); then the recording is played back "as recorded", by wirescribe-cli
// and by the window, each into a pty whose reader thread timestamps what
// arrives. The gaps between the chunks' first bytes as received are
// compared with the gaps as they were sent.

#include "bench/Cli.h"

#include "engine/TimingFile.h"
#include "tests/support/Pty.h"

#include <QFile>
#include <QProcess>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

// wirescribe-cli as a child process, its log lines into a file.
class TCliProcess {
public:
    TCliProcess(const QStringList& args, const QString& logFile)
        : FLogFile(logFile)
    {
        FProcess.setStandardOutputFile(logFile);
        FProcess.setStandardErrorFile(logFile + QStringLiteral(".err"));
        FProcess.start(QStringLiteral(WIRESCRIBE_CLI), args);
        FProcess.waitForStarted(5000);
    }
    ~TCliProcess()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(3000);
        }
        QFile::remove(FLogFile + QStringLiteral(".err"));
    }
    // Until its log holds `text` (the port opened: "Starting to record",
    // "Playback started"); false when it ended or the time ran out.
    bool WaitLog(const QString& text, double seconds)
    {
        return RunEventsUntil([&] { return Log().contains(text) || FProcess.state() == QProcess::NotRunning; },
                              seconds)
               && Log().contains(text);
    }
    // Ctrl+C, then its exit status (-1 when it did not end in time).
    int Interrupt()
    {
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGINT);
        return Wait(10);
    }
    int Wait(double seconds)
    {
        RunEventsUntil([&] { return FProcess.state() == QProcess::NotRunning; }, seconds);
        if (FProcess.state() != QProcess::NotRunning) return -1;
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }
    QString Log() const
    {
        QFile file(FLogFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QString FLogFile;
    QProcess FProcess;
};

// A settings file for wirescribe-cli: the benchmarks' usual one, port 1
// mapped to `slavePath`. The runs also name the device with --device, so
// that no run can reach a device of the machine.
QString WriteCliIni(const TBenchOptions& options, const std::string& slavePath, const QString& ini)
{
    const QString path = options.Folder + QStringLiteral("/cli.ini");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write((ini + QStringLiteral("[Devices]\nCOM1=%1\n").arg(QString::fromStdString(slavePath))).toLocal8Bit());
    return path;
}

// ---- P1C ----

struct TRecordRun {
    bool Ok = false;         // the run completed and the file holds what was accepted
    uint64_t Accepted = 0;
    uint64_t Lost = 0;
    int LossLines = 0;       // "Input data lost" lines of the log
    int ExitCode = 0;        // wirescribe-cli's; 0 for the window
};

// The peer's "sent" line, then the file checked against it once the
// recorder has caught up.
TRecordRun Finish(TPeerProcess& peer, const QString& file, double span)
{
    TRecordRun run;
    const QStringList sent = peer.WaitLine(QStringLiteral("sent"), span + 30);
    if (sent.size() != 4) return run;
    run.Accepted = sent[1].toULongLong();
    run.Lost = sent[2].toULongLong();
    const uint64_t expectedHash = sent[3].toULongLong(nullptr, 16);
    RunEventsUntil([&] { return static_cast<uint64_t>(FileSize(file)) >= run.Accepted; }, 10);
    run.Ok = static_cast<uint64_t>(FileSize(file)) == run.Accepted && HashFile(file) == expectedHash;
    return run;
}

TRecordRun RecordWithCli(const TBenchOptions& options, double rate, double span)
{
    TPeerProcess peer({QStringLiteral("send"), QString::number(rate), QString::number(span), QStringLiteral("7")});
    const QString file = options.Folder + QStringLiteral("/p1c-cli.bin");
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".timing"));
    TRecordRun run;
    {
        const QString ini = WriteCliIni(options, peer.SlavePath(), BenchIni(LineRateFor(rate), QString()));
        TCliProcess cli({QStringLiteral("record"), file, QStringLiteral("--settings"), ini, QStringLiteral("--device"),
                         QString::fromStdString(peer.SlavePath())},
                        options.Folder + QStringLiteral("/p1c-cli.log"));
        if (!cli.WaitLog(QStringLiteral("Starting to record"), 10)) return run;
        peer.Say(QStringLiteral("go"));
        run = Finish(peer, file, span);
        run.ExitCode = cli.Interrupt();
        run.LossLines = cli.Log().count(QStringLiteral("Input data lost"));
        run.Ok = run.Ok && run.ExitCode == 0;
    }
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".timing"));
    return run;
}

TRecordRun RecordWithWindow(const TBenchOptions& options, double rate, double span)
{
    TPeerProcess peer({QStringLiteral("send"), QString::number(rate), QString::number(span), QStringLiteral("7")});
    const QString file = options.Folder + QStringLiteral("/p1c-window.bin");
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".timing"));
    TRecordRun run;
    {
        TBenchWindow window(options.Folder, peer.SlavePath(), BenchIni(LineRateFor(rate), QString()));
        if (!window.OpenPort()) return run;
        window.StartRecording(file);
        peer.Say(QStringLiteral("go"));
        run = Finish(peer, file, span);
        window.StopRecording();
        run.LossLines = window.Form().RecordLogMemo->toPlainText().count(QStringLiteral("Input data lost"));
    }
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".timing"));
    return run;
}

std::string KBps(double rate)
{
    return Fixed(rate / 1000, 1) + " KB/s";
}

std::string Describe(const TRecordRun& run)
{
    if (!run.Ok)
        return "FAILED (file differs from what the pty took, or exit status " + std::to_string(run.ExitCode) + ")";
    return std::to_string(run.Lost) + " of " + std::to_string(run.Accepted + run.Lost) + " bytes lost, " +
           std::to_string(run.LossLines) + " loss lines";
}

// ---- P6C ----

using Clock = std::chrono::steady_clock;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct TChunk {
    size_t Offset = 0;
    size_t Size = 0;
    int64_t DueNs = 0;   // from the sender's start
    int64_t SentNs = 0;  // when its write began
};

// P6's schedule: chunks of 1 to 2000 bytes, 0 to 500 ms apart, with a burst
// of 3 to 6 chunks back to back now and then, until `seconds` are scheduled.
std::vector<TChunk> MakeSchedule(double seconds, std::string& bytes)
{
    std::mt19937_64 random(61);
    std::vector<TChunk> chunks;
    int64_t due = 0;
    int burst = 0;
    while (due < static_cast<int64_t>(seconds * 1e9)) {
        TChunk chunk;
        chunk.Offset = bytes.size();
        chunk.Size = 1 + random() % 2000;
        chunk.DueNs = due;
        chunks.push_back(chunk);
        for (size_t i = 0; i < chunk.Size; ++i) bytes += static_cast<char>(random() & 0xFF);
        if (burst > 0) {
            --burst;
            continue;
        }
        if (random() % 15 == 0) burst = 2 + static_cast<int>(random() % 4);
        due += static_cast<int64_t>(random() % 500001) * 1000;
    }
    return chunks;
}

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
        }
    }
}

// What a pty's reader took, and when each read returned.
struct TArrivals {
    std::vector<size_t> Ends;
    std::vector<int64_t> Times;
    bool Complete(size_t count) const { return !Ends.empty() && Ends.back() >= count; }
};

// Reads a pty's master on a thread of its own while it lives.
class TReceiver {
public:
    TReceiver(int master, size_t count)
        : FThread([this, master, count] { Run(master, count); })
    {
    }
    ~TReceiver()
    {
        FStop = true;
        FThread.join();
    }
    bool Complete() const { return FDone; }
    const TArrivals& Arrivals() const { return FArrivals; }  // once Complete

private:
    void Run(int master, size_t count)
    {
        std::vector<char> buffer(1 << 16);
        size_t received = 0;
        while (received < count && !FStop) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int64_t now = NowNs();
            const ssize_t n = read(master, buffer.data(), buffer.size());
            if (n <= 0) continue;
            received += static_cast<size_t>(n);
            FArrivals.Ends.push_back(received);
            FArrivals.Times.push_back(now);
        }
        FDone = received >= count;
    }

    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{false};
    TArrivals FArrivals;
    std::thread FThread;
};

int64_t ArrivalOf(const TArrivals& arrivals, size_t offset)
{
    const auto it = std::upper_bound(arrivals.Ends.begin(), arrivals.Ends.end(), offset);
    return it == arrivals.Ends.end() ? -1 : arrivals.Times[static_cast<size_t>(it - arrivals.Ends.begin())];
}

struct TErrorStats {
    size_t Count = 0;
    double P50Ms = 0, P99Ms = 0, MaxMs = 0;
    double EndMs = 0;  // the received span minus the sent span
};

// How the gaps between the chunks' first bytes, as received, differ from
// the gaps as sent.
TErrorStats GapErrors(const std::vector<TChunk>& chunks, const TArrivals& arrivals)
{
    std::vector<double> errors;
    for (size_t i = 1; i < chunks.size(); ++i) {
        const double sentGap = static_cast<double>(chunks[i].SentNs - chunks[i - 1].SentNs);
        const double receivedGap =
            static_cast<double>(ArrivalOf(arrivals, chunks[i].Offset) - ArrivalOf(arrivals, chunks[i - 1].Offset));
        errors.push_back(std::abs(receivedGap - sentGap) / 1e6);
    }
    TErrorStats stats;
    if (errors.empty()) return stats;
    std::sort(errors.begin(), errors.end());
    stats.Count = errors.size();
    stats.P50Ms = errors[errors.size() / 2];
    stats.P99Ms = errors[std::min(errors.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(errors.size())))];
    stats.MaxMs = errors.back();
    const double sentSpan = static_cast<double>(chunks.back().SentNs - chunks.front().SentNs);
    const double receivedSpan =
        static_cast<double>(ArrivalOf(arrivals, chunks.back().Offset) - ArrivalOf(arrivals, chunks.front().Offset));
    stats.EndMs = (receivedSpan - sentSpan) / 1e6;
    return stats;
}

std::string Describe(const TErrorStats& stats)
{
    return "p99 |gap error| " + Fixed(stats.P99Ms, 2) + " ms (median " + Fixed(stats.P50Ms, 3) + ", max " +
           Fixed(stats.MaxMs, 2) + ") over " + std::to_string(stats.Count) + " gaps; end " +
           (stats.EndMs >= 0 ? "+" : "") + Fixed(stats.EndMs, 2) + " ms";
}

}  // namespace

void BenchCliRecordRate(const TBenchOptions& options)
{
    const std::vector<double> ladder = {92160, 184320, 368640, 737280, 1105920, 1474560, 2211840, 2949120, 4423680};
    double cliBest = 0, windowBest = 0;
    bool cliLost = false, windowLost = false;
    for (const double rate : ladder) {
        if (cliLost && windowLost) break;
        if (!cliLost) {
            const TRecordRun run = RecordWithCli(options, rate, options.Span);
            std::printf("  P1C wirescribe-cli at %s (line %u baud): %s\n", KBps(rate).c_str(), LineRateFor(rate),
                        Describe(run).c_str());
            if (run.Ok && run.Lost == 0) cliBest = rate;
            else cliLost = true;
        }
        if (!windowLost) {
            const TRecordRun run = RecordWithWindow(options, rate, options.Span);
            std::printf("  P1C window at %s: %s\n", KBps(rate).c_str(), Describe(run).c_str());
            if (run.Ok && run.Lost == 0) windowBest = rate;
            else windowLost = true;
        }
        std::fflush(stdout);
    }
    const auto best = [](double rate, bool lost) {
        return rate == 0 ? std::string("none") : (lost ? "" : ">= ") + KBps(rate);
    };
    PrintFigure("P1C record with wirescribe-cli, highest loss-free rate over " + Fixed(options.Span, 0) + " s",
                best(cliBest, cliLost), "window: " + best(windowBest, windowLost),
                windowBest > 0 ? Fixed(cliBest / windowBest, 2) : "-", "ratio >= 1.0");
}

void BenchCliReplayAccuracy(const TBenchOptions& options, double seconds)
{
    std::string bytes;
    std::vector<TChunk> chunks = MakeSchedule(seconds, bytes);
    const QString file = options.Folder + QStringLiteral("/p6c.bin");
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".timing"));
    const std::string name = "P6C replay as recorded by wirescribe-cli, " + Fixed(seconds, 0) + " s, " +
                             std::to_string(chunks.size()) + " chunks, " + std::to_string(bytes.size()) + " bytes";
    const std::string goal = "p99 <= 2 ms, end within 5 ms";
    const QString log = options.Folder + QStringLiteral("/p6c.log");
    const QString asRecorded = QStringLiteral("PlaybackType=3\nCharCount=0\nSpecialChar=00\nDelayInSecs=0\n");

    // Recorded by wirescribe-cli; the sender keeps its schedule on a thread.
    bool recorded = false;
    {
        TPty line;
        const QString ini = WriteCliIni(options, line.SlavePath(), BenchIni(921600, QString()));
        TCliProcess cli({QStringLiteral("record"), file, QStringLiteral("--settings"), ini, QStringLiteral("--device"),
                         QString::fromStdString(line.SlavePath())},
                        log);
        if (cli.WaitLog(QStringLiteral("Starting to record"), 10)) {
            std::atomic<bool> sent{false};
            std::thread sender([&] {
                const int64_t start = NowNs();
                for (TChunk& chunk : chunks) {
                    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(start + chunk.DueNs)));
                    chunk.SentNs = NowNs();
                    WriteAll(line.MasterFd(), bytes.data() + chunk.Offset, chunk.Size);
                }
                sent = true;
            });
            RunEventsUntil([&] { return sent.load() && static_cast<size_t>(FileSize(file)) >= bytes.size(); },
                           seconds + 60);
            sender.join();
            recorded = cli.Interrupt() == 0 && static_cast<size_t>(FileSize(file)) == bytes.size();
        }
    }
    if (!recorded) {
        PrintFigure(name, "FAILED (the recording is not complete)", "-", "-", goal);
        return;
    }

    // Played back as recorded by wirescribe-cli, then by the window.
    TArrivals cliArrivals, windowArrivals;
    bool cliPlayed = false, windowPlayed = false;
    {
        TPty line;
        TReceiver receiver(line.MasterFd(), bytes.size());
        const QString ini = WriteCliIni(options, line.SlavePath(), BenchIni(921600, asRecorded));
        TCliProcess cli({QStringLiteral("play"), file, QStringLiteral("--settings"), ini, QStringLiteral("--device"),
                         QString::fromStdString(line.SlavePath())},
                        log);
        cliPlayed = cli.Wait(seconds + 60) == 0 && RunEventsUntil([&] { return receiver.Complete(); }, 10);
        if (cliPlayed) cliArrivals = receiver.Arrivals();
    }
    {
        TPty line;
        TReceiver receiver(line.MasterFd(), bytes.size());
        TBenchWindow window(options.Folder, line.SlavePath(), BenchIni(921600, asRecorded));
        if (window.OpenPort()) {
            window.Playback(file);
            windowPlayed = RunEventsUntil([&] { return receiver.Complete(); }, 10);
            if (windowPlayed) windowArrivals = receiver.Arrivals();
        }
    }
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".timing"));
    QFile::remove(log);
    if (!cliPlayed) {
        PrintFigure(name, "FAILED (not every byte came out, or a bad exit status)", "-", "-", goal);
        return;
    }
    const TErrorStats cli = GapErrors(chunks, cliArrivals);
    const TErrorStats window = windowPlayed ? GapErrors(chunks, windowArrivals) : TErrorStats();
    PrintFigure(name, Describe(cli),
                windowPlayed ? "window replaying the same recording: " + Describe(window) : std::string("FAILED"),
                windowPlayed && window.P99Ms > 0 ? Fixed(cli.P99Ms / window.P99Ms, 2) + " (p99)" : "-", goal);
}
