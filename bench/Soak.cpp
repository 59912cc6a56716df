// Soak: random data played out of the port into a peer that echoes it back,
// while the same window records what comes back, for a long time at a set
// rate, optionally beside CPU-bound processes. Reports the bytes compared
// against what was played, the mismatches, the "Input data lost" lines and
// resident memory sampled along the way.

#include "bench/Figures.h"
#include "bench/ReaderStats.h"
#include "tests/support/Ser2Net.h"

#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

struct TComparison {
    uint64_t Compared = 0;
    uint64_t Mismatches = 0;  // differing bytes, plus bytes missing or extra
    int64_t FirstDifference = -1;
};

// The record against `plays` copies of the played file, back to back.
TComparison Compare(const QString& played, int plays, const QString& recorded)
{
    std::ifstream source(played.toStdString(), std::ios::binary);
    const std::string one((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    std::ifstream record(recorded.toStdString(), std::ios::binary);
    TComparison result;
    std::vector<char> block(one.size());
    uint64_t expectedTotal = one.size() * static_cast<uint64_t>(plays);
    uint64_t recordedTotal = 0;
    for (int p = 0; p < plays && record; ++p) {
        record.read(block.data(), static_cast<std::streamsize>(block.size()));
        const size_t got = static_cast<size_t>(record.gcount());
        recordedTotal += got;
        for (size_t i = 0; i < got; ++i) {
            if (block[i] == one[i]) continue;
            if (result.Mismatches == 0) result.FirstDifference = static_cast<int64_t>(result.Compared + i);
            ++result.Mismatches;
        }
        result.Compared += got;
    }
    while (record.read(block.data(), static_cast<std::streamsize>(block.size())) || record.gcount() > 0)
        recordedTotal += static_cast<uint64_t>(record.gcount());
    const uint64_t sizeDifference =
        recordedTotal > expectedTotal ? recordedTotal - expectedTotal : expectedTotal - recordedTotal;
    if (sizeDifference > 0 && result.FirstDifference < 0)
        result.FirstDifference = static_cast<int64_t>(std::min(recordedTotal, expectedTotal));
    result.Mismatches += sizeDifference;
    return result;
}

}  // namespace

// The baseline under the same load: the same echo peer, closed by the least
// reader/writer that does what the program does (bench_peer loop) instead
// of the program. The echo peer's lost bytes, and the loop's own count.
struct TBaseline {
    uint64_t Lost = 0;
    uint64_t Written = 0;
    uint64_t Received = 0;
    uint64_t FirstDifference = 0;  // counted from 1; 0: none
    long long PeerGapMs = -1;
    bool Ok = false;
};

TBaseline RunBaseline(const TBenchOptions& options, double seconds, double rate, int loadProcesses, int group)
{
    TBaseline baseline;
    TCpuLoad load(loadProcesses, options.LoadOwnSessions);
    TPeerProcess peer({QStringLiteral("echo"), QString::number(LineRateFor(rate) / 10)});
    QProcess loop;
    loop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    loop.start(BenchToolPath(QStringLiteral("bench_peer")),
               {QStringLiteral("loop"), QString::fromStdString(peer.SlavePath()), QString::number(group),
                QString::number(seconds)});
    if (!loop.waitForStarted(10000)) return baseline;
    loop.waitForFinished(static_cast<int>((seconds + 60) * 1000));
    const QStringList looped = QString::fromLatin1(loop.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    peer.Say(QStringLiteral("quit"));
    const QStringList echoed = peer.WaitLine(QStringLiteral("echoed"), 10);
    if (looped.size() == 4 && looped[0] == QStringLiteral("looped") && echoed.size() == 5) {
        baseline.Written = looped[1].toULongLong();
        baseline.Received = looped[2].toULongLong();
        baseline.FirstDifference = looped[3].toULongLong();
        baseline.Lost = echoed[2].toULongLong();
        baseline.PeerGapMs = echoed[4].toLongLong();
        baseline.Ok = true;
    }
    return baseline;
}

int RunSoak(const TBenchOptions& options, double minutes, double rate, int loadProcesses, bool throughSer2Net)
{
    const QString played = options.Folder + QStringLiteral("/soak-played.bin");
    const QString recorded = options.Folder + QStringLiteral("/soak-recorded.bin");
    // About a minute of data per playback.
    const uint64_t fileSize = std::max<uint64_t>(65536, static_cast<uint64_t>(rate * 60));
    WriteRandomFile(played, fileSize, 17);
    QFile::remove(recorded);

    // Paced at `rate`: a fiftieth of a second's bytes, then a pause of
    // 0.02 s. A pty has no line rate: short blocks keep the bursts near what
    // a line would carry (the echo goes back at the line's rate). The steps
    // and the pause's millisecond clock cost time too, so the achieved rate,
    // printed at the end, is somewhat lower than `rate`.
    const int charCount = std::max(1, static_cast<int>(std::lround(rate / 50)));
    const QString playbackOptions =
        QStringLiteral("PlaybackType=1\nCharCount=%1\nSpecialChar=00\nDelayInSecs=0.02\n").arg(charCount);
    std::printf("soak: %.1f minutes at %.1f KB/s (blocks of %d bytes every 0.02 s, line %u baud), %llu-byte file per "
                "playback, %d CPU-bound processes beside it%s%s\n",
                minutes, rate / 1000, charCount, LineRateFor(rate), static_cast<unsigned long long>(fileSize),
                loadProcesses,
                loadProcesses == 0        ? ""
                : options.LoadOwnSessions ? " (own sessions)"
                                          : " (same session)",
                throughSer2Net ? ", the port through ser2net (rfc2217://127.0.0.1)" : "");
    std::fflush(stdout);

    std::vector<long> rssSamples;
    long peakKib = 0;
    double playSeconds = 0;
    int plays = 0;
    QStringList echoed;
    int lossLines = 0;
    int peerNice = 0;
    double windowStall = 0;
    TPosixReaderStats reader;
    {
        // Before the port opens: its reader asks for the observer as it starts.
        TReaderStats readerStats;
        TCpuLoad load(loadProcesses, options.LoadOwnSessions);
        // The echo goes back at the line's rate, as a device would send it.
        TPeerProcess peer({QStringLiteral("echo"), QString::number(LineRateFor(rate) / 10)});
        peerNice = peer.Nice();
        std::unique_ptr<TSer2Net> server;
        if (throughSer2Net) server = std::make_unique<TSer2Net>(peer.SlavePath());
        TBenchWindow window(options.Folder, server ? server->Rfc2217Url() : peer.SlavePath(),
                            BenchIni(LineRateFor(rate), playbackOptions));
        if (!window.OpenPort()) {
            std::printf("soak: FAILED, the port did not open\n");
            return 1;
        }
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { rssSamples.push_back(CurrentRssKib()); });
        sampler.start(30000);
        rssSamples.push_back(CurrentRssKib());
        // Whether the window's thread was held up: the longest time between
        // two ticks of a 5 ms timer (run also inside the playback's loop).
        QTimer ticker;
        double lastTick = WallSeconds();
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double now = WallSeconds();
            windowStall = std::max(windowStall, now - lastTick);
            lastTick = now;
        });
        ticker.start(5);
        readerStats.Reset();

        window.StartRecording(recorded);
        const double start = WallSeconds();
        const double end = start + minutes * 60;
        while (WallSeconds() < end) {
            window.Playback(played);
            ++plays;
        }
        playSeconds = WallSeconds() - start;
        // The last echoes still on their way back.
        qint64 last = -1;
        RunEventsUntil(
            [&] {
                const qint64 now = FileSize(recorded);
                const bool still = now == last;
                last = now;
                return still && now >= 0;
            },
            1.0);
        RunEventsUntil([&] { return static_cast<uint64_t>(FileSize(recorded)) >= fileSize * plays; }, 10);
        window.StopRecording();
        reader = readerStats.Figures();
        lossLines = window.Form().RecordLogMemo->toPlainText().count(QStringLiteral("Input data lost"));
        rssSamples.push_back(CurrentRssKib());
        peakKib = PeakRssKib();
        peer.Say(QStringLiteral("quit"));
        echoed = peer.WaitLine(QStringLiteral("echoed"), 10);
    }

    const TComparison comparison = Compare(played, plays, recorded);
    const uint64_t playedBytes = fileSize * static_cast<uint64_t>(plays);
    std::printf(
        "soak: %d playbacks in %.1f s (%.1f KB/s each way), %llu bytes played, %llu recorded, %llu compared, "
        "%llu mismatches (goal 0), echo peer (nice %d) lost %s bytes and held %s at the end, %d \"Input data lost\" "
        "lines\n",
        plays, playSeconds, static_cast<double>(playedBytes) / playSeconds / 1000,
        static_cast<unsigned long long>(playedBytes), static_cast<unsigned long long>(FileSize(recorded)),
        static_cast<unsigned long long>(comparison.Compared), static_cast<unsigned long long>(comparison.Mismatches),
        peerNice, echoed.size() == 5 ? echoed[2].toLatin1().constData() : "?",
        echoed.size() == 5 ? echoed[3].toLatin1().constData() : "?", lossLines);
    // Who did not read in time: the program's reader thread, the window's
    // thread, the echo peer.
    std::printf("soak: longest holds (ms): reader thread between reads %.1f, lock wait %.1f, ready to read %.1f, "
                "waiting for room %.1f, largest read %llu bytes of %llu reads; window thread %.1f; echo peer %s\n",
                reader.LongestReadGapNs / 1e6, reader.LongestLockWaitNs / 1e6, reader.LongestWakeToReadNs / 1e6,
                reader.LongestRoomWaitNs / 1e6, static_cast<unsigned long long>(reader.LargestRead),
                static_cast<unsigned long long>(reader.Reads), windowStall * 1000,
                echoed.size() == 5 ? echoed[4].toLatin1().constData() : "?");
    if (comparison.FirstDifference >= 0)
        std::printf("soak: the first difference is at byte %lld of the record\n",
                    static_cast<long long>(comparison.FirstDifference));
    std::string samples;
    for (const long kib : rssSamples) samples += " " + Fixed(kib / 1024.0, 1);
    std::printf("soak: resident memory at the start, every 30 s and at the end (MiB):%s; peak %.1f MiB (goal flat)\n",
                samples.c_str(), peakKib / 1024.0);
    QFile::remove(played);
    QFile::remove(recorded);

    // The baseline, as long and under the same load.
    const uint64_t programLost = echoed.size() == 5 ? echoed[2].toULongLong() : comparison.Mismatches;
    const TBaseline baseline = RunBaseline(options, playSeconds, rate, loadProcesses, charCount);
    if (!baseline.Ok) {
        std::printf("soak: baseline FAILED to run\n");
    } else {
        std::printf("soak baseline (bench_peer loop, blocks of %d bytes, each followed by 0.02 s, same load): "
                    "%llu written (%.1f KB/s), %llu received, first difference at byte %llu (0: none), echo peer "
                    "lost %llu bytes, longest hold %lld ms\n",
                    charCount, static_cast<unsigned long long>(baseline.Written),
                    static_cast<double>(baseline.Written) / playSeconds / 1000,
                    static_cast<unsigned long long>(baseline.Received),
                    static_cast<unsigned long long>(baseline.FirstDifference),
                    static_cast<unsigned long long>(baseline.Lost), baseline.PeerGapMs);
        const std::string ratio = baseline.Lost == 0 ? (programLost == 0 ? "1 (both 0)" : "inf")
                                                     : Fixed(static_cast<double>(programLost) / baseline.Lost, 2);
        PrintFigure("soak lost", std::to_string(programLost) + " bytes",
                    "bench_peer loop: " + std::to_string(baseline.Lost) + " bytes", ratio,
                    "0 lost, or program/baseline <= 1");
    }
    return comparison.Mismatches == 0 ? 0 : 1;
}
