// Resume with a limit: a device that stays away longer than ResumeTimeout
// halts the recording, and the record log says that the wait ran out before
// the halt line. The scripted device stands in for the port; its presence is
// a file of the test's own.

#include "tests/mainwindow/MainFormFixture.h"

#include "dialogs/ProgressStrip.h"
#include "serial/FakeCommDriver.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace {

class ResumeRanOutTest : public TMainFormTest {
protected:
    void TearDown() override
    {
        Form.reset();
        RanOutScope.reset();
        TMainFormTest::TearDown();
    }

    QStringList RanOutMessages() const
    {
        QStringList messages;
        for (const QString& line : Form->RecordLogMemo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            messages << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        return messages;
    }

    std::shared_ptr<TFakeComm> RanOutFake = std::make_shared<TFakeComm>();
    std::optional<TFakeCommScope> RanOutScope;
};

TEST_F(ResumeRanOutTest, TheLogSaysTheWaitRanOutBeforeTheHaltLine)
{
    const QString node = TempDir.filePath(QStringLiteral("ttyFake1"));
    ASSERT_TRUE(QFile(node).open(QIODevice::WriteOnly));
    WriteIni(QStringLiteral("[RecordOptions]\nResume=1\nResumeTimeout=1\n[Devices]\nCOM1=") + node
             + QStringLiteral("\n"));
    RanOutScope.emplace(RanOutFake);
    CreateForm();
    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    EXPECT_TRUE(Form->ResumeBox->isEnabled());
    Form->MainPageCntl->SetActivePageIndex(1);
    Ui.FileAnswers.push_back(QDir::toNativeSeparators(TempDir.filePath(QStringLiteral("ranout.bin"))));
    Click(Form->StartRecBtn);
    RanOutFake->QueueInput("abc");
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->FRecorder.BytesSaved() == 3; }));

    RanOutFake->Gone = true;
    ASSERT_TRUE(QFile::remove(node));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->FRecorder.WaitingForDevice(); }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Form->IsRecording(); }));
    const QStringList messages = RanOutMessages();
    ASSERT_GE(messages.size(), 4);
    EXPECT_EQ(messages.mid(messages.size() - 4),
              (QStringList{QStringLiteral("Device gone - waiting for it to return: ") + node,
                           QStringLiteral("Device not back after 1 s - the wait ran out"),
                           QStringLiteral("Recording halted - comm port not open!"),
                           QStringLiteral("Recording stopped, 3 bytes captured")}));
}

// The record strip while the recording waits: how long, and of how long,
// instead of a rate of nothing. At the window's first size the name and the
// count are each on a line of their own.
TEST_F(ResumeRanOutTest, TheRecordStripSaysHowLongTheWaitHasLasted)
{
    const QString node = TempDir.filePath(QStringLiteral("ttyFake2"));
    ASSERT_TRUE(QFile(node).open(QIODevice::WriteOnly));
    WriteIni(QStringLiteral("[RecordOptions]\nResume=1\nResumeTimeout=30\n[Devices]\nCOM1=") + node
             + QStringLiteral("\n"));
    RanOutScope.emplace(RanOutFake);
    CreateForm();
    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    Form->MainPageCntl->SetActivePageIndex(1);
    Ui.FileAnswers.push_back(QDir::toNativeSeparators(TempDir.filePath(QStringLiteral("waiting-capture.bin"))));
    Click(Form->StartRecBtn);
    RanOutFake->QueueInput("abc");
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->FRecorder.BytesSaved() == 3; }));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return Form->RecordProgress->FullText().startsWith(QStringLiteral("waiting-capture.bin - 3 bytes saved"));
    }));
    const QStringList lines = Form->RecordProgress->TextLabel->text().split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    // The name cut in its middle, the count whole below it.
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("wait")));
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(".bin")));
    EXPECT_TRUE(lines.join(QLatin1Char(' ')).contains(QStringLiteral("3 bytes saved")))
        << lines.join(QLatin1Char('|')).toStdString();

    RanOutFake->Gone = true;
    ASSERT_TRUE(QFile::remove(node));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->FRecorder.WaitingForDevice(); }));
    const QString waiting = QStringLiteral("waiting-capture.bin - waiting for the device, ");
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->RecordProgress->FullText().startsWith(waiting); }))
        << Form->RecordProgress->FullText().toStdString();
    EXPECT_TRUE(Form->RecordProgress->FullText().endsWith(QStringLiteral(" s of 30")));
    EXPECT_FALSE(Form->RecordProgress->FullText().contains(QStringLiteral("B/s")));
    Form->MainPageCntl->SetActivePageIndex(0);
    Click(Form->ClosePortBtn);
    EXPECT_FALSE(Form->IsRecording());
}

}  // namespace
