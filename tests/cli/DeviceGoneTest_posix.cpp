// wirescribe-cli in a loopback (--play BIG --record ECHO) whose far end
// hangs up while the playback runs: the program exits 5 and the record
// holds every byte the far end sent before it went, with a timing file that
// describes it exactly.

#include "tests/cli/CliTest_posix.h"

#include "recordings/TimingFile.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <random>

namespace {

TEST(CliDeviceGone, ALoopbackWhoseFarEndHangsUpExitsWithFiveAndKeepsAllItSent)
{
    auto line = std::make_unique<TPty>();
    const std::string slave = line->SlavePath();
    // The far end: sends back all it gets, whole reads at a time, until told
    // to stop.
    TFarEnd far(line->MasterFd());
    far.Echo();
    // Held open, never read: its poll tells when the program's driver has
    // taken everything the far end sent.
    const int slaveHold = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(slaveHold, 0);

    TTempFolder folder;
    const std::string settings = folder.File("rig.ini");
    WriteText(settings, "[PortSettings]\nPortNbr=7\nBitRate=115200\n[Devices]\nCOM7=" + slave + "\n");
    std::string big(4 << 20, '\0');
    std::mt19937 random(21);
    for (char& c : big) c = static_cast<char>(random() & 0xFF);
    WriteText(folder.File("big.bin"), big);
    const std::string echo = folder.File("echo.bin");

    TCliRun run({"--play", folder.File("big.bin"), "--record", echo, "--settings", settings});
    ASSERT_TRUE(run.WaitUntil([&] { return far.Echoed().size() >= 30000; })) << run.Out() << run.Err();
    far.Stop();
    // Nothing the far end sent waits in the tty any more (poll moves what
    // is in flight into it first): it is all in the program's driver or file.
    ASSERT_TRUE(run.WaitUntil([&] {
        pollfd p{slaveHold, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }));
    line.reset();  // the far end hangs up

    EXPECT_EQ(run.WaitExit(), 5) << run.Out() << run.Err();
    const std::string sent = far.Echoed();
    const std::string recorded = ReadText(echo);
    EXPECT_EQ(recorded.size(), sent.size());
    EXPECT_TRUE(recorded == sent);
    EXPECT_EQ(sent, big.substr(0, sent.size()));
    const TTimingCheck timing = ReadTimingFile(echo, static_cast<int64_t>(recorded.size()));
    EXPECT_TRUE(timing.Ok) << timing.Reason;

    const std::vector<std::string> messages = run.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_THAT(messages, Contains("Recording halted - comm port not open!"));
    EXPECT_THAT(messages, Contains("Recording stopped, " + std::to_string(sent.size()) + " bytes captured"));
    EXPECT_THAT(messages, Not(Contains(HasSubstr("Playback done"))));
    close(slaveHold);
}

}  // namespace
