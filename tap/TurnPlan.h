#pragma once
// What a turn-taking replay sends when: one stream of a tap recording (the
// replayed side, a device) cut into responses to the frames of another (the
// requests, a host program's). No Qt.
//
// Matching, on the recording's one clock:
// - The other stream's chunks are joined into request frames by silence,
//   as dump's --gap joins chunks: a chunk less than `gapMicros` after the
//   one before it (of that stream) goes on the same frame; one at the gap
//   or later begins the next. A frame ends with its last chunk's time.
// - Response n is the run of the replayed stream's chunks recorded at or
//   after the end of request n and before the end of request n + 1 (the
//   last response: to the end). A chunk recorded while a request was still
//   coming in thus belongs to the response before it.
// - A chunk's delay is its time less the end of its request frame.
// - Chunks recorded before the end of the first request are the opening:
//   their delay counts from the recording's start (the first chunk of any
//   stream).

#include "recordings/TapTiming.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct TTurnChunk {
    int64_t Offset = 0;  // in the replayed stream's file
    int64_t Length = 0;
    int64_t DelayMicros = 0;  // after the end of its request (the opening: the start)

    bool operator==(const TTurnChunk&) const = default;
};

struct TTurnPlan {
    std::vector<TTurnChunk> Opening;
    // One per request frame of the other stream, in order; empty when the
    // replayed side said nothing to that request.
    std::vector<std::vector<TTurnChunk>> Responses;
    // Each request frame's length in bytes (what the host sent then).
    std::vector<int64_t> RequestBytes;

    int64_t Bytes() const;
};

// The plan for `replayed` answering `requests` (indexes in timing.Streams).
TTurnPlan PlanTurns(const TTapTiming& timing, size_t replayed, size_t requests, int64_t gapMicros);
