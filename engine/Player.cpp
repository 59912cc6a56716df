#include "engine/Player.h"

#include "engine/LogTexts.h"
#include "rtl/Clock.h"

#include <algorithm>
#include <cmath>

namespace {

// A step offers at most this many bytes to the port.
constexpr int64_t PlaybackBlockSize = 1028;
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

} // namespace

TPlayer::TPlayer(TEngineSink& sink)
    : FSink(sink)
{
}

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
    FReplaySchedule.clear();
    if (options.PlaybackType == 3) {
        // Nothing is sent without a timing file that describes this file.
        const TTimingCheck check = ReadTimingFile(fileName, FStream->Size());
        if (!check.Ok) {
            FStream.reset();
            FSink.PlaybackLog(check.Reason);
            return false;
        }
        FReplaySchedule = ReplaySchedule(check.File);
    }
    FSink.PlaybackLog(PlaybackStartedText(fileName));
    FReplayStartNs = MonotonicNs();
    FReplayNext = 0;
    FWakeNs = 0;
    FLastDelayNs = 0;
    FCharsSinceDelay = 0;
    FBytesSent = 0;
    FSpecialsSent = 0;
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
    if (!FStream)
        return TStepResult::Ended;
    return Step(comm, *FStream);
}

TStepResult TPlayer::Step(TCommObject* comm, TFileStream& stream)
{
    FWakeNs = 0;
    const int64_t size = stream.Size();
    const int64_t position = stream.Position();
    if (position == size) {
        FSink.PlaybackLog(PlaybackDoneText(FBytesSent));
        return TStepResult::Done;
    }
    // A vanished device closes the port object: nothing may be sent any more.
    if (!comm || !comm->IsOpen())
        return TStepResult::Ended;

    const uint8_t type = FOptions.PlaybackType;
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
    case 2:
        n = std::min(size - position, PlaybackBlockSize);
        break;
    case 1:
        n = std::min({static_cast<int64_t>(FOptions.CharCount - FCharsSinceDelay), size - position,
                      PlaybackBlockSize});
        break;
    case 3: {
        // Chunks already sent (in full) are behind us.
        while (FReplayNext < FReplaySchedule.size()
               && FReplaySchedule[FReplayNext].Offset + FReplaySchedule[FReplayNext].Length <= position)
            ++FReplayNext;
        int64_t chunkEnd = size;
        if (FReplayNext < FReplaySchedule.size()) {
            const TReplayChunk& chunk = FReplaySchedule[FReplayNext];
            // Due times count from the playback's start, so that a late
            // chunk does not move the ones after it.
            const int64_t dueNs = FReplayStartNs + chunk.DueMicros * 1000;
            if (MonotonicNs() < dueNs) {
                FWakeNs = dueNs;
                return TStepResult::Waiting;
            }
            chunkEnd = chunk.Offset + chunk.Length;
        }
        n = std::min({chunkEnd - position, size - position, PlaybackBlockSize});
        break;
    }
    default:
        n = 0;
        break;
    }
    if (n <= 0)
        return TStepResult::Ended;

    // One byte per read, so that a block ends right after the special byte.
    uint8_t buffer[PlaybackBlockSize];
    int32_t k = 0;
    bool special = false;
    while (k < n && stream.Read(&buffer[k], 1) == 1) {
        ++k;
        if (type == 2 && buffer[k - 1] == FOptions.SpecialChar) {
            special = true;
            break;
        }
    }

    const int32_t w = std::clamp(comm->WriteData(buffer, k), 0, k);
    FBytesSent += static_cast<uint64_t>(w);
    if (w < k) {
        // The rest, a special byte among it, goes again in a later step.
        stream.SetPosition(stream.Position() - (k - w));
        special = false;
    }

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

    if (w == 0)
        return TStepResult::Waiting;  // the port took nothing: no due time to wake at
    FSink.PlaybackLog(DataSentText(buffer, w));
    return TStepResult::Sent;
}

double TPlayer::PauseLeftSecs() const
{
    const uint8_t type = FOptions.PlaybackType;
    if ((type != 1 && type != 2) || FLastDelayNs == 0)
        return 0.0;
    const double leftNs = PauseNs(FOptions.DelayInSecs) - static_cast<double>(MonotonicNs() - FLastDelayNs);
    return std::max(leftNs / 1e9, 0.0);
}

void TPlayer::StartProgress()
{
    const int64_t size = FStream->Size();
    // As recorded, the time left is the schedule's; the rate is over all of
    // the time, waits included.
    const uint8_t pacedType = FOptions.PlaybackType == 3 ? 0 : FOptions.PlaybackType;
    FProgress.Start(ClockSeconds(), size, TPlaybackPacing{pacedType, FOptions.CharCount, FOptions.DelayInSecs});
    // Type 2: the pauses still to come are the special bytes before the
    // file's last byte, counted a slice per reading.
    FSpecialCounter.Start(FOptions.SpecialChar, FOptions.PlaybackType == 2 ? size - 1 : 0);
}

std::string TPlayer::ProgressText(const TNumberFormat& format)
{
    // After the file is closed the last reading stands.
    if (FStream) {
        if (FOptions.PlaybackType == 2 && !FSpecialCounter.Done()) {
            FSpecialCounter.CountSome(*FStream, SpecialCountSlice);
            if (const std::optional<int64_t> count = FSpecialCounter.Count())
                FProgress.SetSpecialCount(*count);
        }
        FProgress.Add(ClockSeconds(), FStream->Position(), FSpecialsSent, PauseLeftSecs());
    }
    if (FOptions.PlaybackType != 3)
        return FProgress.Text(format);
    const int64_t now = MonotonicNs();
    const int64_t lastDueMicros = FReplaySchedule.empty() ? 0 : FReplaySchedule.back().DueMicros;
    const double left = std::max(static_cast<double>(lastDueMicros * 1000 - (now - FReplayStartNs)) / 1e9, 0.0);
    const bool waiting = FWakeNs != 0 && now < FWakeNs;
    const bool sentAll = FProgress.Position() >= FProgress.FileSize();
    return PlaybackProgressText(FProgress.Position(), FProgress.FileSize(), FProgress.Rate(), waiting,
                                std::optional<double>(sentAll ? 0.0 : left), format);
}
