#pragma once
// The benchmarks of wirescribe-cli, each beside the window's figure from the
// same run (bench/Cli.cpp).

#include "bench/Figures.h"

// P1C: P1's ladder of rates, recorded by wirescribe-cli and by the window.
void BenchCliRecordRate(const TBenchOptions& options);
// P6C: `seconds` of bursty traffic recorded by wirescribe-cli, then replayed
// as recorded by wirescribe-cli and by the window.
void BenchCliReplayAccuracy(const TBenchOptions& options, double seconds);
