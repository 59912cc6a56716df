#pragma once
// P6: replay accuracy of playback "As Recorded" (bench/Replay.cpp).

#include "bench/Figures.h"

// `seconds` of bursty traffic recorded, then replayed.
void BenchReplayAccuracy(const TBenchOptions& options, double seconds);
