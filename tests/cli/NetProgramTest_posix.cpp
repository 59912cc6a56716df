// wirescribe-cli on network ports, as a child process against a real
// ser2net on 127.0.0.1: --device takes a URL, the bit rate given reaches the
// server's port, the server ending is the device gone (exit 5) with every
// byte received before it in the file, a refused connection is an open
// failure (exit 3) with the reason.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "serial/posix_termios2.h"
#include "tests/cli/CliTest_posix.h"
#include "tests/support/Ser2Net.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class NetProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(Server.Folder() + "/wirescribe.ini") << "[PortSettings]\nBitRate=9600\n";
    }
    TCliRun Run(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--settings", Server.Folder() + "/wirescribe.ini"});
        return TCliRun(args);
    }

    TSer2Net Server;
};

TEST_F(NetProgramTest, RecordsWithTheBitRateGivenUntilTheServerEnds)
{
    const std::string record = Server.Folder() + "/capture.bin";
    TCliRun cli = Run({"record", record, "--device", Server.Rfc2217Url(), "--bit-rate", "57600"});
    TPosixLine line;
    ASSERT_TRUE(cli.WaitUntil([&] { return PosixGetLine(Server.Line().PortFd(), line) && line.BitRate == 57600; }))
        << cli.Said();

    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
    bytes += std::string(500, '\xFF') + std::string(500, '\0');
    Server.Line().Write(bytes);
    ASSERT_TRUE(cli.WaitUntil([&] { return ReadFile(record).size() == bytes.size(); })) << cli.Said();
    Server.Kill();

    EXPECT_EQ(cli.WaitExit(), 5) << cli.Said();
    EXPECT_TRUE(ReadFile(record) == bytes);
    const std::string output = cli.Said();
    EXPECT_NE(output.find("Recording halted - comm port not open!"), std::string::npos) << output;
}

TEST_F(NetProgramTest, ARefusedConnectionIsAnOpenFailureWithTheReason)
{
    const std::string url = "tcp://127.0.0.1:" + std::to_string(FreeTcpPort());
    TCliRun cli = Run({"record", Server.Folder() + "/never.bin", "--device", url});
    EXPECT_EQ(cli.WaitExit(), 3);
    const std::string output = cli.Said();
    EXPECT_NE(output.find("Could not open port: Open failed\n"), std::string::npos) << output;
    EXPECT_NE(output.find("The connection to " + url.substr(6) + " was refused: nothing listens on that port."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Could not open the comm port!\n"), std::string::npos) << output;
}

// A server that takes the connection and never answers the line set-up:
// Ctrl+C while the program waits for it says what it ended, with 130.
TEST_F(NetProgramTest, CtrlCWhileThePortIsBeingSetUpSaysSoWith130)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    TCliRun cli = Run({"record", Server.Folder() + "/never.bin", "--device", url});
    int peer = -1;
    ASSERT_TRUE(cli.WaitUntil([&] {
        pollfd fd{listener, POLLIN, 0};
        if (poll(&fd, 1, 0) == 1) peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return peer >= 0;
    }));
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.WaitExit(), 130);
    EXPECT_EQ(cli.Said(), "wirescribe-cli: stopped while opening the port: nothing was recorded or sent\n");
    close(peer);
    close(listener);
}

}  // namespace
