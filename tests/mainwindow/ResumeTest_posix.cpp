// The window recording with "Resume when the device returns" on: the
// recording waits while its device is away and records on when it returns;
// Close Port ends the wait. The scripted device stands in for the port; its
// presence is a file of the test's own (POSIX: on Windows a COM port's
// presence is its name in the serial-port map).

#include "tests/mainwindow/MainFormFixture.h"

#include "serial/FakeCommDriver.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace {

class ResumeTest : public TMainFormTest {
protected:
    void TearDown() override
    {
        Form.reset();
        Scope.reset();
        TMainFormTest::TearDown();
    }

    // The window with port 1 open on the scripted device, whose presence is
    // the file `Node`; `more` goes into the settings file too.
    void OpenPortOnFake(const QString& more = QString())
    {
        Node = TempDir.filePath(QStringLiteral("ttyFake0"));
        ASSERT_TRUE(SetPresent(true));
        WriteIni(more + QStringLiteral("[Devices]\nCOM1=") + Node + QStringLiteral("\n"));
        Scope.emplace(Fake);
        CreateForm();
        Click(Form->OpenPortBtn);
        ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    }

    bool SetPresent(bool present)
    {
        QFile file(Node);
        return present ? file.open(QIODevice::WriteOnly) : file.remove();
    }

    void StartRecording(const QString& path)
    {
        Form->MainPageCntl->SetActivePageIndex(1);
        Ui.FileAnswers.push_back(path);
        Click(Form->StartRecBtn);
        ASSERT_EQ(Form->StartRecBtn->Tag, 1);
    }

    QStringList RecordMessages() const
    {
        QStringList messages;
        for (const QString& line : Form->RecordLogMemo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            messages << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        return messages;
    }

    QString Node;
    std::shared_ptr<TFakeComm> Fake = std::make_shared<TFakeComm>();
    std::optional<TFakeCommScope> Scope;
};

TEST_F(ResumeTest, TheRecordingWaitsWhileTheDeviceIsAwayAndRecordsOnWhenItReturns)
{
    ASSERT_NO_FATAL_FAILURE(OpenPortOnFake(QStringLiteral("[RecordOptions]\nResume=1\n")));
    const QString path = QDir::toNativeSeparators(TempDir.filePath(QStringLiteral("resume.bin")));
    StartRecording(path);
    Fake->QueueInput("abc");
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->FRecorder.BytesSaved() == 3; }));

    Fake->Gone = true;
    ASSERT_TRUE(SetPresent(false));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->FRecorder.WaitingForDevice(); }));
    Fake->Gone = false;
    // Still recording: the Cancel caption and the recording panel stay.
    EXPECT_TRUE(Form->IsRecording());
    EXPECT_EQ(Form->StartRecBtn->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording (3 saved)"));
    EXPECT_EQ(RecordMessages().back(), QStringLiteral("Device gone - waiting for it to return: ") + Node);

    ASSERT_TRUE(SetPresent(true));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->FComm->IsOpen(); }));
    EXPECT_TRUE(RecordMessages().back().startsWith(QStringLiteral("Device back after ")));
    Fake->QueueInput("de");
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->FRecorder.BytesSaved() == 5; }));
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Open"));
    Click(Form->StartRecBtn);
    EXPECT_EQ(RecordMessages().back(), QStringLiteral("Recording stopped, 5 bytes captured"));
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(ResumeTest, ClosePortWhileWaitingEndsTheRecordingCleanly)
{
    ASSERT_NO_FATAL_FAILURE(OpenPortOnFake(QStringLiteral("[RecordOptions]\nResume=1\n")));
    StartRecording(QDir::toNativeSeparators(TempDir.filePath(QStringLiteral("closed.bin"))));
    Fake->Gone = true;
    ASSERT_TRUE(SetPresent(false));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->FRecorder.WaitingForDevice(); }));
    Form->MainPageCntl->SetActivePageIndex(0);
    Click(Form->ClosePortBtn);
    EXPECT_FALSE(Form->IsRecording());
    EXPECT_FALSE(Form->FRecorder.WaitingForDevice());
    EXPECT_EQ(RecordMessages().back(), QStringLiteral("Recording stopped, 0 bytes captured"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
    // The device returning afterwards opens nothing.
    Fake->Gone = false;
    ASSERT_TRUE(SetPresent(true));
    EXPECT_FALSE(Form->FComm);
}

}  // namespace
