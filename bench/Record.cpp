// P1: how fast bytes may arrive while recording with none lost. A peer
// writes random bytes at a steady rate with non-blocking writes; whatever the
// pty refuses is lost, as a UART overrun would lose it. The rates climb a
// ladder of line speeds; the figure is the highest rate with nothing lost
// over the span, beside the same peer feeding `cat > file`.

#include "bench/Figures.h"

#include <QFile>

#include <cstdio>
#include <vector>

namespace {

struct TRecordRun {
    bool Ok = false;         // the run completed and the file holds what was accepted
    uint64_t Accepted = 0;
    uint64_t Lost = 0;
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

TRecordRun RecordWithProgram(const TBenchOptions& options, double rate)
{
    TPeerProcess peer({QStringLiteral("send"), QString::number(rate), QString::number(options.Span),
                       QStringLiteral("7")});
    const QString file = options.Folder + QStringLiteral("/p1-program.bin");
    QFile::remove(file);
    TRecordRun run;
    {
        TBenchWindow window(options.Folder, peer.SlavePath(), BenchIni(921600, QString()));
        if (!window.OpenPort()) return run;
        window.StartRecording(file);
        peer.Say(QStringLiteral("go"));
        run = Finish(peer, file, options.Span);
        window.StopRecording();
    }
    QFile::remove(file);
    return run;
}

TRecordRun RecordWithCat(const TBenchOptions& options, double rate)
{
    TPeerProcess peer({QStringLiteral("send"), QString::number(rate), QString::number(options.Span),
                       QStringLiteral("7")});
    const QString file = options.Folder + QStringLiteral("/p1-cat.bin");
    QFile::remove(file);
    TRecordRun run;
    {
        TChild cat(QStringLiteral("cat"), {}, QString::fromStdString(peer.SlavePath()), file);
        peer.Say(QStringLiteral("go"));
        run = Finish(peer, file, options.Span);
    }
    QFile::remove(file);
    return run;
}

std::string KBps(double rate)
{
    return Fixed(rate / 1000, 1) + " KB/s";
}

std::string Describe(const TRecordRun& run)
{
    if (!run.Ok) return "FAILED (file differs from what the pty took)";
    return std::to_string(run.Lost) + " of " + std::to_string(run.Accepted + run.Lost) + " bytes lost";
}

}  // namespace

void BenchRecordRate(const TBenchOptions& options)
{
    // Line speeds of 115200 baud and up, 10 bits a byte.
    const std::vector<double> ladder = {11520, 23040, 46080, 92160, 184320, 368640, 737280, 1474560, 2949120};
    constexpr double kGoalRate = 92160;
    double programBest = 0, catBest = 0;
    bool programLost = false, catLost = false;
    TRecordRun programAtGoal, catAtGoal;
    for (const double rate : ladder) {
        if (programLost && catLost && rate > kGoalRate) break;
        if (!programLost || rate == kGoalRate) {
            const TRecordRun run = RecordWithProgram(options, rate);
            std::printf("  P1 program at %s: %s\n", KBps(rate).c_str(), Describe(run).c_str());
            if (rate == kGoalRate) programAtGoal = run;
            if (run.Ok && run.Lost == 0 && !programLost) programBest = rate;
            else programLost = true;
        }
        if (!catLost || rate == kGoalRate) {
            const TRecordRun run = RecordWithCat(options, rate);
            std::printf("  P1 cat > file at %s: %s\n", KBps(rate).c_str(), Describe(run).c_str());
            if (rate == kGoalRate) catAtGoal = run;
            if (run.Ok && run.Lost == 0 && !catLost) catBest = rate;
            else catLost = true;
        }
        std::fflush(stdout);
    }
    const auto best = [&](double rate, bool lost) {
        return rate == 0 ? std::string("none") : (lost ? "" : ">= ") + KBps(rate);
    };
    PrintFigure("P1 record, highest loss-free rate over " + Fixed(options.Span, 0) + " s",
                best(programBest, programLost), "cat > file: " + best(catBest, catLost),
                catBest > 0 ? Fixed(programBest / catBest, 2) : "-", "0 lost at 92.2 KB/s");
    PrintFigure("P1 record, bytes lost at 92.2 KB/s (921600 baud)", Describe(programAtGoal),
                "cat > file: " + Describe(catAtGoal), "-", "0");
}
