// What is due next, and when: the table the window's event pump and
// wirescribe-cli's sleep both wait by, one activity at a time and over a list
// of activities on one or more ports.

#include "schedule/Scheduler.h"

#include "tests/rtl/FakeClock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int64_t SchedMs = 1'000'000;

class TQuietSink : public TEngineSink {
public:
    void RecordLog(const std::string&) override {}
    void PlaybackLog(const std::string&) override {}
};

TActivity RecordPassAt(int64_t nextPassNs)
{
    TActivity a;
    a.Kind = TActivityKind::RecordPass;
    a.NextPassNs = nextPassNs;
    return a;
}

TActivity NotStepped()
{
    return TActivity{};
}

// A playback's activity after a step at `steppedNs` that did `result`, the
// player then saying `wakeNs` (TPlayer::WakeNs) and `nextSendNs`
// (TPlayer::NextDueNs, as recorded only).
TActivity SteppedAt(int64_t steppedNs, TStepResult result, int64_t wakeNs, int64_t nextSendNs)
{
    TActivity a;
    a.Stepped = true;
    a.SteppedNs = steppedNs;
    a.LastStep = result;
    a.WakeNs = wakeNs;
    a.NextSendNs = nextSendNs;
    return a;
}

TActivity Inactive(TActivity a)
{
    a.Active = false;
    return a;
}

TEST(SchedulerDue, OneActivity)
{
    const struct {
        std::string Name;
        TActivity Activity;
        TDue Due;
    } cases[] = {
        {"a record pass is due at its time", RecordPassAt(200 * SchedMs), {TDueKind::At, 200 * SchedMs, 0}},
        {"a playback before its first step goes at once", NotStepped(), {TDueKind::Now, 0, 0}},
        {"a step that sent is followed at once",
         SteppedAt(10 * SchedMs, TStepResult::Sent, 0, 0),
         {TDueKind::Now, 0, 0}},
        {"a pause of the written types ends at its time, a little late is no harm",
         SteppedAt(10 * SchedMs, TStepResult::Waiting, 60 * SchedMs, 0),
         {TDueKind::At, 60 * SchedMs, 0}},
        {"a held line is looked at again a millisecond on",
         SteppedAt(10 * SchedMs, TStepResult::Waiting, 0, 0),
         {TDueKind::Poll, 11 * SchedMs, 0}},
        {"as recorded, a held line is polled too",
         SteppedAt(10 * SchedMs, TStepResult::Waiting, 0, 5 * SchedMs),
         {TDueKind::Poll, 11 * SchedMs, 0}},
        {"as recorded, a chunk not yet due goes on time",
         SteppedAt(10 * SchedMs, TStepResult::Waiting, 15 * SchedMs, 15 * SchedMs),
         {TDueKind::OnTime, 15 * SchedMs, 0}},
        {"as recorded, after a send the next chunk goes on time",
         SteppedAt(10 * SchedMs, TStepResult::Sent, 0, 12 * SchedMs),
         {TDueKind::OnTime, 12 * SchedMs, 0}},
        {"as recorded, a chunk due already is due in the past",
         SteppedAt(10 * SchedMs, TStepResult::Sent, 0, 9 * SchedMs),
         {TDueKind::OnTime, 9 * SchedMs, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDue due = DueOf(c.Activity, 0);
        EXPECT_EQ(static_cast<int>(due.Kind), static_cast<int>(c.Due.Kind));
        EXPECT_EQ(due.AtNs, c.Due.AtNs);
        EXPECT_EQ(due.Activity, c.Due.Activity);
    }
}

TEST(SchedulerDue, FirstOfAList)
{
    const struct {
        std::string Name;
        std::vector<TActivity> Activities;
        std::optional<TDue> Due;
    } cases[] = {
        {"nothing to run", {}, std::nullopt},
        {"nothing active", {Inactive(RecordPassAt(0)), Inactive(NotStepped())}, std::nullopt},
        {"a pause ending before the next pass",
         {RecordPassAt(300 * SchedMs), SteppedAt(0, TStepResult::Waiting, 250 * SchedMs, 0)},
         TDue{TDueKind::At, 250 * SchedMs, 1}},
        {"a pass due before a pause's end",
         {RecordPassAt(200 * SchedMs), SteppedAt(0, TStepResult::Waiting, 250 * SchedMs, 0)},
         TDue{TDueKind::At, 200 * SchedMs, 0}},
        {"a step due now goes before every time, even a past one",
         {RecordPassAt(1 * SchedMs), NotStepped()},
         TDue{TDueKind::Now, 0, 1}},
        {"an ended playback is no longer due",
         {Inactive(NotStepped()), RecordPassAt(500 * SchedMs)},
         TDue{TDueKind::At, 500 * SchedMs, 1}},
        {"two ports: the earliest of both recordings and a playback",
         {RecordPassAt(400 * SchedMs), RecordPassAt(350 * SchedMs),
          SteppedAt(0, TStepResult::Waiting, 360 * SchedMs, 360 * SchedMs)},
         TDue{TDueKind::At, 350 * SchedMs, 1}},
        {"two ports: at a tie the send on time goes first",
         {RecordPassAt(350 * SchedMs), SteppedAt(0, TStepResult::Waiting, 350 * SchedMs, 350 * SchedMs)},
         TDue{TDueKind::OnTime, 350 * SchedMs, 1}},
        {"two playbacks: a held line's poll before the other's pause end",
         {SteppedAt(100 * SchedMs, TStepResult::Waiting, 150 * SchedMs, 0),
          SteppedAt(100 * SchedMs, TStepResult::Waiting, 0, 0)},
         TDue{TDueKind::Poll, 101 * SchedMs, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::optional<TDue> due = NextDue(c.Activities);
        ASSERT_EQ(due.has_value(), c.Due.has_value());
        if (!due) continue;
        EXPECT_EQ(static_cast<int>(due->Kind), static_cast<int>(c.Due->Kind));
        EXPECT_EQ(due->AtNs, c.Due->AtNs);
        EXPECT_EQ(due->Activity, c.Due->Activity);
    }
}

// The scheduler's own list: a recording's first pass when it is added for,
// the next at once when its device may be back, and none once removed.
TEST(SchedulerDue, RecordingsInTheScheduler)
{
    TFakeClock clock(5'000 * SchedMs);
    TQuietSink sink;
    TRecorder first(sink);
    TRecorder second(sink);
    TScheduler schedule;
    const size_t a = schedule.AddRecording(
        first, [] { return static_cast<TCommObject*>(nullptr); }, 5'200 * SchedMs);
    const size_t b = schedule.AddRecording(
        second, [] { return static_cast<TCommObject*>(nullptr); }, 5'100 * SchedMs);
    ASSERT_TRUE(schedule.Next().has_value());
    EXPECT_EQ(schedule.Next()->Activity, b);
    EXPECT_EQ(schedule.Next()->AtNs, 5'100 * SchedMs);
    clock.Advance(30 * SchedMs);
    schedule.PassNow(a);
    EXPECT_EQ(schedule.Next()->Activity, a);
    EXPECT_EQ(schedule.Next()->AtNs, 5'030 * SchedMs);
    schedule.Remove(a);
    EXPECT_FALSE(schedule.Active(a));
    EXPECT_EQ(schedule.Next()->Activity, b);
    schedule.Remove(b);
    EXPECT_FALSE(schedule.Next().has_value());
}

}  // namespace

namespace {

// A task (a tap's passes) is due when its last run said, beside the other
// activities of the list.
TEST(SchedulerDue, TasksAreDueWhenTheirLastRunSaid)
{
    TScheduler scheduler;
    int runs = 0;
    int64_t next = 50 * SchedMs;
    const size_t task = scheduler.AddTask(
        [&] {
            ++runs;
            return next;
        },
        10 * SchedMs);
    EXPECT_EQ(scheduler.Due(task), (TDue{TDueKind::At, 10 * SchedMs, task}));
    EXPECT_EQ(scheduler.Next(), (TDue{TDueKind::At, 10 * SchedMs, task}));
    scheduler.RunTask(task);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(scheduler.Due(task), (TDue{TDueKind::At, 50 * SchedMs, task}));
    next = 5 * SchedMs;
    scheduler.RunTask(task);
    EXPECT_EQ(scheduler.Next(), (TDue{TDueKind::At, 5 * SchedMs, task}));
    scheduler.Remove(task);
    EXPECT_FALSE(scheduler.Next());
    EXPECT_EQ(runs, 2);
}

}  // namespace
