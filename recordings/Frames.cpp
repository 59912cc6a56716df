#include "recordings/Frames.h"

#include "rtl/SysUtils.h"
#include "rtl/UtcTime.h"

bool TFrameJoiner::Add(const TChunkRead& chunk, TRecordRow& done, bool& hadDone)
{
    hadDone = false;
    if (FOpen.Chunks > 0 && chunk.Segment == FOpen.Segment && chunk.Time - FLastTime < FGap) {
        FOpen.Length += chunk.Length;
        ++FOpen.Chunks;
        FLastTime = chunk.Time;
        return false;
    }
    if (FOpen.Chunks > 0) {
        done = FOpen;
        hadDone = true;
    }
    FOpen = {chunk.Offset, chunk.Length, chunk.Time, chunk.Since, chunk.Segment, 1};
    FLastTime = chunk.Time;
    return true;
}

TViewSegment ViewSegment(const TTimingSegment& segment)
{
    TViewSegment view;
    view.Offset = segment.Offset;
    view.StartKnown = ParseUtcMicros(segment.Start, view.StartMicros);
    view.Start = PrintableText(segment.Start, 64);
    view.Line = PrintableText(segment.Line, 64);
    view.Flow = PrintableText(segment.Flow, 64);
    return view;
}
