#include "playback/ReplayPlan.h"

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any playback (127 years), and still far from int64's end, so
// that a due time plus the clock's reading cannot overflow.
constexpr int64_t MaxNs = 4'000'000'000'000'000'000;

// `value` nanoseconds, rounded and held within 0..MaxNs.
int64_t ClampNs(double value)
{
    if (!(value > 0.0)) return 0;
    return value >= static_cast<double>(MaxNs) ? MaxNs : std::llround(value);
}

}  // namespace

TReplayControls ReplayControlsOf(const TPlaybackOptions& options)
{
    return TReplayControls{options.Speed, options.MaxGap, options.Loop, options.StartAt};
}

int64_t TReplayPlan::RoundStartNs(uint64_t round) const
{
    if (RoundNs <= 0 || round == 0) return 0;
    if (round >= static_cast<uint64_t>(MaxNs / RoundNs)) return MaxNs;
    return static_cast<int64_t>(round) * RoundNs;
}

int64_t TReplayPlan::DueNs(uint64_t round, size_t index) const
{
    const int64_t inRound = index < Chunks.size() ? Chunks[index].DueNs : RoundNs;
    return std::min(RoundStartNs(round) + inRound, MaxNs);
}

std::optional<int64_t> TReplayPlan::EndNs() const
{
    if (Empty()) return 0;
    if (Rounds == 0) return std::nullopt;
    return DueNs(Rounds - 1, Chunks.size() - 1);
}

int64_t TReplayPlan::RoundBytes() const
{
    int64_t bytes = 0;
    for (const TPlannedChunk& chunk : Chunks) bytes += chunk.Length;
    return bytes;
}

TReplayPlan PlanReplay(const std::vector<TReplayChunk>& schedule, const TReplayControls& controls)
{
    // Out of range is taken at the nearest end; not a number as the default.
    const double speed = std::isnan(controls.Speed) ? 1.0 : std::clamp(controls.Speed, MinSpeed, MaxSpeed);
    const bool capped = controls.MaxGapSecs > 0.0;
    const int64_t capNs = capped ? ClampNs(controls.MaxGapSecs * 1e9) : 0;
    const int64_t startMicros =
        controls.StartAtSecs > 0.0 ? std::min<int64_t>(ClampNs(controls.StartAtSecs * 1e6), MaxNs / 1000) : 0;

    TReplayPlan plan;
    plan.Rounds = controls.Loop;
    // Each time scaled on its own from the recorded one, so that rounding
    // never adds up along the schedule.
    const auto scaled = [speed](int64_t micros) { return ClampNs(static_cast<double>(micros) * 1000.0 / speed); };
    int64_t previous = 0;
    for (const TReplayChunk& chunk : schedule) {
        if (chunk.DueMicros < startMicros) continue;
        const int64_t at = scaled(chunk.DueMicros);
        if (plan.Chunks.empty()) {
            // The first chunk kept is due at once.
            plan.Chunks.push_back({chunk.Offset, chunk.Length, 0});
        } else {
            int64_t gap = std::max<int64_t>(at - previous, 0);
            if (capped) gap = std::min(gap, capNs);
            plan.Chunks.push_back({chunk.Offset, chunk.Length, std::min(plan.Chunks.back().DueNs + gap, MaxNs)});
        }
        previous = at;
    }
    plan.RoundNs = plan.Chunks.empty() ? 0 : plan.Chunks.back().DueNs;
    return plan;
}
