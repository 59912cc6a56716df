// wirescribe-cli --resume end to end: the port is a socat null-modem cable
// under a fixed name, pulled out (socat stopped) and plugged in again
// (socat started with the same names) while the program records.

#include "tests/cli/CliTest_posix.h"
#include "tests/support/SocatPair_posix.h"

#include "recordings/TimingFile.h"

#include <unistd.h>

namespace {

class CliResume : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TSocatPair::Available()) GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(Cable.Start());
        WriteText(Settings(), "[PortSettings]\nBitRate=115200\n");
    }
    std::string Settings() const { return Folder.File("rig.ini"); }
    std::vector<std::string> Args(std::vector<std::string> args) const
    {
        for (const char* more : {"--device", "", "--settings", ""}) args.emplace_back(more);
        args[args.size() - 3] = Cable.PortLink();
        args.back() = Settings();
        return args;
    }
    // The far end sends `bytes` and closes again.
    void Send(const std::string& bytes)
    {
        const int far = Cable.OpenFar();
        ASSERT_GE(far, 0);
        EXPECT_TRUE(WriteAllUntil(far, bytes));
        close(far);
    }

    TTempFolder Folder;
    // Declared after Folder because its initializer asks Folder for the two link names; members
    // are built in declaration order and destroyed in reverse, so the cable also goes before the
    // folder.
    TSocatPair Cable{Folder.File("devA"), Folder.File("farA")};
};

TEST_F(CliResume, RecordsOnIntoTheSameFileWhenTheDeviceReturns)
{
    const std::string file = Folder.File("capture.bin");
    TCliRun run(Args({"record", file, "--resume"}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    ASSERT_NO_FATAL_FAILURE(Send("before"));
    ASSERT_TRUE(run.WaitUntil([&] { return ReadText(file) == "before"; })) << run.Out();

    ASSERT_TRUE(Cable.Stop());
    ASSERT_TRUE(run.WaitOut("Device gone - waiting for it to return: " + Cable.PortLink())) << run.Out();
    ASSERT_TRUE(Cable.Start());
    ASSERT_TRUE(run.WaitOut("Device back after ")) << run.Out();
    ASSERT_NO_FATAL_FAILURE(Send("after"));
    ASSERT_TRUE(run.WaitUntil([&] { return ReadText(file) == "beforeafter"; })) << run.Out();

    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitExit(), 0) << run.Out() << run.Err();
    const std::vector<std::string> messages = run.Messages();
    EXPECT_EQ(messages.back(), "Recording stopped, 11 bytes captured");
    EXPECT_THAT(messages, Not(Contains(StartsWith("Recording halted"))));
    const TTimingCheck timing = ReadTimingFile(file, 11);
    ASSERT_TRUE(timing.Ok) << timing.Reason;
    EXPECT_EQ(timing.File.Segments.size(), 2u);
}

TEST_F(CliResume, WhileWaitingCtrlCEndsTheRecordingCleanly)
{
    const std::string file = Folder.File("capture.bin");
    TCliRun run(Args({"record", file, "--resume"}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    ASSERT_NO_FATAL_FAILURE(Send("abc"));
    ASSERT_TRUE(run.WaitUntil([&] { return ReadText(file) == "abc"; }));
    ASSERT_TRUE(Cable.Stop());
    ASSERT_TRUE(run.WaitOut("Device gone - waiting for it to return"));
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitExit(), 0) << run.Out() << run.Err();
    EXPECT_EQ(run.Messages().back(), "Recording stopped, 3 bytes captured");
}

TEST_F(CliResume, TheTimeoutEndsTheWaitWithTheHaltAndExitFive)
{
    const std::string file = Folder.File("capture.bin");
    TCliRun run(Args({"record", file, "--resume-timeout", "1"}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    ASSERT_TRUE(Cable.Stop());
    EXPECT_EQ(run.WaitExit(), 5) << run.Out() << run.Err();
    const std::vector<std::string> messages = run.Messages();
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[messages.size() - 4].rfind("Device gone - waiting for it to return", 0), 0u);
    EXPECT_EQ(messages[messages.size() - 3], "Device not back after 1 s - the wait ran out");
    EXPECT_EQ(messages[messages.size() - 2], "Recording halted - comm port not open!");
    EXPECT_EQ(messages.back(), "Recording stopped, 0 bytes captured");
}

TEST_F(CliResume, TheSettingsFileCanAskForItAndAnOptionIsForARecordingOnly)
{
    // Replaces the file SetUp wrote, before the program starts and reads it; the command line
    // below has no resume option.
    WriteText(Settings(), "[PortSettings]\nBitRate=115200\n[RecordOptions]\nResume=1\nResumeTimeout=1\n");
    TCliRun run(Args({"record", Folder.File("capture.bin")}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    ASSERT_TRUE(Cable.Stop());
    ASSERT_TRUE(run.WaitOut("Device gone - waiting for it to return"));
    EXPECT_EQ(run.WaitExit(), 5);

    TCliRun play({"play", Settings(), "--resume"});
    EXPECT_EQ(play.WaitExit(), 2);
    EXPECT_NE(play.Err().find("--resume, --resume-timeout, --split-bytes and --split-every are for a recording"),
              std::string::npos)
        << play.Err();
}

}  // namespace
