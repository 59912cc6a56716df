// P1: how fast bytes may arrive while recording with none lost. A peer
// writes random bytes at a steady rate with non-blocking writes; whatever the
// pty refuses is lost, as a UART overrun would lose it. The rates climb a
// ladder of line speeds until both the program and the same peer feeding
// `cat > file` have lost bytes; the figure is the highest rate with nothing
// lost over the span, beside cat's. The program's line is set to the bit
// rate that carries the rung (10 bits a byte), as a user would set it.
//
// P1L: the same at 368.6 KB/s with two CPU-bound processes beside it,
// started by the benchmark, for a longer span.

#include "bench/Figures.h"

#include <QFile>

#include <cstdio>
#include <vector>

namespace {

struct TRecordRun {
    bool Ok = false;         // the run completed and the file holds what was accepted
    uint64_t Accepted = 0;
    uint64_t Lost = 0;
    int LossLines = 0;       // the program's "Input data lost" lines
    int PeerNice = 0;
};

// The peer's "sent" line, then the file checked against it once the reader
// has caught up.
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

TRecordRun RecordWithProgram(const TBenchOptions& options, double rate, double span)
{
    TPeerProcess peer({QStringLiteral("send"), QString::number(rate), QString::number(span), QStringLiteral("7")});
    const QString file = options.Folder + QStringLiteral("/p1-program.bin");
    QFile::remove(file);
    TRecordRun run;
    run.PeerNice = peer.Nice();
    {
        TBenchWindow window(options.Folder, peer.SlavePath(), BenchIni(LineRateFor(rate), QString()));
        if (!window.OpenPort()) return run;
        window.StartRecording(file);
        peer.Say(QStringLiteral("go"));
        run = Finish(peer, file, span);
        run.PeerNice = peer.Nice();
        window.StopRecording();
        run.LossLines =
            window.Form().RecordLogMemo->toPlainText().count(QStringLiteral("Input data lost"));
    }
    QFile::remove(file);
    return run;
}

TRecordRun RecordWithCat(const TBenchOptions& options, double rate, double span)
{
    TPeerProcess peer({QStringLiteral("send"), QString::number(rate), QString::number(span), QStringLiteral("7")});
    const QString file = options.Folder + QStringLiteral("/p1-cat.bin");
    QFile::remove(file);
    TRecordRun run;
    {
        TChild cat(QStringLiteral("cat"), {}, QString::fromStdString(peer.SlavePath()), file);
        peer.Say(QStringLiteral("go"));
        run = Finish(peer, file, span);
        run.PeerNice = peer.Nice();
    }
    QFile::remove(file);
    return run;
}

std::string KBps(double rate)
{
    return Fixed(rate / 1000, 1) + " KB/s";
}

std::string Describe(const TRecordRun& run, bool program)
{
    if (!run.Ok) return "FAILED (file differs from what the pty took)";
    std::string text = std::to_string(run.Lost) + " of " + std::to_string(run.Accepted + run.Lost) + " bytes lost";
    if (program) text += ", " + std::to_string(run.LossLines) + " loss lines";
    return text + " (peer at nice " + std::to_string(run.PeerNice) + ")";
}

}  // namespace

void BenchRecordRate(const TBenchOptions& options)
{
    // Line speeds from 921600 baud up, 10 bits a byte; the climb stops once
    // both have lost bytes.
    const std::vector<double> ladder = {92160, 184320, 368640, 737280, 1105920, 1474560, 2211840, 2949120, 4423680};
    constexpr double kGoalRate = 737280;
    double programBest = 0, catBest = 0;
    bool programLost = false, catLost = false;
    for (const double rate : ladder) {
        if (programLost && catLost) break;
        if (!programLost) {
            const TRecordRun run = RecordWithProgram(options, rate, options.Span);
            std::printf("  P1 program at %s (line %u baud): %s\n", KBps(rate).c_str(), LineRateFor(rate),
                        Describe(run, true).c_str());
            if (run.Ok && run.Lost == 0) programBest = rate;
            else programLost = true;
        }
        if (!catLost) {
            const TRecordRun run = RecordWithCat(options, rate, options.Span);
            std::printf("  P1 cat > file at %s: %s\n", KBps(rate).c_str(), Describe(run, false).c_str());
            if (run.Ok && run.Lost == 0) catBest = rate;
            else catLost = true;
        }
        std::fflush(stdout);
    }
    const auto best = [&](double rate, bool lost) {
        return rate == 0 ? std::string("none") : (lost ? "" : ">= ") + KBps(rate);
    };
    PrintFigure("P1 record, highest loss-free rate over " + Fixed(options.Span, 0) + " s",
                best(programBest, programLost), "cat > file: " + best(catBest, catLost),
                catBest > 0 ? Fixed(programBest / catBest, 2) : "-",
                "ratio >= 1.0 and >= " + KBps(kGoalRate));
}

void BenchRecordUnderLoad(const TBenchOptions& options)
{
    constexpr double kRate = 368640;
    constexpr int kProcesses = 2;
    TRecordRun program, cat;
    {
        TCpuLoad load(kProcesses, options.LoadOwnSessions);
        program = RecordWithProgram(options, kRate, options.LoadSpan);
        std::printf("  P1L program at %s beside %d CPU-bound processes: %s\n", KBps(kRate).c_str(), load.Count(),
                    Describe(program, true).c_str());
        cat = RecordWithCat(options, kRate, options.LoadSpan);
        std::printf("  P1L cat > file at %s beside %d CPU-bound processes: %s\n", KBps(kRate).c_str(),
                    load.Count(), Describe(cat, false).c_str());
    }
    PrintFigure("P1L record beside " + std::to_string(kProcesses) + " CPU-bound processes (" +
                    (options.LoadOwnSessions ? "own sessions" : "same session") + "), bytes lost at " +
                    KBps(kRate) + " over " + Fixed(options.LoadSpan, 0) + " s",
                Describe(program, true), "cat > file, same load: " + Describe(cat, false), "-", "0 lost");
}
