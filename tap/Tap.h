#pragma once
// A tap: two or more ends (ports, the proxy's pseudo-terminal), each read
// into a stream of one recording and, in the proxy and the bridge, written
// on to the other end. Every pass moves what every end has received: into
// its stream's file (byte-exact), into the one timing file (in arrival
// order, on one clock; recordings/TapTiming.h) and on to the end it is
// forwarded to. Nothing is dropped: what an end does not take yet waits,
// and its source is not read further while much waits.
//
// The scheduler (schedule/Scheduler.h) drives it: Schedule adds the tap's
// passes as a task, due at once after a pass that moved bytes and
// IdlePassNs after one that did not.

#include "recordings/TapTiming.h"
#include "reporting/EngineSink.h"
#include "reporting/Progress.h"
#include "tap/TapEnd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TFileStream;
class TScheduler;

enum class TTapPassResult {
    Going,
    PortGone,  // an end went away: everything it had received is saved
    FileFailed,  // a stream or timing file could not be written: LastError says why
};

class TTap {
public:
    // A pass that moved nothing is followed by the next this much later.
    static constexpr int64_t IdlePassNs = 250'000;
    // What may wait for an end to take it before its source is read no further.
    static constexpr size_t MostWaiting = 1 << 20;

    explicit TTap(TEngineSink& sink);
    ~TTap();
    TTap(const TTap&) = delete;
    TTap& operator=(const TTap&) = delete;

    // The ends, before Start.
    size_t AddEnd(std::unique_ptr<TTapEnd> end);
    // Stream `name`: what end `from` receives, written on to end `to` (none
    // for listening). `follow`: line changes end `from` reports are applied
    // to end `to` (the proxy's pty).
    void AddStream(const std::string& name, size_t from, std::optional<size_t> to, bool follow = false);

    // A port that goes away is waited for (`resume`), looked for again
    // every ResumeLookNs where it was, for at most `timeoutSecs` (0: no
    // limit); meanwhile the other streams go on. Without it the tap ends.
    void SetResume(bool resume, uint32_t timeoutSecs)
    {
        FResume = resume;
        FResumeTimeoutSecs = timeoutSecs;
    }
    static constexpr int64_t ResumeLookNs = 250'000'000;

    // Begins the recording NAME: NAME.STREAM per stream and NAME.timing, new
    // files. False with LastError when one is there already or cannot be made.
    bool Start(const std::string& recordingName);
    // One pass over every stream.
    TTapPassResult Pass();
    // Whether the last pass moved bytes.
    bool Moved() const { return FMoved; }
    // Ends the recording: logs "Tap stopped: STREAM N bytes, ... captured".
    // Closes the ends.
    void Stop();
    // Adds the passes to `scheduler` as a task due at once; `onPass` hears
    // each pass's result.
    size_t Schedule(TScheduler& scheduler, std::function<void(TTapPassResult)> onPass);

    bool Running() const { return FRunning; }
    const std::string& LastError() const { return FLastError; }
    // The end that went away, after PortGone.
    std::string GonePort() const { return FGone; }
    uint64_t BytesOf(size_t stream) const { return FStreams.at(stream).Bytes; }
    uint64_t BytesSaved() const;
    size_t StreamCount() const { return FStreams.size(); }
    const std::string& StreamName(size_t stream) const { return FStreams.at(stream).Name; }
    // Bytes received that an end has not taken yet (forwarding only).
    size_t WaitingBytes() const;
    // "host 1,234 bytes  device 5,678 bytes - 2.1 KB/s".
    std::string ProgressText(const TNumberFormat& format);
    TTapEnd& End(size_t index) { return *FEnds.at(index); }
    // The ends' wait handles (TTapEnd::WaitHandle), those they have.
    std::vector<intptr_t> WaitHandles() const;
    // Waits at most `ns` nanoseconds, less when an end with a handle has
    // received something (tap/TapWait_posix.cpp polls the descriptors,
    // tap/TapWait_win32.cpp waits for the events). True when a handle is
    // ready: the caller's pass is then due at once, whenever it was planned.
    static bool WaitForEnds(const std::vector<intptr_t>& handles, int64_t ns);

private:
    struct TStream {
        std::string Name;
        size_t From = 0;
        std::optional<size_t> To;
        bool Follow = false;
        std::unique_ptr<TFileStream> File;
        size_t Timing = 0;  // its index in the timing writer
        uint64_t Bytes = 0;
        std::vector<uint8_t> Waiting;  // received, not yet taken by To
    };
    struct TArrived {
        size_t Stream = 0;
        int64_t Length = 0;
        int64_t ArrivalNs = 0;
    };
    void Forward(TStream& stream);
    // An end that went away: false when the tap ends for it.
    bool WaitForEnd(size_t end);
    void FollowLine(TStream& stream);
    // How finely end `end` tells arrival times: into its streams' segments;
    // what keeps it coarse, logged once per end.
    void AskTiming(size_t end);

    TEngineSink& FSink;
    std::vector<std::unique_ptr<TTapEnd>> FEnds;
    std::vector<TStream> FStreams;
    std::unique_ptr<TTapTimingWriter> FTiming;
    std::string FName;
    bool FRunning = false;
    bool FMoved = false;
    std::string FLastError;
    std::string FGone;
    TRateMeter FRate;
    bool FResume = false;
    uint32_t FResumeTimeoutSecs = 0;
    std::vector<int64_t> FGoneNs;  // per end: when it went (0: there)
    std::vector<int64_t> FLookedNs;  // per end: the last look for it
    std::vector<std::string> FAdviceSaid;  // per end: the last advice logged
    std::vector<uint8_t> FBuffer;
    std::vector<TCommArrival> FArrivals;
};
