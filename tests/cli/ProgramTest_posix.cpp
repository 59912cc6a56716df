// wirescribe-cli end to end (the harness: CliTest_posix.h): recording until
// a stop, the stop lines, the paced sends, an echo, the exit statuses.

#include "tests/cli/CliTest_posix.h"

#include "recordings/TimingFile.h"
#include "tests/support/FileSizeLimit_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Checks the program from outside, by its exit status, its two output streams, the files it leaves
// and the bytes on the line. A typical test starts the child, waits for a message or a byte count
// that proves it has got far enough, then sends bytes, signals it or closes the master, and judges
// the output after the exit. That order matters: a signal sent before the start message would race
// the opening of the port. The statuses held to are 0 for a normal or interrupted end, 2 for bad
// options, 3 for the port, 4 for files and settings, and 5 for a vanished device.
TEST_F(CliProgram, RecordsUntilSigintAndPrintsTheStopLine)
{
    const std::string file = Folder.File("capture.bin");
    const std::string payload = RandomBytes(3000, 1);
    TCliRun run(Args({"record", file}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    Send(payload);
    // Waiting for the file's size proves that the bytes were written before the signal goes out;
    // the next test covers a signal that comes sooner.
    ASSERT_TRUE(run.WaitUntil([&] { return ReadText(file).size() == payload.size(); })) << run.Out();
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitExit(), 0);
    EXPECT_EQ(ReadText(file), payload);

    const std::vector<std::string> messages = Messages(run.Out());
    // The port line, the start line, at least one data line and the stop line make four. This has
    // to be an ASSERT, as front(), back() and the index below need the messages to exist.
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages.front(), "Port 7 opened: " + Slave + ", 115200 bit/s, 8N1, flow control none");
    EXPECT_EQ(messages[1], "Starting to record to file " + file);
    EXPECT_EQ(messages.back(), "Recording stopped, 3000 bytes captured");
    // Only the first data line is compared: 3000 bytes may be read in several pieces, so the
    // number of these lines is not fixed.
    EXPECT_EQ(WithPrefix(messages, "Data received - ").front(), "Data received - " + Preview(payload) + "...");
    // Standard error is no terminal: no progress line, nothing at all.
    EXPECT_EQ(run.Err(), "");
    // The timing file beside it, as the window keeps it.
    EXPECT_EQ(ReadText(file + ".timing").rfind("# wirescribe timing 1\n", 0), 0u);
    // The settings file is read, never written.
    EXPECT_EQ(ReadText(SettingsPath()), Settings);
    // The exact listing also catches stray files: beside the recording and its timing file only
    // the settings file may be there.
    EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"capture.bin", "capture.bin.timing", "rig.ini"}));
}

// A second Ctrl+C while the first one's last passes run (the line never
// quiet) ends the program at once, with a line and 130, not silently.
TEST_F(CliProgram, ASecondSigintEndsTheRunAtOnceWithALineAnd130)
{
    const std::string file = Folder.File("capture.bin");
    TCliRun run(Args({"record", file}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        const std::string chunk(64, 'x');
        while (sending) {
            if (write(Master, chunk.data(), chunk.size()) <= 0) {
                pollfd fd{Master, POLLOUT, 0};
                poll(&fd, 1, 5);
            }
        }
    });
    ASSERT_TRUE(run.WaitUntil([&] { return !ReadText(file).empty(); })) << run.Out();
    // Signals of one kind sent close together may arrive as one: sent until
    // the program ends, the first asks for the stop, a later one is the second.
    run.Signal(SIGINT);
    int status = -1;
    for (int tries = 0; tries < 500 && (status = run.WaitExit(0.02)) == -1; ++tries) run.Signal(SIGINT);
    sending = false;
    sender.join();
    EXPECT_EQ(status, 130) << run.Err();
    EXPECT_FALSE(run.Signalled());
    EXPECT_EQ(
        run.Err(),
        "wirescribe-cli: stopped at once by a second stop signal: the record file holds what was saved until then\n");
}

// Ctrl+C comes as the bytes do: the stop's last passes save what reached the
// port before it, so the file is complete without waiting for it.
TEST_F(CliProgram, SigintRightAfterTheBytesStillSavesThemAll)
{
    const std::string file = Folder.File("capture.bin");
    const std::string payload = RandomBytes(3000, 9);
    TCliRun run(Args({"record", file}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    Send(payload);
    // There is no wait for the file between Send and this signal. Adding one would turn this into
    // the test above and leave the last passes unchecked.
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitExit(), 0) << run.Err();
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not thousands of random
    // bytes.
    EXPECT_TRUE(ReadText(file) == payload) << ReadText(file).size() << " of " << payload.size() << " bytes saved";
    const std::vector<std::string> messages = Messages(run.Out());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Recording stopped, 3000 bytes captured");
    // The timing is checked against the full payload size, so it has to account for the bytes
    // saved after the signal too.
    const TTimingCheck timing = ReadTimingFile(file, static_cast<int64_t>(payload.size()));
    EXPECT_TRUE(timing.Ok) << timing.Reason;
    EXPECT_EQ(run.Err(), "");
}

// Each run has a scope of its own, so that one child is done with before the next opens the same
// port; a port in use would end the next run with status 3.
TEST_F(CliProgram, SigtermAndTheSecondsAndBytesLimitsEndARecordingCleanly)
{
    {
        TCliRun run(Args({"record", Folder.File("a.bin")}));
        ASSERT_TRUE(run.WaitOut("Starting to record"));
        run.Signal(SIGTERM);
        EXPECT_EQ(run.WaitExit(), 0);
        EXPECT_EQ(Messages(run.Out()).back(), "Recording stopped, 0 bytes captured");
        // Nothing arrived: no file, as in the window.
        EXPECT_FALSE(std::filesystem::exists(Folder.File("a.bin")));
    }
    {
        // No signal is sent: the limit of 0.3 seconds alone has to end the run, and it counts as a
        // normal end.
        TCliRun run(Args({"record", Folder.File("b.bin"), "--seconds", "0.3"}));
        EXPECT_EQ(run.WaitExit(), 0);
        EXPECT_EQ(Messages(run.Out()).back(), "Recording stopped, 0 bytes captured");
    }
    {
        // An existing file is appended to, as in the window.
        const std::string payload = RandomBytes(500, 2);
        // The four bytes already there show that --bytes and the stop line count new bytes only:
        // the run ends after 500 while the file holds 504.
        WriteText(Folder.File("c.bin"), "kept");
        TCliRun run(Args({"record", Folder.File("c.bin"), "--bytes", "500"}));
        ASSERT_TRUE(run.WaitOut("Starting to record"));
        Send(payload);
        EXPECT_EQ(run.WaitExit(), 0);
        EXPECT_EQ(ReadText(Folder.File("c.bin")), "kept" + payload);
        EXPECT_EQ(Messages(run.Out()).back(), "Recording stopped, 500 bytes captured");
    }
}

TEST_F(CliProgram, AHangupEndsARecordingUnlessStartedUnderNohup)
{
    {
        TCliRun run(Args({"record", Folder.File("a.bin")}));
        ASSERT_TRUE(run.WaitOut("Starting to record"));
        run.Signal(SIGHUP);
        EXPECT_EQ(run.WaitExit(), 0);
        EXPECT_EQ(Messages(run.Out()).back(), "Recording stopped, 0 bytes captured");
    }
    {
        TCliRun run(Args({"record", Folder.File("b.bin")}), {.IgnoreHangup = true});
        ASSERT_TRUE(run.WaitOut("Starting to record"));
        run.Signal(SIGHUP);
        // Still recording: what arrives after the hang-up is saved.
        Send("after");
        ASSERT_TRUE(run.WaitUntil([&] { return ReadText(Folder.File("b.bin")) == "after"; }));
        run.Signal(SIGINT);
        EXPECT_EQ(run.WaitExit(), 0);
        EXPECT_EQ(Messages(run.Out()).back(), "Recording stopped, 5 bytes captured");
    }
}

// One pacing to try, with the block size its pauses should cut the file into.
struct TPaceCase {
    std::vector<std::string> Options;
    size_t Block;  // each step's block ends at a multiple of it; 0: not looked at
};

TEST_F(CliProgram, PlaysEachPacingByteExactInOrder)
{
    const std::string file = Folder.File("send.bin");
    // Lines of 200 bytes, each ending in '\n', none inside.
    std::string data;
    // The fixed seed gives the same data in each run. Only letters are drawn, so the byte 0A that
    // the char pacing looks for occurs at line ends alone; 12 lines of 200 make 2400 bytes.
    std::mt19937 random(3);
    for (int line = 0; line < 12; ++line) {
        for (int i = 0; i < 199; ++i) data += static_cast<char>('a' + random() % 26);
        data += '\n';
    }
    WriteText(file, data);
    // The three chunks join without a hole and cover the whole file: 0 to 1000, 1000 to 1600 and
    // 1600 to 2400, due at 0, 30 and 60 ms.
    WriteText(file + ".timing", "# wirescribe timing 1\n# offset length microseconds\nsegment offset=0\n"
                                "0 1000 0\n1000 600 30000\n1600 800 60000\n");

    const std::vector<TPaceCase> cases = {
        {{"--pace", "none"}, 0},
        {{"--pace", "count:300", "--delay", "0.02"}, 300},
        {{"--pace=char:0A", "--delay=0.02"}, 200},
        {{"--pace", "recorded"}, 0},
    };
    for (const TPaceCase& c : cases) {
        SCOPED_TRACE(c.Options[0] + " " + c.Options.back());
        std::vector<std::string> args{"play", file};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        // The far end keeps what earlier cases sent, so each case notes the length first and
        // compares only what follows: the second case starts at 2400 and should end at 4800.
        const size_t before = Received().size();
        TCliRun run(Args(args));
        // Using >= lets surplus bytes end the wait as well; the exact comparison below then
        // reports them, where == could miss the moment and run into the deadline.
        ASSERT_TRUE(run.WaitUntil([&] { return Received().size() >= before + data.size(); })) << run.Out();
        EXPECT_EQ(run.WaitExit(), 0) << run.Out() << run.Err();
        EXPECT_EQ(Received().substr(before), data);

        const std::vector<std::string> messages = Messages(run.Out());
        ASSERT_GE(messages.size(), 4u);
        EXPECT_EQ(messages[1], "Playback started for file " + file);
        EXPECT_EQ(messages.back(), "Playback done! 2400 bytes sent");
        if (c.Block != 0) {
            // One block per pause, in the file's order.
            std::vector<std::string> expected;
            // For count:300 this gives 2400 / 300 = 8 lines, at 0, 300 and so on to 2100; for
            // char:0A it gives 12, at 0, 200 and so on to 2200. Preview gets the whole rest of the
            // file, which matches only while a preview covers no more than the start of a block.
            for (size_t at = 0; at < data.size(); at += c.Block)
                expected.push_back("Data sent - " + Preview(data.substr(at)) + "...");
            EXPECT_EQ(WithPrefix(messages, "Data sent - "), expected);
        }
    }
    EXPECT_EQ(ReadText(SettingsPath()), Settings);
}

TEST_F(CliProgram, PlaysWithThePacingOfTheSettingsFile)
{
    WriteSettings("[PlaybackOptions]\nPlaybackType=1\nCharCount=100\nSpecialChar=00\nDelayInSecs=0.01\n");
    const std::string data = RandomBytes(450, 4);
    WriteText(Folder.File("send.bin"), data);
    TCliRun run(Args({"play", Folder.File("send.bin")}));
    ASSERT_TRUE(run.WaitUntil([&] { return Received().size() >= data.size(); })) << run.Out();
    EXPECT_EQ(run.WaitExit(), 0);
    EXPECT_EQ(Received(), data);
    EXPECT_THAT(Messages(run.Out()), Contains(StartsWith("Data sent - ")).Times(5));  // 100 x 4 + 50
}

TEST_F(CliProgram, SigintCancelsAPlaybackDuringItsPause)
{
    const std::string data = RandomBytes(100, 5);
    WriteText(Folder.File("send.bin"), data);
    // Ten bytes go out and then a pause of 600 seconds begins, so the run can end in good time
    // only if the signal breaks the pause.
    TCliRun run(Args({"play", Folder.File("send.bin"), "--pace", "count:10", "--delay", "600"}));
    ASSERT_TRUE(run.WaitUntil([&] { return Received().size() >= 10; }));
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitExit(), 0);
    // Exactly the first block: cancelling the pause must not let the next ten bytes out.
    EXPECT_EQ(Received(), data.substr(0, 10));
    EXPECT_EQ(Messages(run.Out()).back(), "Playback cancelled");
}

TEST_F(CliProgram, LoopbackRecordsWhatItPlaysOnOnePort)
{
    const std::string data = RandomBytes(5000, 6);
    WriteText(Folder.File("test.bin"), data);
    const std::string echo = Folder.File("echo.bin");
    // The far end sends back all it gets.
    Far->Echo();
    // The limit equals the size of the file, so the recording ends by itself once the whole echo
    // is in; no signal is sent.
    TCliRun run(Args({"--play", Folder.File("test.bin"), "--record", echo, "--bytes", "5000"}));
    EXPECT_EQ(run.WaitExit(), 0) << run.Out() << run.Err();
    EXPECT_EQ(Received(), data);
    EXPECT_EQ(ReadText(echo), data);
    const std::vector<std::string> messages = Messages(run.Out());
    // Looked up by prefix and not by position, so the test does not depend on which of the two end
    // lines comes first. If a line is absent, at(0) throws and the test fails.
    EXPECT_EQ(WithPrefix(messages, "Playback done! ").at(0), "Playback done! 5000 bytes sent");
    EXPECT_EQ(WithPrefix(messages, "Recording stopped, ").at(0), "Recording stopped, 5000 bytes captured");
}

TEST_F(CliProgram, APortThatWillNotOpenExitsWithThreeAndTheWindowsMessages)
{
    {
        // A name inside the test's own folder, so no real device can happen to have it.
        const std::string missing = Folder.File("no-such-tty");
        TCliRun run(Args({"record", Folder.File("x.bin"), "--device", missing}));
        EXPECT_EQ(run.WaitExit(), 3);
        // Standard error is compared as one string, so an extra line or another order of the lines
        // fails as well.
        EXPECT_EQ(run.Err(), "Could not open port: Open failed\nThe device " + missing
                                 + " does not exist.\nCould not open the comm port!\n");
        EXPECT_EQ(run.Out(), "");
    }
    {
        // Held by another program.
        const int holder = open(Slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        // A flock lock belongs to one open file description, so a child that opens the slave for
        // itself does not share it. O_CLOEXEC keeps this descriptor out of the child, and LOCK_NB
        // makes a lock held elsewhere fail the test at once instead of blocking it.
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        // The settings file doubles as the file to play, because an existing one is needed: a
        // missing file has a status of its own, 4.
        TCliRun run(Args({"play", Folder.File("rig.ini"), "--port", "7"}));
        EXPECT_EQ(run.WaitExit(), 3);
        EXPECT_EQ(run.Err(), "Could not open port: Open failed\nThe device " + Slave
                                 + " is in use by another program.\nCould not open the comm port!\n");
        close(holder);
    }
}

TEST_F(CliProgram, BadOptionsExitWithTwoAndAOneLineHint)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"record"},
        {"record", "x.bin", "--frobnicate"},
        {"record", "x.bin", "--port", "zero"},
        {"play", "x.bin", "--pace", "count:0"},
        {"ports", "--bytes", "3"},
    };
    for (const std::vector<std::string>& args : cases) {
        // The words are passed as they stand and not through Args, so the empty case really is a
        // command line without arguments.
        TCliRun run(args);
        EXPECT_EQ(run.WaitExit(), 2);
        const std::vector<std::string> lines = Lines(run.Err());
        // The reason and the usage hint have to share one line, so both checks below look at the
        // same string.
        ASSERT_EQ(lines.size(), 1u) << run.Err();
        EXPECT_EQ(lines[0].rfind("wirescribe-cli: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("Usage: wirescribe-cli "), std::string::npos) << lines[0];
        EXPECT_EQ(run.Out(), "");
    }
    // Asking for help or the version is no error: the text goes to standard output and the status
    // is 0.
    TCliRun help({"--help"});
    EXPECT_EQ(help.WaitExit(), 0);
    EXPECT_EQ(help.Out().rfind("Usage: wirescribe-cli record FILE", 0), 0u);
    TCliRun version({"--version"});
    EXPECT_EQ(version.WaitExit(), 0);
    EXPECT_EQ(version.Out().rfind("wirescribe-cli ", 0), 0u);
}

TEST_F(CliProgram, TheDeviceVanishingWhileRecordingExitsWithFiveAndKeepsTheRecording)
{
    const std::string file = Folder.File("capture.bin");
    const std::string payload = RandomBytes(2000, 7);
    TCliRun run(Args({"record", file}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    Send(payload);
    // The payload has to be on disk before the line is cut, since bytes still in transit could be
    // lost with the line and the comparison below would then prove nothing.
    ASSERT_TRUE(run.WaitUntil([&] { return ReadText(file).size() == payload.size(); }));
    // The far end hangs up.
    Far->Stop();
    // Closing the master hangs up the slave, which is how the child sees the device go. The far
    // end is stopped first, because it works on this descriptor.
    close(Master);
    // Marks the descriptor as gone, so that nothing closes the same number again after the system
    // has given it to another file.
    Master = -1;
    EXPECT_EQ(run.WaitExit(), 5);
    EXPECT_EQ(ReadText(file), payload);
    const TTimingCheck timing = ReadTimingFile(file, static_cast<int64_t>(payload.size()));
    EXPECT_TRUE(timing.Ok) << timing.Reason;
    const std::vector<std::string> messages = Messages(run.Out());
    // Needed for the index below: with fewer than two messages the unsigned size() - 2 would wrap.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "Recording halted - comm port not open!");
    EXPECT_EQ(messages.back(), "Recording stopped, 2000 bytes captured");
}

TEST_F(CliProgram, TheDeviceVanishingDuringAPlaybackExitsWithFive)
{
    // The far end takes nothing: the line fills and holds the playback.
    Far->Stop();
    // One MiB is far more than a pseudo-terminal buffers, so with nobody reading the playback
    // cannot finish before the master is closed.
    WriteText(Folder.File("send.bin"), RandomBytes(1 << 20, 8));
    TCliRun run(Args({"play", Folder.File("send.bin")}));
    ASSERT_TRUE(run.WaitOut("Playback started"));
    close(Master);
    Master = -1;
    EXPECT_EQ(run.WaitExit(), 5);
    // The status alone would not show a playback that was cut short and still claimed to be done.
    EXPECT_EQ(run.Out().find("Playback done"), std::string::npos) << run.Out();
}

TEST_F(CliProgram, FileErrorsExitWithFour)
{
    {
        TCliRun run(Args({"play", Folder.File("missing.bin")}));
        EXPECT_EQ(run.WaitExit(), 4);
        EXPECT_EQ(run.Err(), "The selected file name does not exist! (" + Folder.File("missing.bin") + ")\n");
    }
    {
        // Its folder is not there: refused before anything starts.
        const std::string file = Folder.File("gone/capture.bin");
        TCliRun run(Args({"record", file}));
        EXPECT_EQ(run.WaitExit(), 4);
        EXPECT_EQ(run.Out(), "");
        EXPECT_EQ(run.Err(), "Error opening file: " + file + " (No such file or directory)\n");
    }
    {
        // As recorded needs a timing file that describes the file: refused
        // before the port opens (which would raise DTR on a real device).
        WriteText(Folder.File("untimed.bin"), "abc");
        TCliRun run(Args({"play", Folder.File("untimed.bin"), "--pace", "recorded"}));
        EXPECT_EQ(run.WaitExit(), 4);
        EXPECT_EQ(run.Out(), "");
        EXPECT_EQ(run.Err(), "Timing file missing: " + Folder.File("untimed.bin") + ".timing\n");
        EXPECT_EQ(Received(), "");
    }
    {
        WriteSettings("[PlaybackOptions]\nSpecialChar=zz\n");
        WriteText(Folder.File("send.bin"), "abc");
        TCliRun run(Args({"play", Folder.File("send.bin")}));
        EXPECT_EQ(run.WaitExit(), 4);
        EXPECT_EQ(run.Err(), "Settings file " + SettingsPath() + ": '$zz' is not a valid integer value\n");
    }
    {
        TCliRun run({"ports", "--settings", Folder.File("nowhere.ini")});
        EXPECT_EQ(run.WaitExit(), 4);
        EXPECT_EQ(run.Err(), "Settings file not found: " + Folder.File("nowhere.ini") + "\n");
    }
}

// The disk fills up during a recording (the program's file-size limit stands
// in for it): what was written stays, its timing file describes exactly
// that, the error and the bytes that could not be saved are said, exit 4.
TEST_F(CliProgram, ARecordFileWriteFailureExitsWithFourAndSaysWhatWasNotSaved)
{
    const std::string file = Folder.File("capture.bin");
    const std::string payload = RandomBytes(2000, 10);
    // Held by pointer so that the child can be started inside the limit's scope and still be used
    // after the limit is lifted.
    std::unique_ptr<TCliRun> run;
    {
        // The program inherits the limit; the test's own files do not keep it.
        const TFileSizeLimit limit(1500);
        run = std::make_unique<TCliRun>(Args({"record", file}));
    }
    ASSERT_TRUE(run->WaitOut("Starting to record"));
    Send(payload);
    // No signal and no --bytes here: the failed write itself has to end the run.
    EXPECT_EQ(run->WaitExit(), 4) << run->Out() << run->Err();
    // With 2000 bytes sent and room for 1500, the first 1500 stay, and the remaining 2000 - 1500 =
    // 500 are the figure in the second error line.
    EXPECT_TRUE(ReadText(file) == payload.substr(0, 1500)) << ReadText(file).size() << " bytes in the file";
    const TTimingCheck timing = ReadTimingFile(file, 1500);
    EXPECT_TRUE(timing.Ok) << timing.Reason;

    const std::vector<std::string> messages = Messages(run->Out());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Recording stopped, 1500 bytes captured");
    const std::vector<std::string> errors = Lines(run->Err());
    ASSERT_EQ(errors.size(), 2u) << run->Err();
    // Only the start is compared; the wording after the file name is left open.
    EXPECT_EQ(errors[0].rfind("Cannot write to file \"" + file + "\". ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], "500 bytes received but not saved to " + file);
}

TEST_F(CliProgram, PortsNamesTheDeviceEachPortNumberOpens)
{
    TCliRun run(Args({"ports"}));
    EXPECT_EQ(run.WaitExit(), 0);
    // Searched for and not compared whole, since the machine's own devices may be listed too; the
    // text in the brackets is left open.
    EXPECT_NE(run.Out().find("Port 7: " + Slave + " ("), std::string::npos) << run.Out();
    EXPECT_EQ(ReadText(SettingsPath()), Settings);
}

TEST_F(CliProgram, OnATerminalTheProgressLineGoesToStandardError)
{
    // The terminal: what the program shows on it reaches its far end.
    TPty terminal;
    TFarEnd screen(terminal.MasterFd());
    const int errFd = open(terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(errFd, 0);
    std::string shown;
    {
        TCliRun run(Args({"record", Folder.File("capture.bin")}), {.StderrFd = errFd});
        ASSERT_TRUE(run.WaitUntil([&] {
            shown = screen.Received();
            return shown.find("capture.bin - 0 bytes saved") != std::string::npos;
        })) << shown;
        run.Signal(SIGINT);
        EXPECT_EQ(run.WaitExit(), 0);
        EXPECT_EQ(shown.front(), '\r');
    }
    close(errFd);
}

}  // namespace
