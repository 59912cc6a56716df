// Recording and playback at once on one port: a peer at the far end echoes
// every byte, so the record file must come out equal to the played file.

#include "tests/mainwindow/RecPlayFixture.h"

namespace {

using LoopbackTest = TRecPlayTest;

TEST_F(LoopbackTest, PlaybackEchoedIntoTheRecorderOnTheSamePortComesBackByteForByte)
{
    OpenPortOnPty(TPeer::TMode::Echo);
    const std::string data = RandomBytes(1 << 20, 42);
    const QString played = WriteFile(QStringLiteral("played.bin"), data);
    const QString recorded = PathOf(QStringLiteral("recorded.bin"));
    StartRecording(recorded);

    // The file is read one byte per read call: about a million calls.
    Playback(played, 60000);
    EXPECT_EQ(PlaybackMessages().last(), QStringLiteral("Playback done! 1048576 bytes sent"));
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() >= data.size(); }, 20000))
        << Form->FRecorder.BytesSaved() << " bytes recorded";
    Click(Form->StartRecBtn);

    EXPECT_EQ(RecordMessages().last(), QStringLiteral("Recording stopped, 1048576 bytes captured"));
    const std::string back = ReadFile(recorded);
    EXPECT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data) << "the record file differs from the played file";
}

}  // namespace
