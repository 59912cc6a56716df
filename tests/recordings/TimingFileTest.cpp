// The timing file: what the writer puts beside a recording, what the reader
// accepts, and the replay schedule made from it. Plain files in a folder of
// the test's own; no window, no port.

#include "recordings/TimingFile.h"

#include "rtl/FileStream.h"
#include "tests/recordings/TimingTestSupport.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr int64_t Ms = 1000000;  // nanoseconds
constexpr int64_t Us = 1000;

int64_t WallNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class TimingFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = Folder.Path();
        Record = (Dir / "rec.bin").string();
        Timing = Record + ".timing";
    }

    static std::string Text(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void Put(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    // The lines of the timing file after its header and column comment, the
    // segment lines' start replaced by "*" (the wall clock of the test run).
    std::vector<std::string> Body() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Text(Timing));
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "# wirescribe timing 1");
        std::getline(in, line);
        EXPECT_EQ(line, "# offset length microseconds");
        while (std::getline(in, line)) {
            const size_t start = line.find("start=");
            if (start != std::string::npos) line.replace(start + 6, line.find(' ', start) - start - 6, "*");
            lines.push_back(line);
        }
        return lines;
    }

    TTimingCheck Check(int64_t length) const { return ReadTimingFile(Record, length); }

    TTempFolder Folder;
    fs::path Dir;
    std::string Record;
    std::string Timing;
};

TEST_F(TimingFileTest, WrittenChunksReadBackAsTheyArrived)
{
    TTimingWriter writer(Record, Settings115200());
    EXPECT_EQ(writer.FileName(), Timing);
    const int64_t t0 = SteadyNowNs();
    writer.Add(0, 12, t0);
    writer.Add(12, 1028, t0 + 1534 * Us + 999);  // whole microseconds, rounded down
    writer.Add(1040, 3, t0 + 250112 * Us);
    EXPECT_FALSE(fs::exists(Timing));  // nothing before the flush
    EXPECT_EQ(writer.Flush(), "");
    EXPECT_TRUE(writer.Keeping());

    EXPECT_EQ(Body(), (std::vector<std::string>{"segment start=* line=115200,8,N,1 flow=none offset=0", "0 12 0",
                                                "12 1028 1534", "1040 3 250112"}));
    const TTimingCheck check = Check(1043);
    ASSERT_TRUE(check.Ok) << check.Reason;
    EXPECT_EQ(check.Reason, "");
    ASSERT_EQ(check.File.Segments.size(), 1u);
    const TTimingSegment& segment = check.File.Segments[0];
    EXPECT_EQ(segment.Offset, 0);
    EXPECT_EQ(segment.Line, "115200,8,N,1");
    EXPECT_EQ(segment.Flow, "none");
    EXPECT_EQ(segment.Chunks, (std::vector<TTimingChunk>{{0, 12, 0}, {12, 1028, 1534}, {1040, 3, 250112}}));
    EXPECT_EQ(check.File.Length, 1043);
    EXPECT_FALSE(check.File.CutShort);
    EXPECT_EQ(ReplaySchedule(check.File), (std::vector<TReplayChunk>{{0, 12, 0}, {12, 1028, 1534}, {1040, 3, 250112}}));
}

// The segment's start is the wall-clock time at which its first chunk
// arrived, not the time of the flush.
TEST_F(TimingFileTest, SegmentStartIsTheWallClockOfTheFirstArrival)
{
    TTimingWriter writer(Record, Settings115200());
    const int64_t before = WallNowMs() - 2000;
    writer.Add(0, 1, SteadyNowNs() - 2000 * Ms);
    const int64_t after = WallNowMs() - 2000;
    ASSERT_EQ(writer.Flush(), "");
    const TTimingCheck check = Check(1);
    ASSERT_TRUE(check.Ok) << check.Reason;
    const std::string start = check.File.Segments.at(0).Start;
    // The text sorts as the time does.
    EXPECT_GE(start, FormatUtc(before - 1));
    EXPECT_LE(start, FormatUtc(after + 1));
}

TEST_F(TimingFileTest, EachFlushDescribesAllThatWasNotedSoFar)
{
    TTimingWriter writer(Record, Settings115200());
    const int64_t t0 = SteadyNowNs();
    EXPECT_EQ(writer.Flush(), "");  // nothing noted: no file
    EXPECT_FALSE(fs::exists(Timing));
    writer.Add(0, 100, t0);
    ASSERT_EQ(writer.Flush(), "");
    EXPECT_TRUE(Check(100).Ok);
    // A line never spans two flushes, however close the next chunk comes.
    writer.Add(100, 20, t0 + 100 * Us);
    writer.Add(120, 30, t0 + 200 * Us);
    ASSERT_EQ(writer.Flush(), "");
    EXPECT_EQ(writer.Flush(), "");
    EXPECT_EQ(Body(), (std::vector<std::string>{"segment start=* line=115200,8,N,1 flow=none offset=0", "0 100 0",
                                                "100 50 100"}));
    EXPECT_TRUE(Check(150).Ok);
}

// A chunk joins the line being built when it arrives less than 1 ms after
// that line's first chunk, so no byte is replayed more than 1 ms early.
TEST_F(TimingFileTest, ChunksWithinAMillisecondOfTheLinesFirstAreMerged)
{
    static_assert(TTimingWriter::MergeMicros == 1000);
    TTimingWriter writer(Record, Settings115200());
    const int64_t t0 = SteadyNowNs();
    const int64_t arrivals[] = {0, 500, 999, 1000, 1500, 1999, 2000, 2900, 3800, 4700, 4700};
    int64_t offset = 0;
    for (int64_t micros : arrivals) {
        writer.Add(offset, 10, t0 + micros * Us);
        offset += 10;
    }
    ASSERT_EQ(writer.Flush(), "");
    // A trickle every 0.9 ms (2000, 2900, 3800, 4700) still gets a line each
    // millisecond or so: the bound is from the line's first chunk, not the
    // chunk before.
    EXPECT_EQ(Body(), (std::vector<std::string>{"segment start=* line=115200,8,N,1 flow=none offset=0", "0 30 0",
                                                "30 30 1000", "60 20 2000", "80 30 3800"}));
    EXPECT_TRUE(Check(offset).Ok);
}

// The recorder's pass time can stand in for an arrival time (and bytes kept
// from a failed pass have none of their own): a time before the previous
// one counts as the previous one.
TEST_F(TimingFileTest, TimeNeverGoesBack)
{
    TTimingWriter writer(Record, Settings115200());
    const int64_t t0 = SteadyNowNs();
    writer.Add(0, 1, t0);
    writer.Add(1, 1, t0 + 5 * Ms);
    writer.Add(2, 1, t0 + 3 * Ms);
    writer.Add(3, 1, t0 - 7 * Ms);
    writer.Add(4, 1, t0 + 7 * Ms);
    ASSERT_EQ(writer.Flush(), "");
    EXPECT_EQ(Body(), (std::vector<std::string>{"segment start=* line=115200,8,N,1 flow=none offset=0", "0 1 0",
                                                "1 3 5000", "4 1 7000"}));
}

TEST_F(TimingFileTest, AppendingRecordingAddsASegmentThatFollowsThePreviousOne)
{
    const int64_t t0 = SteadyNowNs();
    {
        TTimingWriter first(Record, Settings115200());
        first.Add(0, 60, t0);
        first.Add(60, 40, t0 + 300 * Ms);
        ASSERT_EQ(first.Flush(), "");
    }
    TPortSettings other;
    other.BitRate = 9600;
    other.Parity = 2;
    other.FlowCntl = 2;
    TTimingWriter second(Record, other);
    const int64_t t1 = t0 + 3600000 * Ms;  // an hour later
    second.Add(100, 5, t1);
    second.Add(105, 5, t1 + 20 * Ms);
    ASSERT_EQ(second.Flush(), "");
    second.Add(110, 1, t1 + 50 * Ms);
    ASSERT_EQ(second.Flush(), "");

    EXPECT_EQ(Body(),
              (std::vector<std::string>{"segment start=* line=115200,8,N,1 flow=none offset=0", "0 60 0",
                                        "60 40 300000", "segment start=* line=9600,8,E,1 flow=xonxoff offset=100",
                                        "100 5 0", "105 5 20000", "110 1 50000"}));
    const TTimingCheck check = Check(111);
    ASSERT_TRUE(check.Ok) << check.Reason;
    ASSERT_EQ(check.File.Segments.size(), 2u);
    EXPECT_EQ(check.File.Segments[1].Offset, 100);
    // The second recording starts right after the first one's last chunk;
    // the hour between them is not replayed.
    EXPECT_EQ(ReplaySchedule(check.File),
              (std::vector<TReplayChunk>{
                  {0, 60, 0}, {60, 40, 300000}, {100, 5, 300000}, {105, 5, 320000}, {110, 1, 350000}}));
}

// Appending to a record file whose timing file does not describe exactly the
// bytes already in it would describe the record wrongly: timing is not kept,
// said once, and the timing file stays as it was.
TEST_F(TimingFileTest, AppendingToARecordWithoutMatchingTimingKeepsNoTiming)
{
    const std::string good = "# wirescribe timing 1\nsegment offset=0\n0 100 0\n";
    const struct {
        const char* Name;
        bool Exists;
        std::string Text;
    } cases[] = {
        {"no timing file", false, ""},
        {"fewer bytes", true, "# wirescribe timing 1\nsegment offset=0\n0 60 0\n"},
        {"more bytes", true, "# wirescribe timing 1\nsegment offset=0\n0 160 0\n"},
        {"a line cut short", true, good + "100 1"},
        {"malformed", true, "# wirescribe timing 1\nsegment\n"},
        {"another version", true, "# wirescribe timing 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(Timing);
        if (c.Exists) Put(Timing, c.Text);
        TTimingWriter writer(Record, Settings115200());
        const int64_t t0 = SteadyNowNs();
        writer.Add(100, 10, t0);
        EXPECT_EQ(writer.Flush(),
                  "Timing not kept: " + Timing + " does not describe the 100 bytes already in " + Record);
        EXPECT_FALSE(writer.Keeping());
        writer.Add(110, 10, t0 + 5 * Ms);
        EXPECT_EQ(writer.Flush(), "");  // said once
        EXPECT_EQ(writer.Flush(), "");
        EXPECT_EQ(fs::exists(Timing), c.Exists);
        if (c.Exists) { EXPECT_EQ(Text(Timing), c.Text); }
    }
}

// A recording that begins the record file replaces a timing file left from
// an earlier record of that name.
TEST_F(TimingFileTest, NewRecordReplacesAStaleTimingFile)
{
    Put(Timing, "# wirescribe timing 1\nsegment offset=0\n0 5000 0\n0 1 2\n");
    TTimingWriter writer(Record, Settings115200());
    writer.Add(0, 7, SteadyNowNs());
    ASSERT_EQ(writer.Flush(), "");
    EXPECT_EQ(Body(), (std::vector<std::string>{"segment start=* line=115200,8,N,1 flow=none offset=0", "0 7 0"}));
}

TEST_F(TimingFileTest, RunsThatDoNotFollowOneAnotherStopTheTiming)
{
    TTimingWriter writer(Record, Settings115200());
    const int64_t t0 = SteadyNowNs();
    writer.Add(0, 10, t0);
    ASSERT_EQ(writer.Flush(), "");
    writer.Add(15, 10, t0 + 5 * Ms);  // five bytes went by unnoted
    EXPECT_EQ(writer.Flush(),
              "Timing not kept: the record file's bytes and the timing noted for " + Timing + " no longer agree");
    writer.Add(25, 10, t0 + 9 * Ms);
    EXPECT_EQ(writer.Flush(), "");
    EXPECT_TRUE(Check(10).Ok);  // what was written before stays true
}

// A crash or a full disk can stop a line half way: the complete lines before
// it describe a prefix of the record file.
TEST_F(TimingFileTest, LastLineCutShortEndsTheValidPrefix)
{
    const std::string whole = "# wirescribe timing 1\n# offset length microseconds\n"
                              "segment start=2026-12-16T06:30:00.123Z line=115200,8,N,1 flow=none offset=0\n"
                              "0 10 0\n10 20 3000\n30 5 9000\n";
    const struct {
        size_t Keep;  // characters kept
        int64_t Covered;  // bytes the complete lines describe
    } cuts[] = {
        {whole.size() - 1, 30},  // "30 5 9000" without its '\n'
        {whole.size() - 5, 30},  // "30 5"
        {whole.find("10 20"), 10},  // right after a complete line
        {whole.find("10 20") + 1, 10}, {whole.find("segment") + 3, 0},  // inside the segment line
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(whole.substr(0, cut.Keep));
        Put(Timing, whole.substr(0, cut.Keep));
        const TTimingCheck prefix = Check(cut.Covered);
        ASSERT_TRUE(prefix.Ok) << prefix.Reason;
        EXPECT_EQ(prefix.File.Length, cut.Covered);
        EXPECT_EQ(prefix.File.CutShort, whole[cut.Keep - 1] != '\n');
        EXPECT_EQ(Check(35).Reason,
                  "Timing file describes " + std::to_string(cut.Covered) + " bytes, the file has 35: " + Timing);
    }
    // Cut inside the header: not a timing file at all.
    Put(Timing, "# wirescribe tim");
    EXPECT_EQ(Check(0).Reason, "Timing file malformed at line 1: " + Timing);
}

TEST_F(TimingFileTest, ReaderRefusesWithAReasonForThePlaybackLog)
{
    EXPECT_EQ(Check(0).Reason, "Timing file missing: " + Timing);
    EXPECT_FALSE(Check(0).Ok);

    const std::string head = "# wirescribe timing 1\nsegment offset=0\n";
    const struct {
        std::string Text;
        int64_t Length;
        std::string Reason;  // after "Timing file "
    } cases[] = {
        {"", 0, "malformed at line 1"},
        {"\n", 0, "malformed at line 1"},
        {"wirescribe timing 1\n", 0, "malformed at line 1"},
        {"# wirescribe timing 2\nsegment offset=0\n", 0, "version 2 not supported"},
        {"# wirescribe timing 1.1\n", 0, "version 1.1 not supported"},
        {"# wirescribe timing 1\n0 10 0\n", 10, "malformed at line 2"},  // a chunk before any segment
        {head + "0 10 0\n10 10 5\n", 30, "describes 20 bytes, the file has 30"},
        {head + "0 10 0\n10 10 5\n", 15, "describes 20 bytes, the file has 15"},
        {head + "0 10 0\n11 10 5\n", 21, "malformed at line 4"},  // a gap
        {head + "0 10 0\n5 10 5\n", 15, "malformed at line 4"},  // an overlap
        {head + "0 10 0\n10 0 5\n", 10, "malformed at line 4"},  // an empty chunk
        {head + "0 10 7\n10 10 6\n", 20, "malformed at line 4"},  // the time goes back
        {head + "0 -10 0\n", 0, "malformed at line 3"},
        {head + "0 +10 0\n", 10, "malformed at line 3"},
        {head + "0 10\n", 10, "malformed at line 3"},
        {head + "0 10 0 4\n", 10, "malformed at line 3"},
        {head + "0 10 x\n", 10, "malformed at line 3"},
        {head + "0 10 99999999999999999999\n", 10, "malformed at line 3"},
        {head + "1 10 0\n", 11, "malformed at line 3"},  // not at the segment's offset
        {"# wirescribe timing 1\nsegment start=x\n", 0, "malformed at line 2"},  // no offset
        {"# wirescribe timing 1\nsegment offset=\n", 0, "malformed at line 2"},
        {"# wirescribe timing 1\nsegment offset=4\n", 4, "malformed at line 2"},  // bytes 0..4 undescribed
        {"# wirescribe timing 1\nsegment =5 offset=0\n", 0, "malformed at line 2"},
        {head + "0 10 0\nsegment offset=5\n", 10, "malformed at line 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Put(Timing, c.Text);
        const TTimingCheck check = Check(c.Length);
        EXPECT_FALSE(check.Ok);
        EXPECT_EQ(check.Reason, "Timing file " + c.Reason + ": " + Timing);
    }
}

TEST_F(TimingFileTest, ReaderToleratesWhatAPersonOrAScriptMayWrite)
{
    Put(Timing, "# wirescribe timing 1 \r\n"
                "\r\n"
                "# recorded at the bench, by hand\r\n"
                "segment  offset=0   start=2026-12-16T06:30:00.123Z  comment=unknown-keys-are-ignored\r\n"
                "  0\t4  0\r\n"
                "\n"
                "4 4 10 \t\r\n");
    const TTimingCheck check = Check(8);
    ASSERT_TRUE(check.Ok) << check.Reason;
    EXPECT_EQ(check.File.Segments.at(0).Start, "2026-12-16T06:30:00.123Z");
    EXPECT_EQ(check.File.Segments.at(0).Chunks, (std::vector<TTimingChunk>{{0, 4, 0}, {4, 4, 10}}));
}

TEST_F(TimingFileTest, ReaderRefusesATimingFileItCannotRead)
{
    Put(Timing, "# wirescribe timing 1\n");
    // Held by another stream (every stream holds its file exclusively).
    TFileStream holder(Timing, TFileMode::fmOpenRead);
    EXPECT_EQ(Check(0).Reason, "Timing file unreadable: " + Timing);
}

TEST_F(TimingFileTest, ScheduleCountsEachSegmentFromItsFirstChunk)
{
    // Hand-written times need not start at 0; the first chunk is due at once
    // all the same, and an empty segment changes nothing.
    Put(Timing, "# wirescribe timing 1\nsegment offset=0\n0 1 500\n1 1 700\nsegment offset=2\n"
                "segment offset=2\n2 1 1000\n3 1 1600\n");
    const TTimingCheck check = Check(4);
    ASSERT_TRUE(check.Ok) << check.Reason;
    EXPECT_EQ(ReplaySchedule(check.File),
              (std::vector<TReplayChunk>{{0, 1, 0}, {1, 1, 200}, {2, 1, 200}, {3, 1, 800}}));
    EXPECT_TRUE(ReplaySchedule(TTimingFile{}).empty());
}

TEST_F(TimingFileTest, UnwritableTimingFileIsSaidOnce)
{
    const struct {
        const char* Name;
        std::string RecordFile;
        std::function<void(const std::string&)> Prepare;
    } cases[] = {
        {"folder missing", (Dir / "gone" / "rec.bin").string(), [](const std::string&) {}},
        {"a folder in its place", (Dir / "dir.bin").string(),
         [](const std::string& timing) { fs::create_directory(timing); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string timing = TimingFileName(c.RecordFile);
        c.Prepare(timing);
        TTimingWriter writer(c.RecordFile, Settings115200());
        writer.Add(0, 10, SteadyNowNs());
        const std::string reason = writer.Flush();
        EXPECT_EQ(reason.rfind("Timing not kept: Cannot create file \"" + timing + "\".", 0), 0u) << reason;
        EXPECT_FALSE(writer.Keeping());
        writer.Add(10, 10, SteadyNowNs());
        EXPECT_EQ(writer.Flush(), "");
    }
}

TEST_F(TimingFileTest, LineSettingsInTheSegmentLine)
{
    const struct {
        TPortSettings Settings;
        const char* Text;
    } cases[] = {
        {{1, 9600, 0, 0, 0, 8}, "line=9600,8,N,1 flow=none"},
        {{3, 115200, 2, 2, 1, 7}, "line=115200,7,E,2 flow=hardware"},
        {{1, 300, 1, 1, 2, 5}, "line=300,5,O,1.5 flow=xonxoff"},
        // Codes a hand-edited settings file can hold: their numbers.
        {{1, 4000000, 7, 9, 4, 9}, "line=4000000,9,7,9 flow=4"},
        // Not known (a raw TCP port's line is the server's): nothing.
        {{1, 0, 0, 0, 0, 8}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LineSettingsText(c.Settings), c.Text);
}

}  // namespace
