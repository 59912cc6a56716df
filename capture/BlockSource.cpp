#include "capture/BlockSource.h"

#include <algorithm>

int64_t TRecordBlock::ArrivalAt(int32_t at, int64_t fallback) const
{
    int64_t ns = fallback;
    for (const TCommArrival& arrival : Arrivals)
        if (arrival.Offset <= static_cast<uint32_t>(at)) ns = arrival.ArrivalNs;
    return ns;
}

std::vector<TCommArrival> TRecordBlock::ArrivalsFrom(int32_t from) const
{
    std::vector<TCommArrival> rest;
    for (size_t i = 0; i < Arrivals.size(); ++i) {
        const bool lastBefore = i + 1 < Arrivals.size() && Arrivals[i + 1].Offset <= static_cast<uint32_t>(from);
        if (lastBefore) continue;
        rest.push_back(
            {Arrivals[i].Offset > static_cast<uint32_t>(from) ? Arrivals[i].Offset - from : 0, Arrivals[i].ArrivalNs});
    }
    return rest;
}

TBlockSource::TBlockSource(std::function<void(TCommObject&)> afterRead)
    : FAfterRead(std::move(afterRead))
{}

bool TBlockSource::Next(TCommObject* comm, TRecordBlock& block)
{
    block.Arrivals.clear();
    block.Length = 0;
    if (!FKept.empty()) {
        block.Length = static_cast<int32_t>(FKept.size());
        std::copy(FKept.begin(), FKept.end(), block.Data);
        block.Arrivals = std::move(FKeptArrivals);
        Clear();
        return true;
    }
    if (!comm) return false;
    if (comm->IsOpen()) {
        block.Length = comm->ReadDataTimed(block.Data, RecordBlockSize, block.Arrivals);
        FAfterRead(*comm);
        if (block.Length > 0 || comm->IsOpen()) return block.Length > 0;
    }
    // The device went (the port object closed itself): what it received
    // before that is the recording's too.
    block.Length = comm->ReadLeftOver(block.Data, RecordBlockSize, block.Arrivals);
    return block.Length > 0;
}

void TBlockSource::Keep(const TRecordBlock& block, int32_t from)
{
    FKept.assign(block.Data + from, block.Data + block.Length);
    FKeptArrivals = block.ArrivalsFrom(from);
}

void TBlockSource::Clear()
{
    FKept.clear();
    FKeptArrivals.clear();
}
