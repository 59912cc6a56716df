#include "schedule/Scheduler.h"

#include "rtl/Clock.h"

TDue DueOf(const TActivity& activity, size_t index)
{
    if (activity.Kind == TActivityKind::RecordPass || activity.Kind == TActivityKind::Task)
        return {TDueKind::At, activity.NextPassNs, index};
    if (!activity.Stepped) return {TDueKind::Now, 0, index};
    if (activity.LastStep == TStepResult::Waiting) {
        if (activity.WakeNs == 0) return {TDueKind::Poll, activity.SteppedNs + HeldLinePollNs, index};
        // As recorded the wake is the next chunk's due time; the other types
        // wake at a pause's end.
        const bool send = activity.NextSendNs != 0 && activity.NextSendNs == activity.WakeNs;
        return {send ? TDueKind::OnTime : TDueKind::At, activity.WakeNs, index};
    }
    // A step that sent: the next goes at once; as recorded, when the next
    // chunk is due (in the past when it is due already).
    if (activity.NextSendNs != 0) return {TDueKind::OnTime, activity.NextSendNs, index};
    return {TDueKind::Now, 0, index};
}

std::optional<TDue> NextDue(const std::vector<TActivity>& activities)
{
    std::optional<TDue> first;
    for (size_t i = 0; i < activities.size(); ++i) {
        if (!activities[i].Active) continue;
        const TDue due = DueOf(activities[i], i);
        if (due.Kind == TDueKind::Now) return due;
        // Of two due at once, a send on time goes first.
        if (!first || due.AtNs < first->AtNs
            || (due.AtNs == first->AtNs && due.Kind == TDueKind::OnTime && first->Kind != TDueKind::OnTime))
            first = due;
    }
    return first;
}

size_t TScheduler::AddRecording(TRecorder& recorder, std::function<TCommObject*()> port, int64_t firstNs)
{
    TActivity activity;
    activity.Kind = TActivityKind::RecordPass;
    activity.Recorder = &recorder;
    activity.Port = std::move(port);
    activity.NextPassNs = firstNs;
    FActivities.push_back(std::move(activity));
    return FActivities.size() - 1;
}

size_t TScheduler::AddPlayback(TPlayer& player, std::function<TCommObject*()> port)
{
    TActivity activity;
    activity.Kind = TActivityKind::PlaybackStep;
    activity.Player = &player;
    activity.Port = std::move(port);
    FActivities.push_back(std::move(activity));
    return FActivities.size() - 1;
}

size_t TScheduler::AddTask(std::function<int64_t()> run, int64_t firstNs)
{
    TActivity activity;
    activity.Kind = TActivityKind::Task;
    activity.Run = std::move(run);
    activity.NextPassNs = firstNs;
    FActivities.push_back(std::move(activity));
    return FActivities.size() - 1;
}

void TScheduler::RunTask(size_t index)
{
    TActivity& activity = FActivities.at(index);
    activity.NextPassNs = activity.Run();
}

TPassResult TScheduler::Pass(size_t index)
{
    TActivity& activity = FActivities.at(index);
    activity.NextPassNs = MonotonicNs() + RecordPassEveryNs;
    return activity.Recorder->Pass(activity.Port());
}

void TScheduler::PassNow(size_t index)
{
    FActivities.at(index).NextPassNs = MonotonicNs();
}

TStepResult TScheduler::Step(size_t index)
{
    TActivity& activity = FActivities.at(index);
    activity.SteppedNs = MonotonicNs();
    activity.Stepped = true;
    // A step that raises leaves a due of now: the caller ends the playback.
    activity.LastStep = TStepResult::Sent;
    activity.WakeNs = 0;
    activity.NextSendNs = 0;
    const TStepResult result = activity.Player->Step(activity.Port());
    activity.LastStep = result;
    activity.WakeNs = activity.Player->WakeNs();
    activity.NextSendNs = activity.Player->NextDueNs();
    return result;
}
