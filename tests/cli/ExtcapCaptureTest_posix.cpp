// The extcap mode without Wireshark: the capture into a FIFO the test reads
// ends cleanly at SIGTERM and when the reader goes while the line is idle,
// both letting the port go; calls it cannot answer say why.

#include "tests/cli/CliTest_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr double CaptureDeadline = 30.0;

// Reads what is in the FIFO now, without waiting.
void CaptureReadAvailable(int fd, std::string& into)
{
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) into.append(buffer, static_cast<size_t>(n));
}

// The payloads of the enhanced packet blocks in `pcapng` (after the RTAC
// serial header); the blocks must end where the data ends.
std::vector<std::string> CapturePayloads(const std::string& pcapng, bool& whole)
{
    std::vector<std::string> payloads;
    size_t at = 0;
    whole = true;
    const auto le32 = [&](size_t p) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(pcapng[p + static_cast<size_t>(i)]);
        return v;
    };
    while (at + 12 <= pcapng.size()) {
        const uint32_t type = le32(at);
        const uint32_t length = le32(at + 4);
        if (length < 12 || at + length > pcapng.size()) break;
        if (type == 6) payloads.push_back(pcapng.substr(at + 28 + 12, le32(at + 20) - 12));
        at += length;
    }
    whole = at == pcapng.size();
    return payloads;
}

struct TCaptureEnd {
    const char* Name;
    bool BySignal;  // else the reader closes the FIFO
};

TEST(ExtcapCapture, EndsCleanlyAtSigtermAndWhenTheReaderGoes)
{
    for (const TCaptureEnd end : {TCaptureEnd{"SIGTERM", true}, TCaptureEnd{"reader gone", false}}) {
        SCOPED_TRACE(end.Name);
        TTempFolder folder;
        TMarkedLine pty;
        const std::string fifo = folder.File("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        TCliRun child({"--capture", "--extcap-interface", "wirescribe:" + pty.SlavePath(), "--fifo", fifo, "--bit-rate",
                       "19200", "--settings", "/dev/null/none"});
        // A settings file that is not there is refused: run again with none.
        const int refused = child.WaitExit(CaptureDeadline);
        ASSERT_NE(refused, -1);
        EXPECT_EQ(refused, 4);
        EXPECT_NE(child.Err().find("Settings file not found: /dev/null/none"), std::string::npos);

        WriteText(folder.File("wirescribe.ini"), "[PortSettings]\n");
        TCliRun capture({"--capture", "--extcap-interface", "wirescribe:" + pty.SlavePath(), "--fifo", fifo,
                         "--bit-rate", "19200", "--settings", folder.File("wirescribe.ini")});
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::string pcapng;
        ASSERT_TRUE(capture.WaitUntil([&] { return pty.LineSet() || capture.Exited(); }, CaptureDeadline))
            << capture.Err();
        ASSERT_FALSE(capture.Exited()) << capture.Err();
        const std::string messages[] = {"one", "two!"};
        for (size_t i = 0; i < std::size(messages); ++i) {
            ASSERT_NO_THROW(pty.Write(messages[i]));
            bool whole = false;
            ASSERT_TRUE(capture.WaitUntil(
                [&] {
                    CaptureReadAvailable(reader, pcapng);
                    return CapturePayloads(pcapng, whole).size() > i;
                },
                CaptureDeadline))
                << "message " << i;
        }
        int status = -1;
        if (end.BySignal) {
            capture.Signal(SIGTERM);
            ASSERT_NE(status = capture.WaitExit(CaptureDeadline), -1);
            CaptureReadAvailable(reader, pcapng);
        } else {
            close(reader);
            ASSERT_NE(status = capture.WaitExit(CaptureDeadline), -1);
        }
        EXPECT_EQ(status, 0) << capture.Err();
        EXPECT_EQ(capture.Err(), "");
        bool whole = false;
        EXPECT_EQ(CapturePayloads(pcapng, whole), std::vector<std::string>(std::begin(messages), std::end(messages)));
        EXPECT_TRUE(whole) << "a block cut short";
        EXPECT_FALSE(pty.SlaveInUse());
        if (end.BySignal) close(reader);
    }
}

TEST(ExtcapCapture, SigtermBeforeWiresharkReadsEndsCleanly)
{
    TTempFolder folder;
    TMarkedLine pty;
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteText(folder.File("wirescribe.ini"), "[PortSettings]\n");
    TCliRun capture({"--capture", "--extcap-interface", "wirescribe:" + pty.SlavePath(), "--fifo", fifo, "--settings",
                     folder.File("wirescribe.ini")});
    // The port is open; the capture waits for a reader of the FIFO.
    ASSERT_TRUE(capture.WaitUntil([&] { return pty.LineSet() || capture.Exited(); }, CaptureDeadline));
    ASSERT_FALSE(capture.Exited()) << capture.Err();
    capture.Signal(SIGTERM);
    const int status = capture.WaitExit(CaptureDeadline);
    ASSERT_NE(status, -1);
    EXPECT_EQ(status, 0) << capture.Err();
    EXPECT_EQ(capture.Err(), "");
    EXPECT_FALSE(pty.SlaveInUse());
}

struct TExtcapRefusal {
    const char* Name;
    std::vector<std::string> Args;
    const char* Says;
    int Exit;
};

TEST(ExtcapCapture, CallsItCannotAnswerSayWhy)
{
    TTempFolder folder;
    WriteText(folder.File("wirescribe.ini"), "[PortSettings]\n");
    const std::string settings = folder.File("wirescribe.ini");
    const TExtcapRefusal cases[] = {
        {"no interface",
         {"--capture", "--fifo", folder.File("f"), "--settings", settings},
         "--capture needs --extcap-interface wirescribe:PATH",
         2},
        {"not ours",
         {"--capture", "--extcap-interface", "eth0", "--fifo", folder.File("f"), "--settings", settings},
         "--capture needs --extcap-interface wirescribe:PATH",
         2},
        {"no fifo",
         {"--capture", "--extcap-interface", "wirescribe:/nonexistent", "--settings", settings},
         "--capture needs --fifo PATH",
         2},
        {"bad bit rate",
         {"--capture", "--extcap-interface", "wirescribe:/nonexistent", "--fifo", folder.File("f"), "--bit-rate",
          "fast", "--settings", settings},
         "--bit-rate",
         2},
        {"no such device",
         {"--capture", "--extcap-interface", "wirescribe:" + folder.File("missing"), "--fifo", folder.File("f"),
          "--settings", settings},
         "Could not open port",
         3},
        {"no question", {"--extcap-interface", "wirescribe:/x", "--settings", settings}, "an extcap call needs", 2},
    };
    for (const TExtcapRefusal& c : cases) {
        SCOPED_TRACE(c.Name);
        TCliRun child(c.Args);
        const int status = child.WaitExit(CaptureDeadline);
        ASSERT_NE(status, -1);
        EXPECT_EQ(status, c.Exit);
        EXPECT_NE(child.Err().find(c.Says), std::string::npos) << child.Err();
    }
}

}  // namespace
