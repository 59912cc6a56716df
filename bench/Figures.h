#pragma once
// The benchmark figures. Each prints its result line(s) beside a baseline
// measured in the same run.

#include "bench/BenchSupport.h"

#include <QString>

struct TBenchOptions {
    QString Folder;  // scratch folder for settings and data files
    double Span = 30;  // seconds of steady sending for each P1 rung
    double LoadSpan = 60;  // seconds of steady sending for P1L
    bool LoadOwnSessions = true;  // CPU-bound processes in sessions of their own (TCpuLoad)
    double PauseSpan = 10;  // seconds of the P3 CPU measurements
    uint64_t PlaybackBytes = 50'000'000;  // P2 file size
    int Pauses = 40;  // pauses measured per type for P4
    int StartupRuns = 10;  // start-ups of each program for P5
    int64_t DumpBytes = 200'000'000;  // D1 recording size
    int64_t FramesBytes = 200'000'000;  // F1 recording size
    int64_t FramesTsharkBytes = 20'000'000;  // F1: the slice tshark reads (0: all of it)
    int64_t ViewBytes = 1'000'000'000;  // V1 recording size
    double ViewSpan = 30;  // seconds of recording for V2
};

void BenchRecordRate(const TBenchOptions& options);  // P1
void BenchRecordUnderLoad(const TBenchOptions& options);  // P1L
void BenchPlaybackSpeed(const TBenchOptions& options);  // P2
void BenchCpu(const TBenchOptions& options);  // P3a, P3b
void BenchPauseAccuracy(const TBenchOptions& options);  // P4
void BenchStartup(const TBenchOptions& options);  // P5
void BenchDump(const TBenchOptions& options);  // D1: wirescribe-cli dump against xxd
void BenchFrames(const TBenchOptions& options);  // F1: dump --frame --check --decode against xxd
void BenchViewerOpen(const TBenchOptions& options);  // V1: the viewer opening a large recording
void BenchViewerFollow(const TBenchOptions& options);  // V2: CPU of a viewer following a recording
void BenchResume(const TBenchOptions& options, int rounds);  // P7
void BenchTap(const TBenchOptions& options, double seconds);  // T1: the proxy against the line without it
void BenchResumeCpu(const TBenchOptions& options);  // P7C: CPU while waiting for a vanished device
void BenchNetRecordRate(const TBenchOptions& options);  // P1N (bench/Network.cpp)
void BenchPauseEventGaps(
    const TBenchOptions& options);  // G1: the window's event gaps in paced pauses (bench/Pauses.cpp)
void BenchCliPauseCpu(const TBenchOptions& options);  // P4C: wirescribe-cli's CPU over short pauses (bench/Pauses.cpp)
// Loopback soak: random data played into an echoing peer while recording.
// `loadProcesses` CPU-bound processes run beside it. With `throughSer2Net`
// the window's port is the peer's pty served by ser2net as rfc2217://.
int RunSoak(const TBenchOptions& options, double minutes, double rate, int loadProcesses, bool throughSer2Net = false);
