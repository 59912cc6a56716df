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
#include "tests/support/Rfc2217Server.h"
#include "tests/support/Ser2Net.h"
#include "tests/support/Loopback_posix.h"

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
    void SetUp() override { std::ofstream(Server.Folder() + "/wirescribe.ini") << "[PortSettings]\nBitRate=9600\n"; }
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

// Nothing of the line is set on a raw tcp:// port: neither the open line nor
// the timing file's segment claims a bit rate or a framing for it, while
// an rfc2217:// port's segment names what was set.
TEST_F(NetProgramTest, ARawTcpRecordingClaimsNoLineSettings)
{
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "tcp://" : "rfc2217://");
        const std::string record = Server.Folder() + (raw ? "/raw.bin" : "/telnet.bin");
        const std::string url = raw ? Server.TcpUrl() : Server.Rfc2217Url();
        TCliRun cli = Run({"record", record, "--device", url});
        ASSERT_TRUE(cli.WaitOut("Starting to record")) << cli.Said();
        // The server's line sends once the connection is up; the bytes
        // arrive whenever the program reads them.
        Server.Line().Write("0123456789");
        ASSERT_TRUE(cli.WaitUntil([&] { return ReadFile(record).size() == 10; })) << cli.Said();
        cli.Signal(SIGINT);
        EXPECT_EQ(cli.WaitExit(), 0) << cli.Said();
        const std::string output = cli.Said();
        const std::string timing = ReadFile(record + ".timing");
        const size_t segment = timing.find("segment start=");
        ASSERT_NE(segment, std::string::npos) << timing;
        const std::string segmentLine = timing.substr(segment, timing.find('\n', segment) - segment);
        if (raw) {
            EXPECT_NE(output.find("Device opened: " + url + ", raw TCP: the line is set at the server"),
                      std::string::npos)
                << output;
            EXPECT_EQ(output.find("bit/s"), std::string::npos) << output;
            EXPECT_EQ(segmentLine.find("line="), std::string::npos) << segmentLine;
            EXPECT_EQ(segmentLine.find("flow="), std::string::npos) << segmentLine;
            EXPECT_NE(segmentLine.find(" offset=0"), std::string::npos) << segmentLine;
        } else {
            EXPECT_NE(segmentLine.find(" line=9600,8,N,1 flow=none"), std::string::npos) << segmentLine;
        }
    }
}

// A server that sets 118000 bit/s when asked for 115200 (within the
// tolerance the open allows): the open line and the timing file's segment
// give the server's rate, not the one asked.
TEST_F(NetProgramTest, TheRateAnRfc2217ServerAnsweredIsTheOneLogged)
{
    TRfc2217TestServer::TBehaviour behaviour;
    behaviour.RateApplied = 118000;
    TRfc2217TestServer server(behaviour);
    const std::string record = Server.Folder() + "/answered.bin";
    TCliRun cli = Run({"record", record, "--device", server.Url(), "--bit-rate", "115200"});
    ASSERT_TRUE(cli.WaitOut("Starting to record")) << cli.Said();
    ASSERT_TRUE(server.SendData("answered"));
    ASSERT_TRUE(cli.WaitUntil([&] { return ReadFile(record).size() == 8; })) << cli.Said();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.WaitExit(), 0) << cli.Said();
    const std::string output = cli.Said();
    EXPECT_NE(output.find("Device opened: " + server.Url() + ", 118000 bit/s, 8N1, flow control none"),
              std::string::npos)
        << output;
    const std::string timing = ReadFile(record + ".timing");
    EXPECT_NE(timing.find(" line=118000,8,N,1 flow=none"), std::string::npos) << timing;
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
    uint16_t port = 0;
    const int listener = ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);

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
