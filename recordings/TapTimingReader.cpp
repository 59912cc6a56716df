#include "recordings/TapTimingReader.h"

#include "recordings/TapTiming.h"

#include <algorithm>
#include <cstring>

size_t TTapPlace::Find(std::string_view name) const
{
    for (size_t i = 0; i < Streams.size(); ++i)
        if (Streams[i].Name == name) return i;
    return Streams.size();
}

TTapTimingReader::TTapTimingReader(TTimingSource& source, const TTapPlace& place)
    : FSource(source),
      FPlace(place),
      FBuffer(16384)
{}

bool TTapTimingReader::NextLine(std::string_view& line)
{
    for (size_t scanned = FStart;;) {
        char* const base = FBuffer.data();
        const void* newline = std::memchr(base + scanned, '\n', FEnd - scanned);
        if (newline != nullptr) {
            const auto at = static_cast<size_t>(static_cast<const char*>(newline) - base);
            line = std::string_view(base + FStart, at - FStart);
            FLineStart = FPlace.Position;
            FPlace.Position += static_cast<int64_t>(at + 1 - FStart);
            ++FPlace.Line;
            FStart = at + 1;
            return true;
        }
        scanned = FEnd;
        if (FEof || FEnd - FStart > MaxTimingLine) {
            line = std::string_view(base + FStart, FEnd - FStart);
            return false;
        }
        if (FStart > 0) {
            std::memmove(base, base + FStart, FEnd - FStart);
            FEnd -= FStart;
            scanned -= FStart;
            FStart = 0;
        }
        if (FEnd == FBuffer.size()) FBuffer.resize(std::min(FBuffer.size() * 2, MaxTimingLine + 2));
        const size_t n = FSource.Read(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
        if (n == 0) FEof = true;
        FEnd += n;
    }
}

TTimingItem TTapTimingReader::Fail(std::string what)
{
    FProblem.Line = static_cast<size_t>(FPlace.Line);
    FProblem.What = std::move(what);
    FDone = true;
    FLast = TTimingItem::Problem;
    return FLast;
}

TTimingItem TTapTimingReader::Next()
{
    if (FDone) return FLast;
    for (;;) {
        std::string_view line;
        if (!NextLine(line)) {
            if (line.size() > MaxTimingLine) {
                ++FPlace.Line;
                return Fail("line too long");
            }
            // No more whole lines (a recording may be writing the next).
            return TTimingItem::End;
        }
        if (line.size() > MaxTimingLine) return Fail("line too long");
        if (FPlace.Line == 1) {
            if (line != TapTimingHeader) return Fail("not a version 2 timing file");
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        const TTimingItem item =
            line.rfind("segment", 0) == 0 && (line.size() == 7 || line[7] == ' ') ? ReadSegment(line) : ReadChunk(line);
        return item;
    }
}

TTimingItem TTapTimingReader::ReadSegment(std::string_view line)
{
    const std::vector<std::string_view> words = TapTimingWords(line);
    std::string name;
    TTapSegment parsed;
    std::string why;
    if (!ParseTapSegmentWords(words, name, parsed, why)) return Fail(why);
    TTimingSegment segment;
    segment.Offset = parsed.Offset;
    segment.Start = std::move(parsed.Start);
    segment.Line = std::move(parsed.Line);
    segment.Flow = std::move(parsed.Flow);
    size_t index = FPlace.Find(name);
    if (index == FPlace.Streams.size()) {
        if (segment.Offset != 0) return Fail("a stream's first segment must begin at offset 0");
        FPlace.Streams.push_back({name, 0, 0, false, 0});
    } else if (segment.Offset != FPlace.Streams[index].End) {
        return Fail("segment offset does not continue its stream");
    }
    TTapStreamPlace& stream = FPlace.Streams[index];
    stream.Segment = FPlace.Segments++;
    stream.SegmentHasChunk = false;
    FSegment = std::move(segment);
    FSegmentStream = index;
    return TTimingItem::Segment;
}

TTapPlace TTapTimingReader::PlaceBeforeChunk() const
{
    TTapPlace place = FPlace;
    place.Position = FLineStart;
    --place.Line;
    place.LastMicros = FBeforeLastMicros;
    place.Streams[FChunkStream] = FBeforeStream;
    return place;
}

TTimingItem TTapTimingReader::ReadChunk(std::string_view line)
{
    // Four words, split by hand: this is the line read millions of times.
    std::string_view words[4];
    size_t count = 0;
    for (size_t at = 0; at <= line.size();) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (count == 4) return Fail("a chunk line has 4 words");
        words[count++] = line.substr(at, end - at);
        at = end + 1;
    }
    if (count != 4) return Fail("a chunk line has 4 words");
    const size_t index = FPlace.Find(words[0]);
    if (index == FPlace.Streams.size()) return Fail("chunk of a stream without segment");
    TChunkRead chunk;
    if (!ParseTapCount(words[1], INT64_MAX / 2, chunk.Offset) || !ParseTapCount(words[2], INT64_MAX / 2, chunk.Length)
        || !ParseTapCount(words[3], MaxTimingMicros, chunk.Micros))
        return Fail("bad number");
    if (chunk.Length == 0) return Fail("empty chunk");
    TTapStreamPlace& stream = FPlace.Streams[index];
    if (chunk.Offset != stream.End) return Fail("chunk does not continue its stream");
    FBeforeStream = stream;
    FBeforeLastMicros = FPlace.LastMicros;
    if (chunk.Micros < FPlace.LastMicros) return Fail("time goes back");
    if (stream.End > INT64_MAX / 2 - chunk.Length) return Fail("bad number");
    if (!stream.SegmentHasChunk) {
        stream.SegmentHasChunk = true;
        stream.FirstMicros = chunk.Micros;
    }
    FPlace.LastMicros = chunk.Micros;
    stream.End += chunk.Length;
    chunk.Since = chunk.Micros - stream.FirstMicros;
    chunk.Time = chunk.Micros;
    chunk.Segment = stream.Segment;
    FChunk = chunk;
    FChunkStream = index;
    return TTimingItem::Chunk;
}
