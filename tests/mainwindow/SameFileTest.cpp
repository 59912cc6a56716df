// One file cannot be recorded into and played back at once: the window
// refuses either start with an error box, and what runs goes on. And while
// both run, the window still has only its two tooltips.

#include "tests/mainwindow/RecPlayFixture.h"

#include "dialogs/ProgressStrip.h"

namespace {

class SameFileTest : public TRecPlayTest {
protected:
    // The one box shown, in the error box's style.
    void ExpectOneErrorBox(const QString& text, const QString& path)
    {
        ASSERT_EQ(Ui.Boxes.size(), 1u);
        EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Error"));
        EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(Ui.Boxes[0].Text, text);
        EXPECT_TRUE(Ui.Boxes[0].InformativeText.contains(path)) << Ui.Boxes[0].InformativeText.toStdString();
    }
};

// Recording into the file being played would change it while it is sent.
TEST_F(SameFileTest, RecordingIntoTheFileBeingPlayedIsRefused)
{
    // A long pause after the first byte: the playback holds the file.
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 1, 0, "30"));
    const QString path = WriteFile(QStringLiteral("shared.bin"), "XY");
    When([&] { return Peer->ReceivedSize() == 1; },
         [&] {
             Form->MainPageCntl->SetActivePageIndex(1);
             Ui.FileAnswers.push_back(path);
             Click(Form->StartRecBtn);
             Click(Form->PlaybackBtn);
         });
    Playback(path);

    ExpectOneErrorBox(QStringLiteral("The selected file is being played back!"), path);
    EXPECT_EQ(Form->StartRecBtn->Tag, 0);
    EXPECT_EQ(Form->StartRecBtn->text(), QStringLiteral("&Start"));
    EXPECT_TRUE(RecordMessages().isEmpty()) << RecordMessages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ReadFile(path), "XY");
    EXPECT_EQ(PlaybackMessages().last(), QStringLiteral("Playback cancelled"));
}

// Playing the file being recorded would hold it, and the recording could
// not save what arrives.
TEST_F(SameFileTest, PlayingTheFileBeingRecordedIsRefusedAndTheRecordingGoesOn)
{
    OpenPortOnPty();
    const QString path = WriteFile(QStringLiteral("shared.bin"), "XY");
    StartRecording(path);
    Pty->Write("AB");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 2; }));
    Playback(path);

    ExpectOneErrorBox(QStringLiteral("The selected file is being recorded!"), path);
    EXPECT_TRUE(PlaybackMessages().isEmpty()) << PlaybackMessages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Peer->ReceivedSize(), 0u);
    EXPECT_TRUE(Form->IsRecording());
    Pty->Write("CD");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 4; }));
    EXPECT_EQ(ReadFile(path), "XYABCD");
    for (const QString& message : RecordMessages())
        EXPECT_FALSE(message.startsWith(QStringLiteral("Error opening file"))) << message.toStdString();
}

// The progress strips say what they show to assistive technology; the
// window keeps its two tooltips while they run.
TEST_F(SameFileTest, WhileRecordingAndPlayingTheWindowHasOnlyItsTwoTooltips)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 1, 0, "30"));
    const QString played = WriteFile(QStringLiteral("played.bin"), "XY");
    StartRecording(PathOf(QStringLiteral("recorded.bin")));
    QStringList tips;
    When([&] { return Peer->ReceivedSize() == 1 && !Form->PlaybackProgress->FullText().isEmpty(); },
         [&] {
             EXPECT_FALSE(Form->RecordProgress->FullText().isEmpty());
             for (QWidget* w : Form->findChildren<QWidget*>())
                 if (!w->toolTip().isEmpty()) tips << w->toolTip();
             Click(Form->PlaybackBtn);
         });
    Playback(played);
    EXPECT_EQ(tips, (QStringList{QStringLiteral("Enter bit rate, or select a predefined one from the drop-down list."),
                                 QStringLiteral("Click this button to force a new log file to be started")}));
}

}  // namespace
