// P7C: CPU while a recording waits for its vanished device (Resume on, a
// socat null-modem cable pulled out), beside the same wait with nothing else
// going on, in the same run: while a shell writes /dev/null in a loop (as
// every program's output sent there does), and while one makes and removes
// names in the folder of the device's link. For the window (this process)
// and for wirescribe-cli (a child, read from /proc). The shells' own CPU is
// theirs and not counted.

#include "bench/Figures.h"
#include "tests/support/SocatPair_posix.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Percent(double share)
{
    return Fixed(share * 100, 3) + " % of a core";
}

std::string Ratio(double value, double baseline)
{
    return baseline > 0 ? Fixed(value / baseline, 2) : "-";
}

// A shell running `script` for as long as the object lives.
class TShellLoop {
public:
    explicit TShellLoop(const QString& script)
    {
        FProcess.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        FProcess.waitForStarted(5000);
    }
    ~TShellLoop()
    {
        FProcess.kill();
        FProcess.waitForFinished(3000);
    }

private:
    QProcess FProcess;
};

// User and system CPU seconds of process `pid` so far; -1 when unknown.
double ChildCpuSeconds(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces: the fields count from after it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct TShares {
    double Idle = -1;
    double Writes = -1;
    double Names = -1;
};

// `measure(seconds)` gives the CPU share over that long: once alone, once
// beside each shell.
template <typename Measure>
TShares MeasureBesideShells(const QString& linkFolder, double span, Measure measure)
{
    TShares shares;
    shares.Idle = measure(span);
    {
        TShellLoop writes(QStringLiteral("while :; do : > /dev/null; done"));
        shares.Writes = measure(span);
    }
    {
        TShellLoop names(QStringLiteral("i=0; while :; do : > '%1/scratch.'$i; rm -f '%1/scratch.'$i; i=$((i+1)); done")
                             .arg(linkFolder));
        shares.Names = measure(span);
    }
    return shares;
}

void PrintShares(const std::string& who, const TShares& shares, double span)
{
    const std::string baseline = "same wait, nothing else: " + Percent(shares.Idle);
    PrintFigure("P7C CPU, " + who + " waiting for a vanished device, a shell writing /dev/null, " + Fixed(span, 0)
                    + " s",
                Percent(shares.Writes), baseline, Ratio(shares.Writes, shares.Idle), "<= 1 % of a core");
    PrintFigure("P7C CPU, " + who + " waiting, a shell making and removing names beside the device's link, "
                    + Fixed(span, 0) + " s",
                Percent(shares.Names), baseline, Ratio(shares.Names, shares.Idle), "<= 10 % of a core");
}

}  // namespace

void BenchResumeCpu(const TBenchOptions& options)
{
    if (!TSocatPair::Available()) {
        std::printf("P7C: not measured: socat is not installed\n");
        return;
    }
    const double span = options.PauseSpan;
    const QString linkFolder = options.Folder + QStringLiteral("/p7c");
    QDir().mkpath(linkFolder);
    TSocatPair cable((linkFolder + QStringLiteral("/dev")).toStdString(),
                     (linkFolder + QStringLiteral("/far")).toStdString());
    if (!cable.Start()) {
        std::printf("P7C: FAILED, socat did not start\n");
        return;
    }
    const QString file = options.Folder + QStringLiteral("/p7c.bin");
    const QString ini = BenchIni(115200, QString()) + QStringLiteral("[RecordOptions]\nResume=1\n");

    TShares window;
    {
        TBenchWindow bench(options.Folder, cable.PortLink(), ini);
        if (!bench.OpenPort()) {
            std::printf("P7C: FAILED, the port did not open\n");
            return;
        }
        bench.StartRecording(file);
        cable.Stop();
        if (RunEventsUntil([&] { return bench.Form().FRecorder.WaitingForDevice(); }, 10)) {
            window = MeasureBesideShells(linkFolder, span, [](double seconds) {
                const double cpu = ProcessCpuSeconds(), wall = WallSeconds();
                RunEventLoopFor(seconds);
                return (ProcessCpuSeconds() - cpu) / (WallSeconds() - wall);
            });
        }
        bench.StopRecording();
    }
    RemoveRecording(file);
    PrintShares("the window", window, span);

    TShares cli;
    {
        cable.Start();
        const QString settings = options.Folder + QStringLiteral("/p7c.ini");
        {
            QFile out(settings);
            if (out.open(QIODevice::WriteOnly)) out.write(ini.toUtf8());
        }
        QProcess process;
        process.setStandardOutputFile(options.Folder + QStringLiteral("/p7c.log"));
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral(WIRESCRIBE_CLI),
                      {QStringLiteral("record"), file, QStringLiteral("--device"),
                       QString::fromStdString(cable.PortLink()), QStringLiteral("--resume"),
                       QStringLiteral("--settings"), settings});
        process.waitForStarted(5000);
        const auto logHas = [&](const char* text) {
            QFile log(options.Folder + QStringLiteral("/p7c.log"));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains(text);
        };
        if (RunEventsUntil([&] { return logHas("Starting to record"); }, 10)) {
            cable.Stop();
            if (RunEventsUntil([&] { return logHas("waiting for it to return"); }, 10)) {
                const qint64 pid = process.processId();
                cli = MeasureBesideShells(linkFolder, span, [pid](double seconds) {
                    const double cpu = ChildCpuSeconds(pid), wall = WallSeconds();
                    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                    return (ChildCpuSeconds(pid) - cpu) / (WallSeconds() - wall);
                });
            }
        }
        process.kill();
        process.waitForFinished(3000);
        QFile::remove(settings);
        QFile::remove(options.Folder + QStringLiteral("/p7c.log"));
    }
    RemoveRecording(file);
    PrintShares("wirescribe-cli", cli, span);
}
