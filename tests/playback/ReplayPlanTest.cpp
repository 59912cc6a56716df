// The replay's plan: a recorded schedule under the speed, the gap cap, the
// rounds and the start point, as a table of computed due times. Nothing is
// sent and no clock is read.

#include "playback/ReplayPlan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int64_t Ms = 1000000;  // nanoseconds

// Five chunks of 1 to 5 bytes, recorded at 0, 0.1, 2.1, 2.15 and 12.15 s:
// gaps of 100 ms, 2 s, 50 ms and 10 s.
const std::vector<TReplayChunk> Recorded = {
    {0, 1, 0}, {1, 2, 100000}, {3, 3, 2100000}, {6, 4, 2150000}, {10, 5, 12150000},
};

struct TPlanCase {
    std::string Name;
    TReplayControls Controls;
    std::vector<int64_t> Offsets;  // of the chunks kept, in order
    std::vector<int64_t> DueMs;  // when each is due in its round
    std::optional<int64_t> EndMs;  // the last round's last due time; none when endless
};

std::ostream& operator<<(std::ostream& out, const TPlanCase& c)
{
    return out << c.Name;
}

const std::vector<TPlanCase> PlanCases = {
    {"as recorded", {}, {0, 1, 3, 6, 10}, {0, 100, 2100, 2150, 12150}, 12150},
    {"twice as fast", {2.0, 0, 1, 0}, {0, 1, 3, 6, 10}, {0, 50, 1050, 1075, 6075}, 6075},
    {"half as fast", {0.5, 0, 1, 0}, {0, 1, 3, 6, 10}, {0, 200, 4200, 4300, 24300}, 24300},
    // Gaps of 2 s and 10 s are replayed as 1 s.
    {"capped at 1 s", {1.0, 1.0, 1, 0}, {0, 1, 3, 6, 10}, {0, 100, 1100, 1150, 2150}, 2150},
    // The cap is on the replayed gap: at speed 2 the 2 s gap lasts 1 s and
    // is not cut; the 10 s gap lasts 5 s and is.
    {"twice as fast, capped at 1 s", {2.0, 1.0, 1, 0}, {0, 1, 3, 6, 10}, {0, 50, 1050, 1075, 2075}, 2075},
    // The chunk at the start point is due at once; the rest keep their gaps.
    {"from 2.1 s", {1.0, 0, 1, 2.1}, {3, 6, 10}, {0, 50, 10050}, 10050},
    {"from 2 s, between chunks", {1.0, 0, 1, 2.0}, {3, 6, 10}, {0, 50, 10050}, 10050},
    {"from 2.1 s, capped, twice as fast", {2.0, 1.0, 1, 2.1}, {3, 6, 10}, {0, 25, 1025}, 1025},
    {"from past the end", {1.0, 0, 1, 20.0}, {}, {}, 0},
    // Rounds follow one another: the next one's first chunk is due when the
    // last one's last chunk was.
    {"three rounds", {1.0, 0, 3, 0}, {0, 1, 3, 6, 10}, {0, 100, 2100, 2150, 12150}, 3 * 12150},
    {"three rounds from 2.1 s, capped", {1.0, 1.0, 3, 2.1}, {3, 6, 10}, {0, 50, 1050}, 3 * 1050},
    {"until cancelled", {1.0, 0, 0, 0}, {0, 1, 3, 6, 10}, {0, 100, 2100, 2150, 12150}, std::nullopt},
    // Out of range is taken at the nearest end of the range.
    {"speed above 100", {1000.0, 0, 1, 0}, {0, 1, 3, 6, 10}, {0, 1, 21, 21, 121}, 121},
    {"a negative cap and start", {1.0, -5.0, 1, -1.0}, {0, 1, 3, 6, 10}, {0, 100, 2100, 2150, 12150}, 12150},
};

class ReplayPlanTable : public ::testing::TestWithParam<TPlanCase> {};

TEST_P(ReplayPlanTable, DueTimesFollowTheControls)
{
    const TPlanCase& c = GetParam();
    const TReplayPlan plan = PlanReplay(Recorded, c.Controls);
    std::vector<int64_t> offsets;
    std::vector<int64_t> dueMs;
    for (const TPlannedChunk& chunk : plan.Chunks) {
        offsets.push_back(chunk.Offset);
        dueMs.push_back(chunk.DueNs / Ms);
    }
    EXPECT_EQ(offsets, c.Offsets);
    EXPECT_EQ(dueMs, c.DueMs);
    EXPECT_EQ(plan.Rounds, c.Controls.Loop);
    const std::optional<int64_t> end = plan.EndNs();
    EXPECT_EQ(end.has_value(), c.EndMs.has_value());
    if (end && c.EndMs) { EXPECT_EQ(*end / Ms, *c.EndMs); }
    // A round is as long as its last chunk's due time.
    EXPECT_EQ(plan.RoundNs, plan.Chunks.empty() ? 0 : plan.Chunks.back().DueNs);
    // The chunks kept cover the rest of the file, each one once.
    int64_t bytes = 0;
    for (const TPlannedChunk& chunk : plan.Chunks) bytes += chunk.Length;
    EXPECT_EQ(plan.RoundBytes(), bytes);
    EXPECT_EQ(bytes, c.Offsets.empty() ? 0 : 15 - c.Offsets.front());
}

INSTANTIATE_TEST_SUITE_P(Controls, ReplayPlanTable, ::testing::ValuesIn(PlanCases));

TEST(ReplayPlan, RoundsCountFromThePlaybacksStart)
{
    const TReplayPlan plan = PlanReplay(Recorded, {1.0, 0, 3, 0});
    EXPECT_TRUE(plan.HasRound(0));
    EXPECT_TRUE(plan.HasRound(2));
    EXPECT_FALSE(plan.HasRound(3));
    EXPECT_EQ(plan.DueNs(0, 4), 12150 * Ms);
    EXPECT_EQ(plan.DueNs(1, 0), 12150 * Ms);
    EXPECT_EQ(plan.DueNs(1, 1), 12250 * Ms);
    EXPECT_EQ(plan.DueNs(2, 4), 36450 * Ms);

    const TReplayPlan endless = PlanReplay(Recorded, {1.0, 0, 0, 0});
    EXPECT_TRUE(endless.HasRound(1000000));
    EXPECT_EQ(endless.DueNs(1000000, 1), (int64_t{1000000} * 12150 + 100) * Ms);
    EXPECT_FALSE(PlanReplay(Recorded, {1.0, 0, 0, 99.0}).HasRound(0));
}

// Each time is scaled from the recorded one, not from the chunk before: at a
// speed of 3, a thousand gaps of 1 us would lose a third of a nanosecond each
// if they were rounded one by one.
TEST(ReplayPlan, ScalingDoesNotAddUpRoundingAlongTheSchedule)
{
    std::vector<TReplayChunk> schedule;
    for (int64_t i = 0; i < 1000; ++i) schedule.push_back({i, 1, i});
    const TReplayPlan plan = PlanReplay(schedule, {3.0, 0, 1, 0});
    ASSERT_EQ(plan.Chunks.size(), 1000u);
    EXPECT_EQ(plan.Chunks[999].DueNs, 333000);
    EXPECT_EQ(plan.Chunks[1].DueNs, 333);
    EXPECT_EQ(plan.Chunks[2].DueNs, 667);
}

// Recorded times far beyond any real recording, slowed down and looped
// without end, saturate instead of overflowing (UBSan watches the asan run).
TEST(ReplayPlan, HugeTimesSaturate)
{
    const std::vector<TReplayChunk> schedule = {{0, 1, 0}, {1, 1, 1000000000000000}};
    const TReplayPlan plan = PlanReplay(schedule, {0.01, 0, 0, 0});
    ASSERT_EQ(plan.Chunks.size(), 2u);
    EXPECT_GT(plan.Chunks[1].DueNs, 0);
    EXPECT_GE(plan.DueNs(UINT32_MAX, 1), plan.Chunks[1].DueNs);
    EXPECT_EQ(plan.DueNs(uint64_t{1} << 62, 1), plan.DueNs(UINT32_MAX, 1));
    const TReplayPlan start = PlanReplay(schedule, {1.0, 0, 1, 1e300});
    EXPECT_TRUE(start.Empty());
}

}  // namespace
