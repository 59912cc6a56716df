#include "cli/Turns.h"

#include "cli/Run.h"
#include "cli/RunSettings.h"
#include "cli/Signals.h"
#include "devices/PortParams.h"
#include "recordings/Framing.h"
#include "recordings/TapTiming.h"
#include "recordings/TimingFile.h"
#include "rtl/Clock.h"
#include "schedule/Scheduler.h"
#include "serial/Comm32Pas.h"
#include "tap/Tap.h"
#include "tap/TurnReplay.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr int64_t TurnsLongestSleepNs = 100'000'000;
// Without a line in the recording: the request's silence.
constexpr int64_t TurnsFallbackGapMicros = 10'000;
// How long the port stays open after the last response has left its queue.
constexpr int64_t TurnsLingerNs = 1'000'000'000;

std::string MillisText(int64_t micros)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(micros) / 1000.0);
    std::string shown = text;
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

}  // namespace

bool SplitTapStreamFile(const std::string& file, std::string& name, std::string& stream)
{
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0 || file.find_first_of("/\\", dot) != std::string::npos) return false;
    name = file.substr(0, dot);
    stream = file.substr(dot + 1);
    return ValidStreamName(stream);
}

int RunTurns(const TCliOptions& options, TConsole& console)
{
    const std::string& file = options.PlayFile;
    std::string name;
    std::string streamName;
    if (!SplitTapStreamFile(file, name, streamName)) {
        console.Error("--pace turns plays one stream of a tap recording, NAME.STREAM (such as rec.device): " + file
                      + " is not named so");
        return ExitFileError;
    }
    const TTapCheck check = ReadTapTiming(name);
    if (!check.Ok) {
        console.Error(check.Reason);
        return ExitFileError;
    }
    const TTapTiming& timing = check.Timing;
    const size_t replayed = timing.Find(streamName);
    if (replayed == timing.Streams.size()) {
        console.Error("Timing file " + TimingFileName(name) + " has no stream " + streamName + ": " + file
                      + " cannot answer as recorded");
        return ExitFileError;
    }
    if (timing.Streams.size() != 2) {
        console.Error("--pace turns needs a recording of two streams, one side answering the other: "
                      + TimingFileName(name) + " has " + std::to_string(timing.Streams.size()));
        return ExitFileError;
    }
    const size_t requests = replayed == 0 ? 1 : 0;
    const TTapStream& host = timing.Streams[requests];
    int64_t gapMicros = TurnsFallbackGapMicros;
    if (options.GapMicros)
        gapMicros = *options.GapMicros;
    else if (!host.Segments.empty()) {
        const TLineTiming line = ParseLineTiming(host.Segments[0].Line);
        if (line.Known) gapMicros = line.GapMicros(3.5);
    }
    TTurnPlan plan = PlanTurns(timing, replayed, requests, gapMicros);

    InstallRunDeviceResolver(options.DevicePath);
    const TCommParams params = CommParamsOf(RunPortSettings(options));
    std::vector<std::string> failure;
    const std::unique_ptr<TCommObject> comm = OpenRunPort(params, failure);
    if (!comm) {
        for (const std::string& line : failure) console.Error(line);
        return ExitPortFailed;
    }
    TCommParams opened = params;
    opened.BitRate = comm->LineBitRate();
    console.Line(PortOpenedText(options, opened));
    InstallStopHandlers();

    const size_t responses = plan.Responses.size();
    const int64_t bytes = plan.Bytes();
    TTurnReplay replay(*comm, std::move(plan), gapMicros);
    if (!replay.Start(file)) {
        console.Error(replay.LastError());
        comm->Close();
        return ExitFileError;
    }
    console.Line("Answering as " + streamName + " of " + name + ": " + std::to_string(responses) + " responses ("
                 + std::to_string(bytes) + " bytes) to the requests of " + host.Name + ", a request ending after "
                 + MillisText(gapMicros) + " ms of silence");
    TScheduler schedule;
    TTurnPassResult last = TTurnPassResult::Going;
    const size_t task = replay.Schedule(schedule, [&last](TTurnPassResult result) { last = result; });
    std::vector<intptr_t> handles;
    if (comm->ReceiveWaitable() >= 0) handles.push_back(comm->ReceiveWaitable());
    int exitCode = ExitDone;
    bool woken = false;  // the host's bytes: a pass at once
    for (;;) {
        if (StopRequested()) break;
        int64_t now = MonotonicNs();
        if (now >= schedule.Due(task).AtNs || woken) {
            schedule.RunTask(task);
            if (last != TTurnPassResult::Going) break;
        }
        now = MonotonicNs();
        const std::optional<TDue> next = schedule.Next();
        if (!next) break;
        const int64_t wakeNs = std::min(now + TurnsLongestSleepNs, next->AtNs);
        // The host's bytes wake the loop at once.
        woken = wakeNs > now && TTap::WaitForEnds(handles, wakeNs - now);
    }
    schedule.Remove(task);
    const std::string counts = std::to_string(replay.ResponsesSent()) + " of " + std::to_string(responses)
                               + " responses, " + std::to_string(replay.BytesSent()) + " bytes sent";
    switch (last) {
    case TTurnPassResult::Done: console.Line("Turn-taking replay done: " + counts); break;
    case TTurnPassResult::PortGone:
        console.Line("Turn-taking replay halted - port gone: " + counts);
        exitCode = ExitDeviceGone;
        break;
    case TTurnPassResult::WriteFailed:
        console.Error("Turn-taking replay halted - the port failed a write: " + counts);
        exitCode = ExitWriteFailed;
        break;
    case TTurnPassResult::FileFailed:
        console.Error(replay.LastError());
        exitCode = ExitFileError;
        break;
    case TTurnPassResult::Going:
        console.Line("Turn-taking replay stopped: " + counts
                     + " (requests heard: " + std::to_string(replay.RequestsHeard()) + ")");
        break;
    }
    // What was queued leaves before the port closes (a held line: given up
    // after a second).
    for (const int64_t until = MonotonicNs() + 1'000'000'000; last == TTurnPassResult::Done && MonotonicNs() < until;) {
        comm->WriteData(nullptr, 0);  // a status query only
        if (!comm->IsOpen() || comm->ComStat().cbOutQue == 0) break;
        SleepNs(1'000'000);
    }
    // Buffers past the transmit queue (a pseudo-terminal's far side, an
    // adapter's) may still hold the last response, and the close purges
    // them: the port stays open a moment longer.
    for (const int64_t until = MonotonicNs() + TurnsLingerNs; last == TTurnPassResult::Done && MonotonicNs() < until;) {
        if (StopRequested()) break;
        SleepNs(10'000'000);
    }
    comm->Close();
    return exitCode;
}
