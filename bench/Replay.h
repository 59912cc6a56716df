#pragma once
// P6: replay accuracy of playback "As Recorded" (bench/Replay.cpp), and what
// P6C (bench/Cli.cpp) measures with it: the sender's random schedule, a
// receiver that timestamps what arrives, and the gap statistics.

#include "bench/Figures.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// `seconds` of bursty traffic recorded, then replayed.
void BenchReplayAccuracy(const TBenchOptions& options, double seconds);

// The steady clock, in nanoseconds.
int64_t NowNs();

struct TChunk {
    size_t Offset = 0;
    size_t Size = 0;
    int64_t DueNs = 0;  // from the sender's start
    int64_t SentNs = 0;  // when its write began
};

// Chunks of 1 to 2000 bytes, 0 to 500 ms apart, with a burst of 3 to 6
// chunks back to back now and then, until `seconds` are scheduled; their
// bytes are appended to `bytes`. The same every run.
std::vector<TChunk> MakeSchedule(double seconds, std::string& bytes);

// Writes each chunk of `bytes` into `fd` when it is due, on a thread of its
// own, noting when its write began (SentNs). The chunks are the sender's
// until Done; the destructor waits for the last write.
class TSender {
public:
    TSender(int fd, std::vector<TChunk>& chunks, const std::string& bytes);
    ~TSender();
    bool Done() const { return FDone; }

private:
    std::atomic<bool> FDone{false};
    std::thread FThread;
};

// What a pty's reader took, and when each read returned.
struct TArrivals {
    std::vector<size_t> Ends;  // bytes received after each read
    std::vector<int64_t> Times;  // when that read returned
};

// Reads a pty's master on a thread of its own while it lives, until `count`
// bytes came.
class TReceiver {
public:
    TReceiver(int master, size_t count);
    ~TReceiver();
    bool Complete() const { return FDone; }
    const TArrivals& Arrivals() const { return FArrivals; }  // once Complete

private:
    void Run(int master, size_t count);

    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{false};
    TArrivals FArrivals;
    std::thread FThread;
};

// The playback options of "As Recorded", for a settings file.
QString AsRecordedOptions();

// The window plays `file` back "As Recorded" into a pty whose reader
// timestamps what arrives; false unless all `count` bytes came.
bool ReplayWithWindow(const TBenchOptions& options, const QString& file, size_t count, TArrivals& arrivals);

// The baseline replayer: a thread that writes chunk i of `bytes` into the
// port end of a fresh pty at times[i] - times[0] (sleep, then write; nothing
// else), a TReceiver on the far end timing the arrivals. False unless every
// byte came.
bool ReplayMinimal(const std::vector<TChunk>& chunks, const std::string& bytes, const std::vector<int64_t>& times,
                   TArrivals& arrivals);

// Each chunk's time: when it was due, when its write began, when the read
// holding its first byte returned (-1 when none did).
std::vector<int64_t> DueTimes(const std::vector<TChunk>& chunks);
std::vector<int64_t> SentTimes(const std::vector<TChunk>& chunks);
std::vector<int64_t> ArrivalTimes(const std::vector<TChunk>& chunks, const TArrivals& arrivals);
// When the timing file of `file` (`size` bytes) says each chunk's first byte
// came, from the recording's first chunk (-1 for a chunk it does not cover).
std::vector<int64_t> TimingFileTimes(const std::vector<TChunk>& chunks, const QString& file, size_t size);

struct TErrorStats {
    size_t Count = 0;
    double P50Ms = 0, P99Ms = 0, MaxMs = 0;
    double EndMs = 0;  // the actual span minus the expected span
};

// How the gaps between successive `actual` times differ from the gaps
// between the `expected` ones (the same number of times, at least two).
TErrorStats GapErrors(const std::vector<int64_t>& actual, const std::vector<int64_t>& expected);

// "p99 |gap error| 0.41 ms (median 0.120, max 1.20) over 99 gaps"
std::string GapErrorText(const TErrorStats& stats);
// The same with "; end +0.52 ms".
std::string GapErrorAndEndText(const TErrorStats& stats);
// The `count` largest gap errors, each with the gap it belongs to: "+3.10
// ms after 1.20 ms (chunk 17), ..." (+: the gap came out longer).
std::string WorstGapsText(const std::vector<int64_t>& actual, const std::vector<int64_t>& expected, size_t count);
