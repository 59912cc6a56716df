// The viewer opened from the main window: the View... buttons, and following
// a recording on a real pseudo-terminal while it runs. New rows come as the
// recorder saves them, the last row stays in view until the user scrolls
// away, and the recording goes on undisturbed (every byte saved, timing kept,
// no file refused).

#include "tests/mainwindow/RecPlayFixture.h"

#include "dialogs/ProgressStrip.h"
#include "engine/TimingFile.h"
#include "viewer/ViewerForm.h"

#include <QScrollBar>

namespace {

using ViewerFollowTest = TRecPlayTest;

TViewerForm* OnlyViewer(TMainForm& form)
{
    const QList<TViewerForm*> viewers = form.findChildren<TViewerForm*>();
    return viewers.size() == 1 ? viewers.front() : nullptr;
}

TEST_F(ViewerFollowTest, FollowsARecordingWithoutDisturbingIt)
{
    OpenPortOnPty();
    const QString path = PathOf(QStringLiteral("follow.bin"));
    StartRecording(path);
    std::string sent = "first";
    Pty->Write(sent);
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == sent.size(); }));

    QTest::mouseClick(Form->ViewRecordBtn, Qt::LeftButton);
    TViewerForm* viewer = OnlyViewer(*Form);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->FileName(), path);
    EXPECT_TRUE(Ui.FileDialogs.size() == 1);  // the recording's own, no other
    viewer->resize(500, 260);
    ASSERT_TRUE(WaitUntil([&] { return viewer->Model->rowCount() == 1; }));

    // One burst a pass: a row each, the last one kept in view.
    QScrollBar* bar = viewer->RowsView->verticalScrollBar();
    for (int i = 0; i < 24; ++i) {
        const std::string burst = "burst " + std::to_string(i) + "\n";
        sent += burst;
        Pty->Write(burst);
        ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == sent.size(); }));
    }
    ASSERT_TRUE(WaitUntil([&] {
        return viewer->Index().Rows() > 20 && viewer->Index().RecordLength() == static_cast<int64_t>(sent.size())
               && viewer->Index().Note().empty();
    }));
    ASSERT_TRUE(WaitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    const int64_t last = viewer->Index().Rows() - 1;
    const TViewRow lastRow = viewer->Index().Row(last);
    EXPECT_EQ(lastRow.Offset + lastRow.Length, static_cast<int64_t>(sent.size()));

    // Scrolled away: rows still come, the view stays where the user put it.
    bar->setValue(0);
    const int rowsBefore = viewer->Model->rowCount();
    for (int i = 0; i < 3; ++i) {
        sent += "more";
        Pty->Write("more");
        ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == sent.size(); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return viewer->Model->rowCount() > rowsBefore; }));
    EXPECT_EQ(bar->value(), 0);

    QTest::mouseClick(Form->StartRecBtn, Qt::LeftButton);
    EXPECT_EQ(ReadFile(path), sent);
    const QStringList messages = RecordMessages();
    EXPECT_EQ(messages.last(), QStringLiteral("Recording stopped, %1 bytes captured").arg(sent.size()));
    for (const QString& message : messages) {
        EXPECT_FALSE(message.startsWith(QStringLiteral("Error opening file"))) << message.toStdString();
        EXPECT_FALSE(message.startsWith(QStringLiteral("Timing not kept"))) << message.toStdString();
    }
    EXPECT_TRUE(ReadTimingFile(path.toStdString(), static_cast<int64_t>(sent.size())).Ok);
    EXPECT_TRUE(Ui.Boxes.empty());

    // The viewer closes with the main window.
    Form.reset();
}

TEST_F(ViewerFollowTest, ViewButtonsOpenTheChosenFileOrAskForOne)
{
    OpenPortOnPty();
    const QString played = WriteFile(QStringLiteral("played.bin"), "0123456789");
    const QString other = WriteFile(QStringLiteral("other.bin"), "abc");

    // Nothing recorded or played yet: a file dialog asks.
    Form->MainPageCntl->SetActivePageIndex(1);
    Ui.FileAnswers.push_back(other);
    QTest::mouseClick(Form->ViewRecordBtn, Qt::LeftButton);
    ASSERT_EQ(Ui.FileDialogs.size(), 1u);
    EXPECT_EQ(Ui.FileDialogs[0].Title, QStringLiteral("View Recording"));
    EXPECT_TRUE(Ui.FileDialogs[0].FileMustExist);
    TViewerForm* viewer = OnlyViewer(*Form);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->FileName(), other);
    EXPECT_FALSE(viewer->isModal());
    viewer->close();
    ASSERT_TRUE(WaitUntil([&] { return Form->findChildren<TViewerForm*>().isEmpty(); }));

    // A cancelled dialog opens nothing.
    Form->MainPageCntl->SetActivePageIndex(2);
    Ui.FileAnswers.push_back(std::nullopt);
    QTest::mouseClick(Form->ViewPlaybackBtn, Qt::LeftButton);
    EXPECT_TRUE(Form->findChildren<TViewerForm*>().isEmpty());

    // After a playback: its file, with no dialog.
    Playback(played);
    const size_t dialogs = Ui.FileDialogs.size();
    QTest::mouseClick(Form->ViewPlaybackBtn, Qt::LeftButton);
    EXPECT_EQ(Ui.FileDialogs.size(), dialogs);
    viewer = OnlyViewer(*Form);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->FileName(), played);
    ASSERT_TRUE(WaitUntil([&] { return viewer->Model->rowCount() == 1; }));  // no timing file: one line
}

// The buttons sit in the panels' free space, right of the written buttons,
// and take Alt+V.
TEST_F(ViewerFollowTest, ViewButtonsInTheFreeSpaceOfThePanels)
{
    CreateForm();
    EXPECT_EQ(Form->ViewRecordBtn->geometry(), QRect(93, 8, 75, 25));
    EXPECT_EQ(Form->ViewPlaybackBtn->geometry(), QRect(177, 8, 75, 25));
    EXPECT_EQ(Form->StartRecBtn->geometry(), QRect(9, 8, 75, 25));
    EXPECT_EQ(Form->PlaybackBtn->geometry(), QRect(93, 8, 75, 25));
    EXPECT_GE(Form->RecordProgress->x(), Form->ViewRecordBtn->geometry().right());
    EXPECT_GE(Form->PlaybackProgress->x(), Form->ViewPlaybackBtn->geometry().right());
    EXPECT_EQ(Form->ViewRecordBtn->text(), QStringLiteral("&View..."));
}

} // namespace
