#pragma once
// Playback: the bytes of a file go out of the open port unpaced (type 0),
// with a pause after every CharCount bytes (1) or after each special byte
// (2), or as recorded (3: each chunk when its time in the timing file
// comes, with the replay's speed, gap cap, rounds and start point). Whoever
// drives it runs one step at a time and, when a step sent nothing, may sleep
// until WakeNs: the window pumps its events between steps, the command-line
// program sleeps. Pauses and due times are measured on the monotonic clock
// (MonotonicNs).
//
// Bytes leave the driver's transmit queue before a pause begins, so that
// the pause is on the wire; bytes that no pause follows join the queue at
// once, so that a burst goes out back to back.

#include "playback/ReplayPlan.h"
#include "recordings/TimingFile.h"
#include "reporting/EngineSink.h"
#include "reporting/Progress.h"
#include "rtl/FileStream.h"
#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a step did.
enum class TStepResult {
    Sent,  // the port took bytes
    Waiting,  // nothing sent: a pause runs, a chunk is not due yet, or the port took nothing
    Done,  // the whole file is sent: "Playback done! N bytes sent" logged
    Ended,  // nothing may be sent: the pacing sends nothing, or the port is closed or gone
    // ("Playback halted - comm port not open, N bytes sent" logged)
    Failed,  // the port failed a write ("Playback halted - the port failed a write, N bytes sent")
};

class TPlayer {
public:
    explicit TPlayer(TEngineSink& sink);

    // Opens `fileName` for the whole playback (no other opener gets it
    // meanwhile) and, as recorded, reads its timing file. On failure logs
    // "Could not open the file NAME" or why the timing file cannot be used,
    // and returns false. On success logs "Playback started for file NAME"
    // and zeroes the counters. The options hold for the whole playback.
    bool Start(const std::string& fileName, const TPlaybackOptions& options);
    // One step on the file Start opened: at most one block offered to the
    // port. A failing file raises EStreamError.
    TStepResult Step(TCommObject* comm);
    // The same on a stream of the caller's, with the options of the last
    // Start (tests step through files they position themselves).
    TStepResult Step(TCommObject* comm, TFileStream& stream);
    // Logs "Playback cancelled" and closes the file.
    void Cancel();
    // Closes the file (after Done, Ended or an error).
    void Finish();

    bool Playing() const { return FStream.has_value(); }
    // When a step can act next (MonotonicNs), after a step that sent
    // nothing; 0 when unknown (the port took nothing: look again in about a
    // millisecond) or when the next step can act at once.
    int64_t WakeNs() const { return FWakeNs; }
    // As recorded: when the next chunk is due (MonotonicNs), whether or not
    // the step before sent anything; in the past when it is due already, 0
    // when none is (the other types, the end, before the first step). The
    // window keeps its events until after a send that is due in a moment.
    int64_t NextDueNs() const;
    // Seconds of the running pause (types 1 and 2) still to wait; 0 when none.
    double PauseLeftSecs() const;

    // Bytes the port took since Start; 64-bit, so exact past 4 GiB.
    uint64_t BytesSent() const { return FBytesSent; }
    // The count goes on from `count` (tests of counts past 4 GiB).
    void SetBytesSent(uint64_t count) { FBytesSent = count; }
    // When the running pause began (MonotonicNs); 0 = no pause yet.
    int64_t LastDelayNs() const { return FLastDelayNs; }
    // Bytes the port took since the last pause began (type 1).
    uint32_t CharsSinceDelay() const { return FCharsSinceDelay; }
    // Special bytes the port took (type 2), each of which began a pause.
    int64_t SpecialsSent() const { return FSpecialsSent; }
    // As recorded: the plan of the playback (its chunks and rounds), the
    // round being played (counted from 1) and when the first chunk's step
    // ran (MonotonicNs; 0 before), from which every due time counts.
    const TReplayPlan& Plan() const { return FPlan; }
    uint64_t Round() const { return FRound + 1; }
    int64_t StartNs() const { return FReplayStartNs; }
    const std::string& FileName() const { return FFileName; }

    // Takes a progress reading now and gives the playback progress line:
    // "42 % - 2,100,000 of 5,000,000 bytes - 11.5 KB/s - 4 min 12 s left".
    // Type 2 counts the file's special bytes a slice per reading, for the
    // pauses still to come.
    std::string ProgressText(const TNumberFormat& format);
    // Of the file sent at the last reading, in tenths of a percent.
    int Permille() const { return FProgress.Permille(); }
    const TPlaybackProgress& Progress() const { return FProgress; }

private:
    void StartProgress();
    // Type 3's step, from its end-of-round test on.
    TStepResult StepAsRecorded(TCommObject* comm, TFileStream& stream);
    // As recorded: the first chunk of the round, from FReplayNext on, not yet
    // sent in full when the file is at `position`.
    size_t FirstUnsentChunk(int64_t position) const;
    // Offers `count` bytes of `buffer`, waiting for them to leave the
    // transmit queue when `pauseFollows`; counts and logs what the port took.
    // Sent or Waiting, or how the playback stops when the port failed.
    TStepResult Offer(TCommObject* comm, TFileStream& stream, const uint8_t* buffer, int32_t count, bool pauseFollows,
                      int32_t& taken);
    // The port closed under the playback, or failed a write: says so, once.
    TStepResult Halt(bool writeFailed);

    TEngineSink& FSink;
    TPlaybackOptions FOptions;
    std::string FFileName;
    std::optional<TFileStream> FStream;
    int64_t FLastDelayNs = 0;
    uint32_t FCharsSinceDelay = 0;
    uint64_t FBytesSent = 0;
    int64_t FSpecialsSent = 0;
    int64_t FWakeNs = 0;
    bool FHalted = false;  // "Playback halted" was said
    // As recorded: the plan, the round (from 0) and its next chunk, and when
    // the playback started (MonotonicNs).
    TReplayPlan FPlan;
    uint64_t FRound = 0;
    size_t FReplayNext = 0;
    int64_t FReplayStartNs = 0;
    TPlaybackProgress FProgress;
    TByteCounter FSpecialCounter;
    // As recorded: bytes sent over time, all rounds (the file's position
    // goes back at every round, and starts part-way with a start point).
    TRateMeter FSentMeter{3.0, 0.05};
    std::vector<uint8_t> FReplayBuffer;  // one offer as recorded
};
