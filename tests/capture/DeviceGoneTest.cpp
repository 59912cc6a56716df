// A loopback whose far end hangs up while a playback runs and a recording
// reads the same port: every byte the far end sent before it went is in the
// record file, whichever side notices the hang-up first (the playback's
// write or the recorder's read), and the timing file still describes the
// record file exactly.

#include "tests/support/EngineFixture.h"

#include "capture/Recorder.h"
#include "playback/Player.h"
#include "recordings/TimingFile.h"

namespace {

class DeviceGoneTest : public EngineTest, public ::testing::WithParamInterface<bool> {
protected:
    // Bytes the driver has queued for the recorder now (a status query).
    uint32_t Queued()
    {
        Comm->WriteData(nullptr, 0);
        return Comm->ComStat().cbInQue;
    }
};

TEST_P(DeviceGoneTest, TheRecordHoldsEveryByteTheFarEndSentBeforeItHungUp)
{
    const bool playbackNoticesFirst = GetParam();
    const std::string record = Folder.File("echo.bin");
    const std::string play = Folder.File("big.bin");
    WriteText(play, RandomBytes(400000, 11));

    TRecorder recorder(Sink);
    recorder.Start(record, LineSettingsOf(Comm->Params()));
    TPlayer player(Sink);
    TPlaybackOptions unpaced;
    ASSERT_TRUE(player.Start(play, unpaced));

    // The loopback: what the far end gets goes straight back. Some of it
    // is saved by recorder passes on the way, the rest stays queued.
    std::string echoed;
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(Until([&] { return player.Step(Comm.get()) == TStepResult::Sent; }));
        const std::string got = PeerRead(1000);
        ASSERT_NO_FATAL_FAILURE(PeerWrite(got));
        echoed += got;
        if (round == 2) {
            ASSERT_TRUE(Until([&] {
                return recorder.Pass(Comm.get()) == TPassResult::Going && Queued() == 0
                       && recorder.BytesSaved() == echoed.size();
            }));
        }
    }
    ASSERT_GT(echoed.size(), recorder.BytesSaved());
    // Everything echoed since that pass has reached the driver's queue.
    const uint64_t savedBefore = recorder.BytesSaved();
    ASSERT_TRUE(Until([&] { return Queued() == echoed.size() - savedBefore; }));

    HangUp();
    if (playbackNoticesFirst) {
        // The playback's next write meets the hang-up and the port object
        // closes itself before the recorder's next pass.
        TStepResult result = TStepResult::Sent;
        ASSERT_NO_FATAL_FAILURE(StepUntilDone(player, Comm.get(), result));
        EXPECT_EQ(result, TStepResult::Ended);
        EXPECT_FALSE(Comm->IsOpen());
    }
    TPassResult result = TPassResult::Going;
    ASSERT_TRUE(Until([&] { return (result = recorder.Pass(Comm.get())) != TPassResult::Going; }));
    EXPECT_EQ(result, TPassResult::Halted);
    EXPECT_FALSE(Comm->IsOpen());
    EXPECT_EQ(player.Step(Comm.get()), TStepResult::Ended);

    EXPECT_EQ(recorder.BytesSaved(), echoed.size());
    // Compared whole, shown by size: the bytes themselves say little.
    const std::string saved = ReadText(record);
    EXPECT_EQ(saved.size(), echoed.size());
    EXPECT_TRUE(saved == echoed);
    const TTimingCheck timing = ReadTimingFile(record, static_cast<int64_t>(echoed.size()));
    EXPECT_TRUE(timing.Ok) << timing.Reason;
    EXPECT_EQ(Sink.Record.back(), "Recording halted - comm port not open!");
    // Once saved, nothing is left to save: the next pass halts at once.
    const size_t lines = Sink.Record.size();
    EXPECT_EQ(recorder.Pass(Comm.get()), TPassResult::Halted);
    EXPECT_EQ(Sink.Record.size(), lines + 1);
    EXPECT_EQ(ReadText(record).size(), echoed.size());
}

INSTANTIATE_TEST_SUITE_P(WhoNoticesFirst, DeviceGoneTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ThePlayback" : "TheRecorder"; });

}  // namespace
