// The timing file on a full disk (the process's file-size limit, which only
// POSIX has), through the real window on the scripted device.

#include "tests/mainwindow/RecPlayFixture.h"
#include "tests/support/FileSizeLimit_posix.h"

#include "recordings/TimingFile.h"
#include "rtl/Clock.h"
#include "serial/FakeCommDriver.h"

namespace {

constexpr int64_t Ms = 1000000;  // nanoseconds

class ReplayFullDiskTest : public TRecPlayTest {
protected:
    QStringList TimingLines() const { return RecordMessages().filter(QStringLiteral("Timing not kept")); }
};

// A full disk that stops the timing file (many short chunks make it outgrow
// the record file): the recording goes on, one line says why, and the timing
// file describes a prefix of the record file.
TEST_F(ReplayFullDiskTest, FullDiskForTheTimingFileLeavesAPrefixAndRecordingGoesOn)
{
    OpenPortOnFake();
    const QString path = PathOf(QStringLiteral("full.bin"));
    const int64_t t0 = MonotonicNs() - 10000 * Ms;
    std::string queued;
    for (int i = 0; i < 200; ++i) {
        const std::string byte(1, static_cast<char>('a' + i % 26));
        Fake->QueueInputAt(byte, t0 + i * 10 * Ms);
        queued += byte;
    }
    TFileSizeLimit limit(1000);
    StartRecording(path);
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 200; }));
    Fake->QueueInput("more");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 204; }));
    EXPECT_TRUE(Form->IsRecording());
    Click(Form->StartRecBtn);
    EXPECT_EQ(ReadFile(path), queued + "more");
    ASSERT_EQ(TimingLines().size(), 1) << RecordMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Ui.Boxes.empty());

    TTimingFile file;
    TTimingProblem problem;
    ASSERT_TRUE(ParseTiming(ReadFile(path + QStringLiteral(".timing")), file, problem)) << problem.What;
    EXPECT_LT(file.Length, 200);
}

}  // namespace
