#include "tap/Tap.h"

#include "reporting/LogTexts.h"
#include "rtl/Clock.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"
#include "schedule/Scheduler.h"
#include "serial/CommDriver.h"

#include <algorithm>
#include <cstdio>

namespace {

// One read of an end takes at most this.
constexpr int32_t ReadBlockBytes = 65536;

std::string StopBitsText(uint8_t stopBits)
{
    return stopBits == 2 ? "2 stop bits" : stopBits == 1 ? "1.5 stop bits" : "1 stop bit";
}

}  // namespace

TTap::TTap(TEngineSink& sink)
    : FSink(sink)
{}

TTap::~TTap()
{
    for (auto& end : FEnds) end->Close();
}

size_t TTap::AddEnd(std::unique_ptr<TTapEnd> end)
{
    FEnds.push_back(std::move(end));
    return FEnds.size() - 1;
}

void TTap::AddStream(const std::string& name, size_t from, std::optional<size_t> to, bool follow)
{
    TStream stream;
    stream.Name = name;
    stream.From = from;
    stream.To = to;
    stream.Follow = follow;
    FStreams.push_back(std::move(stream));
}

bool TTap::Start(const std::string& recordingName)
{
    FName = recordingName;
    // A tap begins a new recording: nothing already there is overwritten.
    std::vector<std::string> files{TimingFileName(recordingName)};
    for (const TStream& stream : FStreams) files.push_back(TapStreamFileName(recordingName, stream.Name));
    for (const std::string& file : files)
        if (FileExists(file)) {
            FLastError = "Error opening file: " + file + " (it exists: a tap begins a new recording)";
            return false;
        }
    FTiming = std::make_unique<TTapTimingWriter>(recordingName);
    try {
        for (TStream& stream : FStreams) {
            stream.File = std::make_unique<TFileStream>(TapStreamFileName(recordingName, stream.Name),
                                                        TFileMode::fmCreate, TFileLinks::Refuse);
            stream.Timing =
                FTiming->AddStream(stream.Name, FEnds.at(stream.From)->Port(), FEnds.at(stream.From)->Line());
        }
        FTiming->Flush();
    } catch (const EStreamError& error) {
        FLastError = error.what();
        for (TStream& stream : FStreams) stream.File.reset();
        return false;
    }
    std::string names;
    for (const TStream& stream : FStreams)
        names += (names.empty() ? "" : ", ") + stream.Name + " (" + FEnds.at(stream.From)->Port() + ")";
    FSink.RecordLog("Starting to tap to " + recordingName + ": " + names);
    for (size_t end = 0; end < FEnds.size(); ++end) AskTiming(end);
    FRunning = true;
    FRate.Clear();
    return true;
}

void TTap::AskTiming(size_t end)
{
    FAdviceSaid.resize(FEnds.size());
    const TCommTiming timing = FEnds.at(end)->ArrivalTiming();
    for (const TStream& stream : FStreams)
        if (stream.From == end) FTiming->SetResolution(stream.Timing, ResolutionText(timing.ResolutionMicros));
    if (!timing.Advice.empty() && timing.Advice != FAdviceSaid[end]) {
        FAdviceSaid[end] = timing.Advice;
        FSink.RecordLog(ArrivalTimesText(timing.ResolutionMicros, PrintableText(timing.Advice)));
    }
}

void TTap::Forward(TStream& stream)
{
    if (!stream.To || stream.Waiting.empty()) return;
    TTapEnd& to = *FEnds.at(*stream.To);
    size_t sent = 0;
    while (sent < stream.Waiting.size()) {
        const int32_t n =
            to.Write(stream.Waiting.data() + sent,
                     static_cast<int32_t>(std::min<size_t>(stream.Waiting.size() - sent, ReadBlockBytes)));
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    if (sent > 0) {
        stream.Waiting.erase(stream.Waiting.begin(), stream.Waiting.begin() + static_cast<std::ptrdiff_t>(sent));
        FMoved = true;
    }
    // An end that went away takes nothing more: what was for it stays in the recording.
    if (!to.Alive()) stream.Waiting.clear();
}

void TTap::FollowLine(TStream& stream)
{
    TPortSettings line;
    if (!stream.Follow || !stream.To || !FEnds.at(stream.From)->TakeLineChange(line)) return;
    TTapEnd& to = *FEnds.at(*stream.To);
    TPortSettings applied = to.Line();
    applied.BitRate = line.BitRate;
    applied.StopBits = line.StopBits;
    std::string why;
    const std::string asked =
        "Line change from the host: " + std::to_string(line.BitRate) + " bit/s, " + StopBitsText(line.StopBits);
    if (to.SetLine(applied, why)) {
        FSink.RecordLog(asked + " - applied to " + to.Port());
        // The streams of both ends go on in segments with the new line.
        for (TStream& other : FStreams) FTiming->SetLine(other.Timing, &other == &stream ? line : applied);
    } else {
        const TPortSettings kept = to.Line();
        FSink.RecordLog(asked + " - not applied to " + to.Port() + " (" + why + "; it keeps "
                        + std::to_string(kept.BitRate) + " bit/s, " + StopBitsText(kept.StopBits) + ")");
    }
}

TTapPassResult TTap::Pass()
{
    FMoved = false;
    if (!FRunning) return TTapPassResult::Going;
    FBuffer.resize(ReadBlockBytes);
    std::vector<TArrived> arrived;
    for (size_t i = 0; i < FStreams.size(); ++i) {
        TStream& stream = FStreams[i];
        FollowLine(stream);
        Forward(stream);
        // Read no further while much waits for the other end: the source's
        // own queue holds it meanwhile.
        TTapEnd& from = *FEnds.at(stream.From);
        while (stream.Waiting.size() < MostWaiting) {
            const int32_t n = from.Read(FBuffer.data(), ReadBlockBytes, FArrivals);
            if (n <= 0) break;
            try {
                stream.File->WriteBuffer(FBuffer.data(), n);
            } catch (const EStreamError& error) {
                FLastError = error.what();
                return TTapPassResult::FileFailed;
            }
            stream.Bytes += static_cast<uint64_t>(n);
            FMoved = true;
            if (FArrivals.empty()) FArrivals.push_back({0, CommClockNs()});
            for (size_t a = 0; a < FArrivals.size(); ++a) {
                const uint32_t end = a + 1 < FArrivals.size() ? FArrivals[a + 1].Offset : static_cast<uint32_t>(n);
                if (end > FArrivals[a].Offset)
                    arrived.push_back({i, end - FArrivals[a].Offset, FArrivals[a].ArrivalNs});
            }
            if (stream.To) stream.Waiting.insert(stream.Waiting.end(), FBuffer.begin(), FBuffer.begin() + n);
            Forward(stream);
            if (n < ReadBlockBytes) break;
        }
    }
    // One timeline: the chunks of all streams in the order they arrived.
    std::stable_sort(arrived.begin(), arrived.end(),
                     [](const TArrived& a, const TArrived& b) { return a.ArrivalNs < b.ArrivalNs; });
    for (const TArrived& chunk : arrived) FTiming->Add(FStreams[chunk.Stream].Timing, chunk.Length, chunk.ArrivalNs);
    try {
        FTiming->Flush();
    } catch (const EStreamError& error) {
        FLastError = error.what();
        return TTapPassResult::FileFailed;
    }
    FRate.Add(static_cast<double>(MonotonicNs()) / 1e9, BytesSaved());
    for (size_t end = 0; end < FEnds.size(); ++end)
        if (!FEnds[end]->Alive() && !WaitForEnd(end)) {
            FGone = FEnds[end]->Port();
            return TTapPassResult::PortGone;
        }
    return TTapPassResult::Going;
}

bool TTap::WaitForEnd(size_t end)
{
    if (!FResume) return false;
    FGoneNs.resize(FEnds.size(), 0);
    FLookedNs.resize(FEnds.size(), 0);
    const int64_t now = MonotonicNs();
    TTapEnd& gone = *FEnds[end];
    if (FGoneNs[end] == 0) {
        FGoneNs[end] = now;
        FLookedNs[end] = now;
        FSink.RecordLog("Device gone - waiting for it to return: " + gone.Port());
        return true;
    }
    if (FResumeTimeoutSecs != 0 && now - FGoneNs[end] >= static_cast<int64_t>(FResumeTimeoutSecs) * 1'000'000'000) {
        FSink.RecordLog("Device did not return within " + std::to_string(FResumeTimeoutSecs) + " s: " + gone.Port());
        return false;
    }
    if (now - FLookedNs[end] < ResumeLookNs) return true;
    FLookedNs[end] = now;
    if (!gone.Reopen()) return true;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(now - FGoneNs[end]) / 1e9);
    FGoneNs[end] = 0;
    // Its streams go on in new segments.
    for (const TStream& stream : FStreams)
        if (stream.From == end) FTiming->EndSegment(stream.Timing);
    FSink.RecordLog(std::string("Device back after ") + seconds + " s - tap resumed: " + gone.Port());
    // It may be another adapter of the same kind now.
    AskTiming(end);
    return true;
}

void TTap::Stop()
{
    if (!FRunning) return;
    FRunning = false;
    std::string counts;
    for (TStream& stream : FStreams) {
        counts += (counts.empty() ? "" : ", ") + stream.Name + " " + std::to_string(stream.Bytes) + " bytes";
        stream.File.reset();
    }
    for (auto& end : FEnds) end->Close();
    FSink.RecordLog("Tap stopped: " + counts + " captured");
}

size_t TTap::Schedule(TScheduler& scheduler, std::function<void(TTapPassResult)> onPass)
{
    return scheduler.AddTask(
        [this, onPass = std::move(onPass)] {
            const TTapPassResult result = Pass();
            if (onPass) onPass(result);
            const int64_t now = MonotonicNs();
            return FMoved ? now : now + IdlePassNs;
        },
        MonotonicNs());
}

std::vector<intptr_t> TTap::WaitHandles() const
{
    std::vector<intptr_t> handles;
    for (const auto& end : FEnds)
        if (end->WaitHandle() >= 0) handles.push_back(end->WaitHandle());
    return handles;
}

uint64_t TTap::BytesSaved() const
{
    uint64_t total = 0;
    for (const TStream& stream : FStreams) total += stream.Bytes;
    return total;
}

size_t TTap::WaitingBytes() const
{
    size_t total = 0;
    for (const TStream& stream : FStreams) total += stream.Waiting.size();
    return total;
}

std::string TTap::ProgressText(const TNumberFormat& format)
{
    std::string text;
    for (const TStream& stream : FStreams)
        text += (text.empty() ? "" : "  ") + stream.Name + " " + GroupedNumber(stream.Bytes, format) + " bytes";
    if (const std::optional<double> rate = FRate.Rate()) text += " - " + RateText(*rate, format);
    return text;
}
