// P2: unpaced playback of a large random file into a pty whose far end
// drains to a hash, beside `cat file > pty`. P4: the pauses of paced
// playback as the far end sees them, beside a process that sleeps between
// groups.

#include "bench/Figures.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Ok stays false unless the far end's count and hash both match the file; Seconds means something
// only when Ok is true.
struct TPlaybackRun {
    bool Ok = false;
    double Seconds = 0;
};

// The drain's report checked against the file.
bool Drained(TPeerProcess& peer, uint64_t size, uint64_t hash, double seconds)
{
    // The peer answers "drained <bytes> <hash>", the hash in hex, hence base 16. A count that
    // matches with a different hash still fails, so altered or reordered bytes are caught as well
    // as lost ones.
    const QStringList drained = peer.WaitLine(QStringLiteral("drained"), seconds);
    return drained.size() == 3 && drained[1].toULongLong() == size && drained[2].toULongLong(nullptr, 16) == hash;
}

TPlaybackRun PlayWithProgram(const TBenchOptions& options, const QString& file, uint64_t size, uint64_t hash)
{
    TPeerProcess peer({QStringLiteral("drain"), QString::number(size)});
    TBenchWindow window(options.Folder, peer.SlavePath(), BenchIni(921600, QString()));
    TPlaybackRun run;
    if (!window.OpenPort()) return run;
    // The clock starts once the port is open, so building the window is not counted. It stops at
    // the drain's report, when the far end has read the last byte, not when the last write
    // returns.
    const double start = WallSeconds();
    window.Playback(file);
    run.Ok = Drained(peer, size, hash, 60);
    run.Seconds = WallSeconds() - start;
    return run;
}

TPlaybackRun PlayWithCat(const QString& file, uint64_t size, uint64_t hash)
{
    TPeerProcess peer({QStringLiteral("drain"), QString::number(size)});
    const double start = WallSeconds();
    // cat gets no arguments: the file and the pty are handed over as its input and output. Its
    // launch falls inside the measured time.
    TChild cat(QStringLiteral("cat"), {}, file, QString::fromStdString(peer.SlavePath()));
    TPlaybackRun run;
    run.Ok = Drained(peer, size, hash, 600);
    run.Seconds = WallSeconds() - start;
    return run;
}

std::string Describe(const TPlaybackRun& run, uint64_t size)
{
    // Checked first because a failed run may have Seconds at 0, which the rate below divides by.
    if (!run.Ok) return "FAILED (the bytes received differ from the file)";
    return Fixed(run.Seconds, 2) + " s (" + Fixed(static_cast<double>(size) / run.Seconds / 1e6, 2) + " MB/s)";
}

// Errors against the requested delay, in milliseconds: positive is a pause too long, negative one
// too short. With 40 pauses the p99 index is 39, so P99Ms is then simply the largest error.
struct TGapStats {
    bool Ok = false;
    size_t Count = 0;
    double MinMs = 0, MedianMs = 0, P99Ms = 0;
};

// Reads "gaps <n> <us> ...", so the silences start at word 2. For a delay of 0.25 s, a silence of
// 250400 us becomes 250.4 - 250 = +0.4 ms.
TGapStats Stats(const QStringList& line, size_t expected, double delay)
{
    TGapStats stats;
    // One pause missing or one silence too many rejects the whole run, since the errors could no
    // longer be matched to the pauses asked for.
    if (line.size() < 2 || line[1].toULongLong() != expected) return stats;
    std::vector<double> errors;
    for (qsizetype i = 2; i < line.size(); ++i) errors.push_back(line[i].toDouble() / 1000 - delay * 1000);
    if (errors.empty()) return stats;
    std::sort(errors.begin(), errors.end());
    stats.Ok = true;
    stats.Count = errors.size();
    stats.MinMs = errors.front();
    // For an even count this is the upper of the two middle values: index 20 of 40.
    stats.MedianMs = errors[errors.size() / 2];
    // Nearest rank.
    stats.P99Ms = errors[std::min(errors.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(errors.size())))];
    return stats;
}

std::string Signed(double ms)
{
    // Only the plus has to be added; a negative number brings its own sign.
    return (ms >= 0 ? "+" : "") + Fixed(ms, 2);
}

std::string Describe(const TGapStats& stats)
{
    if (!stats.Ok) return "FAILED (not every pause was seen)";
    return "min " + Signed(stats.MinMs) + " / median " + Signed(stats.MedianMs) + " / p99 " + Signed(stats.P99Ms)
           + " ms over " + std::to_string(stats.Count) + " pauses";
}

// A file of `groups` groups of `group` bytes; with `special`, each group
// ends with it and holds it nowhere else.
uint64_t WriteGroups(const QString& path, int groups, int group, int special)
{
    std::mt19937 random(11);
    std::string bytes;
    for (int g = 0; g < groups; ++g)
        for (int i = 0; i < group; ++i) {
            int byte = static_cast<int>(random() & 0xFF);
            // Flipping the lowest bit always gives a different value: with special 0x0A, a random
            // 0x0A inside a group becomes 0x0B. A negative special leaves the random bytes alone.
            if (special >= 0) byte = i == group - 1 ? special : (byte == special ? byte ^ 1 : byte);
            bytes += static_cast<char>(byte);
        }
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return bytes.size();
}

}  // namespace

void BenchPlaybackSpeed(const TBenchOptions& options)
{
    const QString file = options.Folder + QStringLiteral("/p2.bin");
    const uint64_t size = options.PlaybackBytes;
    // One file and one hash serve both runs, so cat and the program are held to the same bytes.
    const uint64_t hash = WriteRandomFile(file, size, 5);
    const TPlaybackRun cat = PlayWithCat(file, size, hash);
    const TPlaybackRun program = PlayWithProgram(options, file, size, hash);
    QFile::remove(file);
    // The ratio is cat's time over the program's, so higher is better for the program: 1 s against
    // 2 s gives 0.500.
    PrintFigure("P2 playback unpaced, " + Fixed(static_cast<double>(size) / 1e6, 0) + " MB random file",
                Describe(program, size), "cat file > pty: " + Describe(cat, size),
                program.Ok && cat.Ok ? Fixed(cat.Seconds / program.Seconds, 3) : "-", ">= 0.3");
}

void BenchPauseAccuracy(const TBenchOptions& options)
{
    constexpr double kDelay = 0.25;
    constexpr int kGroup = 64;
    const int pauses = options.Pauses;
    const QString threshold = QString::number(static_cast<int>(kDelay * 1e6 / 2));
    const QString file = options.Folder + QStringLiteral("/p4.bin");

    // The platform's own pause: sleep between groups written to the pty.
    TGapStats baseline;
    {
        const uint64_t size = static_cast<uint64_t>(kGroup) * static_cast<uint64_t>(pauses + 1);
        TPeerProcess peer({QStringLiteral("gaps"), QString::number(size), threshold});
        TChild pace(BenchToolPath(QStringLiteral("bench_peer")),
                    {QStringLiteral("pace"), QString::fromStdString(peer.SlavePath()), QString::number(kGroup),
                     QString::number(static_cast<int>(kDelay * 1e6)), QString::number(pauses)},
                    QString(), QString());
        baseline =
            Stats(peer.WaitLine(QStringLiteral("gaps"), pauses * kDelay + 30), static_cast<size_t>(pauses), kDelay);
    }

    for (const int type : {1, 2}) {
        const int special = type == 2 ? 0x0A : -1;
        const uint64_t size = WriteGroups(file, pauses + 1, kGroup, special);
        const QString playbackOptions =
            QStringLiteral("PlaybackType=%1\nCharCount=%2\nSpecialChar=0A\nDelayInSecs=0.25\n").arg(type).arg(kGroup);
        TPeerProcess peer({QStringLiteral("gaps"), QString::number(size), threshold});
        TGapStats stats;
        {
            TBenchWindow window(options.Folder, peer.SlavePath(), BenchIni(921600, playbackOptions));
            if (window.OpenPort()) {
                window.Playback(file);
                stats = Stats(peer.WaitLine(QStringLiteral("gaps"), 30), static_cast<size_t>(pauses), kDelay);
            }
        }
        PrintFigure("P4 pause error, type " + std::to_string(type) + " at 0.25 s", Describe(stats),
                    "sleep 0.25 s between writes: " + Describe(baseline),
                    stats.Ok && baseline.Ok && baseline.P99Ms != 0 ? Fixed(stats.P99Ms / baseline.P99Ms, 1) + " (p99)"
                                                                   : "-",
                    "never short (min >= 0), p99 <= +2 ms");
    }
    QFile::remove(file);
}
