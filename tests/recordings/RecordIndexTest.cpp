// The viewer's rows: the index built a step at a time against a reading of
// the whole timing file, rows read back from any page in any order, going to
// a time or an offset, following a recording as it grows, and looking for
// bytes. Plain files in a folder of the test's own; no window, no port.

#include "recordings/ByteSearch.h"
#include "recordings/RecordIndex.h"

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string Record =
    std::string("Hello world\n\x01\x02\x03\x04", 16) + "ABCDEFGHIJKLMNOPQRST" + std::string("....\x00\xff", 6);
const std::string Timing = "# wirescribe timing 1\n"
                           "segment start=2026-12-16T06:30:00.123Z line=115200,8,N,1 flow=none offset=0\n"
                           "0 12 0\n"
                           "12 4 800\n"
                           "16 20 250000\n"
                           "segment start=2026-12-16T07:30:00.000Z line=9600,8,E,1 flow=xonxoff offset=36\n"
                           "36 6 0\n";

void Append(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

// Steps until the index has read all there is.
void Build(TRecordIndex& index, int64_t budget = 1 << 20)
{
    index.Step(budget);
    for (int i = 0; i < 1000000 && index.Indexing(); ++i) index.Step(budget);
}

// The rows of a whole timing file, read straight through.
std::vector<TViewRow> Reference(const std::string& timing, const std::string& record, int64_t gap)
{
    std::vector<TViewRow> rows;
    TTimingText source(timing);
    TTimingReader reader(source);
    TFrameJoiner joiner(gap);
    const auto add = [&](const TRecordRow& row) {
        TViewRow view;
        static_cast<TRecordRow&>(view) = row;
        view.Delta = rows.empty() ? 0 : row.Time - rows.back().Time;
        view.FirstBytes =
            record.substr(static_cast<size_t>(row.Offset), static_cast<size_t>(std::min<int64_t>(row.Length, 16)));
        rows.push_back(view);
    };
    for (TTimingItem item; (item = reader.Next()) == TTimingItem::Chunk || item == TTimingItem::Segment;) {
        TRecordRow done;
        bool hadDone = false;
        if (item == TTimingItem::Chunk) {
            joiner.Add(reader.Chunk(), done, hadDone);
            if (hadDone) add(done);
        }
    }
    if (joiner.Open().Chunks > 0) add(joiner.Open());
    return rows;
}

void ExpectRow(const TViewRow& row, const TViewRow& expected)
{
    EXPECT_EQ(static_cast<const TRecordRow&>(row), static_cast<const TRecordRow&>(expected));
    EXPECT_EQ(row.Delta, expected.Delta);
    EXPECT_EQ(row.FirstBytes, expected.FirstBytes);
}

// A long recording: `chunks` chunks of 1 to 40 bytes, 0 to 2 ms apart, a
// second segment from the middle on.
void WriteLong(const std::string& path, int chunks, std::string& record, std::string& timing)
{
    std::mt19937 random(11);
    record.clear();
    timing = "# wirescribe timing 1\nsegment start=2026-12-16T06:30:00.000Z offset=0\n";
    int64_t micros = 0;
    for (int i = 0; i < chunks; ++i) {
        if (i == chunks / 2) {
            timing += "segment offset=" + std::to_string(record.size()) + "\n";
            micros = 0;
        }
        const auto length = 1 + random() % 40;
        timing += std::to_string(record.size()) + " " + std::to_string(length) + " " + std::to_string(micros) + "\n";
        for (unsigned j = 0; j < length; ++j) record += static_cast<char>(random());
        micros += random() % 3 == 0 ? 0 : random() % 2000;
    }
    WriteText(path, record);
    WriteText(path + ".timing", timing);
}

class RecordIndexTest : public ::testing::Test {
protected:
    TTempFolder Folder;
    std::string Path = Folder.File("rec.bin");
};

TEST_F(RecordIndexTest, RowsOfASmallRecording)
{
    WriteText(Path, Record);
    WriteText(Path + ".timing", Timing);
    TRecordIndex index(Path, 0);
    const TIndexStep step = index.Step(1 << 20);
    EXPECT_FALSE(step.Reset);
    EXPECT_EQ(step.RowsBefore, 0);
    EXPECT_EQ(step.RowsAfter, 4);
    EXPECT_FALSE(index.Indexing());
    EXPECT_TRUE(index.Timed());
    EXPECT_EQ(index.Note(), "");
    ASSERT_EQ(index.Rows(), 4);
    const std::vector<TViewRow> expected = Reference(Timing, Record, 0);
    for (int64_t i = 0; i < 4; ++i) ExpectRow(index.Row(i), expected[static_cast<size_t>(i)]);
    EXPECT_EQ(index.Row(2).FirstBytes, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(index.Row(3).Delta, 0);
    EXPECT_EQ(index.Row(3).Segment, 1);
    ASSERT_EQ(index.Segments(), 2);
    EXPECT_TRUE(index.Segment(1).StartKnown);
    EXPECT_EQ(index.Segment(1).Flow, "xonxoff");
    EXPECT_EQ(index.Bytes(10, 4), std::string("d\n\x01\x02", 4));

    TRecordIndex frames(Path, 1000);
    Build(frames);
    ASSERT_EQ(frames.Rows(), 3);
    EXPECT_EQ(frames.Row(0).Length, 16);
    EXPECT_EQ(frames.Row(0).Chunks, 2);
    EXPECT_EQ(frames.Row(1).Delta, 250000);
}

// Built in small steps, across many pages, and read back in any order: the
// rows are those of a reading of the whole file.
TEST_F(RecordIndexTest, RowsOfAnyPageInAnyOrder)
{
    std::string record, timing;
    WriteLong(Path, 2000, record, timing);
    for (const int64_t gap : {int64_t(0), int64_t(1500)}) {
        SCOPED_TRACE(gap);
        const std::vector<TViewRow> expected = Reference(timing, record, gap);
        TRecordIndex index(Path, gap);
        int steps = 0;
        double progress = 0;
        do {
            index.Step(300);
            EXPECT_GE(index.Progress(), progress);
            progress = index.Progress();
            ++steps;
        } while (index.Indexing());
        EXPECT_GT(steps, 50);
        EXPECT_EQ(index.Progress(), 1.0);
        ASSERT_EQ(index.Rows(), static_cast<int64_t>(expected.size()));
        for (int64_t i = index.Rows() - 1; i >= 0; i -= 7) ExpectRow(index.Row(i), expected[static_cast<size_t>(i)]);
        for (int64_t i = 0; i < index.Rows(); ++i) ExpectRow(index.Row(i), expected[static_cast<size_t>(i)]);
        EXPECT_EQ(index.Row(index.Rows()).Length, 0);  // none
    }
}

TEST_F(RecordIndexTest, GoesToATimeOrAnOffset)
{
    std::string record, timing;
    WriteLong(Path, 1500, record, timing);
    TRecordIndex index(Path, 0);
    Build(index);
    const std::vector<TViewRow> rows = Reference(timing, record, 0);
    ASSERT_EQ(index.Rows(), static_cast<int64_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); i += 13) {
        // The first row at or after each row's time, and one microsecond later.
        size_t first = i;
        while (first > 0 && rows[first - 1].Time == rows[i].Time) --first;
        EXPECT_EQ(index.RowAtTime(rows[i].Time), static_cast<int64_t>(first));
        size_t next = i;
        while (next < rows.size() && rows[next].Time <= rows[i].Time) ++next;
        EXPECT_EQ(index.RowAtTime(rows[i].Time + 1), static_cast<int64_t>(next));
        for (int64_t at = rows[i].Offset; at < rows[i].Offset + rows[i].Length; ++at)
            EXPECT_EQ(index.RowAtOffset(at), static_cast<int64_t>(i));
    }
    EXPECT_EQ(index.RowAtTime(0), 0);
    EXPECT_EQ(index.RowAtTime(rows.back().Time + 1), index.Rows());
    EXPECT_EQ(index.RowAtOffset(static_cast<int64_t>(record.size())), index.Rows());
    EXPECT_EQ(index.RowAtOffset(-1), index.Rows());
}

// While the file is recorded the index picks up each new chunk; the row being
// joined grows until a gap ends it; a line half written waits for its end.
TEST_F(RecordIndexTest, FollowsARecordingAsItGrows)
{
    WriteText(Path, "abcde");
    WriteText(Path + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 5 0\n");
    TRecordIndex index(Path, 1000);
    Build(index);
    ASSERT_EQ(index.Rows(), 1);

    // Nothing new: nothing changes.
    TIndexStep step = index.Step(1 << 20);
    EXPECT_EQ(step.RowsBefore, 1);
    EXPECT_EQ(step.RowsAfter, 1);
    EXPECT_FALSE(step.LastRowChanged);

    // A chunk 0.5 ms later joins the open frame.
    Append(Path, "fg");
    Append(Path + ".timing", "5 2 500\n");
    step = index.Step(1 << 20);
    EXPECT_EQ(step.RowsAfter, 1);
    EXPECT_TRUE(step.LastRowChanged);
    EXPECT_EQ(index.Row(0).Length, 7);
    EXPECT_EQ(index.Row(0).FirstBytes, "abcdefg");

    // The record is written first, then its timing line, in pieces.
    Append(Path, "hij");
    step = index.Step(1 << 20);
    EXPECT_EQ(step.RowsAfter, 1);
    Append(Path + ".timing", "7 3 50");
    step = index.Step(1 << 20);
    EXPECT_EQ(step.RowsAfter, 1);
    Append(Path + ".timing", "00\n");
    step = index.Step(1 << 20);
    EXPECT_EQ(step.RowsBefore, 1);
    EXPECT_EQ(step.RowsAfter, 2);
    EXPECT_FALSE(step.Reset);
    EXPECT_EQ(index.Row(1).Offset, 7);
    EXPECT_EQ(index.Row(1).Delta, 5000);
    EXPECT_EQ(index.Note(), "");

    // Many more, past a page.
    std::string bytes, lines;
    for (int i = 0; i < 600; ++i) {
        bytes += "x";
        lines += std::to_string(10 + i) + " 1 " + std::to_string(10000 + 2000 * i) + "\n";
    }
    Append(Path, bytes);
    Append(Path + ".timing", lines);
    Build(index);
    EXPECT_EQ(index.Rows(), 602);
    EXPECT_EQ(index.Row(601).Offset, 609);
    EXPECT_EQ(index.Row(300).Delta, 2000);
}

// A new recording that replaces the files starts the rows again.
TEST_F(RecordIndexTest, ReplacedFilesStartAgain)
{
    WriteText(Path, Record);
    WriteText(Path + ".timing", Timing);
    TRecordIndex index(Path, 0);
    Build(index);
    ASSERT_EQ(index.Rows(), 4);
    WriteText(Path, "xy");
    WriteText(Path + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 2 0\n");
    const TIndexStep step = index.Step(1 << 20);
    EXPECT_TRUE(step.Reset);
    EXPECT_EQ(step.RowsBefore, 0);
    EXPECT_EQ(step.RowsAfter, 1);
    EXPECT_EQ(index.Row(0).FirstBytes, "xy");
}

// Without a usable timing file the rows are the record's 16-byte lines, and
// the note says why, with the playback's text.
TEST_F(RecordIndexTest, WithoutUsableTimingRowsAreLinesOfSixteenBytes)
{
    WriteText(Path, Record);
    TRecordIndex index(Path, 0);
    Build(index);
    EXPECT_FALSE(index.Timed());
    EXPECT_EQ(index.Note(), "Timing file missing: " + Path + ".timing (times unknown: offsets only)");
    ASSERT_EQ(index.Rows(), 3);
    EXPECT_EQ(index.Row(1).Offset, 16);
    EXPECT_EQ(index.Row(1).FirstBytes, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(index.Row(2).Length, 10);
    EXPECT_EQ(index.RowAtOffset(33), 2);

    // It grows; the last line fills up.
    Append(Path, "12");
    TIndexStep step = index.Step(1 << 20);
    EXPECT_EQ(step.RowsAfter, 3);
    EXPECT_TRUE(step.LastRowChanged);
    EXPECT_EQ(index.Row(2).Length, 12);

    // The timing file appears (the recording's first pass): rows with times.
    WriteText(Path, Record);
    WriteText(Path + ".timing", Timing);
    step = index.Step(1 << 20);
    EXPECT_TRUE(step.Reset);
    EXPECT_TRUE(index.Timed());
    EXPECT_EQ(index.Rows(), 4);

    const struct {
        std::string Text;
        std::string Note;
    } cases[] = {
        {"# wirescribe timing 1\nsegment offset=0\n0 x 0\n", "Timing file malformed at line 3: " + Path + ".timing"},
        {"# wirescribe timing 7\n", "Timing file version 7 not supported: " + Path + ".timing"},
    };
    for (const auto& c : cases) {
        WriteText(Path + ".timing", c.Text);
        TRecordIndex refused(Path, 0);
        Build(refused);
        EXPECT_FALSE(refused.Timed());
        EXPECT_EQ(refused.Note(), c.Note + " (times unknown: offsets only)");
        EXPECT_EQ(refused.Rows(), 3);
    }
    // A timing file that describes fewer bytes than the file holds: the
    // rows it describes, and the playback's text.
    WriteText(Path + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 12 0\n");
    TRecordIndex shorter(Path, 0);
    Build(shorter);
    shorter.Step(1 << 20);
    EXPECT_TRUE(shorter.Timed());
    EXPECT_EQ(shorter.Rows(), 1);
    EXPECT_EQ(shorter.Note(), "Timing file describes 12 bytes, the file has 42: " + Path + ".timing");
}

TEST_F(RecordIndexTest, ARecordFileThatIsNotThereYetHasNoRows)
{
    TRecordIndex index(Path, 0);
    Build(index);
    EXPECT_EQ(index.Rows(), 0);
    EXPECT_EQ(index.Note().rfind("Cannot open " + Path + ": ", 0), 0u) << index.Note();
    WriteText(Path, Record);
    WriteText(Path + ".timing", Timing);
    const TIndexStep step = index.Step(1 << 20);
    EXPECT_EQ(step.RowsAfter, 4);
    EXPECT_EQ(index.Note(), "");
}

TEST_F(RecordIndexTest, FindsBytesForwardAndBackward)
{
    // Three blocks of the search and a bit; the pattern across a block's end.
    std::string record(3 * 1048576 + 100, 'a');
    const std::string pattern = "NEEDLE";
    const int64_t at[] = {5, 1048576 - 3, 2 * 1048576 + 7};
    for (const int64_t a : at) record.replace(static_cast<size_t>(a), pattern.size(), pattern);
    WriteText(Path, record);

    const auto find = [&](int64_t from, bool forward) {
        TByteSearch search(Path, pattern, from, forward);
        int steps = 0;
        while (search.Step(65536) == TByteSearch::TState::Going) ++steps;
        if (search.State() == TByteSearch::TState::NotFound) { EXPECT_EQ(search.Progress(), 1.0); }
        return search.State() == TByteSearch::TState::Found ? search.Offset() : -1;
    };
    EXPECT_EQ(find(0, true), at[0]);
    EXPECT_EQ(find(at[0] + 1, true), at[1]);
    EXPECT_EQ(find(at[1] + 1, true), at[2]);
    EXPECT_EQ(find(at[2] + 1, true), -1);
    EXPECT_EQ(find(static_cast<int64_t>(record.size()), false), at[2]);
    EXPECT_EQ(find(at[2], false), at[1]);
    EXPECT_EQ(find(at[1], false), at[0]);
    EXPECT_EQ(find(at[0], false), -1);
    EXPECT_EQ(find(at[0] + 1, false), at[0]);

    TByteSearch empty(Path, "", 0, true);
    EXPECT_EQ(empty.Step(1 << 20), TByteSearch::TState::NotFound);
    TByteSearch missing(Folder.File("none"), "x", 0, true);
    EXPECT_EQ(missing.Step(1 << 20), TByteSearch::TState::Failed);
    EXPECT_FALSE(missing.Error().empty());
}

}  // namespace
