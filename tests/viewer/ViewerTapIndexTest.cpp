// The engine under the viewer's tap recordings: the timing file read a line
// at a time takes and refuses what the whole-file parser does, and the rows'
// and frames' indexes of a tap recording of many pages give, page by page,
// what one pass over all the chunks gives (rows, streams, turn-arounds,
// offsets found again, a filter by stream, frames in the order they began).

#include "recordings/RecordIndex.h"
#include "recordings/TapFramingIndex.h"
#include "recordings/TapTiming.h"
#include "recordings/TapTimingReader.h"
#include "recordings/TurnAround.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Reads `text` through TTapTimingReader: the chunks, or the problem's line.
struct TReadBack {
    std::vector<TTapChunk> Chunks;
    size_t ProblemLine = 0;
};
TReadBack ReadTapText(const std::string& text)
{
    TTimingText source(text);
    TTapTimingReader reader(source);
    TReadBack back;
    for (;;) {
        const TTimingItem item = reader.Next();
        if (item == TTimingItem::End) return back;
        if (item == TTimingItem::Problem) {
            back.ProblemLine = reader.Problem().Line;
            return back;
        }
        if (item == TTimingItem::Chunk) {
            TTapChunk chunk;
            chunk.Stream = reader.ChunkStream();
            chunk.Offset = reader.Chunk().Offset;
            chunk.Length = reader.Chunk().Length;
            chunk.Micros = reader.Chunk().Micros;
            chunk.Segment = 0;
            back.Chunks.push_back(chunk);
        }
    }
}

TEST(TapTimingReaderTest, TakesAndRefusesWhatTheWholeFileParserDoes)
{
    const std::string head = "# wirescribe timing 2\n# stream offset length microseconds\n"
                             "segment stream=host port=/dev/pts/1 offset=0\nsegment stream=device offset=0\n";
    const std::string cases[] = {
        head + "host 0 8 0\ndevice 0 7 8123\nhost 8 8 100050\n",
        head + "host 0 8 0\n\n# a comment\ndevice 0 7 8123\nhost 8 8 1000",  // the last line cut short
        head + "host 0 8 0\nhost 9 8 10\n",  // a gap in the stream
        head + "host 0 8 10\ndevice 0 7 5\n",  // time goes back
        head + "host 0 0 10\n",  // empty chunk
        head + "printer 0 1 10\n",  // no such stream
        head + "host 0 8\n",  // three words
        head + "host 0 8 0\nsegment stream=host offset=4\n",  // the segment does not continue
        head + "host 0 8 0\nsegment stream=host offset=8\nhost 8 2 20\n",
        head + "segment stream=9x offset=0\n",
        "# wirescribe timing 1\nsegment offset=0\n0 1 0\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        TTapTiming whole;
        size_t line = 0;
        std::string what;
        const bool parsed = ParseTapTiming(text, whole, line, what);
        const TReadBack back = ReadTapText(text);
        EXPECT_EQ(back.ProblemLine, parsed ? 0 : line) << what;
        if (parsed) {
            ASSERT_EQ(back.Chunks.size(), whole.Chunks.size());
            for (size_t i = 0; i < whole.Chunks.size(); ++i) {
                TTapChunk expected = whole.Chunks[i];
                expected.Segment = 0;
                EXPECT_EQ(back.Chunks[i], expected) << i;
            }
        }
    }
}

TEST(TurnAroundTest, FromTheEndOfOneSideToTheStartOfTheOther)
{
    EXPECT_EQ(TurnAround(0, 100, 1, 150), std::optional<int64_t>(50));
    EXPECT_EQ(TurnAround(0, 100, 1, 100), std::optional<int64_t>(0));
    EXPECT_EQ(TurnAround(0, 100, 0, 150), std::nullopt);  // the same side goes on
    EXPECT_EQ(TurnAround(1, 100, 0, 90), std::nullopt);  // it began before the other ended
    EXPECT_EQ(NearestRankPercentile({1, 2, 3, 4}, 0.5), 2);
    EXPECT_EQ(NearestRankPercentile({1, 2, 3, 4}, 0.99), 4);
}

// A conversation of `transactions` requests (in two chunks 2 ms apart) and
// responses (in one chunk, 5 ms after), written as a tap writes it.
void WriteTapConversation(const std::string& name, int transactions, const std::string& responseEnd = ";")
{
    TTapTimingWriter writer(name);
    writer.AddStream("host", "/dev/pts/1", TPortSettings{});
    writer.AddStream("device", "/dev/ttyUSB0", TPortSettings{});
    std::ofstream host(name + ".host", std::ios::binary), device(name + ".device", std::ios::binary);
    for (int i = 0; i < transactions; ++i) {
        const int64_t at = 1'000'000'000 + int64_t{i} * 50'000'000;
        const std::string request = "Q" + std::to_string(i) + ";";
        const std::string response = "R" + std::to_string(i * 7) + responseEnd;
        host << request.substr(0, 1) << std::flush;
        writer.Add(0, 1, at);
        host << request.substr(1) << std::flush;
        writer.Add(0, static_cast<int64_t>(request.size()) - 1, at + 2'000'000);
        device << response << std::flush;
        writer.Add(1, static_cast<int64_t>(response.size()), at + 7'000'000);
        if (i % 100 == 99) writer.Flush();
    }
    writer.Flush();
}

TEST(TapRecordIndexTest, PagesOfManyRowsAsOnePassGivesThem)
{
    TTempFolder folder;
    const std::string name = folder.File("long");
    const int transactions = 700;  // 2,100 chunks: rows over several pages
    WriteTapConversation(name, transactions);

    // A gap of 3 ms: a request is one row, its response another.
    TRecordIndex index(name, 3000, TRecordIndex::TTap{});
    while (index.Step(4096).RowsAfter >= 0 && index.Indexing()) {}
    ASSERT_TRUE(index.Note().empty()) << index.Note();
    ASSERT_EQ(index.Rows(), 2 * transactions);
    EXPECT_EQ(index.Streams(), (std::vector<std::string>{"host", "device"}));
    for (int64_t i = 0; i < index.Rows(); i += 37) {
        const TViewRow row = index.Row(i);
        const int64_t t = i / 2;
        EXPECT_EQ(row.Stream, static_cast<size_t>(i % 2)) << i;
        EXPECT_EQ(row.Time, t * 50'000 + (i % 2 ? 7000 : 0)) << i;
        EXPECT_EQ(row.End, t * 50'000 + (i % 2 ? 7000 : 2000)) << i;
        if (i > 0) { EXPECT_EQ(row.Turn, std::optional<int64_t>(i % 2 ? 5000 : 43'000)) << i; }
        const std::string bytes = i % 2 ? "R" + std::to_string(t * 7) + ";" : "Q" + std::to_string(t) + ";";
        EXPECT_EQ(row.FirstBytes, bytes) << i;
        EXPECT_EQ(index.Bytes(row.Offset, row.Length, row.Stream), bytes);
        // Found again by its offset in its stream, and by its time.
        EXPECT_EQ(index.RowAtOffset(row.Offset + row.Length - 1, row.Stream), i);
        EXPECT_EQ(index.RowAtTime(row.Time), i);
    }
    // Where each stream stands at a row: the bytes before it.
    const TViewRow at = index.Row(1001);  // a response
    EXPECT_EQ(index.StreamOffsetAt(1, 1001), at.Offset);
    EXPECT_EQ(index.StreamOffsetAt(0, 1001), index.Row(1002).Offset);
    EXPECT_EQ(index.StreamOffsetAt(0, index.Rows()),
              index.Row(index.Rows() - 2).Offset + index.Row(index.Rows() - 2).Length);

    // Only the device: its rows, joined across the host's.
    TRecordIndex device(name, 3000, TRecordIndex::TTap{"device"});
    while (device.Step(4096).RowsAfter >= 0 && device.Indexing()) {}
    ASSERT_EQ(device.Rows(), transactions);
    for (int64_t i = 0; i < device.Rows(); i += 53) {
        const TViewRow row = device.Row(i);
        EXPECT_EQ(row.Stream, 1u);
        EXPECT_EQ(row.Time, i * 50'000 + 7000);
        EXPECT_FALSE(row.Turn);
        EXPECT_EQ(device.RowAtOffset(row.Offset, 1), i);
    }
}

TEST(TapFramingIndexTest, FramesOfManyPagesInTheOrderTheyBegan)
{
    TTempFolder folder;
    const std::string name = folder.File("framed");
    const int transactions = 600;
    WriteTapConversation(name, transactions);
    TFramingChoice choice;
    std::string error;
    ASSERT_TRUE(ParseFrameSetting("delim:3b", choice.Frame, error)) << error;  // ';' ends a request and a response
    TTapFramingIndex frames(name, choice);
    while (frames.Step(4096).FramesAfter >= 0 && frames.Indexing()) {}
    ASSERT_TRUE(frames.Note().empty()) << frames.Note();
    ASSERT_EQ(frames.Frames(), 2 * transactions);
    EXPECT_EQ(frames.BadFrames(), 0);
    for (int64_t i = 0; i < frames.Frames(); i += 41) {
        const TFrameRow frame = frames.Frame(i);
        const int64_t t = i / 2;
        EXPECT_EQ(frame.Number, i);
        EXPECT_EQ(frame.Stream, static_cast<size_t>(i % 2)) << i;
        EXPECT_EQ(frame.Row.Time, t * 50'000 + (i % 2 ? 7000 : 0)) << i;
        EXPECT_EQ(frame.End, t * 50'000 + (i % 2 ? 7000 : 2000)) << i;
        EXPECT_EQ(frame.Row.Length,
                  static_cast<int64_t>((i % 2 ? "R" + std::to_string(t * 7) : "Q" + std::to_string(t)).size()) + 1);
        if (i > 0) { EXPECT_EQ(frame.Turn, std::optional<int64_t>(i % 2 ? 5000 : 43'000)) << i; }
    }
}

// The device never sends the delimiter: its one frame stays open to the
// end. The host's frames wait for it only so long, then are listed as they
// come; the device's frame is listed when the recording ends.
TEST(TapFramingIndexTest, AFrameThatNeverEndsHoldsTheOthersBackOnlySoLong)
{
    TTempFolder folder;
    const std::string name = folder.File("open");
    const int transactions = 900;
    WriteTapConversation(name, transactions, "!");
    TFramingChoice choice;
    std::string error;
    ASSERT_TRUE(ParseFrameSetting("delim:3b", choice.Frame, error)) << error;
    TTapFramingIndex frames(name, choice);
    int64_t listedWhileIndexing = 0;
    while (frames.Step(4096).FramesAfter >= 0 && frames.Indexing()) listedWhileIndexing = frames.Frames();
    ASSERT_EQ(frames.Frames(), transactions + 1);
    EXPECT_GT(listedWhileIndexing, transactions / 2);
    // The host's frames in their order; the device's among the last ones
    // waiting when the recording ended, as it began before them.
    int64_t host = 0;
    int64_t deviceAt = -1;
    for (int64_t i = 0; i < frames.Frames(); ++i) {
        const TFrameRow frame = frames.Frame(i);
        if (frame.Stream == 1) {
            EXPECT_EQ(deviceAt, -1) << i;
            deviceAt = i;
            continue;
        }
        EXPECT_EQ(frame.Row.Time, host++ * 50'000) << i;
    }
    EXPECT_EQ(host, transactions);
    EXPECT_GE(deviceAt, transactions - 257);
    const TFrameRow last = frames.Frame(deviceAt);
    EXPECT_EQ(last.Row.Time, 7000);
    EXPECT_TRUE(last.Bad());  // no delimiter
}

}  // namespace
