// The viewer's frames: the index built a step at a time, every frame read
// back from any page in any order equal to one framing of the whole
// recording (check and decoding included, the decoder's pairing across
// pages), the bad frames found one after another, and a recording that
// grows. Plain files in a folder of the test's own.

#include "recordings/FramingIndex.h"

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct TFramedRecording {
    std::string Record;
    std::string Timing;
};

// `frames` Modbus-shaped frames at 9600 bit/s (a second recording at
// 19200 from the middle on), some in two chunks less than 3.5 characters
// apart, every `badEvery`th with a wrong CRC.
TFramedRecording MakeFramedRecording(int frames, int badEvery)
{
    std::mt19937 random(7);
    TFramedRecording made;
    made.Timing = "# wirescribe timing 1\nsegment start=2026-12-16T06:30:00Z line=9600,8,N,1 offset=0\n";
    int64_t micros = 0;
    for (int i = 0; i < frames; ++i) {
        if (i == frames / 2) {
            made.Timing += "segment start=2026-12-16T07:00:00Z line=19200,8,N,1 offset="
                           + std::to_string(made.Record.size()) + "\n";
            micros = 0;
        }
        std::string frame{static_cast<char>(1 + i % 5), static_cast<char>(i % 3 == 0 ? 3 : 6)};
        for (int n = 0; n < 4; ++n) frame += static_cast<char>(random() % 256);
        uint16_t crc =
            CheckValue(TCheckKind::Crc16Modbus, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
        if (i % badEvery == badEvery - 1) crc ^= 0x1111;
        frame += static_cast<char>(crc & 0xFF);
        frame += static_cast<char>(crc >> 8);
        const size_t split = i % 4 == 0 ? 3 : frame.size();
        made.Timing +=
            std::to_string(made.Record.size()) + " " + std::to_string(split) + " " + std::to_string(micros) + "\n";
        if (split < frame.size())
            made.Timing += std::to_string(made.Record.size() + split) + " " + std::to_string(frame.size() - split) + " "
                           + std::to_string(micros + 1000) + "\n";
        made.Record += frame;
        micros += 20000;
    }
    return made;
}

// The same recording framed in one go, as the dump does.
std::vector<TFrameRow> FramedAtOnce(const TFramedRecording& made, const TFramingChoice& choice)
{
    std::vector<TFrameRow> rows;
    TModbusDecoder decoder;
    TFramer framer(choice.Frame, [&](const TFrame& frame) {
        TFrameRow row;
        row.Number = static_cast<int64_t>(rows.size());
        row.Row = frame.Row;
        row.Problem = frame.Problem;
        if (choice.Check)
            row.Check = CheckFrame(*choice.Check, frame.Payload.data(), frame.Payload.size(), frame.Cut());
        if (choice.DecodeModbus) row.Decoded = decoder.Decode(frame.Payload.data(), frame.Payload.size(), row.Number);
        rows.push_back(row);
    });
    TTimingText text(made.Timing);
    TTimingReader reader(text);
    for (TTimingItem item; (item = reader.Next()) == TTimingItem::Chunk || item == TTimingItem::Segment;) {
        if (item == TTimingItem::Segment) {
            framer.Segment(reader.Segment());
            continue;
        }
        framer.Chunk(reader.Chunk());
        framer.Bytes(reinterpret_cast<const uint8_t*>(made.Record.data()) + reader.Chunk().Offset,
                     static_cast<size_t>(reader.Chunk().Length));
    }
    framer.Finish();
    return rows;
}

void BuildFrames(TFramingIndex& index, int64_t budget)
{
    index.Step(budget);
    for (int i = 0; i < 100000 && index.Indexing(); ++i) index.Step(budget);
    ASSERT_FALSE(index.Indexing());
}

void ExpectSameFrame(const TFrameRow& got, const TFrameRow& want)
{
    SCOPED_TRACE("frame " + std::to_string(want.Number));
    EXPECT_EQ(got.Number, want.Number);
    EXPECT_EQ(got.Row, want.Row);
    EXPECT_EQ(got.Problem, want.Problem);
    ASSERT_EQ(got.Check.has_value(), want.Check.has_value());
    if (want.Check) { EXPECT_EQ(got.Check->Verdict, want.Check->Verdict); }
    ASSERT_EQ(got.Decoded.has_value(), want.Decoded.has_value());
    if (want.Decoded) {
        EXPECT_EQ(got.Decoded->Text, want.Decoded->Text);
        EXPECT_EQ(got.Decoded->Pair, want.Decoded->Pair);
    }
}

TFramingChoice ModbusChoice()
{
    TFramingChoice choice;
    std::string error;
    EXPECT_TRUE(ParseFrameSetting("gap:3.5c", choice.Frame, error));
    choice.Check = TCheckSetting{};
    choice.DecodeModbus = true;
    return choice;
}

TEST(FramingIndex, FramesReadBackInAnyOrderAreTheFramesOfOneRun)
{
    const TFramedRecording made = MakeFramedRecording(2000, 37);
    TTempFolder folder;
    const std::string record = folder.File("rec.bin");
    WriteText(record, made.Record);
    WriteText(record + ".timing", made.Timing);
    const TFramingChoice choice = ModbusChoice();
    const std::vector<TFrameRow> want = FramedAtOnce(made, choice);
    ASSERT_EQ(want.size(), 2000u);

    // Small steps: many checkpoints, frames open across steps.
    for (const int64_t budget : {int64_t{100}, int64_t{1} << 20}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        TFramingIndex index(record, choice);
        BuildFrames(index, budget);
        EXPECT_EQ(index.Note(), "");
        ASSERT_EQ(index.Frames(), 2000);
        EXPECT_EQ(index.BadFrames(), 2000 / 37);
        // Backwards, then forwards: pages read again from their checkpoints.
        for (int64_t i = index.Frames() - 1; i >= 0; i -= 7)
            ExpectSameFrame(index.Frame(i), want[static_cast<size_t>(i)]);
        for (int64_t i = 0; i < index.Frames(); ++i) ExpectSameFrame(index.Frame(i), want[static_cast<size_t>(i)]);
        // Next bad frame, one after another to the last.
        std::vector<int64_t> bad;
        for (int64_t i = index.NextBad(-1); i >= 0; i = index.NextBad(i)) bad.push_back(i);
        ASSERT_EQ(bad.size(), 2000u / 37);
        for (size_t k = 0; k < bad.size(); ++k) EXPECT_EQ(bad[k], static_cast<int64_t>(37 * k + 36));
    }
}

TEST(FramingIndex, AGrowingRecordingEndsItsLastFrameAndGoesOn)
{
    const TFramedRecording made = MakeFramedRecording(600, 1000);
    const size_t cut = made.Timing.find("\n", made.Timing.size() / 3) + 1;
    TTempFolder folder;
    const std::string record = folder.File("rec.bin");
    WriteText(record, made.Record);
    WriteText(record + ".timing", made.Timing.substr(0, cut));
    TFramingIndex index(record, ModbusChoice());
    BuildFrames(index, 1 << 20);
    const int64_t early = index.Frames();
    ASSERT_GT(early, 0);
    const TFrameRow lastEarly = index.Frame(early - 1);
    std::ofstream(record + ".timing", std::ios::binary | std::ios::app) << made.Timing.substr(cut);
    const TFramingIndex::TStep step = index.Step(1 << 20);
    EXPECT_FALSE(step.Reset);
    EXPECT_EQ(step.FramesBefore, early);
    BuildFrames(index, 1 << 20);
    ASSERT_EQ(index.Frames(), 600);
    const std::vector<TFrameRow> want = FramedAtOnce(made, ModbusChoice());
    for (int64_t i = 0; i < index.Frames(); ++i) ExpectSameFrame(index.Frame(i), want[static_cast<size_t>(i)]);
    EXPECT_EQ(lastEarly.Row.Offset, want[static_cast<size_t>(early - 1)].Row.Offset);
}

TEST(FramingIndex, WithoutATimingFileItSaysWhy)
{
    TTempFolder folder;
    const std::string record = folder.File("plain.bin");
    WriteText(record, "abc");
    TFramingIndex index(record, ModbusChoice());
    BuildFrames(index, 1 << 20);
    EXPECT_EQ(index.Frames(), 0);
    EXPECT_NE(index.Note().find("Frames need the recording's timing file"), std::string::npos) << index.Note();
    EXPECT_EQ(index.NextBad(-1), -1);
}

}  // namespace
