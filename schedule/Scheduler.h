#pragma once
// What drives the engine on the open port(s): a list of activities (a
// recording's pass, a playback's steps), each with when it is due next. The
// front ends ask what is due next and when, wait their own way until then
// (the window in its event loop, wirescribe-cli asleep) and call Pass or
// Step. Several ports are several activities in one list.

#include "capture/Recorder.h"
#include "playback/Player.h"
#include "serial/Comm32Pas.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// How an activity is due.
enum class TDueKind {
    Now,  // at once (a playback that sent, or has not stepped yet)
    At,  // at AtNs; a little late loses nothing (a record pass, a pause's end)
    OnTime,  // a send due at AtNs (as recorded): it goes on time
    Poll,  // the port took nothing and gives no time to wake at: look again at AtNs
};

struct TDue {
    TDueKind Kind = TDueKind::Now;
    int64_t AtNs = 0;  // MonotonicNs; 0 with Now
    size_t Activity = 0;  // its index in the scheduler's list
    bool operator==(const TDue&) const = default;
};

// A task: a pass of some other engine on its ports (a tap's forwarding and
// recording), due when its last run said.
enum class TActivityKind { RecordPass, PlaybackStep, Task };

// One activity and what its last run left to know about the next.
struct TActivity {
    TActivityKind Kind = TActivityKind::PlaybackStep;
    TRecorder* Recorder = nullptr;
    TPlayer* Player = nullptr;
    // A task: one run; returns when the next is due (MonotonicNs).
    std::function<int64_t()> Run;
    // The port it runs on, asked at every run (a handler may close it).
    std::function<TCommObject*()> Port;
    bool Active = true;
    // A record pass: when the next is due.
    int64_t NextPassNs = 0;
    // A playback: whether it stepped, what the last step did and when, and
    // what the player said then (TPlayer::WakeNs, TPlayer::NextDueNs).
    bool Stepped = false;
    TStepResult LastStep = TStepResult::Sent;
    int64_t SteppedNs = 0;
    int64_t WakeNs = 0;
    int64_t NextSendNs = 0;
};

// The record pass runs as often as the window's poll timer runs one.
constexpr int64_t RecordPassEveryNs = 200'000'000;
// A port that takes nothing gives no event to wake on: look again this soon.
constexpr int64_t HeldLinePollNs = 1'000'000;

// When one activity is due, from what its last run left (no clock read).
TDue DueOf(const TActivity& activity, size_t index);
// The first due of the active ones (Now before any time, then the earliest);
// none when no activity is active.
std::optional<TDue> NextDue(const std::vector<TActivity>& activities);

class TScheduler {
public:
    // A pass due at `firstNs`, then every RecordPassEveryNs.
    size_t AddRecording(TRecorder& recorder, std::function<TCommObject*()> port, int64_t firstNs);
    // Steps due at once.
    size_t AddPlayback(TPlayer& player, std::function<TCommObject*()> port);
    // A run of `run` due at `firstNs`; each run returns when the next is due.
    size_t AddTask(std::function<int64_t()> run, int64_t firstNs);
    // The activity runs no more (its recording stopped, its playback ended).
    void Remove(size_t activity) { FActivities.at(activity).Active = false; }
    bool Active(size_t activity) const { return FActivities.at(activity).Active; }

    std::optional<TDue> Next() const { return NextDue(FActivities); }
    TDue Due(size_t activity) const { return DueOf(FActivities.at(activity), activity); }

    // Runs a record pass now; the next is due RecordPassEveryNs later.
    TPassResult Pass(size_t activity);
    // The next pass at once (something changed where the recording's device
    // would return).
    void PassNow(size_t activity);
    // Runs a task now.
    void RunTask(size_t activity);
    // Runs one playback step.
    TStepResult Step(size_t activity);

    const std::vector<TActivity>& Activities() const { return FActivities; }

private:
    std::vector<TActivity> FActivities;
};
