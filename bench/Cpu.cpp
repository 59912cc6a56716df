// P3: the program's CPU time per wall second (a) with the port open and
// recording while nothing arrives, (b) while a playback pause runs; each
// beside the same window idle (port closed, nothing running) in the same run.

#include "bench/Figures.h"

#include <QFile>

namespace {

std::string Percent(double share)
{
    return Fixed(share * 100, 3) + " % of a core";
}

// CPU share while the window's own event loop runs for `seconds`.
double IdleWindowShare(const TBenchOptions& options, const std::string& slavePath, double seconds)
{
    TBenchWindow window(options.Folder, slavePath, BenchIni(921600, QString()));
    const double cpu = ProcessCpuSeconds(), wall = WallSeconds();
    RunEventLoopFor(seconds);
    return (ProcessCpuSeconds() - cpu) / (WallSeconds() - wall);
}

}  // namespace

void BenchCpu(const TBenchOptions& options)
{
    const double span = options.PauseSpan;
    // A peer that holds the line and sends nothing.
    TPeerProcess peer({QStringLiteral("drain"), QStringLiteral("1000000000000")});

    const double idle = IdleWindowShare(options, peer.SlavePath(), span);
    double recording = -1;
    {
        const QString file = options.Folder + QStringLiteral("/p3a.bin");
        TBenchWindow window(options.Folder, peer.SlavePath(), BenchIni(921600, QString()));
        if (window.OpenPort()) {
            window.StartRecording(file);
            const double cpu = ProcessCpuSeconds(), wall = WallSeconds();
            RunEventLoopFor(span);
            recording = (ProcessCpuSeconds() - cpu) / (WallSeconds() - wall);
            window.StopRecording();
        }
        QFile::remove(file);
    }
    PrintFigure("P3a CPU, port open and recording, no data, " + Fixed(span, 0) + " s",
                recording < 0 ? "FAILED (port did not open)" : Percent(recording),
                "same window idle, port closed: " + Percent(idle),
                recording >= 0 && idle > 0 ? Fixed(recording / idle, 2) : "-", "<= 1 % of a core");

    // One block, a pause of `span` seconds, one more block: the end of the
    // file comes before the second pause.
    const double idleAgain = IdleWindowShare(options, peer.SlavePath(), span);
    double pausing = -1;
    double pauseWall = 0;
    {
        const QString file = options.Folder + QStringLiteral("/p3b.bin");
        WriteRandomFile(file, 2000, 3);
        const QString playbackOptions =
            QStringLiteral("PlaybackType=1\nCharCount=1000\nSpecialChar=00\nDelayInSecs=%1\n").arg(span, 0, 'f', 2);
        TPeerProcess drain({QStringLiteral("drain"), QStringLiteral("2000")});
        TBenchWindow window(options.Folder, drain.SlavePath(), BenchIni(921600, playbackOptions));
        if (window.OpenPort()) {
            const double cpu = ProcessCpuSeconds(), wall = WallSeconds();
            window.Playback(file);
            pauseWall = WallSeconds() - wall;
            pausing = (ProcessCpuSeconds() - cpu) / pauseWall;
        }
        QFile::remove(file);
    }
    PrintFigure("P3b CPU during a " + Fixed(span, 0) + " s playback pause (playback took " + Fixed(pauseWall, 2)
                    + " s)",
                pausing < 0 ? "FAILED (port did not open)" : Percent(pausing),
                "same window idle, port closed: " + Percent(idleAgain),
                pausing >= 0 && idleAgain > 0 ? Fixed(pausing / idleAgain, 1) : "-", "<= 5 % of a core");
}
