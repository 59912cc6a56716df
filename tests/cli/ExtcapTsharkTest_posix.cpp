// wirescribe-cli's extcap mode under a real Wireshark, tshark: installed as
// a wrapper script in an extcap folder the test owns, it is listed among
// tshark's interfaces, and `tshark -i wirescribe:PTY -c N` captures the
// chunks the test writes into a pseudo-terminal, N packets with their bytes,
// then stops the capture: the port is let go. Skipped when tshark is not
// installed (scripts/setup installs it).
//
// tshark ignores WIRESHARK_EXTCAP_DIR when it runs as root (it counts root
// as special privileges), so as root the test runs it as nobody.

#include "tests/cli/CliTest_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

constexpr double ExtcapDeadlineSecs = 30.0;

// A shell command in a process group of its own, ended with the group when
// the test is done with it.
TChildStart ExtcapShell(const std::string& command)
{
    return {.Argv = {"/bin/sh", "-c", command}, .NewProcessGroup = true};
}

bool ExtcapTsharkInstalled()
{
    return ProgramOnPath("tshark");
}

std::string ExtcapWithoutRootNotice(const std::string& err)
{
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Running as user \"root\"", 0) != 0) kept += line + "\n";
    return kept;
}

size_t ExtcapLines(const std::string& text)
{
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

std::string ExtcapHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

TEST(ExtcapTshark, ListsThePortAndCapturesPacketsFromAPtyThenStops)
{
    if (!ExtcapTsharkInstalled()) GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
    TTempFolder folder;
    chmod(folder.Path().c_str(), 0755);
    TMarkedLine pty;
    const std::string settings = folder.File("wirescribe.ini");
    WriteText(settings, "[Devices]\nCOM7=" + pty.SlavePath() + "\n");
    const std::string extcapDir = folder.File("extcap");
    mkdir(extcapDir.c_str(), 0755);
    const std::string wrapper = extcapDir + "/wirescribe-extcap";
    WriteText(wrapper, "#!/bin/sh\nexec " + ShellQuote(CLI_PATH) + " --settings " + ShellQuote(settings) + " \"$@\"\n");
    chmod(wrapper.c_str(), 0755);
    const std::string home = folder.File("home");
    mkdir(home.c_str(), 0777);

    std::string tshark = "env HOME=" + ShellQuote(home) + " WIRESHARK_EXTCAP_DIR=" + ShellQuote(extcapDir) + " tshark";
    if (geteuid() == 0) tshark = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + tshark;
    const std::string interface = "wirescribe:" + pty.SlavePath();

    // The interface list.
    {
        const std::string out = folder.File("list.txt");
        TChildProcess list(ExtcapShell(tshark + " -D >" + ShellQuote(out) + " 2>&1"));
        const int status = list.WaitExit(ExtcapDeadlineSecs);
        ASSERT_NE(status, -1);
        EXPECT_EQ(status, 0);
        const std::string listing = ReadText(out);
        EXPECT_NE(listing.find(interface + " (Wirescribe: " + pty.SlavePath()), std::string::npos) << listing;
        EXPECT_NE(listing.find("(port 7)"), std::string::npos) << listing;
    }

    // A capture of three packets.
    const std::string out = folder.File("capture.txt");
    const std::string err = folder.File("capture-err.txt");
    TChildProcess capture(ExtcapShell(tshark + " -l -i " + ShellQuote(interface)
                                      + " -c 3 -T fields -e rtacser.eventtype -e data.data" + " >" + ShellQuote(out)
                                      + " 2>" + ShellQuote(err)));
    ASSERT_TRUE(capture.WaitUntil([&] { return pty.LineSet() || capture.Exited(); }, ExtcapDeadlineSecs))
        << ReadText(err);
    ASSERT_FALSE(capture.Exited()) << ReadText(err);
    ASSERT_TRUE(pty.SlaveInUse());
    const std::string messages[] = {std::string("\x01\x03\x00\x00\x00\x01\x84\x0a", 8), "hello",
                                    std::string("\n\r\x00\xff", 4)};
    for (size_t i = 0; i < std::size(messages); ++i) {
        ASSERT_NO_THROW(pty.Write(messages[i]));
        // One write, one packet: the next waits until this one is shown.
        ASSERT_TRUE(
            capture.WaitUntil([&] { return ExtcapLines(ReadText(out)) > i || capture.Exited(); }, ExtcapDeadlineSecs))
            << "message " << i << ": " << ReadText(out) << ReadText(err);
    }
    const int status = capture.WaitExit(ExtcapDeadlineSecs);
    ASSERT_NE(status, -1) << ReadText(err);
    EXPECT_EQ(status, 0) << ReadText(err);
    std::string expected;
    for (const std::string& message : messages) expected += "0x02\t" + ExtcapHex(message) + "\n";
    EXPECT_EQ(ReadText(out), expected);
    // tshark's own lines only: none from the capture program.
    const std::string said = ExtcapWithoutRootNotice(ReadText(err));
    EXPECT_EQ(said.find("rror"), std::string::npos) << said;
    // The capture program ended with tshark: the port is free again.
    EXPECT_TRUE(testkit::WaitUntil([&] { return !pty.SlaveInUse(); }, testkit::Seconds(ExtcapDeadlineSecs)))
        << "the capture still holds " << pty.SlavePath();
}

}  // namespace
