#pragma once
// wirescribe-cli end to end, on the test kit (tests/support): the built
// program (CLI_PATH) as a child process (TCliRun), on the slave of a
// pseudo-terminal (TPty) whose master is the far end of the line (TFarEnd),
// held by the test. Each test gives the program a settings file of its own
// (--settings, Args()) that maps port 7 to the slave, so nothing beside the
// program is read or written. Waits are on conditions with deadlines. Check
// log lines with GoogleMock's matchers (LogLines.h), which print them.
//
//   TEST_F(CliTest, RecordsWhatArrives)
//   {
//       TCliRun run(Args({"record", Folder.File("capture.bin")}));
//       ASSERT_TRUE(run.WaitOut("Starting to record"));
//       Send("abc");
//       ASSERT_TRUE(run.WaitUntil([&] { return ReadText(Folder.File("capture.bin")) == "abc"; }));
//       run.Signal(SIGINT);
//       EXPECT_EQ(run.WaitExit(), 0) << run.Err();
//       EXPECT_THAT(run.Messages(), Contains("Recording stopped, 3 bytes captured"));
//   }
//
// A test file of its own needs no fixture: TCliRun, TPty, TFarEnd and
// TMarkedLine stand alone.

#include "tests/rtl/TempFolder.h"
#include "tests/support/ChildProcess_posix.h"
#include "tests/support/FarEnd_posix.h"
#include "tests/support/LogLines.h"
#include "tests/support/Pty.h"
#include "tests/support/TestBytes.h"
#include "tests/support/WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testkit::Lines;
using testkit::Messages;
using testkit::WithPrefix;

struct TCliRunOptions {
    int StderrFd = -1;  // standard error onto this (a terminal); else a pipe
    bool IgnoreHangup = false;  // started as under nohup
    void (*InChild)() = nullptr;  // between fork and exec: async-signal-safe only
};

// The program as a child process.
class TCliRun : public TChildProcess {
public:
    explicit TCliRun(const std::vector<std::string>& args, const TCliRunOptions& options = TCliRunOptions());

    // Standard output, then standard error (for a program that writes to
    // one of them).
    std::string Said() const { return Out() + Err(); }
    // The log lines of standard output without their time stamps.
    std::vector<std::string> Messages() const { return testkit::Messages(Out()); }
};

using testkit::RandomBytes;
// The data preview of the log lines: " 41 42 ..." for the first eight bytes.
inline std::string Preview(const std::string& bytes)
{
    return testkit::HexPreview(bytes);
}

// A pseudo-terminal whose port end anyone may open (a capture may run as
// nobody), its rate marked with one no capture asks for (38400): when it
// changes, the program has the port open and set (its queues were purged
// before).
class TMarkedLine : public TPty {
public:
    TMarkedLine();  // throws std::runtime_error
    bool LineSet() const;
};

// A line for the program (port 7 of the settings file rig.ini, 115200 8N1)
// and a folder for its files.
class TCliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Received() { return Far->Received(); }
    // Writes `bytes` for the program to receive; fails the test when the
    // line does not take them in time.
    void Send(const std::string& bytes) { ASSERT_TRUE(Far->Send(bytes)); }
    // The far end goes away: the program's side of the line hangs up.
    void HangUp();

    // Port 7 on the pty at 115200 8N1, plus `more` (other sections).
    void WriteSettings(const std::string& more);
    std::string SettingsPath() const { return Folder.File("rig.ini"); }
    // `args` and the settings file.
    std::vector<std::string> Args(std::vector<std::string> args) const;

    std::unique_ptr<TPty> Line;
    int Master = -1;  // the far end's descriptor (Line's)
    int SlaveHold = -1;  // the slave, held open between the program's runs
    std::string Slave;
    std::unique_ptr<TFarEnd> Far;
    TTempFolder Folder;
    std::string Settings;
};

// The fixture under the names its test files give it.
using CliTest = TCliTest;
using CliProgram = TCliTest;
