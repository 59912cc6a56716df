// A recording in parts: the part being written is the one that cannot be
// played back (refused, and the recording goes on), while a finished part,
// closed for good, plays like any other file, the first one included.

#include "tests/mainwindow/RecPlayFixture.h"

namespace {

class SamePartTest : public TRecPlayTest {};

TEST_F(SamePartTest, OnlyThePartBeingWrittenIsRefused)
{
    OpenPortOnPty(TPeer::TMode::Read, QStringLiteral("[RecordOptions]\nSplitBytes=4\n"));
    const QString chosen = PathOf(QStringLiteral("parts.bin"));
    StartRecording(chosen);
    Pty->Write("ABCD");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 4; }));
    Pty->Write("EF");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 6 && Form->FRecorder.PartNumber() == 2; }));
    const QString writing = QString::fromStdString(Form->FRecorder.FileName());
    ASSERT_NE(writing, chosen);

    // The part being written: refused, the recording goes on into it.
    Playback(writing);
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("The selected file is being recorded!"));
    EXPECT_TRUE(Ui.Boxes[0].InformativeText.contains(writing)) << Ui.Boxes[0].InformativeText.toStdString();
    EXPECT_TRUE(PlaybackMessages().isEmpty()) << PlaybackMessages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Peer->ReceivedSize(), 0u);

    // The finished first part, under the chosen name: played whole.
    Playback(chosen);
    EXPECT_EQ(Ui.Boxes.size(), 1u);
    ASSERT_FALSE(PlaybackMessages().isEmpty());
    EXPECT_EQ(PlaybackMessages().first(), Started(chosen));
    EXPECT_EQ(PlaybackMessages().last(), Done(4));
    EXPECT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() == 4; }));

    ASSERT_TRUE(Form->IsRecording());
    Pty->Write("G");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 7; }));
    EXPECT_EQ(ReadFile(writing), "EFG");
    EXPECT_EQ(ReadFile(chosen), "ABCD");
    for (const QString& message : RecordMessages())
        EXPECT_FALSE(message.startsWith(QStringLiteral("Error opening file"))) << message.toStdString();
}

}  // namespace
