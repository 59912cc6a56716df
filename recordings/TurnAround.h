#pragma once
// The turn-around of a conversation: from the end of a row (a frame, or
// chunks joined) of one stream to the start of the next row when that is of
// another stream (the device's response time, or the host's next request).
// The dump and the viewer both take it from here. No Qt here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The row before (of any stream): its stream and the arrival of its last
// chunk; then the row `stream` starting at `start`. None when both are of
// one stream, or the row begins before the one before ended.
std::optional<int64_t> TurnAround(size_t beforeStream, int64_t beforeEnd, size_t stream, int64_t start);

// The nearest-rank percentile (0 < p <= 1) of sorted, non-empty `values`.
int64_t NearestRankPercentile(const std::vector<int64_t>& values, double p);
