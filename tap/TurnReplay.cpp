#include "tap/TurnReplay.h"

#include "rtl/Clock.h"
#include "rtl/FileStream.h"
#include "schedule/Scheduler.h"
#include "serial/Comm32Pas.h"
#include "serial/CommDriver.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int32_t TurnReadBytes = 4096;
// A write offers at most this much of a chunk at once.
constexpr size_t TurnWriteBytes = 65536;

}  // namespace

TTurnReplay::TTurnReplay(TCommObject& port, TTurnPlan plan, int64_t gapMicros)
    : FPort(port),
      FPlan(std::move(plan)),
      FGapNs(gapMicros * 1000)
{}

TTurnReplay::~TTurnReplay() = default;

bool TTurnReplay::Start(const std::string& streamFile)
{
    try {
        FFile = std::make_unique<TFileStream>(streamFile, TFileMode::fmOpenRead);
    } catch (const EStreamError& error) {
        FLastError = error.what();
        return false;
    }
    FStartNs = CommClockNs();
    FNextDueNs = MonotonicNs();
    return true;
}

const std::vector<TTurnChunk>& TTurnReplay::Current() const
{
    return FResponse < 0 ? FPlan.Opening : FPlan.Responses[static_cast<size_t>(FResponse)];
}

void TTurnReplay::Hear(int64_t nowNs)
{
    FBuffer.resize(TurnReadBytes);
    for (;;) {
        const int32_t n = FPort.ReadDataTimed(FBuffer.data(), TurnReadBytes, FArrivals);
        if (n <= 0) break;
        FBytesHeard += static_cast<uint64_t>(n);
        if (FArrivals.empty()) FArrivals.push_back({0, CommClockNs()});
        for (const TCommArrival& arrival : FArrivals) {
            // Silence of the gap or more before this byte: the request before it ended.
            if (FOpen && arrival.ArrivalNs - FLastNs >= FGapNs) FLiveEnds.push_back(FLastNs);
            FOpen = true;
            FLastNs = std::max(FLastNs, arrival.ArrivalNs);
        }
        if (n < TurnReadBytes) break;
    }
    if (FOpen && nowNs - FLastNs >= FGapNs) {
        FLiveEnds.push_back(FLastNs);
        FOpen = false;
    }
}

bool TTurnReplay::Send(int64_t nowNs, TTurnPassResult& failure)
{
    for (;;) {
        if (FPendingSent < FPending.size()) {
            while (FPendingSent < FPending.size()) {
                const size_t most = std::min(FPending.size() - FPendingSent, TurnWriteBytes);
                const int32_t n = FPort.QueueData(FPending.data() + FPendingSent, static_cast<int32_t>(most));
                if (FPort.WriteFailed()) {
                    failure = TTurnPassResult::WriteFailed;
                    return false;
                }
                if (n <= 0) return true;  // the line is held: the next pass goes on
                FPendingSent += static_cast<size_t>(n);
                FBytesSent += static_cast<uint64_t>(n);
            }
            FPending.clear();
            FPendingSent = 0;
        }
        // The next chunk, past responses that said nothing.
        while (FResponse < static_cast<long>(FPlan.Responses.size()) && FChunk >= Current().size()) {
            ++FResponse;
            FChunk = 0;
        }
        if (FResponse >= static_cast<long>(FPlan.Responses.size())) return true;
        // A response waits for its live request.
        if (FResponse >= 0 && static_cast<size_t>(FResponse) >= FLiveEnds.size()) return true;
        const TTurnChunk& chunk = Current()[FChunk];
        const int64_t anchor = FResponse < 0 ? FStartNs : FLiveEnds[static_cast<size_t>(FResponse)];
        const int64_t due = anchor + chunk.DelayMicros * 1000;
        if (nowNs < due) {
            FNextDueNs = std::min(FNextDueNs, MonotonicNs() + (due - nowNs));
            return true;
        }
        FPending.resize(static_cast<size_t>(chunk.Length));
        try {
            FFile->SetPosition(chunk.Offset);
            int64_t got = 0;
            while (got < chunk.Length) {
                const int32_t n = FFile->Read(FPending.data() + got,
                                              static_cast<int32_t>(std::min<int64_t>(chunk.Length - got, 1 << 20)));
                if (n <= 0) break;
                got += n;
            }
            if (got < chunk.Length) {
                FLastError = "Cannot read " + FFile->FileName() + ": it became shorter while it was played";
                failure = TTurnPassResult::FileFailed;
                return false;
            }
        } catch (const EStreamError& error) {
            FLastError = error.what();
            failure = TTurnPassResult::FileFailed;
            return false;
        }
        FPendingSent = 0;
        ++FChunk;
    }
}

TTurnPassResult TTurnReplay::Pass()
{
    if (!FFile) return TTurnPassResult::Done;
    Hear(CommClockNs());
    if (!FPort.IsOpen()) return TTurnPassResult::PortGone;
    FNextDueNs = std::numeric_limits<int64_t>::max();
    TTurnPassResult failure = TTurnPassResult::Going;
    if (!Send(CommClockNs(), failure)) return failure;
    if (!FPort.IsOpen()) return TTurnPassResult::PortGone;
    const bool done = FResponse >= static_cast<long>(FPlan.Responses.size()) && FPending.empty();
    if (done) return TTurnPassResult::Done;
    const int64_t now = MonotonicNs();
    // Bytes the port has not taken, or a request coming in: looked at again
    // soon (the request's gap runs out at its latest byte plus the gap).
    if (!FPending.empty()) FNextDueNs = std::min(FNextDueNs, now + IdlePassNs);
    if (FOpen) FNextDueNs = std::min(FNextDueNs, now + std::max<int64_t>(0, FLastNs + FGapNs - CommClockNs()));
    // Waiting for the host: its bytes wake the loop (the port's receive
    // waitable); without one the port is looked at every IdlePassNs.
    FNextDueNs = std::min(FNextDueNs, now + (FPort.ReceiveWaitable() >= 0 ? 100'000'000 : IdlePassNs));
    return TTurnPassResult::Going;
}

size_t TTurnReplay::Schedule(TScheduler& scheduler, std::function<void(TTurnPassResult)> onPass)
{
    return scheduler.AddTask(
        [this, onPass = std::move(onPass)] {
            const TTurnPassResult result = Pass();
            if (onPass) onPass(result);
            return FNextDueNs;
        },
        MonotonicNs());
}
