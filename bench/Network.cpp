// P1N: P1 through a network port. The same peer and pseudo-terminal as P1;
// the window records them once directly (the local port, the baseline) and
// once through Debian's ser2net on 127.0.0.1 serving that pseudo-terminal as
// rfc2217:// (the window's port is the URL). A rung loses what the pty
// refuses, as with P1: ser2net reading too slowly, or the program behind it.
// The ladder climbs from 92.2 KB/s until both have lost bytes; the figure
// is the network port's highest loss-free rate against the local one's.

#include "bench/Record.h"
#include "tests/support/Ser2Net.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

TRecordRun RecordThroughSer2Net(const TBenchOptions& options, double rate, double span)
{
    TPeerProcess peer(PeerSendArgs(rate, span));
    const QString file = options.Folder + QStringLiteral("/p1n-network.bin");
    RemoveRecording(file);
    TRecordRun run;
    try {
        TSer2Net server(peer.SlavePath());
        TBenchWindow window(options.Folder, server.Rfc2217Url(), BenchIni(LineRateFor(rate), QString()));
        if (!window.OpenPort()) return run;
        window.StartRecording(file);
        peer.Say(QStringLiteral("go"));
        run = FinishRecordRun(peer, file, span);
        run.PeerNice = peer.Nice();
        window.StopRecording();
        run.LossLines = window.Form().RecordLogMemo->toPlainText().count(QStringLiteral("Input data lost"));
    } catch (const std::exception& error) {
        std::printf("  P1N: %s\n", error.what());
    }
    RemoveRecording(file);
    return run;
}

std::string Describe(const TRecordRun& run)
{
    if (!run.Ok) return "FAILED (file differs from what the pty took)";
    return std::to_string(run.Lost) + " of " + std::to_string(run.Accepted + run.Lost) + " bytes lost, "
           + std::to_string(run.LossLines) + " loss lines (peer at nice " + std::to_string(run.PeerNice) + ")";
}

std::string Ratio(double value, double baseline)
{
    return baseline > 0 ? Fixed(value / baseline, 2) : "-";
}

}  // namespace

void BenchNetRecordRate(const TBenchOptions& options)
{
    constexpr double kGoalRate = 368640;
    TClimb network, local;
    ClimbRateLadder(
        network,
        [&](double rate) {
            const TRecordRun run = RecordThroughSer2Net(options, rate, options.Span);
            return PrintRung("P1N rfc2217 via ser2net", rate, run, Describe(run));
        },
        local,
        [&](double rate) {
            const TRecordRun run = RecordWithWindow(options, rate, options.Span, QStringLiteral("p1n-local.bin"));
            return PrintRung("P1N local pty", rate, run, Describe(run));
        });
    PrintFigure("P1N record through ser2net (rfc2217://127.0.0.1), highest loss-free rate over "
                    + Fixed(options.Span, 0) + " s",
                network.BestText(), "the same pty recorded locally: " + local.BestText(),
                Ratio(network.Best, local.Best) + " (rates above the goal's counted as the goal: "
                    + Ratio(std::min(network.Best, kGoalRate), std::min(local.Best, kGoalRate)) + ")",
                "ratio >= 0.9 up to " + KBps(kGoalRate));
}
