// The viewer opened from the main window: the View... buttons, and following
// a recording on a real pseudo-terminal while it runs. New rows come as the
// recorder saves them, the last row stays in view until the user scrolls
// away, and the recording goes on undisturbed (every byte saved, timing kept,
// no file refused).

#include "tests/mainwindow/RecPlayFixture.h"

#include "app/Program.h"
#include "dialogs/ProgressStrip.h"
#include "recordings/TimingFile.h"
#include "viewer/ViewerForm.h"

#include <QFileInfo>
#include <QScrollBar>
#include <QTest>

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
    // Opened during the recording: following, its state in view.
    EXPECT_TRUE(viewer->Following());
    EXPECT_TRUE(viewer->FollowBox->isVisible());
    EXPECT_TRUE(viewer->FollowBox->isChecked());
    EXPECT_TRUE(viewer->StatusLabel->text().contains(QStringLiteral("following")));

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
    // Following: the last row is the selected one, its bytes in the pane.
    ASSERT_TRUE(WaitUntil([&] { return viewer->SelectedRow() == viewer->Model->rowCount() - 1; }));

    // Scrolled away: following ends; rows still come, the view stays where
    // the user put it.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_FALSE(viewer->Following());
    EXPECT_FALSE(viewer->FollowBox->isChecked());
    EXPECT_FALSE(viewer->StatusLabel->text().contains(QStringLiteral("following")));
    const int rowsBefore = viewer->Model->rowCount();
    for (int i = 0; i < 3; ++i) {
        sent += "more";
        Pty->Write("more");
        ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == sent.size(); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return viewer->Model->rowCount() > rowsBefore; }));
    EXPECT_EQ(bar->value(), 0);

    // End in the table follows again: the last row, in view.
    viewer->RowsView->setFocus();
    QTest::keyClick(viewer->RowsView, Qt::Key_End);
    EXPECT_TRUE(viewer->Following());
    EXPECT_TRUE(viewer->FollowBox->isChecked());
    EXPECT_EQ(viewer->SelectedRow(), viewer->Model->rowCount() - 1);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(viewer->RowsView->horizontalScrollBar()->value(), 0);  // the time column stays in view
    sent += "tail";
    Pty->Write("tail");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == sent.size(); }));
    ASSERT_TRUE(WaitUntil([&] { return viewer->Index().RecordLength() == static_cast<int64_t>(sent.size()); }));
    ASSERT_TRUE(WaitUntil([&] { return viewer->SelectedRow() == viewer->Model->rowCount() - 1; }));
    EXPECT_TRUE(viewer->BytesMemo->toPlainText().contains(QStringLiteral("tail")));
    // Moving up from the last row leaves following too.
    QTest::keyClick(viewer->RowsView, Qt::Key_Up);
    EXPECT_FALSE(viewer->Following());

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

// Where a widget stands within `panel` (the View buttons lie over their
// panels, not in them).
QRect PlaceIn(const QWidget* panel, const QWidget* widget)
{
    return QRect(panel->mapFromGlobal(widget->mapToGlobal(QPoint(0, 0))), widget->size());
}

// The buttons sit in the panels' free space, right of the written buttons,
// and take Alt+V; wherever the window's size puts the panels.
TEST_F(ViewerFollowTest, ViewButtonsInTheFreeSpaceOfThePanels)
{
    CreateForm();
    for (const QSize size : {QSize(573, 343), QSize(900, 600), Form->minimumSize()}) {
        SCOPED_TRACE(size.width());
        Form->resize(size);
        Form->MainPageCntl->SetActivePageIndex(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(PlaceIn(Form->RecordCntlPanel, Form->ViewRecordBtn), QRect(93, 8, 75, 25));
        EXPECT_TRUE(Form->ViewRecordBtn->isVisible());
        EXPECT_FALSE(Form->ViewPlaybackBtn->isVisible());
        Form->MainPageCntl->SetActivePageIndex(2);
        QCoreApplication::processEvents();
        EXPECT_EQ(PlaceIn(Form->PlaybackCntlPanel, Form->ViewPlaybackBtn), QRect(177, 8, 75, 25));
        EXPECT_TRUE(Form->ViewPlaybackBtn->isVisible());
        EXPECT_FALSE(Form->ViewRecordBtn->isVisible());
        Form->MainPageCntl->SetActivePageIndex(0);
        QCoreApplication::processEvents();
        EXPECT_FALSE(Form->ViewRecordBtn->isVisible());
        EXPECT_FALSE(Form->ViewPlaybackBtn->isVisible());
    }
    EXPECT_EQ(Form->StartRecBtn->geometry(), QRect(9, 8, 75, 25));
    EXPECT_EQ(Form->PlaybackBtn->geometry(), QRect(93, 8, 75, 25));
    EXPECT_GE(Form->RecordProgress->x(), PlaceIn(Form->RecordCntlPanel, Form->ViewRecordBtn).right());
    EXPECT_GE(Form->PlaybackProgress->x(), PlaceIn(Form->PlaybackCntlPanel, Form->ViewPlaybackBtn).right());
    EXPECT_FALSE(Form->ResumeBox->geometry().intersects(PlaceIn(Form->RecordCntlPanel, Form->ViewRecordBtn)));
    EXPECT_EQ(Form->ViewRecordBtn->text(), QStringLiteral("&View..."));
    EXPECT_EQ(Form->ViewPlaybackBtn->text(), QStringLiteral("&View..."));
    // In tab order where they stand.
    EXPECT_EQ(Form->StartRecBtn->nextInFocusChain(), Form->ViewRecordBtn);
    EXPECT_EQ(Form->ViewRecordBtn->nextInFocusChain(), Form->ResumeBox);
    EXPECT_EQ(Form->PlaybackBtn->nextInFocusChain(), Form->ViewPlaybackBtn);
}

// With the port closed (never opened, or closed again) the pages and their
// written controls take no input as written; only View... works, by mouse
// and by Alt+V.
TEST_F(ViewerFollowTest, ViewWorksWhileThePortIsClosed)
{
    CreateForm();
    const QString file = WriteFile(QStringLiteral("yesterday.bin"), "old capture");
    for (int page : {1, 2}) {
        SCOPED_TRACE(page);
        Form->MainPageCntl->SetActivePageIndex(page);
        QCoreApplication::processEvents();
        TButton* view = page == 1 ? Form->ViewRecordBtn : Form->ViewPlaybackBtn;
        EXPECT_FALSE(Form->MainPageCntl->PageEnabled(page == 1 ? Form->RecordSheet : Form->PlaybackSheet));
        for (QWidget* written :
             {static_cast<QWidget*>(Form->StartRecBtn), static_cast<QWidget*>(Form->RecordLogMemo),
              static_cast<QWidget*>(Form->PlaybackBtn), static_cast<QWidget*>(Form->PlaybackSettingsBtn),
              static_cast<QWidget*>(Form->PlaybackLogMemo)})
            EXPECT_FALSE(written->isEnabled());
        EXPECT_TRUE(view->isEnabled());
        Ui.FileAnswers.push_back(file);
        QTest::mouseClick(view, Qt::LeftButton);
        TViewerForm* viewer = OnlyViewer(*Form);
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->FileName(), file);
        viewer->close();
        ASSERT_TRUE(WaitUntil([&] { return Form->findChildren<TViewerForm*>().isEmpty(); }));

        // Alt+V, the page in front.
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        Ui.FileAnswers.push_back(file);
        // (a button's accelerator clicks it a moment later)
        QTest::keyClick(Form.get(), Qt::Key_V, Qt::AltModifier);
        ASSERT_TRUE(WaitUntil([&] { return OnlyViewer(*Form) != nullptr; }));
        viewer = OnlyViewer(*Form);
        ASSERT_NE(viewer, nullptr);
        viewer->close();
        ASSERT_TRUE(WaitUntil([&] { return Form->findChildren<TViewerForm*>().isEmpty(); }));
    }
    EXPECT_EQ(Ui.FileDialogs.size(), 4u);
}

TEST_F(ViewerFollowTest, ClosingThePortLeavesViewUsableAndTheWrittenControlsDisabled)
{
    OpenPortOnPty();
    EXPECT_TRUE(Form->StartRecBtn->isEnabled());
    EXPECT_TRUE(Form->RecordLogMemo->isEnabled());
    Click(Form->ClosePortBtn);
    EXPECT_FALSE(Form->StartRecBtn->isEnabled());
    EXPECT_FALSE(Form->RecordLogMemo->isEnabled());
    EXPECT_FALSE(Form->PlaybackBtn->isEnabled());
    EXPECT_TRUE(Form->ViewRecordBtn->isEnabled());
    EXPECT_TRUE(Form->ViewPlaybackBtn->isEnabled());
    Click(Form->OpenPortBtn);
    EXPECT_TRUE(Form->StartRecBtn->isEnabled());
    EXPECT_TRUE(Form->RecordLogMemo->isEnabled());
    EXPECT_TRUE(Form->ViewRecordBtn->isEnabled());
}

// A recording in parts: View... opens the part being written and follows
// it; the viewer steps between the parts, and goes on with the recording
// into the next part while following.
TEST_F(ViewerFollowTest, ViewOpensThePartBeingWrittenAndStepsBetweenParts)
{
    OpenPortOnPty(TPeer::TMode::Read, QStringLiteral("[RecordOptions]\nSplitBytes=10\n"));
    const QString path = PathOf(QStringLiteral("parts.bin"));
    StartRecording(path);
    std::string sent;
    for (const char* burst : {"0123456789", "abcdefghij"}) {
        sent += burst;
        Pty->Write(burst);
        ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == sent.size(); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.PartNumber() >= 2; }));
    const QString written = QString::fromStdString(Form->FRecorder.FileName());
    EXPECT_NE(written, path);

    QTest::mouseClick(Form->ViewRecordBtn, Qt::LeftButton);
    TViewerForm* viewer = OnlyViewer(*Form);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->FileName(), written);
    EXPECT_TRUE(viewer->Following());
    ASSERT_GE(viewer->Parts().size(), 2);
    EXPECT_EQ(viewer->Parts().front(), path);
    EXPECT_EQ(viewer->PartIndex(), viewer->Parts().size() - 1);
    EXPECT_TRUE(viewer->PrevPartBtn->isVisible());
    EXPECT_TRUE(viewer->PrevPartBtn->isEnabled());
    EXPECT_FALSE(viewer->NextPartBtn->isEnabled());
    EXPECT_EQ(viewer->PartLabel->text(), QStringLiteral("Part %1 of %1").arg(viewer->Parts().size()));

    // Back to the first part and on again.
    const qsizetype parts = viewer->Parts().size();
    for (qsizetype i = parts - 1; i > 0; --i) QTest::mouseClick(viewer->PrevPartBtn, Qt::LeftButton);
    EXPECT_EQ(viewer->FileName(), path);
    EXPECT_FALSE(viewer->PrevPartBtn->isEnabled());
    EXPECT_EQ(viewer->PartLabel->text(), QStringLiteral("Part 1 of %1").arg(parts));
    ASSERT_TRUE(WaitUntil([&] { return viewer->Index().RecordLength() == 10; }));
    // Alt+L: the later part, from the keyboard; Alt+E back.
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    QTest::keyClick(viewer->windowHandle(), Qt::Key_L, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return viewer->FileName() == viewer->Parts()[1]; }))
        << viewer->FileName().toStdString();
    QTest::keyClick(viewer->windowHandle(), Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return viewer->FileName() == path; }));
    QTest::mouseClick(viewer->NextPartBtn, Qt::LeftButton);
    EXPECT_EQ(viewer->FileName(), viewer->Parts()[1]);

    // Following the part being written: the next part, once it begins.
    while (viewer->PartIndex() + 1 < viewer->Parts().size()) QTest::mouseClick(viewer->NextPartBtn, Qt::LeftButton);
    viewer->SetFollowing(true);
    const uint32_t before = Form->FRecorder.PartNumber();
    sent += "KLMNOPQRST";
    Pty->Write("KLMNOPQRST");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == sent.size(); }));
    Pty->Write("u");
    sent += "u";
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.PartNumber() > before; }));
    ASSERT_TRUE(WaitUntil([&] { return viewer->FileName() == QString::fromStdString(Form->FRecorder.FileName()); }));
    EXPECT_TRUE(viewer->Following());

    QTest::mouseClick(Form->StartRecBtn, Qt::LeftButton);
    // Stopped: View... opens the part last written, not following.
    viewer->close();
    ASSERT_TRUE(WaitUntil([&] { return Form->findChildren<TViewerForm*>().isEmpty(); }));
    QTest::mouseClick(Form->ViewRecordBtn, Qt::LeftButton);
    viewer = OnlyViewer(*Form);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->FileName(), QString::fromStdString(Form->FRecorder.FileName()));
    EXPECT_FALSE(viewer->Following());
}

// `wirescribe FILE...`: a viewer for each file, beside the main window; a
// missing one named in an error box.
TEST_F(ViewerFollowTest, FilesFromTheCommandLineOpenInViewers)
{
    CreateForm();
    const QString file = WriteFile(QStringLiteral("given.bin"), "given");
    TMainForm* before = MainForm;
    MainForm = Form.get();
    OpenViewFiles({file, PathOf(QStringLiteral("missing.bin"))});
    MainForm = before;
    TViewerForm* viewer = OnlyViewer(*Form);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(QFileInfo(viewer->FileName()), QFileInfo(file));
    EXPECT_FALSE(viewer->Following());
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("Cannot view ") + PathOf(QStringLiteral("missing.bin")));
    EXPECT_EQ(Ui.Boxes[0].InformativeText, QStringLiteral("There is no such file."));
    // Its keys work in a viewer the main window owns.
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
    Ui.FileAnswers.push_back(std::nullopt);
    // (through its window, as a key from the window system comes)
    QTest::keyClick(viewer->windowHandle(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), viewer->FindEdit);
    QTest::keyClick(viewer->windowHandle(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), viewer->GoToEdit);
    QTest::keyClick(viewer->windowHandle(), Qt::Key_O, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return Ui.FileDialogs.size() == 1; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
}

}  // namespace
