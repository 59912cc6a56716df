// The recorder on a real pseudo-terminal: what arrives is appended to the
// record file, previewed once per pass, and every stop goes through the
// Start button's stop branch.

#include "tests/mainwindow/RecPlayFixture.h"

#include "widgets/Application.h"

#include <QSignalSpy>

namespace {

using RecorderTest = TRecPlayTest;

// Follows one recording from start to stop and checks button, status panel, log and file at each
// stage. The button's Tag tells the two states apart: 1 while recording, 0 when off.
TEST_F(RecorderTest, StartAndStopWithTheirTextsCaptionAndStatus)
{
    OpenPortOnPty();
    const QString path = PathOf(QStringLiteral("rec.bin"));
    StartRecording(path);
    EXPECT_EQ(Form->StartRecBtn->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(Form->FRecordFileName, path);
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording (0 saved)"));
    ASSERT_EQ(Ui.FileDialogs.size(), 1u);
    EXPECT_EQ(Ui.FileDialogs[0].Title, QStringLiteral("Save Data To File"));

    Pty->Write("Hi");
    // WaitUntil runs the event loop, which the recorder needs to do its work. The status text and
    // the file may be checked only after the count is reached.
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 2; }));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording (2 saved)"));

    Click(Form->StartRecBtn);
    EXPECT_EQ(Form->StartRecBtn->Tag, 0);
    EXPECT_EQ(Form->StartRecBtn->text(), QStringLiteral("&Start"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
    EXPECT_EQ(Form->FRecordFileName, path);  // kept after the stop
    EXPECT_EQ(RecordMessages(), (QStringList{QStringLiteral("Starting to record to file ") + path,
                                             QStringLiteral("Data received -  48 69..."),
                                             QStringLiteral("Recording stopped, 2 bytes captured")}));
    EXPECT_EQ(ReadFile(path), "Hi");
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(RecorderTest, CancelledFileDialogStartsNothing)
{
    OpenPortOnPty();
    // An empty answer stands for a dialog the user cancelled. The Start button must then stay in
    // its off state, with nothing logged.
    Ui.FileAnswers.push_back(std::nullopt);
    Click(Form->StartRecBtn);
    EXPECT_EQ(Form->StartRecBtn->Tag, 0);
    EXPECT_EQ(Form->StartRecBtn->text(), QStringLiteral("&Start"));
    EXPECT_TRUE(RecordMessages().isEmpty());
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
}

TEST_F(RecorderTest, AllByteValuesAreWrittenInArrivalOrder)
{
    OpenPortOnPty();
    const QString path = PathOf(QStringLiteral("all.bin"));
    StartRecording(path);
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    Pty->Write(all);
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 256; }));
    Click(Form->StartRecBtn);
    EXPECT_EQ(ReadFile(path), all);
    const QStringList messages = RecordMessages();
    ASSERT_GE(messages.size(), 3);
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Data received -  00"))) << messages[1].toStdString();
    EXPECT_EQ(messages.last(), QStringLiteral("Recording stopped, 256 bytes captured"));
}

TEST_F(RecorderTest, MoreThanOneBlockQueuedIsDrainedInOnePassWithOnePreview)
{
    OpenPortOnPty();
    // Queued while recording is off: nothing reads the port meanwhile.
    const std::string data = RandomBytes(3000, 7);
    Pty->Write(data);
    const QString path = PathOf(QStringLiteral("blocks.bin"));
    StartRecording(path);
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 3000; }));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording (3000 saved)"));
    EXPECT_EQ(ReadFile(path), data);
    EXPECT_EQ(RecordMessages(), (QStringList{QStringLiteral("Starting to record to file ") + path,
                                             QStringLiteral("Data received -  AF C4 19 F6 43 D3 97 67...")}));
}

TEST_F(RecorderTest, ExistingFileKeepsItsContentAndBytesArrivingWhileOffGoInAfterTheNextStart)
{
    OpenPortOnPty();
    const QString path = WriteFile(QStringLiteral("old.bin"), "OLD");
    StartRecording(path);
    Pty->Write("A");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 1; }));
    Click(Form->StartRecBtn);

    Pty->Write("B");  // recording is off
    StartRecording(path);
    // The count belongs to one recording: the 1 from "A" is gone, and the waiting "B" isn't
    // counted until a pass has saved it.
    EXPECT_EQ(Form->FRecorder.BytesSaved(), 0u);
    Pty->Write("C");
    // "B" from the off period plus "C" make 2. The stop line reports this 2 as well, though the
    // file has grown by 3 bytes over both recordings.
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 2; }));
    Click(Form->StartRecBtn);

    EXPECT_EQ(ReadFile(path), "OLDABC");
    EXPECT_EQ(RecordMessages().last(), QStringLiteral("Recording stopped, 2 bytes captured"));
}

TEST_F(RecorderTest, StartAndStopWithoutDataCreatesNoFileAndCountsZero)
{
    OpenPortOnPty();
    const QString path = PathOf(QStringLiteral("none.bin"));
    // Counts poll timer timeouts, so that the stop comes after the recorder has had its chance to
    // run with nothing to read. Stopping at once would prove little about the missing file.
    QSignalSpy ticks(Form->PollTimer, &QTimer::timeout);
    StartRecording(path);
    ASSERT_TRUE(WaitUntil([&] { return ticks.count() >= 2; }));
    Click(Form->StartRecBtn);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(RecordMessages(), (QStringList{QStringLiteral("Starting to record to file ") + path,
                                             QStringLiteral("Recording stopped, 0 bytes captured")}));
}

TEST_F(RecorderTest, OneBytePreviewEndsWithDots)
{
    OpenPortOnPty();
    StartRecording(PathOf(QStringLiteral("one.bin")));
    Pty->Write("\x07");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 1; }));
    // The dots don't mean that something was cut off: a single byte gets them too.
    EXPECT_EQ(RecordMessages().last(), QStringLiteral("Data received -  07..."));
}

// The block a pass took from the port when the file would not open is not
// lost: it is saved first once recording starts again, in arrival order.
TEST_F(RecorderTest, BlockTakenWhenTheFileWouldNotOpenIsSavedAtTheNextStart)
{
    OpenPortOnPty();
    const QString path = WriteFile(QStringLiteral("held.bin"), "old");
    // As long as this stream lives, the recorder can't open the file. It must be released before
    // the second start, or that recording would fail the same way.
    auto holder = std::make_unique<TFileStream>(path.toStdString(), TFileMode::fmOpenRead);
    StartRecording(path);
    Pty->Write("ABC");
    ASSERT_TRUE(WaitUntil([&] { return !Form->IsRecording(); }));
    EXPECT_EQ(RecordMessages().mid(1), (QStringList{QStringLiteral("Data received -  41 42 43..."),
                                                    QStringLiteral("Error opening file: ") + path,
                                                    QStringLiteral("Recording stopped, 0 bytes captured")}));
    holder.reset();

    Pty->Write("DE");  // arrives while recording is off: stays queued
    StartRecording(path);
    // Three bytes kept from the failed pass plus the two that stayed queued. The count includes
    // the kept block, although it was taken from the port during the earlier recording.
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 5; }));
    EXPECT_EQ(ReadFile(path), "oldABCDE");
}

// Watches a log: each line that comes in, and whether the port was still
// open at that moment.
struct TLogWatch {
    TLogWatch(QPlainTextEdit* memo, TMainForm* form)
    {
        QObject::connect(memo, &QPlainTextEdit::textChanged, &Context, [this, memo, form] {
            const QString line = memo->toPlainText().section(QLatin1Char('\n'), -1);
            if (line.isEmpty() || line == Last) return;  // a line being started, or no change
            Last = line;
            Lines << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
            PortOpen << (form->FComm && form->FComm->IsOpen());
        });
    }
    QObject Context;
    QString Last;
    QStringList Lines;
    QList<bool> PortOpen;
};

TEST_F(RecorderTest, ClosePortStopsRecordingFirst)
{
    OpenPortOnPty();
    StartRecording(PathOf(QStringLiteral("close.bin")));
    Pty->Write("AB");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 2; }));
    // Set up only after both bytes are saved, so that the start and preview lines stay out and the
    // stop line is the only one expected.
    TLogWatch watch(Form->RecordLogMemo, Form.get());
    Click(Form->ClosePortBtn);
    EXPECT_EQ(watch.Lines, QStringList{QStringLiteral("Recording stopped, 2 bytes captured")});
    // Shows the order: the stop line was logged while the port was still open, so recording ended
    // before the port closed.
    EXPECT_EQ(watch.PortOpen, QList<bool>{true});
    EXPECT_EQ(Form->StartRecBtn->Tag, 0);
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
}

TEST_F(RecorderTest, ClosingTheWindowStopsRecordingFirst)
{
    OpenPortOnPty();
    StartRecording(PathOf(QStringLiteral("quit.bin")));
    Pty->Write("ABC");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 3; }));
    TLogWatch watch(Form->RecordLogMemo, Form.get());
    Form->close();
    EXPECT_EQ(EndCount, 1);
    Form.reset();  // the program's end destroys the window
    // Compared after the window is destroyed, so a second stop line logged during destruction
    // would show up here. The watch keeps its own copies and doesn't need the memo any more.
    EXPECT_EQ(watch.Lines, QStringList{QStringLiteral("Recording stopped, 3 bytes captured")});
    EXPECT_EQ(watch.PortOpen, QList<bool>{true});
}

TEST_F(RecorderTest, VanishedDeviceHaltsRecordingThroughTheStopBranch)
{
    OpenPortOnPty();
    const QString path = PathOf(QStringLiteral("gone.bin"));
    StartRecording(path);
    Pty->Write("A");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 1; }));
    // The peer works on the pty and has to go first, in the same order as in TearDown().
    Peer.reset();
    Pty.reset();  // the far end hangs up
    ASSERT_TRUE(WaitUntil([&] { return !Form->IsRecording(); }));
    // Nobody clicks here: the recorder finds the port gone, logs the halt and then the usual stop
    // line. The two lines skipped are the start and the preview of "A".
    EXPECT_EQ(RecordMessages().mid(2), (QStringList{QStringLiteral("Recording halted - comm port not open!"),
                                                    QStringLiteral("Recording stopped, 1 bytes captured")}));
    EXPECT_EQ(ReadFile(path), "A");
    // The timing file must describe exactly the 1 byte in the record file, even though the
    // recording ended by itself.
    const TTimingCheck timing = TimingOf(path);
    EXPECT_TRUE(timing.Ok) << timing.Reason;
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
    EXPECT_TRUE(Ui.Boxes.empty());
}

}  // namespace
