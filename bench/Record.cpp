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

#include "bench/Record.h"

#include <QFile>

#include <cstdio>
#include <vector>

// QString::number writes a double with six significant digits, so 4423680 goes out as 4.42368e+06.
// The rungs of the ladder fit in six digits; a rate with seven would reach the peer rounded.
QStringList PeerSendArgs(double rate, double span)
{
    return {QStringLiteral("send"), QString::number(rate), QString::number(span), QStringLiteral("7")};
}

// The caller must have its recorder running and have said go, since this only waits. The peer's
// line has four words, the last a hexadecimal hash, and a run is Ok only when the file matches
// both the accepted size and that hash. Lost bytes alone leave Ok true.
TRecordRun FinishRecordRun(TPeerProcess& peer, const QString& file, double span)
{
    TRecordRun run;
    const QStringList sent = peer.WaitLine(QStringLiteral("sent"), span + 30);
    // The defaults go back here, Ok false with zero counts, so a caller must look at Ok before it
    // relies on Lost.
    if (sent.size() != 4) return run;
    run.Accepted = sent[1].toULongLong();
    run.Lost = sent[2].toULongLong();
    const uint64_t expectedHash = sent[3].toULongLong(nullptr, 16);
    RunEventsUntil([&] { return static_cast<uint64_t>(FileSize(file)) >= run.Accepted; }, 10);
    run.Ok = static_cast<uint64_t>(FileSize(file)) == run.Accepted && HashFile(file) == expectedHash;
    return run;
}

TRecordRun RecordWithWindow(const TBenchOptions& options, double rate, double span, const QString& fileName)
{
    TPeerProcess peer(PeerSendArgs(rate, span));
    const QString file = options.Folder + QLatin1Char('/') + fileName;
    RemoveRecording(file);
    TRecordRun run;
    run.PeerNice = peer.Nice();
    {
        TBenchWindow window(options.Folder, peer.SlavePath(), BenchIni(LineRateFor(rate), QString()));
        if (!window.OpenPort()) return run;
        window.StartRecording(file);
        peer.Say(QStringLiteral("go"));
        run = FinishRecordRun(peer, file, span);
        run.PeerNice = peer.Nice();
        window.StopRecording();
        run.LossLines = window.Form().RecordLogMemo->toPlainText().count(QStringLiteral("Input data lost"));
    }
    RemoveRecording(file);
    return run;
}

std::string KBps(double rate)
{
    return Fixed(rate / 1000, 1) + " KB/s";
}

TRecordRun PrintRung(const char* who, double rate, const TRecordRun& run, const std::string& result)
{
    std::printf("  %s at %s (line %u baud): %s\n", who, KBps(rate).c_str(), LineRateFor(rate), result.c_str());
    return run;
}

std::string TClimb::BestText() const
{
    // Zero is tested first, so a climb that lost on its first rung reads none. Best 737280 with a
    // loss at 1105920 gives 737.3 KB/s without the sign.
    return Best == 0 ? std::string("none") : (Lost ? "" : ">= ") + KBps(Best);
}

void ClimbRateLadder(TClimb& firstClimb, const std::function<TRecordRun(double)>& first, TClimb& secondClimb,
                     const std::function<TRecordRun(double)>& second)
{
    const std::vector<double> ladder = {92160, 184320, 368640, 737280, 1105920, 1474560, 2211840, 2949120, 4423680};
    const auto climb = [](TClimb& state, const std::function<TRecordRun(double)>& record, double rate) {
        if (state.Lost) return;
        const TRecordRun run = record(rate);
        if (run.Ok && run.Lost == 0)
            state.Best = rate;
        else
            state.Lost = true;
    };
    for (const double rate : ladder) {
        if (firstClimb.Lost && secondClimb.Lost) break;
        climb(firstClimb, first, rate);
        climb(secondClimb, second, rate);
        std::fflush(stdout);
    }
}

namespace {

// The baseline uses the same peer arguments and the same check as the window's run. LossLines
// stays zero here, so the text for cat is made without it.
TRecordRun RecordWithCat(const TBenchOptions& options, double rate, double span)
{
    TPeerProcess peer(PeerSendArgs(rate, span));
    const QString file = options.Folder + QStringLiteral("/p1-cat.bin");
    QFile::remove(file);
    TRecordRun run;
    {
        TChild cat(QStringLiteral("cat"), {}, QString::fromStdString(peer.SlavePath()), file);
        peer.Say(QStringLiteral("go"));
        run = FinishRecordRun(peer, file, span);
        run.PeerNice = peer.Nice();
    }
    QFile::remove(file);
    return run;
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
    constexpr double kGoalRate = 737280;
    TClimb program, cat;
    ClimbRateLadder(
        program,
        [&](double rate) {
            const TRecordRun run = RecordWithWindow(options, rate, options.Span, QStringLiteral("p1-program.bin"));
            return PrintRung("P1 program", rate, run, Describe(run, true));
        },
        cat,
        [&](double rate) {
            const TRecordRun run = RecordWithCat(options, rate, options.Span);
            std::printf("  P1 cat > file at %s: %s\n", KBps(rate).c_str(), Describe(run, false).c_str());
            return run;
        });
    PrintFigure("P1 record, highest loss-free rate over " + Fixed(options.Span, 0) + " s", program.BestText(),
                "cat > file: " + cat.BestText(), cat.Best > 0 ? Fixed(program.Best / cat.Best, 2) : "-",
                "ratio >= 1.0 and >= " + KBps(kGoalRate));
}

void BenchRecordUnderLoad(const TBenchOptions& options)
{
    constexpr double kRate = 368640;
    constexpr int kProcesses = 2;
    TRecordRun program, cat;
    {
        TCpuLoad load(kProcesses, options.LoadOwnSessions);
        program = RecordWithWindow(options, kRate, options.LoadSpan, QStringLiteral("p1-program.bin"));
        std::printf("  P1L program at %s beside %d CPU-bound processes: %s\n", KBps(kRate).c_str(), load.Count(),
                    Describe(program, true).c_str());
        cat = RecordWithCat(options, kRate, options.LoadSpan);
        std::printf("  P1L cat > file at %s beside %d CPU-bound processes: %s\n", KBps(kRate).c_str(), load.Count(),
                    Describe(cat, false).c_str());
    }
    PrintFigure("P1L record beside " + std::to_string(kProcesses) + " CPU-bound processes ("
                    + (options.LoadOwnSessions ? "own sessions" : "same session") + "), bytes lost at " + KBps(kRate)
                    + " over " + Fixed(options.LoadSpan, 0) + " s",
                Describe(program, true), "cat > file, same load: " + Describe(cat, false), "-", "0 lost");
}
