// On Windows the logs name files as Windows does, with backslashes, though
// Qt's file dialog hands over forward slashes.

#include "tests/mainwindow/RecPlayFixture.h"

#include <QDir>

namespace {

using FileNamesTest = TRecPlayTest;

TEST_F(FileNamesTest, LogLinesNameTheChosenFilesWithBackslashes)
{
    OpenPortOnPty(TPeer::TMode::Read);
    const QString given = TempDir.filePath(QStringLiteral("capture.bin"));  // as the dialog gives it
    ASSERT_TRUE(given.contains(QLatin1Char('/')));
    const QString shown = QDir::toNativeSeparators(given);
    ASSERT_FALSE(shown.contains(QLatin1Char('/')));

    StartRecording(given);
    Pty->Write("AB");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 2; }));
    Click(Form->StartRecBtn);
    ASSERT_FALSE(RecordMessages().isEmpty());
    EXPECT_EQ(RecordMessages().front(), QStringLiteral("Starting to record to file ") + shown);

    Playback(given);
    ASSERT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() == 2; }));
    ASSERT_FALSE(PlaybackMessages().isEmpty());
    EXPECT_EQ(PlaybackMessages().front(), QStringLiteral("Playback started for file ") + shown);
    EXPECT_EQ(Peer->Received(), "AB");
}

}  // namespace
