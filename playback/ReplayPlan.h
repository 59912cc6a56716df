#pragma once
// When each chunk of a playback "As Recorded" is due, with the replay's
// controls applied to the recorded schedule: a start point, a speed, a cap on
// long gaps and a number of rounds. Everything is computed from the
// schedule's start, never from the time a chunk really went out, so that a
// late chunk moves no later one and errors do not add up over a long replay.
// Pure arithmetic: no clock, no file.

#include "recordings/TimingFile.h"

#include <cstdint>
#include <optional>
#include <vector>

// The controls, as TPlaybackOptions holds them.
struct TReplayControls {
    double Speed = 1.0;  // 2 plays twice as fast; MinSpeed to MaxSpeed
    double MaxGapSecs = 0.0;  // a longer gap (after the speed) is replayed as this; 0: no cap
    uint32_t Loop = 1;  // rounds; 0: until cancelled
    double StartAtSecs = 0.0;  // recorded seconds from the first chunk: earlier chunks are skipped
};

// The controls of `options` (its Speed, MaxGap, Loop and StartAt).
TReplayControls ReplayControlsOf(const TPlaybackOptions& options);

// One chunk of a round: bytes [Offset, Offset + Length) of the file, due
// DueNs after its round began.
struct TPlannedChunk {
    int64_t Offset = 0;
    int64_t Length = 0;
    int64_t DueNs = 0;

    bool operator==(const TPlannedChunk&) const = default;
};

// A replay: the chunks of one round and how many rounds. A round's first
// chunk is due at once when the round begins, and the next round begins when
// the last chunk of the one before it is due: the time after a recording's
// last chunk is not known, so none is replayed (nor is any gap beyond the
// cap).
class TReplayPlan {
public:
    std::vector<TPlannedChunk> Chunks;
    int64_t RoundNs = 0;  // a round's length: when its last chunk is due
    uint32_t Rounds = 1;  // 0: until cancelled

    bool Empty() const { return Chunks.empty(); }
    // Whether round `round` (counted from 0) is played.
    bool HasRound(uint64_t round) const { return !Empty() && (Rounds == 0 || round < Rounds); }
    // When round `round` begins, from the playback's start; saturates far
    // beyond any real playback instead of overflowing.
    int64_t RoundStartNs(uint64_t round) const;
    // When chunk `index` of round `round` is due, from the playback's start.
    int64_t DueNs(uint64_t round, size_t index) const;
    // When the last chunk of the last round is due; none when endless.
    std::optional<int64_t> EndNs() const;
    // Bytes of the file one round sends.
    int64_t RoundBytes() const;
};

// The plan of `schedule` (ReplaySchedule of a timing file) under `controls`.
// The start point picks the first chunk due at or after it in recorded time;
// the speed divides every recorded time; then every gap between two chunks
// longer than the cap is cut to the cap. Controls outside their ranges are
// taken at the nearest end of the range.
TReplayPlan PlanReplay(const std::vector<TReplayChunk>& schedule, const TReplayControls& controls);
