// Input the port lost is reported in the record log, one line each time,
// with the bytes saved when it was noticed; recording goes on. The scripted
// device reports the losses; one case fills the real driver's queue on a
// pseudo-terminal, which holds its sender back and so loses nothing.

#include "tests/mainwindow/RecPlayFixture.h"

#include <QDeadlineTimer>

namespace {

QString LossLine(uint64_t saved)
{
    return QStringLiteral("Input data lost - the port dropped bytes, noticed after %1 bytes saved").arg(saved);
}

using InputLossTest = TRecPlayTest;

TEST_F(InputLossTest, EachLossGivesOneLineWithTheBytesSavedAndRecordingGoesOn)
{
    OpenPortOnFake();
    const QString path = PathOf(QStringLiteral("loss.bin"));
    StartRecording(path);

    // Lost before the first block: noticed when it is taken.
    Fake->QueueInput("abc");
    Fake->PendingErrors = ceOverrun;
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 3; }));

    // Lost while nothing arrives: a pass without data still says so.
    Fake->PendingErrors = ceRxOver;
    ASSERT_TRUE(WaitUntil([&] { return RecordMessages().size() == 4; }));

    // Damaged bytes are no loss.
    Fake->QueueInput("de");
    Fake->PendingErrors = ceFrame | ceRxParity;
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 5; }));

    EXPECT_TRUE(Form->IsRecording());
    Click(Form->StartRecBtn);
    EXPECT_EQ(RecordMessages(), (QStringList{QStringLiteral("Starting to record to file ") + path, LossLine(0),
                                             QStringLiteral("Data received -  61 62 63..."), LossLine(3),
                                             QStringLiteral("Data received -  64 65..."),
                                             QStringLiteral("Recording stopped, 5 bytes captured")}));
    EXPECT_EQ(ReadFile(path), "abcde");
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(InputLossTest, LossInTheMiddleOfAPassIsReportedWithWhatThatPassSavedSoFar)
{
    OpenPortOnFake();
    const QString path = PathOf(QStringLiteral("middle.bin"));
    // One pass takes both blocks; the second read's status query reports
    // the loss, after the first block was saved.
    Fake->QueueInput(std::string(1500, 'x'));
    Fake->ErrorScript = {0, ceOverrun};
    StartRecording(path);
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 1500; }));
    EXPECT_EQ(RecordMessages().mid(1),
              (QStringList{QStringLiteral("Data received -  78 78 78 78 78 78 78 78..."), LossLine(1028)}));
    EXPECT_EQ(Fake->CountCalls("Read"), 2);
}

TEST_F(InputLossTest, LossNoticedWhilePlayingBackIsReportedByTheNextRecordingPass)
{
    OpenPortOnFake();
    // Playback's writes ask for the status too; the loss they see waits
    // for the recorder.
    Fake->PendingErrors = ceOverrun;
    uint8_t byte = 0;
    Form->FComm->WriteData(&byte, 1);
    EXPECT_EQ(Fake->PendingErrors, 0u);

    const QString path = PathOf(QStringLiteral("later.bin"));
    StartRecording(path);
    Fake->QueueInput("z");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 1; }));
    EXPECT_EQ(RecordMessages().mid(1), (QStringList{LossLine(0), QStringLiteral("Data received -  7A...")}));
}

// The real driver: recording is off while more than its queue holds
// arrives on a line without flow control. On a pseudo-terminal the full
// queue holds the sender back, so nothing is lost: the next recording
// saves everything the queue and the pty kept, in order, and reports no
// loss. (A real line without flow control reports one: see the driver's
// own tests.)
TEST_F(InputLossTest, FullDriverQueueOnAPseudoTerminalIsNoLoss)
{
    TPty pty;
    WriteIni(QStringLiteral("[PortSettings]\nBitRate=921600\n") + DeviceLine(1, pty));
    CreateForm();
    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());

    // What the far end sends; it stops once the driver's queue (1 MiB at
    // this rate) is full and the pty behind it refuses more.
    std::string sent;
    uint32_t step = 0;
    auto more = [&](size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(step * 7 + step / 251);
            ++step;
        }
        return bytes;
    };
    const QDeadlineTimer deadline(20000);
    std::string pending = more(64 * 1024);
    uint8_t none[1];
    while (!deadline.hasExpired()) {
        const size_t n = pty.WriteSome(pending);
        if (n > 0) {
            sent.append(pending, 0, n);
            pending.erase(0, n);
            if (pending.empty()) pending = more(64 * 1024);
            continue;
        }
        // Refused: held for good once the queue is full.
        Form->FComm->ReadData(none, 0);
        if (Form->FComm->ComStat().cbInQue >= (1u << 20)) break;
        QTest::qWait(2);
    }
    ASSERT_GT(sent.size(), size_t{1} << 20);

    const QString path = PathOf(QStringLiteral("full.bin"));
    StartRecording(path);
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == sent.size(); }));
    Click(Form->StartRecBtn);
    EXPECT_EQ(RecordMessages().filter(QStringLiteral("Input data lost")), QStringList{});
    EXPECT_TRUE(ReadFile(path) == sent);
}

}  // namespace
