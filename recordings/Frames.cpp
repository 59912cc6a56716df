#include "recordings/Frames.h"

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
