#pragma once
// Where a pass's blocks come from: a block an earlier pass took but could
// not save first (it stands for data still queued), then what the port has
// queued, then, once the device has gone, what it received before it went.

#include "capture/RecordSink.h"
#include "serial/Comm32Pas.h"

#include <functional>
#include <vector>

class TBlockSource {
public:
    // `afterRead` runs after each read from the open port (the line events
    // it reported since the last look).
    explicit TBlockSource(std::function<void(TCommObject&)> afterRead);

    // The next block into `block`; false when there is nothing.
    bool Next(TCommObject* comm, TRecordBlock& block);
    // Bytes [from, Length) of `block` could not be saved: the next Next
    // gives them first.
    void Keep(const TRecordBlock& block, int32_t from);
    // Drops what is kept (the port closed: it goes with the driver's queue).
    void Clear();
    size_t KeptBytes() const { return FKept.size(); }

private:
    std::function<void(TCommObject&)> FAfterRead;
    std::vector<uint8_t> FKept;
    std::vector<TCommArrival> FKeptArrivals;
};
