#pragma once
// What a recording pass moves: blocks taken from the port (TRecordBlock),
// and the sinks that follow the record file as the pass writes them
// (TRecordSink): the timing file, the parts, and whatever else keeps a
// record of what arrived when. The record file leads: a sink hears of
// bytes once they are in it, at the offset they have there.

#include "serial/Comm32Pas.h"

#include <cstdint>
#include <string>
#include <vector>

// Every read from the port asks for this many bytes.
constexpr int32_t RecordBlockSize = 1028;

// One block taken from the port, with when its bytes arrived.
struct TRecordBlock {
    uint8_t Data[RecordBlockSize];
    int32_t Length = 0;
    // Offsets within the block and their arrival times (MonotonicNs); empty
    // when the port gives none.
    std::vector<TCommArrival> Arrivals;

    // When byte `at` arrived: the time of the last arrival at or before it,
    // `fallback` when there is none.
    int64_t ArrivalAt(int32_t at, int64_t fallback) const;
    // The arrivals of bytes [from, Length), with offsets from `from`.
    std::vector<TCommArrival> ArrivalsFrom(int32_t from) const;
};

class TRecordSink {
public:
    virtual ~TRecordSink() = default;
    // Bytes [from, from + count) of `block` are in the record file, the
    // first of them at `fileOffset`.
    virtual void Saved(const TRecordBlock& block, int32_t from, int32_t count, int64_t fileOffset) = 0;
    // The record file was closed (end of a pass, a part full, a failed
    // write): what the sink noted may be written out now, never more than
    // the record file holds.
    virtual void Closed() {}
    // The device went; what it sends once it is back begins a new stretch.
    virtual void DeviceGone() {}
    // How finely arrival times are known on the device just opened ("1ms").
    virtual void Resolution(const std::string& text) { (void)text; }
    // The recording goes on in a new part, `fileName`.
    virtual void PartBegun(const std::string& fileName) { (void)fileName; }
};
