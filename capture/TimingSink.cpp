#include "capture/TimingSink.h"

#include "rtl/Clock.h"

#include <algorithm>

TTimingSink::TTimingSink(TEngineSink& sink)
    : FSink(sink)
{}

void TTimingSink::Begin(const std::string& fileName, const TPortSettings& settings)
{
    FSettings = settings;
    FResolution.clear();
    FWriter = std::make_unique<TTimingWriter>(fileName, settings);
}

void TTimingSink::End()
{
    FWriter.reset();
}

void TTimingSink::Flush()
{
    // After the record file is closed: the timing file never describes more
    // than the record file holds.
    if (!FWriter) return;
    const std::string reason = FWriter->Flush();
    if (!reason.empty()) FSink.RecordLog(reason);
}

void TTimingSink::Saved(const TRecordBlock& block, int32_t from, int32_t count, int64_t fileOffset)
{
    // Bytes [from, from + count) of the block, now at `fileOffset`, arrived
    // as the block's arrivals say.
    if (!FWriter || count <= 0) return;
    if (block.Arrivals.empty()) {
        FWriter->Add(fileOffset, count, MonotonicNs());
        return;
    }
    const int32_t to = from + count;
    const std::vector<TCommArrival>& arrivals = block.Arrivals;
    for (size_t i = 0; i < arrivals.size(); ++i) {
        const int64_t begin = std::max<int64_t>(arrivals[i].Offset, from);
        const int64_t end = std::min<int64_t>(i + 1 < arrivals.size() ? arrivals[i + 1].Offset : block.Length, to);
        if (end > begin) FWriter->Add(fileOffset + (begin - from), end - begin, arrivals[i].ArrivalNs);
    }
}

void TTimingSink::DeviceGone()
{
    // What follows the outage begins a segment of its own.
    if (FWriter) FWriter->EndSegment();
}

void TTimingSink::Resolution(const std::string& text)
{
    FResolution = text;
    if (FWriter) FWriter->SetResolution(FResolution);
}

void TTimingSink::PartBegun(const std::string& fileName)
{
    FWriter = std::make_unique<TTimingWriter>(fileName, FSettings);
    FWriter->SetResolution(FResolution);
}
