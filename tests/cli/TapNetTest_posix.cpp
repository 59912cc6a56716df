// wirescribe-cli tap --bridge with one side a network port: a local
// pseudo-terminal joined to a line behind a real ser2net (RFC 2217), the
// far line set to the port's own line.

#include "tests/cli/CliTest_posix.h"
#include "tests/rtl/TempFolder.h"
#include "tests/serial/RawPty.h"
#include "tests/support/Ser2Net.h"

#include "recordings/TapTiming.h"
#include "serial/posix_termios2.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

std::string TapNetRead(int fd, size_t count)
{
    std::string data;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (data.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - data.size()));
        if (n > 0) data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

TEST(TapNetTest, BridgeJoinsAPtyToAnRfc2217PortOnItsOwnLine)
{
    TSer2Net server;
    TTempFolder folder;
    const std::string name = folder.File("net");
    const std::string settings = folder.File("tap.ini");
    WriteText(settings, "[PortSettings]\nBitRate=9600\n");
    int master = -1;
    std::string slave;
    OpenRawPty(master, slave);
    TCliRun run(
        {"tap", name, "--bridge", slave, "--bridge", server.Rfc2217Url() + "@19200,8,E,1", "--settings", settings});
    ASSERT_TRUE(run.WaitOut("Starting to tap to ")) << run.Out() << run.Err();
    ASSERT_TRUE(server.WaitServing()) << server.Log();
    TPosixLine line;
    ASSERT_TRUE(run.WaitUntil([&] {
        // (ser2net's line is a pseudo-terminal: it keeps no parity.)
        return PosixGetLine(server.Line().PortFd(), line) && line.BitRate == 19200;
    })) << run.Out();

    std::string toFar, toNear;
    for (int i = 0; i < 3000; ++i) toFar += static_cast<char>((i * 13) & 0xFF);
    for (int i = 0; i < 2000; ++i) toNear += static_cast<char>((i * 7 + 1) & 0xFF);
    ASSERT_EQ(write(master, toFar.data(), toFar.size()), static_cast<ssize_t>(toFar.size()));
    EXPECT_EQ(server.Line().Read(toFar.size(), 20), toFar);
    server.Line().Write(toNear);
    EXPECT_EQ(TapNetRead(master, toNear.size()), toNear);

    run.Signal(SIGINT);
    ASSERT_EQ(run.WaitExit(), 0) << run.Err();
    close(master);
    EXPECT_EQ(ReadText(name + ".a"), toFar);
    EXPECT_EQ(ReadText(name + ".b"), toNear);
    const TTapCheck check = ReadTapTiming(name);
    ASSERT_TRUE(check.Ok) << check.Reason;
    EXPECT_EQ(check.Timing.Streams[check.Timing.Find("b")].Port, server.Rfc2217Url());
    EXPECT_EQ(check.Timing.Streams[check.Timing.Find("b")].Segments[0].Line, "19200,8,E,1");
}

}  // namespace
