// V1: the viewer window opening a 1 GB recording of 100,000 chunks: the time
// until its first rows are there and painted, until every row is indexed,
// and the resident memory above the main window alone, after scrolling to
// the end and back; beside the viewer opening a recording of one chunk. The
// recording's pages are dropped from the page cache first (as for a file
// recorded days ago).
//
// V2: the window's CPU while a viewer follows a recording at 92.2 KB/s,
// beside the same recording without a viewer, in the same run.

#include "bench/Figures.h"
#include "bench/Record.h"
#include "viewer/ViewerForm.h"

#include <QFile>
#include <QScrollBar>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// A recording of `bytes` bytes in `chunks` chunks of about equal length, 10
// ms apart, random bytes.
void WriteRecording(const std::string& path, int64_t bytes, int64_t chunks)
{
    std::mt19937_64 random(5);
    std::ofstream record(path, std::ios::binary | std::ios::trunc);
    std::ofstream timing(path + ".timing", std::ios::binary | std::ios::trunc);
    timing << "# wirescribe timing 1\n# offset length microseconds\n"
           << "segment start=2026-12-16T06:30:00.123Z line=921600,8,N,1 flow=none offset=0\n";
    std::vector<uint64_t> block(1 << 17);
    int64_t offset = 0;
    for (int64_t i = 0; i < chunks; ++i) {
        const int64_t length = bytes * (i + 1) / chunks - offset;
        timing << offset << ' ' << length << ' ' << i * 10000 << '\n';
        offset += length;
    }
    for (int64_t left = bytes; left > 0;) {
        for (uint64_t& word : block) word = random();
        const auto n = std::min<int64_t>(left, static_cast<int64_t>(block.size() * sizeof(uint64_t)));
        record.write(reinterpret_cast<const char*>(block.data()), n);
        left -= n;
    }
}

// Out of the page cache: the first reads go to the disk.
void DropFromCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

struct TOpenRun {
    double FirstRows = -1;  // seconds from the click to the first rows painted
    double Indexed = -1;  // seconds until every row is indexed
    int64_t Rows = 0;
};

TOpenRun OpenViewer(TBenchWindow& window, const QString& path)
{
    TOpenRun run;
    const double start = WallSeconds();
    TViewerForm* viewer = window.Form().OpenViewer(path);
    viewer->resize(900, 600);
    if (RunEventsUntil([&] { return viewer->Model->rowCount() > 0; }, 30)) {
        viewer->RowsView->viewport()->repaint();
        run.FirstRows = WallSeconds() - start;
    }
    if (RunEventsUntil([&] { return !viewer->Index().Indexing(); }, 120)) run.Indexed = WallSeconds() - start;
    run.Rows = viewer->Index().Rows();
    // Through the rows as a user would look at them: the end, the middle, the start.
    for (const double at : {1.0, 0.5, 0.0}) {
        QScrollBar* bar = viewer->RowsView->verticalScrollBar();
        bar->setValue(static_cast<int>(bar->maximum() * at));
        viewer->RowsView->viewport()->repaint();
        RunEventLoopFor(0.05);
    }
    return run;
}

std::string Seconds(double seconds)
{
    return seconds < 0 ? std::string("FAILED") : Fixed(seconds * 1000, 1) + " ms";
}

}  // namespace

void BenchViewerOpen(const TBenchOptions& options)
{
    const int64_t bytes = options.ViewBytes;
    constexpr int64_t Chunks = 100000;
    const std::string big = (options.Folder + QStringLiteral("/v1-big.bin")).toStdString();
    const std::string small = (options.Folder + QStringLiteral("/v1-small.bin")).toStdString();
    WriteRecording(big, bytes, Chunks);
    WriteRecording(small, 100, 1);
    for (const std::string& path : {big, big + ".timing", small, small + ".timing"}) DropFromCache(path);

    TOpenRun smallRun, bigRun;
    long baseKib = 0, afterKib = 0;
    {
        // A port the window never opens: the window alone.
        TBenchWindow window(options.Folder, "/nonexistent/v1", BenchIni(921600, QString()));
        RunEventLoopFor(0.5);
        smallRun = OpenViewer(window, QString::fromStdString(small));
        for (TViewerForm* viewer : window.Form().findChildren<TViewerForm*>()) delete viewer;
        RunEventLoopFor(0.2);
        baseKib = CurrentRssKib();
        bigRun = OpenViewer(window, QString::fromStdString(big));
        afterKib = CurrentRssKib();
    }
    const double mb = static_cast<double>(bytes) / 1e6;
    PrintFigure("V1 viewer opening a " + Fixed(mb, 0) + " MB recording of " + std::to_string(bigRun.Rows)
                    + " chunks (not in the page cache): first rows painted",
                Seconds(bigRun.FirstRows) + " (all rows indexed after " + Seconds(bigRun.Indexed) + ")",
                "a recording of 1 chunk: " + Seconds(smallRun.FirstRows),
                bigRun.FirstRows > 0 && smallRun.FirstRows > 0 ? Fixed(bigRun.FirstRows / smallRun.FirstRows, 2) : "-",
                "first rows < 500 ms");
    PrintFigure("V1 resident memory with that viewer open, after scrolling to the end and back",
                Fixed(static_cast<double>(afterKib - baseKib) / 1024, 1) + " MiB above the window ("
                    + Fixed(static_cast<double>(afterKib) / 1024, 1) + " MiB in all)",
                "the main window (and a closed viewer) alone: " + Fixed(static_cast<double>(baseKib) / 1024, 1)
                    + " MiB",
                baseKib > 0 ? Fixed(static_cast<double>(afterKib) / static_cast<double>(baseKib), 2) : "-",
                "< 100 MiB above the window");
    for (const std::string& path : {big, small}) {
        std::remove(path.c_str());
        std::remove((path + ".timing").c_str());
    }
}

namespace {

struct TFollowRun {
    double Share = -1;  // CPU seconds per wall second
    TRecordRun Record;
    int64_t ViewerRows = -1;
    int64_t TimingLines = 0;
};

TFollowRun RecordAndMaybeFollow(const TBenchOptions& options, bool follow)
{
    constexpr double Rate = 92160;
    const double span = options.ViewSpan;
    TFollowRun run;
    TPeerProcess peer(PeerSendArgs(Rate, span));
    const QString file = options.Folder + QStringLiteral("/v2.bin");
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".timing"));
    {
        TBenchWindow window(options.Folder, peer.SlavePath(), BenchIni(LineRateFor(Rate), QString()));
        if (!window.OpenPort()) return run;
        window.StartRecording(file);
        TViewerForm* viewer = follow ? window.Form().OpenViewer(file) : nullptr;
        const double cpu = ProcessCpuSeconds(), wall = WallSeconds();
        peer.Say(QStringLiteral("go"));
        run.Record = FinishRecordRun(peer, file, span);
        run.Share = (ProcessCpuSeconds() - cpu) / (WallSeconds() - wall);
        window.StopRecording();
        if (viewer) {
            RunEventLoopFor(1.0);
            run.ViewerRows = viewer->Index().Rows();
        }
    }
    std::ifstream timing((file + QStringLiteral(".timing")).toStdString());
    std::string line;
    while (std::getline(timing, line)) run.TimingLines += !line.empty() && line[0] >= '0' && line[0] <= '9' ? 1 : 0;
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".timing"));
    return run;
}

std::string Percent(double share)
{
    return share < 0 ? std::string("FAILED") : Fixed(share * 100, 2) + " % of a core";
}

}  // namespace

void BenchViewerFollow(const TBenchOptions& options)
{
    const TFollowRun alone = RecordAndMaybeFollow(options, false);
    const TFollowRun following = RecordAndMaybeFollow(options, true);
    const auto describe = [](const TFollowRun& run) {
        return std::string(run.Record.Ok ? "" : ", recording FAILED") + ", " + std::to_string(run.Record.Lost)
               + " bytes lost";
    };
    PrintFigure("V2 CPU of the window recording at 92.2 KB/s for " + Fixed(options.ViewSpan, 0)
                    + " s with a viewer following it (" + std::to_string(following.ViewerRows) + " rows shown of "
                    + std::to_string(following.TimingLines) + " timing lines" + describe(following) + ")",
                Percent(following.Share) + " (the viewer's part: " + Percent(following.Share - alone.Share) + ")",
                "the same recording without a viewer: " + Percent(alone.Share) + describe(alone),
                alone.Share > 0 ? Fixed(following.Share / alone.Share, 2) : "-", "the viewer's part < 5 % of a core");
}
