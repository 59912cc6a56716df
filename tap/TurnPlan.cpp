#include "tap/TurnPlan.h"

int64_t TTurnPlan::Bytes() const
{
    int64_t total = 0;
    for (const TTurnChunk& chunk : Opening) total += chunk.Length;
    for (const auto& response : Responses)
        for (const TTurnChunk& chunk : response) total += chunk.Length;
    return total;
}

TTurnPlan PlanTurns(const TTapTiming& timing, size_t replayed, size_t requests, int64_t gapMicros)
{
    TTurnPlan plan;
    // The request frames' ends.
    std::vector<int64_t> ends;
    bool open = false;
    int64_t last = 0;
    size_t segment = 0;
    for (const TTapChunk& chunk : timing.Chunks) {
        if (chunk.Stream != requests) continue;
        // A port that went away and came back begins a new frame, as in dump.
        if (open && chunk.Segment == segment && chunk.Micros - last < gapMicros) {
            ends.back() = chunk.Micros;
            plan.RequestBytes.back() += chunk.Length;
        } else {
            ends.push_back(chunk.Micros);
            plan.RequestBytes.push_back(chunk.Length);
            open = true;
        }
        last = chunk.Micros;
        segment = chunk.Segment;
    }
    plan.Responses.resize(ends.size());
    // The replayed chunks, each to the latest request that ended at or
    // before it.
    size_t next = 0;  // requests ended so far
    for (const TTapChunk& chunk : timing.Chunks) {
        if (chunk.Stream != replayed) continue;
        while (next < ends.size() && ends[next] <= chunk.Micros) ++next;
        if (next == 0)
            plan.Opening.push_back({chunk.Offset, chunk.Length, chunk.Micros});
        else
            plan.Responses[next - 1].push_back({chunk.Offset, chunk.Length, chunk.Micros - ends[next - 1]});
    }
    return plan;
}
