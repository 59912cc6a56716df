#pragma once
// A turn-taking replay: one side of a tap recording (a device) simulated on
// a port for the other side live (a host program), each response sent at
// its recorded delay after the live request it answers (tap/TurnPlan.h
// says which response answers which request).
//
// Live, as in the recording: the bytes the port receives are joined into
// request frames by the same gap; a frame has ended once the gap has passed
// after its last byte, and it ended at that byte's arrival. The n-th live
// request is answered with the n-th recorded response, whatever its bytes
// (a host that sends something else than recorded still gets the recorded
// answer: the replay does not look at the content). A response's chunks go
// out in order, each at its request's live end plus its delay, and never
// before the chunk before it has gone; a delay shorter than the gap is
// kept as well as can be: the chunk goes as soon as the gap has shown the
// request ended. The opening goes at its recorded times from Start. While
// the host sends nothing the replay waits; it is done once the last
// response has gone. Bytes received after the last request the plan knows
// are read and dropped.
//
// The scheduler (schedule/Scheduler.h) drives it: Schedule adds its passes
// as a task, due when the next chunk is, when a request's gap runs out, or
// IdlePassNs after a pass while it waits for the host.

#include "serial/CommTypes.h"
#include "tap/TurnPlan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCommObject;
class TFileStream;
class TScheduler;

enum class TTurnPassResult {
    Going,
    Done,  // the last response has gone
    PortGone,  // the port went away
    WriteFailed,  // the port failed a write
    FileFailed,  // the replayed stream's file could not be read: LastError says why
};

class TTurnReplay {
public:
    static constexpr int64_t IdlePassNs = 250'000;

    TTurnReplay(TCommObject& port, TTurnPlan plan, int64_t gapMicros);
    ~TTurnReplay();
    TTurnReplay(const TTurnReplay&) = delete;
    TTurnReplay& operator=(const TTurnReplay&) = delete;

    // Opens the replayed stream's file and starts the clock of the opening.
    // False with LastError when the file cannot be read.
    bool Start(const std::string& streamFile);
    TTurnPassResult Pass();
    // When the next pass is due, on MonotonicNs's clock.
    int64_t NextDueNs() const { return FNextDueNs; }
    size_t Schedule(TScheduler& scheduler, std::function<void(TTurnPassResult)> onPass);

    // Live requests that have ended, responses sent whole, bytes sent.
    size_t RequestsHeard() const { return FLiveEnds.size(); }
    size_t ResponsesSent() const { return FResponse < 0 ? 0 : static_cast<size_t>(FResponse); }
    size_t ResponseCount() const { return FPlan.Responses.size(); }
    uint64_t BytesSent() const { return FBytesSent; }
    uint64_t BytesHeard() const { return FBytesHeard; }
    const std::string& LastError() const { return FLastError; }

private:
    const std::vector<TTurnChunk>& Current() const;
    // The live bytes: requests ended by the gap.
    void Hear(int64_t nowNs);
    // Sends what is due; false when the port or the file failed.
    bool Send(int64_t nowNs, TTurnPassResult& failure);

    TCommObject& FPort;
    TTurnPlan FPlan;
    int64_t FGapNs;
    std::unique_ptr<TFileStream> FFile;
    int64_t FStartNs = 0;  // CommClockNs at Start
    std::vector<int64_t> FLiveEnds;  // each live request's end, CommClockNs
    bool FOpen = false;  // a live request is coming in
    int64_t FLastNs = 0;  // its latest byte's arrival
    long FResponse = -1;  // -1: the opening, else the response being sent
    size_t FChunk = 0;  // the next chunk of it
    std::vector<uint8_t> FPending;  // a chunk's bytes the port has not taken yet
    size_t FPendingSent = 0;
    uint64_t FBytesSent = 0;
    uint64_t FBytesHeard = 0;
    int64_t FNextDueNs = 0;
    std::string FLastError;
    std::vector<uint8_t> FBuffer;
    std::vector<TCommArrival> FArrivals;
};
