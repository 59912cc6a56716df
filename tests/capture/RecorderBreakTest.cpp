// A break from the far end, on the scripted device: the byte it leaves in
// the data (a NUL on a real UART) is recorded like any other, and the record
// log says a break arrived, one line for each status query that reported
// one, with the bytes saved when it was noticed.

#include "capture/Recorder.h"
#include "reporting/LogTexts.h"
#include "tests/rtl/TempFolder.h"
#include "tests/support/FakeCommTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

class RecorderBreakTest : public TFakeCommTest {
protected:
    void SetUp() override
    {
        OpenFake(4, 115200);
        Recorder.Start(Path, TPortSettings{4, 115200, 0, 0, 0, 8}, TRecordOptions());
        Sink.Record.clear();
    }

    std::string Saved() const
    {
        std::ifstream in(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TTempFolder Folder;
    const std::string Path = Folder.File("break.bin");
    TRecorder Recorder{Sink};
};

TEST_F(RecorderBreakTest, TheNulByteIsKeptAndTheLogSaysABreakArrived)
{
    const std::string first("ab", 2);
    const std::string withBreak("\0cd", 3);
    Fake->QueueInput(first);
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    Fake->QueueInput(withBreak);
    Fake->PendingErrors = ceBreak;
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    // A break and a loss in one report: a line each.
    Fake->PendingErrors = ceBreak | ceOverrun;
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    // Nothing reported: no line.
    Fake->QueueInput("e");
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);

    EXPECT_EQ(Saved(), first + withBreak + "e");
    EXPECT_EQ(Sink.Record, (std::vector<std::string>{
                               DataReceivedText(reinterpret_cast<const uint8_t*>(first.data()), 2),
                               BreakReceivedText(2),
                               DataReceivedText(reinterpret_cast<const uint8_t*>(withBreak.data()), 3),
                               InputLostText(5),
                               BreakReceivedText(5),
                               DataReceivedText(reinterpret_cast<const uint8_t*>("e"), 1),
                           }));
    EXPECT_EQ(BreakReceivedText(5),
              "Break received - the far end held the line at zero, kept as a NUL byte, noticed after 5 bytes saved");
}

}  // namespace
