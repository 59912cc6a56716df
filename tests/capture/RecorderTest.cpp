// The recorder without a window: passes on a port whose peer is a
// pseudo-terminal, the record file and its timing file, the count, and what
// a pass reports when the port is gone or the disk is full.

#include "tests/support/EngineFixture.h"
#include "tests/support/FileSizeLimit_posix.h"

#include "capture/Recorder.h"
#include "recordings/TimingFile.h"

namespace {

using RecorderTest = EngineTest;

TEST_F(RecorderTest, RecordsWhatThePeerSendsExactlyWithItsTiming)
{
    const std::string path = Folder.File("capture.bin");
    const std::string first = RandomBytes(3000, 1);
    const std::string second = RandomBytes(700, 2);
    TRecorder recorder(Sink);
    recorder.Start(path, LineSettingsOf(Comm->Params()));
    EXPECT_TRUE(recorder.Recording());

    ASSERT_NO_FATAL_FAILURE(PeerWrite(first));
    ASSERT_TRUE(Until(
        [&] { return recorder.Pass(Comm.get()) == TPassResult::Going && recorder.BytesSaved() == first.size(); }));
    ASSERT_NO_FATAL_FAILURE(PeerWrite(second));
    ASSERT_TRUE(Until([&] {
        return recorder.Pass(Comm.get()) == TPassResult::Going && recorder.BytesSaved() == first.size() + second.size();
    }));
    recorder.Stop();
    EXPECT_FALSE(recorder.Recording());

    EXPECT_EQ(ReadText(path), first + second);
    const TTimingCheck timing = ReadTimingFile(path, static_cast<int64_t>(first.size() + second.size()));
    ASSERT_TRUE(timing.Ok) << timing.Reason;
    ASSERT_EQ(timing.File.Segments.size(), 1u);
    EXPECT_EQ(timing.File.Segments[0].Line, "115200,8,N,1");
    EXPECT_EQ(timing.File.Segments[0].Flow, "none");

    ASSERT_GE(Sink.Record.size(), 3u);
    EXPECT_EQ(Sink.Record.front(), "Starting to record to file " + path);
    EXPECT_EQ(Sink.Record[1].rfind("Data received - ", 0), 0u) << Sink.Record[1];
    EXPECT_EQ(Sink.Record.back(), "Recording stopped, 3700 bytes captured");
}

TEST_F(RecorderTest, PassWhileNotRecordingLeavesTheBytesQueued)
{
    TRecorder recorder(Sink);
    ASSERT_NO_FATAL_FAILURE(PeerWrite("queued"));
    EXPECT_EQ(recorder.Pass(Comm.get()), TPassResult::Going);
    EXPECT_TRUE(Sink.Record.empty());
    EXPECT_TRUE(Folder.Names().empty());

    recorder.Start(Folder.File("later.bin"), LineSettingsOf(Comm->Params()));
    ASSERT_TRUE(Until([&] { return recorder.Pass(Comm.get()) == TPassResult::Going && recorder.BytesSaved() == 6; }));
    EXPECT_EQ(ReadText(Folder.File("later.bin")), "queued");
}

TEST_F(RecorderTest, VanishedPortHaltsAndKeepsWhatWasSaved)
{
    const std::string path = Folder.File("gone.bin");
    TRecorder recorder(Sink);
    recorder.Start(path, LineSettingsOf(Comm->Params()));
    ASSERT_NO_FATAL_FAILURE(PeerWrite("ABC"));
    ASSERT_TRUE(Until([&] { return recorder.Pass(Comm.get()) == TPassResult::Going && recorder.BytesSaved() == 3; }));

    HangUp();
    // The pass that meets the hang-up finds the port closed, at the latest
    // the one after it.
    ASSERT_TRUE(Until([&] { return recorder.Pass(Comm.get()) == TPassResult::Halted; }));
    EXPECT_FALSE(Comm->IsOpen());
    EXPECT_EQ(Sink.Record.back(), "Recording halted - comm port not open!");
    EXPECT_EQ(recorder.BytesSaved(), 3u);
    EXPECT_EQ(ReadText(path), "ABC");
    EXPECT_EQ(recorder.Pass(nullptr), TPassResult::Halted);
    // The timing file describes the record file as it was left.
    const TTimingCheck timing = ReadTimingFile(path, 3);
    EXPECT_TRUE(timing.Ok) << timing.Reason;
}

TEST_F(RecorderTest, WriteFailureKeepsTheRestOfTheBlockForTheNextPass)
{
    const std::string path = Folder.File("full.bin");
    const std::string data = RandomBytes(2000, 3);
    TRecorder recorder(Sink);
    recorder.Start(path, LineSettingsOf(Comm->Params()));
    {
        TFileSizeLimit limit(1500);
        ASSERT_NO_FATAL_FAILURE(PeerWrite(data));
        TPassResult result = TPassResult::Going;
        ASSERT_TRUE(Until([&] { return (result = recorder.Pass(Comm.get())) != TPassResult::Going; }));
        EXPECT_EQ(result, TPassResult::WriteFailed);
        EXPECT_FALSE(recorder.LastError().empty());
        EXPECT_EQ(recorder.BytesSaved(), 1500u);
        EXPECT_GT(recorder.UnsavedBytes(), 0u);
        EXPECT_EQ(ReadText(path), data.substr(0, 1500));
        // Were the recording to end here, its timing file would describe
        // exactly the bytes the record file holds.
        const TTimingCheck timing = ReadTimingFile(path, 1500);
        EXPECT_TRUE(timing.Ok) << timing.Reason;
    }
    // With room again the kept bytes come first, then what the driver still
    // held: the file has every byte once, and its timing describes it.
    ASSERT_TRUE(
        Until([&] { return recorder.Pass(Comm.get()) == TPassResult::Going && recorder.BytesSaved() == 2000; }));
    EXPECT_EQ(recorder.UnsavedBytes(), 0u);
    EXPECT_EQ(ReadText(path), data);
    const TTimingCheck timing = ReadTimingFile(path, 2000);
    EXPECT_TRUE(timing.Ok) << timing.Reason;
}

TEST_F(RecorderTest, ClosingThePortDropsAKeptBlock)
{
    const std::string path = Folder.File("full.bin");
    TRecorder recorder(Sink);
    recorder.Start(path, LineSettingsOf(Comm->Params()));
    {
        TFileSizeLimit limit(10);
        ASSERT_NO_FATAL_FAILURE(PeerWrite("0123456789ABCDEF"));
        ASSERT_TRUE(Until([&] { return recorder.Pass(Comm.get()) == TPassResult::WriteFailed; }));
    }
    ASSERT_GT(recorder.UnsavedBytes(), 0u);
    recorder.PortClosed();
    EXPECT_EQ(recorder.UnsavedBytes(), 0u);
}

}  // namespace
