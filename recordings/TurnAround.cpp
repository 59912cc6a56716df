#include "recordings/TurnAround.h"

#include <algorithm>
#include <cmath>

std::optional<int64_t> TurnAround(size_t beforeStream, int64_t beforeEnd, size_t stream, int64_t start)
{
    if (beforeStream == stream || start < beforeEnd) return std::nullopt;
    return start - beforeEnd;
}

int64_t NearestRankPercentile(const std::vector<int64_t>& values, double p)
{
    const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}
