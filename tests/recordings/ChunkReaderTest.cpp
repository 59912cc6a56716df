// Reading a recording as it arrived: the timing file line by line, chunks
// joined into frames, the texts of times, and the bounds that keep a damaged
// timing file from overflowing the replay or filling the memory. Plain files
// in a folder of the test's own; no window, no port.

#include "recordings/Frames.h"
#include "recordings/RecordTimes.h"
#include "recordings/SharedFile.h"
#include "recordings/TimingFile.h"
#include "recordings/TimingReader.h"

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two recordings into one file: a burst, a gap, a trickle; then an hour
// later (not replayed) a second recording.
const std::string TwoSegments = "# wirescribe timing 1\n"
                                "# offset length microseconds\n"
                                "segment start=2026-12-16T06:30:00.123Z line=115200,8,N,1 flow=none offset=0\n"
                                "0 12 0\n"
                                "12 4 800\n"
                                "16 20 250000\n"
                                "36 4 251500\n"
                                "segment start=2026-12-16T07:30:00.000Z line=9600,8,E,1 flow=xonxoff offset=40\n"
                                "40 10 0\n"
                                "50 6 2000\n";

// Every item a reader gives until End or Problem, as text.
std::vector<std::string> Items(TTimingReader& reader)
{
    std::vector<std::string> items;
    for (;;) {
        switch (reader.Next()) {
        case TTimingItem::Segment:
            items.push_back("segment " + std::to_string(reader.Segment().Offset) + " " + reader.Segment().Start);
            break;
        case TTimingItem::Chunk: {
            const TChunkRead& c = reader.Chunk();
            items.push_back("chunk " + std::to_string(c.Offset) + " " + std::to_string(c.Length)
                            + " t=" + std::to_string(c.Time) + " since=" + std::to_string(c.Since) + " s"
                            + std::to_string(c.Segment));
            break;
        }
        case TTimingItem::End: items.push_back(reader.CutShort() ? "end, cut short" : "end"); return items;
        case TTimingItem::Problem:
            items.push_back("problem at line " + std::to_string(reader.Problem().Line) + ": " + reader.Problem().What);
            return items;
        }
    }
}

std::vector<std::string> ItemsOf(const std::string& text)
{
    TTimingText source(text);
    TTimingReader reader(source);
    return Items(reader);
}

TEST(ChunkReaderTest, ReadsSegmentsAndChunksWithTheirReplayTimes)
{
    EXPECT_EQ(
        ItemsOf(TwoSegments),
        (std::vector<std::string>{"segment 0 2026-12-16T06:30:00.123Z", "chunk 0 12 t=0 since=0 s0",
                                  "chunk 12 4 t=800 since=800 s0", "chunk 16 20 t=250000 since=250000 s0",
                                  "chunk 36 4 t=251500 since=251500 s0", "segment 40 2026-12-16T07:30:00.000Z",
                                  "chunk 40 10 t=251500 since=0 s1", "chunk 50 6 t=253500 since=2000 s1", "end"}));
    // The replay times are the playback's schedule.
    TTimingFile file;
    TTimingProblem problem;
    ASSERT_TRUE(ParseTiming(TwoSegments, file, problem));
    std::vector<int64_t> due;
    for (const TReplayChunk& chunk : ReplaySchedule(file)) due.push_back(chunk.DueMicros);
    EXPECT_EQ(due, (std::vector<int64_t>{0, 800, 250000, 251500, 251500, 253500}));
}

// Times need not start at 0: each segment counts from its first chunk.
TEST(ChunkReaderTest, SinceCountsFromTheSegmentsFirstChunk)
{
    EXPECT_EQ(ItemsOf("# wirescribe timing 1\nsegment offset=0\n0 1 500\n1 1 700\nsegment offset=2\n2 1 90\n"),
              (std::vector<std::string>{"segment 0 ", "chunk 0 1 t=0 since=0 s0", "chunk 1 1 t=200 since=200 s0",
                                        "segment 2 ", "chunk 2 1 t=200 since=0 s1", "end"}));
}

// A reader can go on from any place an earlier reader stood at, with the
// same results as the one that read on.
TEST(ChunkReaderTest, ResumesFromAnyPlace)
{
    TTimingText whole(TwoSegments);
    TTimingReader reader(whole);
    std::vector<TTimingPlace> places{reader.Place()};
    const std::vector<std::string> all = Items(reader);
    {
        TTimingText again(TwoSegments);
        TTimingReader counting(again);
        while (counting.Next() != TTimingItem::End) places.push_back(counting.Place());
    }
    ASSERT_EQ(places.size(), all.size());
    for (size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        TTimingText rest(std::string_view(TwoSegments).substr(static_cast<size_t>(places[i].Position)));
        TTimingReader resumed(rest, places[i]);
        EXPECT_EQ(Items(resumed), std::vector<std::string>(all.begin() + static_cast<long>(i), all.end()));
    }
}

// While a recording runs, the timing file grows line by line, and a line may
// be half written: a reader ends before it, and a reader from that place
// reads it once it is whole.
TEST(ChunkReaderTest, FollowsAGrowingFile)
{
    const std::string head = "# wirescribe timing 1\nsegment offset=0\n0 5 0\n";
    const std::string partial = head + "5 3 1";
    TTimingText first(partial);
    TTimingReader reader(first);
    EXPECT_EQ(Items(reader), (std::vector<std::string>{"segment 0 ", "chunk 0 5 t=0 since=0 s0", "end, cut short"}));
    EXPECT_EQ(reader.Place().Position, static_cast<int64_t>(head.size()));
    EXPECT_EQ(reader.Place().End, 5);

    const std::string grown = head + "5 3 1000\n8 1 2000\n";
    TTimingText rest(std::string_view(grown).substr(head.size()));
    TTimingReader next(rest, reader.Place());
    EXPECT_EQ(Items(next),
              (std::vector<std::string>{"chunk 5 3 t=1000 since=1000 s0", "chunk 8 1 t=2000 since=2000 s0", "end"}));
}

// Times that would overflow the replay's sums or its nanoseconds are not
// a timing file this program writes: malformed, at their line.
TEST(ChunkReaderTest, TimesBeyondTheBoundAreMalformed)
{
    static_assert(MaxTimingMicros == 1'000'000'000'000'000);
    const std::string head = "# wirescribe timing 1\nsegment offset=0\n";
    const struct {
        std::string Text;
        std::string Result;
    } cases[] = {
        {head + "0 1 1000000000000000\n", "end"},
        {head + "0 1 1000000000000001\n", "problem at line 3: a time above 1000000000000000 microseconds"},
        {head + "0 1 999999999999999999\n", "problem at line 3: a time above 1000000000000000 microseconds"},
        // Each segment within the bound, their replay times together not.
        {head + "0 1 0\n1 1 600000000000000\nsegment offset=2\n2 1 0\n3 1 400000000000000\n", "end"},
        {head + "0 1 0\n1 1 600000000000000\nsegment offset=2\n2 1 0\n3 1 400000000000001\n",
         "problem at line 7: the replay time passes 1000000000000000 microseconds"},
        {head + "0 1 5\n1 1 1000000000000000\n", "end"},  // 10^15 - 5 after the first: within
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ItemsOf(c.Text).back(), c.Result);
    }
}

TEST(ChunkReaderTest, ALineLongerThanTheLimitIsMalformed)
{
    const std::string head = "# wirescribe timing 1\nsegment offset=0\n";
    EXPECT_EQ(ItemsOf(head + "# " + std::string(MaxTimingLine - 2, 'x') + "\n0 1 0\n").back(), "end");
    EXPECT_EQ(ItemsOf(head + "# " + std::string(MaxTimingLine - 1, 'x') + "\n0 1 0\n").back(),
              "problem at line 3: a line longer than 65536 bytes");
    // Also at the end, where a short unfinished line would be cut short.
    EXPECT_EQ(ItemsOf(head + std::string(MaxTimingLine + 1, '\0')).back(),
              "problem at line 3: a line longer than 65536 bytes");
    EXPECT_EQ(ItemsOf(head + std::string(100, '\0')).back(), "end, cut short");
    EXPECT_EQ(ItemsOf(std::string(MaxTimingLine + 1, '#')).back(), "problem at line 1: not a wirescribe timing file");
}

// A source that counts what is asked of it.
class TCountingSource : public TTimingSource {
public:
    explicit TCountingSource(std::string text)
        : FText(std::move(text))
    {}
    size_t Read(char* buffer, size_t size) override
    {
        const size_t n = std::min(size, FText.size() - FAt);
        std::copy_n(FText.data() + FAt, n, buffer);
        FAt += n;
        return n;
    }
    size_t Taken() const { return FAt; }

private:
    std::string FText;
    size_t FAt = 0;
};

// The header is checked before the rest is read, and a bad line ends the
// reading there: a large damaged file costs no more than its first lines.
TEST(ChunkReaderTest, ReadsNoFurtherThanItNeeds)
{
    const std::string bulk(8 * MaxTimingLine, 'z');
    {
        TCountingSource source("not a timing file\n" + bulk);
        TTimingReader reader(source);
        EXPECT_EQ(reader.Next(), TTimingItem::Problem);
        EXPECT_LE(source.Taken(), 3 * MaxTimingLine);
    }
    {
        TCountingSource source("# wirescribe timing 1\nsegment offset=0\n" + bulk);
        TTimingReader reader(source);
        EXPECT_EQ(reader.Next(), TTimingItem::Segment);
        EXPECT_EQ(reader.Next(), TTimingItem::Problem);
        EXPECT_LE(source.Taken(), 3 * MaxTimingLine);
    }
}

class ChunkFilesTest : public ::testing::Test {
protected:
    TTempFolder Folder;
};

// What a bad header names as its version reaches the playback log and the
// terminal: short, and without control characters.
TEST_F(ChunkFilesTest, BadVersionIsShownShortAndPrintable)
{
    const std::string record = Folder.File("rec.bin");
    const std::string timing = record + ".timing";
    WriteText(timing, "# wirescribe timing 2\x1b]0;owned\x07" + std::string(10000, '9') + "\n");
    const TTimingCheck check = ReadTimingFile(record, 0);
    EXPECT_FALSE(check.Ok);
    // 32 bytes of the version's text: 11 up to the bell, then 21 digits.
    EXPECT_EQ(check.Reason,
              "Timing file version 2\\x1B]0;owned\\x07" + std::string(21, '9') + "... not supported: " + timing);
}

// A file name is printed as it is, except its control characters (files
// with such names, which only POSIX allows, in ChunkReaderTest_posix.cpp).
TEST_F(ChunkFilesTest, FileNamesWithControlCharactersArePrintable)
{
    const std::string record = Folder.File("line\nbreak\x1b[2J.bin");
    const std::string shown = Folder.File("line\\x0Abreak\\x1B[2J.bin") + ".timing";
    EXPECT_EQ(ReadTimingFile(record, 0).Reason, "Timing file missing: " + shown);
}

// The playback refuses a timing file whose times would overflow its
// schedule, with the malformed line's number.
TEST_F(ChunkFilesTest, PlaybackRefusesTimesBeyondTheBound)
{
    const std::string record = Folder.File("rec.bin");
    WriteText(record + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 1 0\n1 1 9223372036854775\n");
    EXPECT_EQ(ReadTimingFile(record, 2).Reason, "Timing file malformed at line 4: " + record + ".timing");
    WriteText(record + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 1 0\n1 1 900000000000000\n"
                                  "segment offset=2\n2 1 0\n3 1 900000000000000\n");
    EXPECT_EQ(ReadTimingFile(record, 4).Reason, "Timing file malformed at line 7: " + record + ".timing");
}

TEST(ChunkReaderTest, FramesJoinChunksLessThanTheGapApart)
{
    const auto rows = [](int64_t gap) {
        TTimingText source(TwoSegments);
        TTimingReader reader(source);
        TFrameJoiner joiner(gap);
        std::vector<TRecordRow> rows;
        for (TTimingItem item; (item = reader.Next()) != TTimingItem::End;) {
            if (item != TTimingItem::Chunk) continue;
            TRecordRow done;
            bool hadDone = false;
            joiner.Add(reader.Chunk(), done, hadDone);
            if (hadDone) rows.push_back(done);
        }
        rows.push_back(joiner.Open());
        return rows;
    };
    // Offset, length, time, since, segment, chunks.
    EXPECT_EQ(rows(0), (std::vector<TRecordRow>{{0, 12, 0, 0, 0, 1},
                                                {12, 4, 800, 800, 0, 1},
                                                {16, 20, 250000, 250000, 0, 1},
                                                {36, 4, 251500, 251500, 0, 1},
                                                {40, 10, 251500, 0, 1, 1},
                                                {50, 6, 253500, 2000, 1, 1}}));
    // 800 us apart joins at a gap of 0.801 ms, not at 0.8 ms.
    EXPECT_EQ(rows(800).size(), 6u);
    EXPECT_EQ(rows(801), (std::vector<TRecordRow>{{0, 16, 0, 0, 0, 2},
                                                  {16, 20, 250000, 250000, 0, 1},
                                                  {36, 4, 251500, 251500, 0, 1},
                                                  {40, 10, 251500, 0, 1, 1},
                                                  {50, 6, 253500, 2000, 1, 1}}));
    // The gap is from the chunk before, not from the frame's first.
    EXPECT_EQ(rows(2001), (std::vector<TRecordRow>{
                              {0, 16, 0, 0, 0, 2}, {16, 24, 250000, 250000, 0, 2}, {40, 16, 251500, 0, 1, 2}}));
    // A frame never spans two recordings, whatever the gap.
    EXPECT_EQ(rows(MaxTimingMicros), (std::vector<TRecordRow>{{0, 40, 0, 0, 0, 4}, {40, 16, 251500, 0, 1, 2}}));
}

TEST(ChunkReaderTest, SecondsTexts)
{
    EXPECT_EQ(SecondsText(0), "0.000000");
    EXPECT_EQ(SecondsText(1534), "0.001534");
    EXPECT_EQ(SecondsText(12345678901), "12345.678901");
    EXPECT_EQ(SecondsText(-250), "-0.000250");
    EXPECT_EQ(SecondsText(MaxTimingMicros), "1000000000.000000");
}

TEST(ChunkReaderTest, PointsAndGaps)
{
    const struct {
        const char* Text;
        bool Ok;
        bool IsOffset;
        int64_t Value;
    } points[] = {
        {"0", true, false, 0},
        {"12", true, false, 12000000},
        {"1.5", true, false, 1500000},
        {"0,25", true, false, 250000},
        {".5", true, false, 500000},
        {"2.", true, false, 2000000},
        {"0.0000019", true, false, 1},  // beyond microseconds: cut off
        {"1000000000", true, false, MaxTimingMicros},
        {"1000000000.000001", false, false, 0},
        {"@4096", true, true, 4096},
        {"@0", true, true, 0},
        {"@", false, false, 0},
        {"@-1", false, false, 0},
        {"@1e3", false, false, 0},
        {"-1", false, false, 0},
        {"", false, false, 0},
        {".", false, false, 0},
        {"1.5s", false, false, 0},
        {" 1", false, false, 0},
        {"99999999999999999999999", false, false, 0},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.Text);
        TRecordPoint point;
        ASSERT_EQ(ParseRecordPoint(p.Text, point), p.Ok);
        if (p.Ok) {
            EXPECT_EQ(point.IsOffset, p.IsOffset);
            EXPECT_EQ(point.Value, p.Value);
        }
    }

    int64_t gap = 0;
    ASSERT_TRUE(ParseGapMillis("3.5", gap));
    EXPECT_EQ(gap, 3500);
    ASSERT_TRUE(ParseGapMillis("1.75", gap));
    EXPECT_EQ(gap, 1750);
    ASSERT_TRUE(ParseGapMillis("0", gap));
    EXPECT_EQ(gap, 0);
    EXPECT_FALSE(ParseGapMillis("-1", gap));
    EXPECT_FALSE(ParseGapMillis("ms", gap));
}

// The dump and the viewer read through a shared file: what another stream
// of this program (the recorder) appends shows at once.
TEST_F(ChunkFilesTest, SharedFileReadsWhatIsAppended)
{
    const std::string path = Folder.File("rec.bin");
    WriteText(path, "abc");
    TSharedFile file;
    ASSERT_TRUE(file.Open(path)) << file.Error();
    EXPECT_EQ(file.Size(), 3);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << "defg";
    }
    EXPECT_EQ(file.Size(), 7);
    char buffer[16] = {};
    EXPECT_EQ(file.ReadAt(2, buffer, 16), 5);
    EXPECT_EQ(std::string(buffer, 5), "cdefg");
    EXPECT_EQ(file.ReadAt(7, buffer, 16), 0);

    TSharedFile missing;
    EXPECT_FALSE(missing.Open(Folder.File("none")));
    EXPECT_FALSE(missing.Error().empty());
    TSharedFile folder;
    EXPECT_FALSE(folder.Open(Folder.Path()));
}

}  // namespace
