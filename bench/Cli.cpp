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

#include "bench/Record.h"
#include "bench/Replay.h"
#include "tests/support/Pty.h"

#include <QFile>
#include <QProcess>

#include <signal.h>

#include <cstdio>
#include <string>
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
        // Ctrl+C ends it even when the bench runs as a script's background job.
        FProcess.setChildProcessModifier([] { signal(SIGINT, SIG_DFL); });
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
        return RunEventsUntil([&] { return Log().contains(text) || FProcess.state() == QProcess::NotRunning; }, seconds)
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

// wirescribe-cli's arguments for `command` on `file`: its own settings file,
// and the pty's slave as its device.
QStringList CliArgs(const QString& command, const QString& file, const QString& ini, const std::string& slavePath)
{
    return {command,
            file,
            QStringLiteral("--settings"),
            ini,
            QStringLiteral("--device"),
            QString::fromStdString(slavePath)};
}

// ---- P1C ----

TRecordRun RecordWithCli(const TBenchOptions& options, double rate, double span)
{
    TPeerProcess peer(PeerSendArgs(rate, span));
    const QString file = options.Folder + QStringLiteral("/p1c-cli.bin");
    RemoveRecording(file);
    TRecordRun run;
    {
        const QString ini = WriteCliIni(options, peer.SlavePath(), BenchIni(LineRateFor(rate), QString()));
        TCliProcess cli(CliArgs(QStringLiteral("record"), file, ini, peer.SlavePath()),
                        options.Folder + QStringLiteral("/p1c-cli.log"));
        if (!cli.WaitLog(QStringLiteral("Starting to record"), 10)) return run;
        peer.Say(QStringLiteral("go"));
        run = FinishRecordRun(peer, file, span);
        run.ExitCode = cli.Interrupt();
        run.LossLines = cli.Log().count(QStringLiteral("Input data lost"));
        run.Ok = run.Ok && run.ExitCode == 0;
    }
    RemoveRecording(file);
    return run;
}

std::string Describe(const TRecordRun& run)
{
    if (!run.Ok)
        return "FAILED (file differs from what the pty took, or exit status " + std::to_string(run.ExitCode) + ")";
    return std::to_string(run.Lost) + " of " + std::to_string(run.Accepted + run.Lost) + " bytes lost, "
           + std::to_string(run.LossLines) + " loss lines";
}

}  // namespace

void BenchCliRecordRate(const TBenchOptions& options)
{
    TClimb cli, window;
    ClimbRateLadder(
        cli,
        [&](double rate) {
            const TRecordRun run = RecordWithCli(options, rate, options.Span);
            return PrintRung("P1C wirescribe-cli", rate, run, Describe(run));
        },
        window,
        [&](double rate) {
            const TRecordRun run = RecordWithWindow(options, rate, options.Span, QStringLiteral("p1c-window.bin"));
            std::printf("  P1C window at %s: %s\n", KBps(rate).c_str(), Describe(run).c_str());
            return run;
        });
    PrintFigure("P1C record with wirescribe-cli, highest loss-free rate over " + Fixed(options.Span, 0) + " s",
                cli.BestText(), "window: " + window.BestText(),
                window.Best > 0 ? Fixed(cli.Best / window.Best, 2) : "-", "ratio >= 1.0");
}

void BenchCliReplayAccuracy(const TBenchOptions& options, double seconds)
{
    std::string bytes;
    std::vector<TChunk> chunks = MakeSchedule(seconds, bytes);
    const QString file = options.Folder + QStringLiteral("/p6c.bin");
    RemoveRecording(file);
    const std::string name = "P6C replay as recorded by wirescribe-cli, " + Fixed(seconds, 0) + " s, "
                             + std::to_string(chunks.size()) + " chunks, " + std::to_string(bytes.size()) + " bytes";
    const std::string goal = "p99 <= 2 ms, end within 5 ms";
    const QString log = options.Folder + QStringLiteral("/p6c.log");

    // Recorded by wirescribe-cli; the sender keeps its schedule on a thread.
    bool recorded = false;
    {
        TPty line;
        const QString ini = WriteCliIni(options, line.SlavePath(), BenchIni(921600, QString()));
        TCliProcess cli(CliArgs(QStringLiteral("record"), file, ini, line.SlavePath()), log);
        if (cli.WaitLog(QStringLiteral("Starting to record"), 10)) {
            {
                const TSender sender(line.MasterFd(), chunks, bytes);
                RunEventsUntil([&] { return sender.Done() && static_cast<size_t>(FileSize(file)) >= bytes.size(); },
                               seconds + 60);
            }
            recorded = cli.Interrupt() == 0 && static_cast<size_t>(FileSize(file)) == bytes.size();
        }
    }
    if (!recorded) {
        PrintFigure(name, "FAILED (the recording is not complete)", "-", "-", goal);
        return;
    }

    // When the timing file says each chunk's first byte came.
    const std::vector<int64_t> recordedNs = TimingFileTimes(chunks, file, bytes.size());

    // Played back as recorded by wirescribe-cli, then by the window.
    TArrivals cliArrivals, windowArrivals;
    bool cliPlayed = false;
    {
        TPty line;
        TReceiver receiver(line.MasterFd(), bytes.size());
        const QString ini = WriteCliIni(options, line.SlavePath(), BenchIni(921600, AsRecordedOptions()));
        TCliProcess cli(CliArgs(QStringLiteral("play"), file, ini, line.SlavePath()), log);
        cliPlayed = cli.Wait(seconds + 60) == 0 && RunEventsUntil([&] { return receiver.Complete(); }, 10);
        if (cliPlayed) cliArrivals = receiver.Arrivals();
    }
    const bool windowPlayed = ReplayWithWindow(options, file, bytes.size(), windowArrivals);
    TArrivals minimalArrivals;
    const bool minimalPlayed = ReplayMinimal(chunks, bytes, recordedNs, minimalArrivals);
    RemoveRecording(file);
    QFile::remove(log);
    if (!cliPlayed) {
        PrintFigure(name, "FAILED (not every byte came out, or a bad exit status)", "-", "-", goal);
        return;
    }
    const std::vector<int64_t> sent = SentTimes(chunks);
    const TErrorStats cli = GapErrors(ArrivalTimes(chunks, cliArrivals), sent);
    const TErrorStats window = windowPlayed ? GapErrors(ArrivalTimes(chunks, windowArrivals), sent) : TErrorStats();
    PrintFigure(name, GapErrorAndEndText(cli),
                windowPlayed ? "window replaying the same recording: " + GapErrorAndEndText(window)
                             : std::string("FAILED"),
                windowPlayed && window.P99Ms > 0 ? Fixed(cli.P99Ms / window.P99Ms, 2) + " (p99)" : "-", goal);
    // The goal's other baseline: how closely the sender kept its own
    // schedule in this run; and the two halves of the replay's error.
    const TErrorStats sender = GapErrors(sent, DueTimes(chunks));
    std::printf("  sender vs its schedule: %s; wirescribe-cli / sender %s (p99)\n", GapErrorAndEndText(sender).c_str(),
                sender.P99Ms > 0 ? Fixed(cli.P99Ms / sender.P99Ms, 1).c_str() : "-");
    std::printf("  of which: recording (timing file vs sent) %s; playback by wirescribe-cli (received vs timing "
                "file) %s\n",
                GapErrorText(GapErrors(recordedNs, sent)).c_str(),
                GapErrorText(GapErrors(ArrivalTimes(chunks, cliArrivals), recordedNs)).c_str());
    if (minimalPlayed) {
        const TErrorStats minimal = GapErrors(ArrivalTimes(chunks, minimalArrivals), sent);
        std::printf("  a minimal replayer of the same recording (sleep, write) on the same path: %s; "
                    "wirescribe-cli / minimal %s (p99)\n",
                    GapErrorAndEndText(minimal).c_str(),
                    minimal.P99Ms > 0 ? Fixed(cli.P99Ms / minimal.P99Ms, 1).c_str() : "-");
    }
    std::printf("  worst playback gaps by wirescribe-cli (received vs timing file): %s\n",
                WorstGapsText(ArrivalTimes(chunks, cliArrivals), recordedNs, 5).c_str());
    std::fflush(stdout);
}
