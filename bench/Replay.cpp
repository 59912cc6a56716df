// P6: replay accuracy. A sender thread writes bursty traffic into a pty on a
// random schedule while the window records it; then the window plays the
// recording back "As Recorded" into a second pty whose reader thread
// timestamps what arrives. The gaps between the chunks' first bytes as
// received are compared with the gaps as they were sent. Baseline: how
// closely the sender itself kept its own schedule.

#include "bench/Replay.h"

#include "mainwindow/TimingFile.h"
#include "tests/support/Pty.h"

#include <QFile>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct TChunk {
    size_t Offset = 0;
    size_t Size = 0;
    int64_t DueNs = 0;   // from the sender's start
    int64_t SentNs = 0;  // when its write began
};

// Chunks of 1 to 2000 bytes, 0 to 500 ms apart, with a burst of 3 to 6 chunks
// back to back now and then, until `seconds` are scheduled.
std::vector<TChunk> MakeSchedule(double seconds, std::string& bytes)
{
    std::mt19937_64 random(61);
    std::vector<TChunk> chunks;
    int64_t due = 0;
    int burst = 0;
    while (due < static_cast<int64_t>(seconds * 1e9)) {
        TChunk chunk;
        chunk.Offset = bytes.size();
        chunk.Size = 1 + random() % 2000;
        chunk.DueNs = due;
        chunks.push_back(chunk);
        for (size_t i = 0; i < chunk.Size; ++i) bytes += static_cast<char>(random() & 0xFF);
        if (burst > 0) {
            --burst;
            continue;  // the next one back to back
        }
        if (random() % 15 == 0) burst = 2 + static_cast<int>(random() % 4);
        due += static_cast<int64_t>(random() % 500001) * 1000;
    }
    return chunks;
}

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
        }
    }
}

// Reads the pty's master until `count` bytes came, noting when each read
// returned.
struct TArrivals {
    std::vector<size_t> Ends;      // bytes received after each read
    std::vector<int64_t> Times;    // when that read returned
};

void Receive(int master, size_t count, TArrivals& arrivals, const std::atomic<bool>& stop)
{
    std::vector<char> buffer(1 << 16);
    size_t received = 0;
    while (received < count && !stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const int64_t now = NowNs();
        const ssize_t n = read(master, buffer.data(), buffer.size());
        if (n <= 0) continue;
        received += static_cast<size_t>(n);
        arrivals.Ends.push_back(received);
        arrivals.Times.push_back(now);
    }
}

// When the read holding byte `offset` returned.
int64_t ArrivalOf(const TArrivals& arrivals, size_t offset)
{
    const auto it = std::upper_bound(arrivals.Ends.begin(), arrivals.Ends.end(), offset);
    return it == arrivals.Ends.end() ? -1 : arrivals.Times[static_cast<size_t>(it - arrivals.Ends.begin())];
}

struct TErrorStats {
    size_t Count = 0;
    double P50Ms = 0, P99Ms = 0, MaxMs = 0;
};

TErrorStats Stats(std::vector<double> absErrorsMs)
{
    TErrorStats stats;
    if (absErrorsMs.empty()) return stats;
    std::sort(absErrorsMs.begin(), absErrorsMs.end());
    stats.Count = absErrorsMs.size();
    stats.P50Ms = absErrorsMs[absErrorsMs.size() / 2];
    stats.P99Ms = absErrorsMs[std::min(absErrorsMs.size() - 1,
                                       static_cast<size_t>(0.99 * static_cast<double>(absErrorsMs.size())))];
    stats.MaxMs = absErrorsMs.back();
    return stats;
}

std::string Describe(const TErrorStats& stats)
{
    return "p99 |gap error| " + Fixed(stats.P99Ms, 2) + " ms (median " + Fixed(stats.P50Ms, 3) + ", max " +
           Fixed(stats.MaxMs, 2) + ") over " + std::to_string(stats.Count) + " gaps";
}

}  // namespace

void BenchReplayAccuracy(const TBenchOptions& options, double seconds)
{
    std::string bytes;
    std::vector<TChunk> chunks = MakeSchedule(seconds, bytes);
    const QString file = options.Folder + QStringLiteral("/p6.bin");
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".timing"));
    const std::string name = "P6 replay as recorded, " + Fixed(seconds, 0) + " s, " + std::to_string(chunks.size()) +
                             " chunks, " + std::to_string(bytes.size()) + " bytes";

    // Recording: the sender keeps its schedule on its own thread.
    bool recorded = false;
    {
        TPty line;
        TBenchWindow window(options.Folder, line.SlavePath(), BenchIni(921600, QString()));
        if (window.OpenPort()) {
            window.StartRecording(file);
            std::atomic<bool> sent{false};
            std::thread sender([&] {
                const int64_t start = NowNs();
                for (TChunk& chunk : chunks) {
                    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(start + chunk.DueNs)));
                    chunk.SentNs = NowNs();
                    WriteAll(line.MasterFd(), bytes.data() + chunk.Offset, chunk.Size);
                }
                sent = true;
            });
            RunEventsUntil([&] { return sent.load() && window.Form().FBytesSaved >= bytes.size(); }, seconds + 60);
            sender.join();
            window.StopRecording();
            recorded = window.Form().FBytesSaved == bytes.size();
        }
    }
    if (!recorded) {
        PrintFigure(name, "FAILED (the recording is not complete)", "-", "-", "p99 <= 2 ms, end within 5 ms");
        return;
    }

    // When the timing file says each chunk's first byte came.
    std::vector<int64_t> recordedNs;
    {
        const TTimingCheck check = ReadTimingFile(file.toStdString(), static_cast<int64_t>(bytes.size()));
        const std::vector<TReplayChunk> schedule = check.Ok ? ReplaySchedule(check.File) : std::vector<TReplayChunk>();
        for (const TChunk& chunk : chunks) {
            const auto it = std::upper_bound(schedule.begin(), schedule.end(), static_cast<int64_t>(chunk.Offset),
                                             [](int64_t offset, const TReplayChunk& c) { return offset < c.Offset; });
            recordedNs.push_back(it == schedule.begin() ? -1 : (it - 1)->DueMicros * 1000);
        }
    }

    // Playback as recorded into a reader that timestamps arrivals.
    TArrivals arrivals;
    bool played = false;
    {
        TPty line;
        std::atomic<bool> stop{false};
        std::thread receiver([&] { Receive(line.MasterFd(), bytes.size(), arrivals, stop); });
        {
            TBenchWindow window(options.Folder, line.SlavePath(),
                                BenchIni(921600, QStringLiteral("PlaybackType=3\nCharCount=0\nSpecialChar=00\n"
                                                                "DelayInSecs=0\n")));
            if (window.OpenPort()) {
                window.Playback(file);
                played = RunEventsUntil([&] { return !arrivals.Ends.empty() && arrivals.Ends.back() >= bytes.size(); },
                                        10);
            }
        }
        stop = true;
        receiver.join();
    }
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".timing"));
    if (!played) {
        PrintFigure(name, "FAILED (not every byte came back)", "-", "-", "p99 <= 2 ms, end within 5 ms");
        return;
    }

    std::vector<double> replayErrors, senderErrors, recordErrors, playErrors;
    for (size_t i = 1; i < chunks.size(); ++i) {
        // The two halves of the error: sent -> timing file, timing file -> received.
        const double recordedGap = static_cast<double>(recordedNs[i] - recordedNs[i - 1]);
        recordErrors.push_back(std::abs(recordedGap - static_cast<double>(chunks[i].SentNs - chunks[i - 1].SentNs)) / 1e6);
        playErrors.push_back(std::abs(static_cast<double>(ArrivalOf(arrivals, chunks[i].Offset) -
                                                          ArrivalOf(arrivals, chunks[i - 1].Offset)) -
                                      recordedGap) /
                             1e6);
        const double sentGap = static_cast<double>(chunks[i].SentNs - chunks[i - 1].SentNs);
        const double receivedGap =
            static_cast<double>(ArrivalOf(arrivals, chunks[i].Offset) - ArrivalOf(arrivals, chunks[i - 1].Offset));
        replayErrors.push_back(std::abs(receivedGap - sentGap) / 1e6);
        const double scheduledGap = static_cast<double>(chunks[i].DueNs - chunks[i - 1].DueNs);
        senderErrors.push_back(std::abs(sentGap - scheduledGap) / 1e6);
    }
    const double sentSpan = static_cast<double>(chunks.back().SentNs - chunks.front().SentNs);
    const double receivedSpan =
        static_cast<double>(ArrivalOf(arrivals, chunks.back().Offset) - ArrivalOf(arrivals, chunks.front().Offset));
    const double scheduledSpan = static_cast<double>(chunks.back().DueNs - chunks.front().DueNs);
    const TErrorStats replay = Stats(replayErrors);
    const TErrorStats sender = Stats(senderErrors);
    PrintFigure(name,
                Describe(replay) + "; end " + (receivedSpan >= sentSpan ? "+" : "") +
                    Fixed((receivedSpan - sentSpan) / 1e6, 2) + " ms",
                "sender vs its schedule: " + Describe(sender) + "; end " + (sentSpan >= scheduledSpan ? "+" : "") +
                    Fixed((sentSpan - scheduledSpan) / 1e6, 2) + " ms",
                sender.P99Ms > 0 ? Fixed(replay.P99Ms / sender.P99Ms, 1) + " (p99)" : "-",
                "p99 <= 2 ms, end within 5 ms");
    std::printf("  of which: recording (timing file vs sent) %s; playback (received vs timing file) %s\n",
                Describe(Stats(recordErrors)).c_str(), Describe(Stats(playErrors)).c_str());
    std::fflush(stdout);
}
