// wirescribe_bench: the benchmarks, each figure beside its baseline from the
// same run. Drives the real main window offscreen against pseudo-terminals
// whose far end is bench_peer.
//
//   wirescribe_bench [--quick] [--span S] [--load-span S] [--pause-span S]
//                    [--playback-mb N] [--pauses N] [--startup-runs N]
//                    [P1 P1L P2 P3 P4 P5]
//   wirescribe_bench P6 [--replay-span S]   (replay accuracy; not in the default set)
//   wirescribe_bench P1C P6C   (P1 and P6 for wirescribe-cli beside the window; not in the default set)
//   wirescribe_bench D1 [--dump-mb N]   (wirescribe-cli dump against xxd; not in the default set)
//   wirescribe_bench F1 [--frames-mb N] [--frames-tshark-mb N]   (Modbus RTU frames, checks and decoding against
//                                      tshark of the export (a slice of N MB, scaled) and xxd; not in the default set)
//   wirescribe_bench V1 [--view-mb N] V2 [--view-span S]   (the viewer window; not in the default set)
//   wirescribe_bench P7 [--resume-rounds N]   (resuming when the device returns; socat)
//   wirescribe_bench P7C [--pause-span S]   (CPU while waiting for a vanished device; not in the default set)
//   wirescribe_bench G1 P4C [--pauses N]   (the window's event gaps in paced pauses; wirescribe-cli's CPU over
//                                          short pauses; not in the default set)
//   wirescribe_bench T1 [--tap-span S]   (the tap's proxy against the line without it; not in the default set)
//   wirescribe_bench P1N   (P1 through ser2net's rfc2217:// beside the local pty; not in the default set)
//   wirescribe_bench soak [--minutes M] [--rate BYTES_PER_S] [--load N] [--ser2net]
//   (either) [--load-in-same-session]
//
// P1L is P1 beside two CPU-bound processes the benchmark starts; the soak's
// --load N starts N of them beside it. Each runs in a session of its own, as
// a program started from another terminal would, unless
// --load-in-same-session puts them in the benchmark's (see TCpuLoad).

#include "bench/Figures.h"
#include "bench/Replay.h"
#include "bench/Cli.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string FirstLine(const char* path, const std::string& prefix)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
    return std::string();
}

void PrintMachine()
{
    std::string cpu = FirstLine("/proc/cpuinfo", "model name");
    cpu = cpu.substr(cpu.find(':') == std::string::npos ? 0 : cpu.find(':') + 2);
    std::string kernel;
    std::ifstream("/proc/sys/kernel/osrelease") >> kernel;
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("machine: %u cores (nproc), %s, Linux %s, load average %s\n", std::thread::hardware_concurrency(),
                cpu.c_str(), kernel.c_str(), load.c_str());
    std::fflush(stdout);
}

// Qt's notes about the offscreen platform's limits are not results.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("propagateSizeHints")) || message.contains(QLatin1String("XDG_RUNTIME_DIR"))
        || message.contains(QLatin1String("does not support raise()")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietMessages);
    QApplication app(argc, argv);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/wirescribe-bench-XXXXXX"));
    TBenchOptions options;
    options.Folder = folder.path();

    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> figures;
    bool soak = false;
    double minutes = 10, rate = 92160;
    int load = 0;
    bool throughSer2Net = false;
    double replaySpan = 60;
    int resumeRounds = 10;
    double tapSpan = 60;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&] { return i + 1 < args.size() ? std::stod(args[++i]) : 0.0; };
        if (a == "--quick") {
            options.Span = 5;
            options.LoadSpan = 10;
            options.PauseSpan = 3;
            options.PlaybackBytes = 5'000'000;
            options.Pauses = 12;
            options.StartupRuns = 5;
            resumeRounds = 4;
        } else if (a == "--span")
            options.Span = value();
        else if (a == "--load-span")
            options.LoadSpan = value();
        else if (a == "--load")
            load = static_cast<int>(value());
        else if (a == "--load-in-same-session")
            options.LoadOwnSessions = false;
        else if (a == "--pause-span")
            options.PauseSpan = value();
        else if (a == "--playback-mb")
            options.PlaybackBytes = static_cast<uint64_t>(value() * 1e6);
        else if (a == "--pauses")
            options.Pauses = static_cast<int>(value());
        else if (a == "--startup-runs")
            options.StartupRuns = static_cast<int>(value());
        else if (a == "--replay-span")
            replaySpan = value();
        else if (a == "--dump-mb")
            options.DumpBytes = static_cast<int64_t>(value() * 1e6);
        else if (a == "--frames-mb")
            options.FramesBytes = static_cast<int64_t>(value() * 1e6);
        else if (a == "--frames-tshark-mb")
            options.FramesTsharkBytes = static_cast<int64_t>(value() * 1e6);
        else if (a == "--view-mb")
            options.ViewBytes = static_cast<int64_t>(value() * 1e6);
        else if (a == "--view-span")
            options.ViewSpan = value();
        else if (a == "--tap-span")
            tapSpan = value();
        else if (a == "--resume-rounds")
            resumeRounds = static_cast<int>(value());
        else if (a == "--minutes")
            minutes = value();
        else if (a == "--rate")
            rate = value();
        else if (a == "soak")
            soak = true;
        else if (a == "--ser2net")
            throughSer2Net = true;
        else if ((a.size() == 2 && a[0] == 'P') || a == "P1L" || a == "P1C" || a == "P6C" || a == "P1N" || a == "D1"
                 || a == "F1" || a == "V1" || a == "V2" || a == "P7C" || a == "G1" || a == "P4C" || a == "T1")
            figures.push_back(a);
        else {
            std::fprintf(stderr, "wirescribe_bench: unknown argument '%s'\n", a.c_str());
            return 2;
        }
    }

    PrintMachine();
    if (soak) return RunSoak(options, minutes, rate, load, throughSer2Net);
    if (figures.empty()) figures = {"P5", "P3", "P4", "P2", "P1", "P1L", "P7"};
    for (const std::string& figure : figures) {
        if (figure == "P1")
            BenchRecordRate(options);
        else if (figure == "P1L")
            BenchRecordUnderLoad(options);
        else if (figure == "P2")
            BenchPlaybackSpeed(options);
        else if (figure == "P3")
            BenchCpu(options);
        else if (figure == "P4")
            BenchPauseAccuracy(options);
        else if (figure == "P5")
            BenchStartup(options);
        else if (figure == "P6")
            BenchReplayAccuracy(options, replaySpan);
        else if (figure == "P1C")
            BenchCliRecordRate(options);
        else if (figure == "P6C")
            BenchCliReplayAccuracy(options, replaySpan);
        else if (figure == "D1")
            BenchDump(options);
        else if (figure == "F1")
            BenchFrames(options);
        else if (figure == "V1")
            BenchViewerOpen(options);
        else if (figure == "V2")
            BenchViewerFollow(options);
        else if (figure == "P7")
            BenchResume(options, resumeRounds);
        else if (figure == "P7C")
            BenchResumeCpu(options);
        else if (figure == "P1N")
            BenchNetRecordRate(options);
        else if (figure == "G1")
            BenchPauseEventGaps(options);
        else if (figure == "P4C")
            BenchCliPauseCpu(options);
        else if (figure == "T1")
            BenchTap(options, tapSpan);
    }
    return 0;
}
