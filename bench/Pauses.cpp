// Waiting through paced pauses, in the same run as a baseline:
//
// G1: the longest gap in the window's event handling while a paced playback
// (type 1, many short pauses) runs inside the Playback click, beside the
// same window idle. A 1 ms timer stamps every time the window handles its
// events; the gaps between stamps are what a user's click or a repaint may
// have to wait.
//
// P4C: the CPU wirescribe-cli spends over many short pauses (type 1, a
// pause after every byte), beside a process that sleeps as long between
// its writes (bench_peer pace). Both are children of the benchmark, their
// CPU read once each has ended.

#include "bench/Figures.h"

#include "rtl/Clock.h"

#include <QFile>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int PausedGroup = 16;
constexpr int PausedMs = 20;

struct TEventGaps {
    bool Ok = false;
    double LongestMs = 0;
    double P99Ms = 0;
    size_t Count = 0;
};

// Stamps the event handling of the window while `run` runs.
TEventGaps StampEvents(const std::function<bool()>& run)
{
    std::vector<int64_t> stamps;
    stamps.reserve(100000);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&stamps] { stamps.push_back(MonotonicNs()); });
    tick.start();
    TEventGaps gaps;
    gaps.Ok = run();
    tick.stop();
    std::vector<double> ms;
    for (size_t i = 1; i < stamps.size(); ++i) ms.push_back(static_cast<double>(stamps[i] - stamps[i - 1]) / 1e6);
    if (ms.empty()) {
        gaps.Ok = false;
        return gaps;
    }
    std::sort(ms.begin(), ms.end());
    gaps.Count = ms.size();
    gaps.LongestMs = ms.back();
    gaps.P99Ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    return gaps;
}

std::string GapsText(const TEventGaps& gaps)
{
    if (!gaps.Ok) return "FAILED";
    return "longest " + Fixed(gaps.LongestMs, 2) + " ms, p99 " + Fixed(gaps.P99Ms, 2) + " ms over "
           + std::to_string(gaps.Count) + " gaps";
}

// CPU seconds of the children the benchmark has waited for so far.
double WaitedChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `program` to its end; its CPU seconds, -1 when it failed.
double ChildCpu(const QString& program, const QStringList& args, double seconds)
{
    const double before = WaitedChildrenCpuSeconds();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForStarted(5000)) return -1;
    if (!process.waitForFinished(static_cast<int>(seconds * 1000))) {
        process.kill();
        process.waitForFinished(3000);
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return -1;
    return WaitedChildrenCpuSeconds() - before;
}

}  // namespace

void BenchPauseEventGaps(const TBenchOptions& options)
{
    const int pauses = std::max(options.Pauses, 1) * 2;
    const QString file = options.Folder + QStringLiteral("/g1.bin");
    const uint64_t size = static_cast<uint64_t>(PausedGroup) * static_cast<uint64_t>(pauses + 1);
    WriteRandomFile(file, size, 71);
    const QString pacing = QStringLiteral("PlaybackType=1\nCharCount=%1\nDelayInSecs=%2\n")
                               .arg(PausedGroup)
                               .arg(QString::number(PausedMs / 1000.0));
    TPeerProcess peer({QStringLiteral("drain"), QString::number(size)});
    TBenchWindow window(options.Folder, peer.SlavePath(), BenchIni(921600, pacing));
    if (!window.OpenPort()) {
        PrintFigure("G1 longest gap in event handling, paced pauses", "FAILED (port)", "-", "-", "");
        return;
    }
    const double span = pauses * PausedMs / 1000.0;
    const TEventGaps idle = StampEvents([span] {
        RunEventLoopFor(span);
        return true;
    });
    const TEventGaps paced = StampEvents([&] {
        window.Playback(file);
        return peer.WaitLine(QStringLiteral("drained"), 30).size() == 3;
    });
    PrintFigure("G1 longest gap in event handling, " + std::to_string(pauses) + " pauses of " + std::to_string(PausedMs)
                    + " ms (type 1)",
                GapsText(paced), "the same window idle: " + GapsText(idle),
                paced.Ok && idle.Ok && idle.LongestMs > 0 ? Fixed(paced.LongestMs / idle.LongestMs, 2) + " (longest)"
                                                          : "-",
                "no longer than an idle window's by more than a repaint");
    QFile::remove(file);
}

void BenchCliPauseCpu(const TBenchOptions& options)
{
    constexpr int pauseUs = 5000;
    const int pauses = std::max(options.Pauses, 1) * 10;
    const QString file = options.Folder + QStringLiteral("/p4c.bin");
    WriteRandomFile(file, static_cast<uint64_t>(pauses + 1), 72);
    double cli = -1;
    {
        TPeerProcess peer({QStringLiteral("drain"), QString::number(pauses + 1)});
        const QString ini = options.Folder + QStringLiteral("/p4c.ini");
        QFile iniFile(ini);
        iniFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
        iniFile.write((BenchIni(921600, QStringLiteral("PlaybackType=1\nCharCount=1\nDelayInSecs=0.005\n"))
                       + QStringLiteral("[Devices]\nCOM1=%1\n").arg(QString::fromStdString(peer.SlavePath())))
                          .toLocal8Bit());
        iniFile.close();
        cli = ChildCpu(QStringLiteral(WIRESCRIBE_CLI),
                       {QStringLiteral("play"), file, QStringLiteral("--settings"), ini, QStringLiteral("--device"),
                        QString::fromStdString(peer.SlavePath())},
                       pauses * pauseUs / 1e6 + 60);
        if (peer.WaitLine(QStringLiteral("drained"), 30).size() != 3) cli = -1;
    }
    double sleeper = -1;
    {
        TPeerProcess peer({QStringLiteral("drain"), QString::number(pauses + 1)});
        sleeper = ChildCpu(BenchToolPath(QStringLiteral("bench_peer")),
                           {QStringLiteral("pace"), QString::fromStdString(peer.SlavePath()), QStringLiteral("1"),
                            QString::number(pauseUs), QString::number(pauses)},
                           pauses * pauseUs / 1e6 + 60);
        if (peer.WaitLine(QStringLiteral("drained"), 30).size() != 3) sleeper = -1;
    }
    const auto perPause = [pauses](double seconds) {
        return seconds < 0 ? std::string("FAILED") : Fixed(seconds / pauses * 1e6, 1) + " us of CPU a pause";
    };
    PrintFigure("P4C wirescribe-cli CPU over " + std::to_string(pauses) + " pauses of 5 ms (type 1)", perPause(cli),
                "a process sleeping between its writes: " + perPause(sleeper),
                cli >= 0 && sleeper > 0 ? Fixed(cli / sleeper, 2) : "-", "no spin: about a sleeping process's");
    QFile::remove(file);
}
