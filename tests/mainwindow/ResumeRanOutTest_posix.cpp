// Resume with a limit: a device that stays away longer than ResumeTimeout
// halts the recording, and the record log says that the wait ran out before
// the halt line. The scripted device stands in for the port; its presence is
// a file of the test's own.

#include "tests/mainwindow/MainFormFixture.h"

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

}  // namespace
