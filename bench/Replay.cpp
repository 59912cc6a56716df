// P6: replay accuracy. A sender thread writes bursty traffic into a pty on a
// random schedule while the window records it; then the window plays the
// recording back "As Recorded" into a second pty whose reader thread
// timestamps what arrives. The gaps between the chunks' first bytes as
// received are compared with the gaps as they were sent. Baseline: a
// minimal replayer (a thread that sleeps until each chunk's time in the
// timing file, then writes it) on the same path, a pty's port end to a
// reader of its far end, its arrivals timed by the same reader; and how
// closely the sender kept its own schedule.

#include "bench/Replay.h"

#include "recordings/TimingFile.h"
#include "tests/support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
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

}  // namespace

// Counted from the steady clock's own epoch, so only differences mean anything; setting the system
// time does not disturb them. TSender turns such a value back into a time point.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::vector<TChunk> MakeSchedule(double seconds, std::string& bytes)
{
    // A fixed seed and plain remainders, not library distributions, make the schedule repeat. The
    // order of the random calls is part of it: one more or fewer changes what comes after.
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
        // burst counts the chunks that will be followed by another at the same due time. Drawn as
        // 2, it drops to 1 after the next chunk and to 0 after the second, and the third falls
        // through and moves due on, so a draw of n gives n + 1 chunks back to back.
        if (burst > 0) {
            --burst;
            continue;  // the next one back to back
        }
        if (random() % 15 == 0) burst = 2 + static_cast<int>(random() % 4);
        due += static_cast<int64_t>(random() % 500001) * 1000;
    }
    return chunks;
}

namespace {

// A write may take only part of the data, and a full pty takes nothing on a non-blocking
// descriptor. Then poll waits up to 10 ms for room and the write is tried again from the first
// byte not yet taken.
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

// When the read holding byte `offset` returned.
int64_t ArrivalOf(const TArrivals& arrivals, size_t offset)
{
    // Ends holds running totals, so the first one greater than the offset belongs to the read with
    // that byte. With ends 100 and 250, offset 99 is in the first read and offset 100 in the
    // second.
    const auto it = std::upper_bound(arrivals.Ends.begin(), arrivals.Ends.end(), offset);
    return it == arrivals.Ends.end() ? -1 : arrivals.Times[static_cast<size_t>(it - arrivals.Ends.begin())];
}

}  // namespace

TSender::TSender(int fd, std::vector<TChunk>& chunks, const std::string& bytes)
    : FThread([this, fd, &chunks, &bytes] {
          const int64_t start = NowNs();
          for (TChunk& chunk : chunks) {
              std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(start + chunk.DueNs)));
              chunk.SentNs = NowNs();
              WriteAll(fd, bytes.data() + chunk.Offset, chunk.Size);
          }
          FDone = true;
      })
{}

TSender::~TSender()
{
    // There is no stop flag: this blocks until the whole schedule is written, and ReplayMinimal
    // uses that as its wait.
    FThread.join();
}

TReceiver::TReceiver(int master, size_t count)
    : FThread([this, master, count] { Run(master, count); })
{}

TReceiver::~TReceiver()
{
    FStop = true;
    FThread.join();
}

void TReceiver::Run(int master, size_t count)
{
    std::vector<char> buffer(1 << 16);
    size_t received = 0;
    while (received < count && !FStop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        // Taken when poll reports data, before the read copies it, so the copying is not counted
        // in the arrival time.
        const int64_t now = NowNs();
        const ssize_t n = read(master, buffer.data(), buffer.size());
        if (n <= 0) continue;
        received += static_cast<size_t>(n);
        FArrivals.Ends.push_back(received);
        FArrivals.Times.push_back(now);
    }
    // Set after the last entry, this is what lets another thread read FArrivals without a lock. A
    // stop before count bytes leaves it false.
    FDone = received >= count;
}

QString AsRecordedOptions()
{
    return QStringLiteral("PlaybackType=3\nCharCount=0\nSpecialChar=00\nDelayInSecs=0\n");
}

bool ReplayWithWindow(const TBenchOptions& options, const QString& file, size_t count, TArrivals& arrivals)
{
    // The pty is declared before the receiver, so the reader thread is joined before the pty
    // object goes. The caller's arrivals are written only on success.
    TPty line;
    const TReceiver receiver(line.MasterFd(), count);
    TBenchWindow window(options.Folder, line.SlavePath(), BenchIni(921600, AsRecordedOptions()));
    if (!window.OpenPort()) return false;
    window.Playback(file);
    if (!RunEventsUntil([&] { return receiver.Complete(); }, 10)) return false;
    arrivals = receiver.Arrivals();
    return true;
}

bool ReplayMinimal(const std::vector<TChunk>& chunks, const std::string& bytes, const std::vector<int64_t>& times,
                   TArrivals& arrivals)
{
    // The first time is the origin for the others, so a first chunk that the timing file does not
    // cover (-1) leaves nothing to count from.
    if (chunks.empty() || times.size() != chunks.size() || times.front() < 0) return false;
    TPty line;
    const int port = open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port < 0) return false;
    termios raw{};
    tcgetattr(port, &raw);
    // Without raw mode the line could alter the random bytes, for instance sending a newline as
    // two bytes, and the received count and offsets would no longer match.
    cfmakeraw(&raw);
    tcsetattr(port, TCSANOW, &raw);
    std::vector<TChunk> schedule = chunks;
    // Times of 5000 and 9000 become 0 and 4000. A later chunk without a time (-1) would come out
    // negative and is held at 0, which sends it as soon as its turn comes.
    for (size_t i = 0; i < schedule.size(); ++i) schedule[i].DueNs = std::max<int64_t>(times[i] - times.front(), 0);
    const TReceiver receiver(line.MasterFd(), bytes.size());
    {
        const TSender sender(port, schedule, bytes);
    }
    const bool complete = RunEventsUntil([&] { return receiver.Complete(); }, 10);
    close(port);
    if (complete) arrivals = receiver.Arrivals();
    return complete;
}

std::vector<int64_t> DueTimes(const std::vector<TChunk>& chunks)
{
    std::vector<int64_t> times;
    for (const TChunk& chunk : chunks) times.push_back(chunk.DueNs);
    return times;
}

std::vector<int64_t> SentTimes(const std::vector<TChunk>& chunks)
{
    std::vector<int64_t> times;
    for (const TChunk& chunk : chunks) times.push_back(chunk.SentNs);
    return times;
}

std::vector<int64_t> ArrivalTimes(const std::vector<TChunk>& chunks, const TArrivals& arrivals)
{
    std::vector<int64_t> times;
    for (const TChunk& chunk : chunks) times.push_back(ArrivalOf(arrivals, chunk.Offset));
    return times;
}

std::vector<int64_t> TimingFileTimes(const std::vector<TChunk>& chunks, const QString& file, size_t size)
{
    std::vector<int64_t> times;
    const TTimingCheck check = ReadTimingFile(file.toStdString(), static_cast<int64_t>(size));
    const std::vector<TReplayChunk> schedule = check.Ok ? ReplaySchedule(check.File) : std::vector<TReplayChunk>();
    for (const TChunk& chunk : chunks) {
        // The entry before the first one with a greater offset is the one covering the chunk's
        // first byte. With entries at 0 and 100, a chunk at 60 gets the time of the entry at 0,
        // turned from microseconds into nanoseconds.
        const auto it = std::upper_bound(schedule.begin(), schedule.end(), static_cast<int64_t>(chunk.Offset),
                                         [](int64_t offset, const TReplayChunk& c) { return offset < c.Offset; });
        times.push_back(it == schedule.begin() ? -1 : (it - 1)->DueMicros * 1000);
    }
    return times;
}

// Only differences within each list are used, so the two may have different origins, such as the
// steady clock and the start of a recording. Fewer than two times give the zero defaults.
TErrorStats GapErrors(const std::vector<int64_t>& actual, const std::vector<int64_t>& expected)
{
    std::vector<double> errors;
    for (size_t i = 1; i < actual.size() && i < expected.size(); ++i) {
        const double actualGap = static_cast<double>(actual[i] - actual[i - 1]);
        const double expectedGap = static_cast<double>(expected[i] - expected[i - 1]);
        errors.push_back(std::abs(actualGap - expectedGap) / 1e6);
    }
    TErrorStats stats;
    if (errors.empty()) return stats;
    std::sort(errors.begin(), errors.end());
    stats.Count = errors.size();
    stats.P50Ms = errors[errors.size() / 2];
    // The list is sorted by now. 250 errors give index 247, the third largest, while with fewer
    // than 100 this is the maximum itself.
    stats.P99Ms = errors[std::min(errors.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(errors.size())))];
    stats.MaxMs = errors.back();
    const double actualSpan = static_cast<double>(actual.back() - actual.front());
    const double expectedSpan = static_cast<double>(expected.back() - expected.front());
    // Signed, unlike the gap errors: a span of 1002.5 ms against 1000 gives +2.5, so small delays
    // that add up over the run show here.
    stats.EndMs = (actualSpan - expectedSpan) / 1e6;
    return stats;
}

std::string GapErrorText(const TErrorStats& stats)
{
    return "p99 |gap error| " + Fixed(stats.P99Ms, 2) + " ms (median " + Fixed(stats.P50Ms, 3) + ", max "
           + Fixed(stats.MaxMs, 2) + ") over " + std::to_string(stats.Count) + " gaps";
}

std::string GapErrorAndEndText(const TErrorStats& stats)
{
    return GapErrorText(stats) + "; end " + (stats.EndMs >= 0 ? "+" : "") + Fixed(stats.EndMs, 2) + " ms";
}

std::string WorstGapsText(const std::vector<int64_t>& actual, const std::vector<int64_t>& expected, size_t count)
{
    struct TGap {
        double ErrorMs;
        double ExpectedMs;
        size_t Chunk;
    };
    std::vector<TGap> gaps;
    for (size_t i = 1; i < actual.size() && i < expected.size(); ++i) {
        const double expectedGap = static_cast<double>(expected[i] - expected[i - 1]);
        const double actualGap = static_cast<double>(actual[i] - actual[i - 1]);
        gaps.push_back({(actualGap - expectedGap) / 1e6, expectedGap / 1e6, i});
    }
    std::sort(gaps.begin(), gaps.end(),
              [](const TGap& a, const TGap& b) { return std::abs(a.ErrorMs) > std::abs(b.ErrorMs); });
    std::string text;
    for (size_t i = 0; i < gaps.size() && i < count; ++i) {
        if (!text.empty()) text += ", ";
        text += (gaps[i].ErrorMs >= 0 ? "+" : "") + Fixed(gaps[i].ErrorMs, 2) + " ms after "
                + Fixed(gaps[i].ExpectedMs, 2) + " ms (chunk " + std::to_string(gaps[i].Chunk) + ")";
    }
    return text;
}

void BenchReplayAccuracy(const TBenchOptions& options, double seconds)
{
    std::string bytes;
    std::vector<TChunk> chunks = MakeSchedule(seconds, bytes);
    const QString file = options.Folder + QStringLiteral("/p6.bin");
    RemoveRecording(file);
    const std::string name = "P6 replay as recorded, " + Fixed(seconds, 0) + " s, " + std::to_string(chunks.size())
                             + " chunks, " + std::to_string(bytes.size()) + " bytes";

    // Recording: the sender keeps its schedule on its own thread.
    bool recorded = false;
    {
        TPty line;
        TBenchWindow window(options.Folder, line.SlavePath(), BenchIni(921600, QString()));
        if (window.OpenPort()) {
            window.StartRecording(file);
            {
                const TSender sender(line.MasterFd(), chunks, bytes);
                RunEventsUntil([&] { return sender.Done() && window.Form().FRecorder.BytesSaved() >= bytes.size(); },
                               seconds + 60);
            }
            window.StopRecording();
            recorded = window.Form().FRecorder.BytesSaved() == bytes.size();
        }
    }
    if (!recorded) {
        PrintFigure(name, "FAILED (the recording is not complete)", "-", "-", "p99 <= 2 ms, end within 5 ms");
        return;
    }

    // When the timing file says each chunk's first byte came.
    const std::vector<int64_t> recordedNs = TimingFileTimes(chunks, file, bytes.size());

    // Playback as recorded into a reader that timestamps arrivals.
    TArrivals arrivals;
    const bool played = ReplayWithWindow(options, file, bytes.size(), arrivals);
    RemoveRecording(file);
    if (!played) {
        PrintFigure(name, "FAILED (not every byte came back)", "-", "-", "p99 <= 2 ms, end within 5 ms");
        return;
    }

    // The same recording replayed by a minimal replayer on the same path.
    TArrivals minimalArrivals;
    const bool minimalPlayed = ReplayMinimal(chunks, bytes, recordedNs, minimalArrivals);

    // The two halves of the replay's error: sent -> timing file, timing file -> received.
    const std::vector<int64_t> sent = SentTimes(chunks);
    const std::vector<int64_t> received = ArrivalTimes(chunks, arrivals);
    const TErrorStats replay = GapErrors(received, sent);
    const std::vector<int64_t> minimalReceived = ArrivalTimes(chunks, minimalArrivals);
    const TErrorStats minimal = minimalPlayed ? GapErrors(minimalReceived, sent) : TErrorStats();
    const TErrorStats sender = GapErrors(sent, DueTimes(chunks));
    PrintFigure(name, GapErrorAndEndText(replay),
                minimalPlayed ? "a minimal replayer of the same recording: " + GapErrorAndEndText(minimal)
                              : std::string("FAILED (the minimal replayer lost bytes)"),
                minimal.P99Ms > 0 ? Fixed(replay.P99Ms / minimal.P99Ms, 1) + " (p99)" : "-",
                "p99 <= 2 ms, end within 5 ms");
    std::printf("  of which: recording (timing file vs sent) %s; playback (received vs timing file) %s; the minimal "
                "replayer's playback %s\n",
                GapErrorText(GapErrors(recordedNs, sent)).c_str(),
                GapErrorText(GapErrors(received, recordedNs)).c_str(),
                GapErrorText(GapErrors(minimalReceived, recordedNs)).c_str());
    std::printf("  sender vs its schedule: %s; Wirescribe / sender %s (p99)\n", GapErrorAndEndText(sender).c_str(),
                sender.P99Ms > 0 ? Fixed(replay.P99Ms / sender.P99Ms, 1).c_str() : "-");
    std::printf("  worst playback gaps (received vs timing file): %s\n",
                WorstGapsText(received, recordedNs, 5).c_str());
    if (minimalPlayed)
        std::printf("  worst gaps of the minimal replayer: %s\n",
                    WorstGapsText(minimalReceived, recordedNs, 5).c_str());
    std::fflush(stdout);
}
