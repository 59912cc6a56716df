#include "playback/Player.h"

#include "reporting/LogTexts.h"
#include "rtl/Clock.h"

#include <algorithm>
#include <cmath>

namespace {

// A step of the paced types offers at most this many bytes to the port.
constexpr int64_t PlaybackBlockSize = 1028;
// As recorded, a step offers everything that is due, up to this much (the
// driver takes at most what its line carries in about 100 ms anyway).
constexpr int64_t ReplayBlockSize = 64 * 1024;
// Bytes of the file the time-left estimate of a type 2 playback counts per
// progress reading, looking for special bytes.
constexpr int64_t SpecialCountSlice = 4 * 1024 * 1024;

// Nanoseconds of a pause of `seconds`, as a double: a delay from the
// settings file may be far beyond what 64 bits of nanoseconds hold.
double PauseNs(double seconds)
{
    return seconds * 1e9;
}

double ClockSeconds()
{
    return static_cast<double>(MonotonicNs()) / 1e9;
}

// Reads up to `count` bytes into `buffer`; fewer only at the end of the file.
int32_t ReadUpTo(TFileStream& stream, uint8_t* buffer, int64_t count)
{
    int32_t done = 0;
    while (done < count) {
        const int32_t n = stream.Read(buffer + done, static_cast<int32_t>(count - done));
        if (n <= 0) break;
        done += n;
    }
    return done;
}

}  // namespace

TPlayer::TPlayer(TEngineSink& sink)
    : FSink(sink)
{}

bool TPlayer::Start(const std::string& fileName, const TPlaybackOptions& options)
{
    Finish();
    try {
        FStream.emplace(fileName, TFileMode::fmOpenRead);
    } catch (const EStreamError&) {
        FSink.PlaybackLog(CouldNotOpenText(fileName));
        return false;
    }
    FOptions = options;
    FFileName = fileName;
    FPlan = TReplayPlan();
    if (options.PlaybackType == 3) {
        // Nothing is sent without a timing file that describes this file.
        const TTimingCheck check = ReadTimingFile(fileName, FStream->Size());
        if (!check.Ok) {
            FStream.reset();
            FSink.PlaybackLog(check.Reason);
            return false;
        }
        const std::vector<TReplayChunk> schedule = ReplaySchedule(check.File);
        FPlan = PlanReplay(schedule, ReplayControlsOf(options));
        if (FPlan.Empty() && !schedule.empty()) {
            // Every chunk lies before the start point: "Playback done! 0
            // bytes sent" alone would not say why nothing went.
            FStream.reset();
            FSink.PlaybackLog(StartPastEndText(options.StartAt, static_cast<double>(schedule.back().DueMicros) / 1e6));
            return false;
        }
        // Chunks before the start point are skipped; with none left there is
        // nothing to send.
        FStream->SetPosition(FPlan.Empty() ? FStream->Size() : FPlan.Chunks.front().Offset);
    }
    FSink.PlaybackLog(PlaybackStartedText(fileName));
    if (options.PlaybackType == 3) {
        // What the plan was made with, each control within its range.
        const TReplayControls controls = ReplayControlsOf(options);
        FSink.PlaybackLog(ReplaySettingsText(std::clamp(controls.Speed, MinSpeed, MaxSpeed),
                                             std::max(controls.MaxGapSecs, 0.0), controls.Loop,
                                             std::max(controls.StartAtSecs, 0.0)));
    }
    // As recorded, times count from the first chunk's step (whatever the
    // driver does between Start and its first step is no gap to replay).
    FReplayStartNs = 0;
    FRound = 0;
    FReplayNext = 0;
    FWakeNs = 0;
    FLastDelayNs = 0;
    FCharsSinceDelay = 0;
    FBytesSent = 0;
    FSpecialsSent = 0;
    FHalted = false;
    StartProgress();
    return true;
}

void TPlayer::Cancel()
{
    FSink.PlaybackLog(PlaybackCancelledText());
    Finish();
}

void TPlayer::Finish()
{
    FStream.reset();
    FWakeNs = 0;
}

TStepResult TPlayer::Step(TCommObject* comm)
{
    if (!FStream) return TStepResult::Ended;
    return Step(comm, *FStream);
}

TStepResult TPlayer::Halt(bool writeFailed)
{
    if (!FHalted) {
        FHalted = true;
        FSink.PlaybackLog(writeFailed ? PlaybackWriteFailedText(FBytesSent) : PlaybackHaltedText(FBytesSent));
    }
    return writeFailed ? TStepResult::Failed : TStepResult::Ended;
}

TStepResult TPlayer::Offer(TCommObject* comm, TFileStream& stream, const uint8_t* buffer, int32_t count,
                           bool pauseFollows, int32_t& taken)
{
    // Only a pause needs the line empty before it begins; anything else
    // joins the transmit queue at once, behind what it still holds.
    taken = std::clamp(pauseFollows ? comm->WriteData(buffer, count) : comm->QueueData(buffer, count), 0, count);
    FBytesSent += static_cast<uint64_t>(taken);
    if (taken < count) {
        // The rest goes again in a later step.
        stream.SetPosition(stream.Position() - (count - taken));
    }
    if (taken > 0) FSink.PlaybackLog(DataSentText(buffer, taken));
    // What the port took went out; it is counted and shown before the
    // playback stops.
    if (!comm->IsOpen()) return Halt(false);
    if (comm->WriteFailed()) return Halt(true);
    // The port took nothing: no due time to wake at.
    return taken > 0 ? TStepResult::Sent : TStepResult::Waiting;
}

TStepResult TPlayer::Step(TCommObject* comm, TFileStream& stream)
{
    FWakeNs = 0;
    // Once halted, nothing more is sent or said.
    if (FHalted) return TStepResult::Ended;
    const uint8_t type = FOptions.PlaybackType;
    if (type == 3) return StepAsRecorded(comm, stream);

    const int64_t size = stream.Size();
    const int64_t position = stream.Position();
    if (position == size) {
        FSink.PlaybackLog(PlaybackDoneText(FBytesSent));
        return TStepResult::Done;
    }
    // A vanished device closes the port object: nothing may be sent any more.
    if (!comm || !comm->IsOpen()) return Halt(false);

    if ((type == 1 || type == 2) && FLastDelayNs != 0) {
        const int64_t now = MonotonicNs();
        const double leftNs = PauseNs(FOptions.DelayInSecs) - static_cast<double>(now - FLastDelayNs);
        if (leftNs > 0) {
            // A pause is running.
            FWakeNs = now + static_cast<int64_t>(std::min(std::ceil(leftNs), 1e12));
            return TStepResult::Waiting;
        }
    }

    int64_t n = 0;
    switch (type) {
    case 0:
    case 2: n = std::min(size - position, PlaybackBlockSize); break;
    case 1:
        n = std::min({static_cast<int64_t>(FOptions.CharCount - FCharsSinceDelay), size - position, PlaybackBlockSize});
        break;
    default: n = 0; break;
    }
    if (n <= 0) return TStepResult::Ended;

    uint8_t buffer[PlaybackBlockSize];
    int32_t k = 0;
    bool special = false;
    if (type == 2) {
        // One byte per read, so that the block ends right after the special byte.
        while (k < n && stream.Read(&buffer[k], 1) == 1) {
            ++k;
            if (buffer[k - 1] == FOptions.SpecialChar) {
                special = true;
                break;
            }
        }
    } else {
        k = ReadUpTo(stream, buffer, n);
    }

    // A pause begins after this block if the port takes it whole, unless the
    // file ends with it (the end comes before the pause) or pauses have no
    // length.
    const bool pauseBegins = type == 1 ? FCharsSinceDelay + static_cast<uint32_t>(k) >= FOptions.CharCount : special;
    const bool pauseFollows = pauseBegins && FOptions.DelayInSecs > 0 && stream.Position() < size;
    int32_t w = 0;
    const TStepResult result = Offer(comm, stream, buffer, k, pauseFollows, w);
    if (w < k) special = false;  // a special byte not taken starts no pause

    if (type == 1) {
        FCharsSinceDelay += static_cast<uint32_t>(w);
        if (FCharsSinceDelay >= FOptions.CharCount) {
            FLastDelayNs = MonotonicNs();
            FCharsSinceDelay = 0;
        }
    } else if (type == 2 && special) {
        FLastDelayNs = MonotonicNs();
        ++FSpecialsSent;
    }
    return result;
}

TStepResult TPlayer::StepAsRecorded(TCommObject* comm, TFileStream& stream)
{
    const std::vector<TPlannedChunk>& chunks = FPlan.Chunks;
    const int64_t size = stream.Size();
    int64_t position = stream.Position();
    // Chunks already sent (in full) are behind us.
    FReplayNext = FirstUnsentChunk(position);
    if (FReplayNext >= chunks.size() || position >= size) {
        if (!FPlan.HasRound(FRound + 1)) {
            FSink.PlaybackLog(PlaybackDoneText(FBytesSent));
            return TStepResult::Done;
        }
        // The next round begins where this one ended, at its first chunk.
        ++FRound;
        FReplayNext = 0;
        position = chunks.front().Offset;
        stream.SetPosition(position);
        FSink.PlaybackLog(PlaybackRoundText(FRound + 1, FPlan.Rounds));
    }
    if (!comm || !comm->IsOpen()) return Halt(false);

    // Everything due by now goes in one offer, so that a burst of chunks
    // leaves back to back. Due times count from the playback's start, so a
    // late chunk does not move the ones after it.
    const int64_t now = MonotonicNs();
    if (FReplayStartNs == 0) FReplayStartNs = now;
    int64_t end = position;
    for (size_t next = FReplayNext;
         next < chunks.size() && end - position < ReplayBlockSize && FReplayStartNs + FPlan.DueNs(FRound, next) <= now;
         ++next)
        end = chunks[next].Offset + chunks[next].Length;
    if (end <= position) {
        FWakeNs = FReplayStartNs + FPlan.DueNs(FRound, FReplayNext);
        return TStepResult::Waiting;
    }

    FReplayBuffer.resize(static_cast<size_t>(ReplayBlockSize));
    const int32_t k = ReadUpTo(stream, FReplayBuffer.data(), std::min(std::min(end, size) - position, ReplayBlockSize));
    int32_t w = 0;
    return Offer(comm, stream, FReplayBuffer.data(), k, false, w);
}

size_t TPlayer::FirstUnsentChunk(int64_t position) const
{
    const std::vector<TPlannedChunk>& chunks = FPlan.Chunks;
    size_t next = FReplayNext;
    while (next < chunks.size() && chunks[next].Offset + chunks[next].Length <= position) ++next;
    return next;
}

int64_t TPlayer::NextDueNs() const
{
    if (!FStream || FHalted || FOptions.PlaybackType != 3 || FReplayStartNs == 0) return 0;
    const int64_t position = FStream->Position();
    const size_t next = FirstUnsentChunk(position);
    if (next < FPlan.Chunks.size() && position < FStream->Size()) return FReplayStartNs + FPlan.DueNs(FRound, next);
    // The next round's first chunk, due when this round's last one was.
    return FPlan.HasRound(FRound + 1) ? FReplayStartNs + FPlan.DueNs(FRound + 1, 0) : 0;
}

double TPlayer::PauseLeftSecs() const
{
    const uint8_t type = FOptions.PlaybackType;
    if ((type != 1 && type != 2) || FLastDelayNs == 0) return 0.0;
    const double leftNs = PauseNs(FOptions.DelayInSecs) - static_cast<double>(MonotonicNs() - FLastDelayNs);
    return std::max(leftNs / 1e9, 0.0);
}

void TPlayer::StartProgress()
{
    const int64_t size = FStream->Size();
    // As recorded, the time left is the plan's; the rate is over all of the
    // time, waits included.
    const uint8_t pacedType = FOptions.PlaybackType == 3 ? 0 : FOptions.PlaybackType;
    FProgress.Start(ClockSeconds(), size, TPlaybackPacing{pacedType, FOptions.CharCount, FOptions.DelayInSecs});
    // Type 2: the pauses still to come are the special bytes before the
    // file's last byte, counted a slice per reading.
    FSpecialCounter.Start(FOptions.SpecialChar, FOptions.PlaybackType == 2 ? size - 1 : 0);
    FSentMeter.Clear();
    FSentMeter.Add(ClockSeconds(), 0);
}

std::string TPlayer::ProgressText(const TNumberFormat& format)
{
    // After the file is closed the last reading stands.
    if (FStream) {
        if (FOptions.PlaybackType == 2 && !FSpecialCounter.Done()) {
            FSpecialCounter.CountSome(*FStream, SpecialCountSlice);
            if (const std::optional<int64_t> count = FSpecialCounter.Count()) FProgress.SetSpecialCount(*count);
        }
        FProgress.Add(ClockSeconds(), FStream->Position(), FSpecialsSent, PauseLeftSecs());
        if (FOptions.PlaybackType == 3) FSentMeter.Add(ClockSeconds(), FBytesSent);
    }
    if (FOptions.PlaybackType != 3) return FProgress.Text(format);
    // The position is the round's, in the file; the time left is the plan's
    // (the speed and the cap applied, every round still to come counted),
    // unknown when it loops until cancelled.
    const int64_t now = MonotonicNs();
    std::optional<double> left;
    if (const std::optional<int64_t> endNs = FPlan.EndNs())
        left = std::max(static_cast<double>((FReplayStartNs != 0 ? FReplayStartNs : now) + *endNs - now) / 1e9, 0.0);
    const bool waiting = FWakeNs != 0 && now < FWakeNs;
    std::string text =
        PlaybackProgressText(FProgress.Position(), FProgress.FileSize(), FSentMeter.Rate(), waiting, left, format);
    // A looping playback says which round it is in: "round 2 of 3".
    if (FPlan.Rounds != 1)
        text += " - round " + std::to_string(FRound + 1)
                + (FPlan.Rounds == 0 ? std::string() : " of " + std::to_string(FPlan.Rounds));
    return text;
}
