// The recorder on a full disk (the process's file-size limit, which only
// POSIX has): what was written stays, one error box, recording stops, and
// what could not be written goes to the next record file.

#include "tests/mainwindow/RecPlayFixture.h"
#include "tests/support/FileSizeLimit_posix.h"

#include "widgets/Application.h"

#include <QSignalSpy>

namespace {

using RecorderTest = TRecPlayTest;

TEST_F(RecorderTest, WriteFailureKeepsWhatWasWrittenShowsOneErrorAndStops)
{
    OpenPortOnPty();
    const QString path = PathOf(QStringLiteral("full.bin"));
    const std::string data = RandomBytes(2000, 11);
    QSignalSpy ticks(Form->PollTimer, &QTimer::timeout);
    TFileSizeLimit limit(1500);
    StartRecording(path);
    Pty->Write(data.substr(0, 1000));
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 1000; }));

    bool recordingWhileShown = true;
    bool fileFreeWhileShown = false;
    QStringList messagesWhileShown;
    int boxesOpen = 0;
    Ui.WhileBoxShown = [&](const TShownBox&) {
        if (++boxesOpen > 1) return;  // a second box: counted below
        recordingWhileShown = Form->IsRecording();
        fileFreeWhileShown = FileIsFree(path);
        messagesWhileShown = RecordMessages();
        // Ticks that come while the box is open, with data waiting, find
        // recording stopped.
        Pty->Write("more");
        for (int i = 0; i < 2; ++i) Application().RunHandler([&] { Form->PollTimerTimer(Form->PollTimer); });
    };
    Pty->Write(data.substr(1000));
    ASSERT_TRUE(WaitUntil([&] { return !Ui.Boxes.empty(); }));
    const int afterBox = ticks.count();
    ASSERT_TRUE(WaitUntil([&] { return ticks.count() >= afterBox + 2; }));

    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Wirescribe"));
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Ui.Boxes[0].Text.startsWith(QStringLiteral("Cannot write to file \"") + path))
        << Ui.Boxes[0].Text.toStdString();
    EXPECT_FALSE(recordingWhileShown);
    EXPECT_TRUE(fileFreeWhileShown);
    EXPECT_EQ(messagesWhileShown.last(), QStringLiteral("Recording stopped, 1500 bytes captured"));
    EXPECT_EQ(RecordMessages(), messagesWhileShown);
    EXPECT_EQ(ReadFile(path), data.substr(0, 1500));
    // The timing file describes exactly what the record file kept.
    const TTimingCheck timing = TimingOf(path);
    EXPECT_TRUE(timing.Ok) << timing.Reason;
    EXPECT_EQ(Form->StartRecBtn->text(), QStringLiteral("&Start"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));

    // Once there is room again, what the failed pass could not write goes
    // to the next record file, followed by what waited in the driver.
    const QString next = PathOf(QStringLiteral("next.bin"));
    StartRecording(next);
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 504; }));
    EXPECT_EQ(ReadFile(next), data.substr(1500) + "more");
}

}  // namespace
