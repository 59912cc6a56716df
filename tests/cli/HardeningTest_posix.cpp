// wirescribe-cli end to end where a careless or hostile input, or the world
// around the program, used to get the better of it: record files it could
// not use, a reader of its output that goes away, one file named for both
// playing and recording, names that carry control characters, running out
// of memory, settings files that are no settings files, a port number 0.

#include "tests/cli/CliTest_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif

struct TRecordCase {
    std::string Name;
    std::string File;
    std::string Reason;
};

// A record file the recording could not append to is refused before the
// port opens, with the system's reason: nothing runs "fine" until the first
// block arrives and is lost.
TEST_F(CliTest, ARecordFileThatCannotBeAppendedToIsRefusedAtOnce)
{
    fs::create_directory(Folder.File("dir"));
    WriteText(Folder.File("held.bin"), "held");
    const int holder = open(Folder.File("held.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    std::vector<TRecordCase> cases = {
        {"a folder", Folder.File("dir"), "Is a directory"},
        {"in a missing folder", Folder.File("gone/capture.bin"), "No such file or directory"},
        {"held by another program", Folder.File("held.bin"),
         "The process cannot access the file because it is being used by another process."},
        // Would open, and then take the bytes nowhere or fail at the first.
        {"a FIFO", Folder.File("fifo"), "not a regular file"},
        {"the null device", "/dev/null", "not a regular file"},
        {"the full device", "/dev/full", "not a regular file"},
        {"a link to nothing", Folder.File("dangling.bin"),
         "a symbolic link to " + Folder.File("nowhere/capture.bin") + ", which does not exist"},
    };
    ASSERT_EQ(mkfifo(Folder.File("fifo").c_str(), 0600), 0);
    fs::create_symlink(Folder.File("nowhere/capture.bin"), Folder.File("dangling.bin"));
    if (geteuid() != 0) {
        // Root writes to read-only files: only a user sees the refusal.
        WriteText(Folder.File("read-only.bin"), "");
        chmod(Folder.File("read-only.bin").c_str(), 0444);
        cases.push_back({"read-only", Folder.File("read-only.bin"), "Permission denied"});
    }
    for (const TRecordCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TCliRun run(Args({"record", c.File}));
        EXPECT_EQ(run.WaitExit(), 4);
        EXPECT_EQ(run.Out(), "");
        EXPECT_EQ(run.Err(), "Error opening file: " + c.File + " (" + c.Reason + ")\n");
    }
    EXPECT_EQ(ReadText(Folder.File("held.bin")), "held");
    EXPECT_FALSE(fs::exists(Folder.File("dir/capture.bin")));
    close(holder);
}

// A folder that goes away during the recording is found at the first pass
// with data, as in the window: the block is counted as not saved.
TEST_F(CliTest, AFolderRemovedDuringTheRecordingStopsItAtTheNextBlock)
{
    fs::create_directory(Folder.File("out"));
    const std::string file = Folder.File("out/capture.bin");
    TCliRun run(Args({"record", file}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    fs::remove_all(Folder.File("out"));
    Send("abc");
    EXPECT_EQ(run.WaitExit(), 4);
    const std::vector<std::string> messages = Messages(run.Out());
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "Error opening file: " + file);
    EXPECT_EQ(messages.back(), "Recording stopped, 0 bytes captured");
    EXPECT_EQ(run.Err(), "3 bytes received but not saved to " + file + "\n");
}

// `record ... | tee log` and Ctrl+C: tee goes first. The recording goes on
// and ends as asked; standard error says the output was cut, and the log
// lines go on there.
TEST_F(CliTest, AReaderOfTheLogThatGoesAwayEndsNothing)
{
    const std::string file = Folder.File("capture.bin");
    TCliRun run(Args({"record", file}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    run.CloseOut();
    Send("abc");
    ASSERT_TRUE(run.WaitUntil([&] { return ReadText(file) == "abc"; })) << run.Err();
    Send("def");
    ASSERT_TRUE(run.WaitUntil([&] { return ReadText(file) == "abcdef"; })) << run.Err();
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitExit(), 0);

    const std::vector<std::string> lines = Lines(run.Err());
    ASSERT_GE(lines.size(), 3u) << run.Err();
    EXPECT_EQ(lines.front(), "wirescribe-cli: standard output was cut (Broken pipe); the log goes on here");
    const std::vector<std::string> messages = Messages(run.Err().substr(run.Err().find('\n') + 1));
    EXPECT_THAT(messages, Contains(StartsWith("Data received - ")).Times(2));
    EXPECT_EQ(messages.back(), "Recording stopped, 6 bytes captured");
}

// Recording into the file being played would change it while it is sent:
// refused as bad options, also when the two names differ.
TEST_F(CliTest, PlayingAndRecordingOneFileIsRefused)
{
    const std::string file = Folder.File("test.bin");
    WriteText(file, "payload");
    fs::create_hard_link(file, Folder.File("hard.bin"));
    fs::create_symlink(file, Folder.File("soft.bin"));
    const std::vector<std::string> others = {file, Folder.Path() + "/./test.bin", Folder.File("hard.bin"),
                                             Folder.File("soft.bin")};
    for (const std::string& other : others) {
        SCOPED_TRACE(other);
        TCliRun run(Args({"--play", file, "--record", other}));
        EXPECT_EQ(run.WaitExit(), 2);
        EXPECT_EQ(run.Out(), "");
        EXPECT_EQ(
            run.Err(),
            "wirescribe-cli: --record names the file being played (" + other
                + "). Usage: wirescribe-cli {record FILE | play FILE | ports | dump FILE} [OPTION]... (try --help)\n");
    }
    EXPECT_EQ(ReadText(file), "payload");
    EXPECT_EQ(Far->Received(), "");
}

// A file name with a line break and an escape sequence: each log line stays
// one line, and nothing reaches the terminal as a control.
TEST_F(CliTest, ControlCharactersInNamesAreShownAsCodes)
{
    const std::string name = "a\nb\x1b[2Jc\x07.bin";
    const std::string shown = "a\\x0Ab\\x1B[2Jc\\x07.bin";
    {
        TCliRun run(Args({"record", Folder.File(name)}));
        ASSERT_TRUE(run.WaitOut("Starting to record"));
        Send("x");
        ASSERT_TRUE(run.WaitUntil([&] { return ReadText(Folder.File(name)) == "x"; }));
        run.Signal(SIGINT);
        EXPECT_EQ(run.WaitExit(), 0);
        const std::vector<std::string> messages = Messages(run.Out());  // each line stamped
        ASSERT_EQ(messages.size(), 4u) << run.Out();
        EXPECT_EQ(messages[1], "Starting to record to file " + Folder.File(shown));
    }
    {
        TCliRun run(Args({"play", Folder.File("missing" + name)}));
        EXPECT_EQ(run.WaitExit(), 4);
        EXPECT_EQ(run.Err(), "The selected file name does not exist! (" + Folder.File("missing" + shown) + ")\n");
    }
    {
        TCliRun run(Args({"record", "x.bin", "--parity", "\x1b]0;title\x07"}));
        EXPECT_EQ(run.WaitExit(), 2);
        EXPECT_EQ(run.Err().rfind("wirescribe-cli: '\\x1B]0;title\\x07' is not none, odd or even (--parity). ", 0), 0u)
            << run.Err();
    }
}

void LimitAddressSpace()
{
    const rlimit limit{64 << 20, 64 << 20};
    setrlimit(RLIMIT_AS, &limit);
}

// An allocation that fails ends the program with a line and a status of its
// own, not with an abort.
TEST_F(CliTest, RunningOutOfMemoryEndsWithALineAndStatusOne)
{
    if (AddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
    // A settings file of the largest size read, which needs more than the
    // memory the program may have (the INI reader reads the whole file and
    // splits it into lines); sparse, so it costs no disk.
    const std::string huge = Folder.File("huge.ini");
    WriteText(huge, "[PortSettings]\n");
    fs::resize_file(huge, 16ull << 20);
    TCliRun run({"record", Folder.File("x.bin"), "--settings", huge}, {.InChild = LimitAddressSpace});
    EXPECT_EQ(run.WaitExit(), 1);
    EXPECT_EQ(run.Err(), "wirescribe-cli: out of memory\n");
    EXPECT_EQ(run.Out(), "");
}

TEST_F(CliTest, APlayFileOrSettingsFileThatIsNoFileSaysWhatItIs)
{
    fs::create_directory(Folder.File("dir"));
    ASSERT_EQ(mkfifo(Folder.File("fifo").c_str(), 0600), 0);
    {
        TCliRun run(Args({"play", Folder.File("dir")}));
        EXPECT_EQ(run.WaitExit(), 4);
        EXPECT_EQ(run.Err(), "Could not open the file " + Folder.File("dir") + " (Is a directory)\n");
    }
    {
        // Reading a FIFO would wait for a writer: refused before.
        TCliRun run(Args({"play", Folder.File("fifo")}));
        EXPECT_EQ(run.WaitExit(), 4);
        EXPECT_EQ(run.Err(), "Could not open the file " + Folder.File("fifo") + " (not a regular file)\n");
    }
    for (const auto& [path, reason] : {std::pair<std::string, std::string>{Folder.File("dir"), "Is a directory"},
                                       {Folder.File("fifo"), "not a regular file"}}) {
        TCliRun run({"ports", "--settings", path});
        EXPECT_EQ(run.WaitExit(), 4);
        EXPECT_EQ(run.Err(), "Settings file " + path + ": " + reason + "\n");
    }
}

struct TUnusableSettingCase {
    std::string Stored;
    std::vector<std::string> Args;  // after the command and its file
    std::string Line;  // empty: the run goes on to the port
};

// A stored value the window's reading would replace (by its default, or cut
// to its size) is refused before the port opens, naming it and the option
// that replaces it; with that option the file's value does not matter.
TEST_F(CliTest, AStoredValueOutOfRangeIsRefusedWithTheOptionThatReplacesIt)
{
    WriteText(Folder.File("p.bin"), "hi");
    const std::string ini = SettingsPath();
    const std::string port = "Settings file " + ini + ": [PortSettings] ";
    const std::vector<TUnusableSettingCase> cases = {
        {"[PortSettings]\nBitRate=5000000000\n",
         {},
         port + "BitRate=5000000000 cannot be used: a whole number from 1 to 2147483647; --bit-rate overrides it"},
        {"[PortSettings]\nBitRate=4294967296\n",
         {},
         port + "BitRate=4294967296 cannot be used: a whole number from 1 to 2147483647; --bit-rate overrides it"},
        {"[PortSettings]\nParity=7\n",
         {},
         port + "Parity=7 cannot be used: a whole number from 0 to 2 (0 none, 1 odd, 2 even); --parity overrides it"},
        {"[PortSettings]\nStopBits=9\n",
         {},
         port
             + "StopBits=9 cannot be used: a whole number from 0 to 2 (0 one, 1 one and a half, 2 two); --stop-bits "
               "overrides it"},
        {"[PortSettings]\nFlowCntl=99\n",
         {},
         port
             + "FlowCntl=99 cannot be used: a whole number from 0 to 2 (0 none, 1 CTS/RTS, 2 XON/XOFF); --flow "
               "overrides it"},
        {"[PortSettings]\nDataLength=9\n",
         {},
         port + "DataLength=9 cannot be used: a whole number from 5 to 8; --data-bits overrides it"},
        {"[PlaybackOptions]\nPlaybackType=1\nCharCount=4294967297\n",
         {"play"},
         "Settings file " + ini
             + ": [PlaybackOptions] CharCount=4294967297 cannot be used: a whole number from 0 to "
               "2147483647; --pace count:K overrides it"},
        // A pause its time left could not count down.
        {"[PlaybackOptions]\nPlaybackType=1\nCharCount=10\nDelayInSecs=1e308\n",
         {"play"},
         "Settings file " + ini
             + ": [PlaybackOptions] DelayInSecs=1e308 cannot be used: seconds from 0 to "
               "1000000000; --delay overrides it"},
        {"[PlaybackOptions]\nPlaybackType=1\nCharCount=10\nDelayInSecs=1e308\n", {"play", "--delay", "1"}, ""},
        // The option given: the stored value is not looked at.
        {"[PortSettings]\nBitRate=5000000000\n", {"--bit-rate", "115200"}, ""},
        {"[PortSettings]\nParity=7\nFlowCntl=99\n", {"--parity", "none", "--flow", "none"}, ""},
        {"[PlaybackOptions]\nPlaybackType=1\nCharCount=4294967297\n", {"play", "--pace", "none"}, ""},
        // Recording does not pace: its count does not matter.
        {"[PlaybackOptions]\nCharCount=4294967297\n", {}, ""},
    };
    for (const TUnusableSettingCase& c : cases) {
        SCOPED_TRACE(c.Stored);
        WriteText(ini, c.Stored);
        std::vector<std::string> args = {"record", Folder.File("x.bin")};
        if (!c.Args.empty() && c.Args[0] == "play") {
            args = {"play", Folder.File("p.bin")};
            args.insert(args.end(), c.Args.begin() + 1, c.Args.end());
        } else {
            args.insert(args.end(), c.Args.begin(), c.Args.end());
        }
        args.insert(args.end(), {"--device", Folder.File("no-such-device")});
        TCliRun run(Args(args));
        if (c.Line.empty()) {
            // Through to the port, which is not there.
            EXPECT_EQ(run.WaitExit(), 3) << run.Err();
        } else {
            EXPECT_EQ(run.WaitExit(), 4);
            EXPECT_EQ(run.Err(), c.Line + "\n");
        }
        EXPECT_EQ(run.Out(), "");
        EXPECT_FALSE(fs::exists(Folder.File("x.bin")));
    }
}

// A settings file far larger than any (a disk image named by mistake) is
// refused before it is read, which would take seconds and much memory.
TEST_F(CliTest, AHugeSettingsFileIsRefusedUnread)
{
    const std::string huge = Folder.File("huge.ini");
    WriteText(huge, "[PortSettings]\nBitRate=9600\n");
    ASSERT_EQ(truncate(huge.c_str(), 16 * 1024 * 1024 + 1), 0);  // sparse: no disk used
    TCliRun run({"ports", "--settings", huge});
    EXPECT_EQ(run.WaitExit(), 4);
    EXPECT_EQ(run.Err(), "Settings file " + huge
                             + " is 16777217 bytes, far larger than any settings file (at most "
                               "16777216): not read\n");
    EXPECT_EQ(run.Out(), "");
    // At the limit it is read.
    ASSERT_EQ(truncate(huge.c_str(), 16 * 1024 * 1024), 0);
    TCliRun read({"ports", "--settings", huge});
    EXPECT_EQ(read.WaitExit(), 0) << read.Err();
}

// A settings file of some other kind (binary, or another program's INI)
// gives the defaults, and says so once.
TEST_F(CliTest, ASettingsFileWithNoKnownSectionIsNamedOnce)
{
    const std::string garbage = Folder.File("garbage.ini");
    WriteText(garbage, std::string("\x7f"
                                   "ELF\x02\x01\x01\0\0\0[x]\nPortNbr=7\n",
                                   24));
    TCliRun run({"ports", "--settings", garbage});
    EXPECT_EQ(run.WaitExit(), 0);
    EXPECT_EQ(run.Err(), "Settings file " + garbage
                             + " holds no section [PortSettings], [PlaybackOptions], [RecordOptions] or [Devices]: the "
                               "defaults apply\n");

    // Any one of them is enough, in any letter case, even without keys.
    for (const char* text : {"[portsettings]\n", "[PlaybackOptions]\n", "[DEVICES]\nCOM12=/dev/null\n"}) {
        WriteText(garbage, text);
        TCliRun quiet({"ports", "--settings", garbage});
        EXPECT_EQ(quiet.WaitExit(), 0);
        EXPECT_EQ(quiet.Err(), "") << text;
    }
}

// PortNbr=0 in the settings file: the reason names what was tried; with
// --device the number does not matter.
TEST_F(CliTest, PortNumberZeroNamesWhatWasTriedAndDeviceStillOpens)
{
    WriteText(SettingsPath(), "[PortSettings]\nPortNbr=0\nBitRate=115200\n");
    {
        TCliRun run(Args({"record", Folder.File("x.bin")}));
        EXPECT_EQ(run.WaitExit(), 3);
        EXPECT_EQ(run.Err(), "Could not open port: Open failed\nThe device COM0 does not exist.\n"
                             "Could not open the comm port!\n");
    }
    {
        TCliRun run(Args({"record", Folder.File("x.bin"), "--device", Slave}));
        ASSERT_TRUE(run.WaitOut("Starting to record")) << run.Err();
        EXPECT_EQ(Messages(run.Out()).front(), "Device opened: " + Slave + ", 115200 bit/s, 8N1, flow control none");
        run.Signal(SIGINT);
        EXPECT_EQ(run.WaitExit(), 0);
    }
}

// --bytes N: the pass that reaches N saves everything it took from the port
// (nothing received is thrown away), and the log says how much lies beyond N.
TEST_F(CliTest, BytesSavedBeyondTheByteLimitAreCounted)
{
    const std::string file = Folder.File("capture.bin");
    TCliRun run(Args({"record", file, "--bytes", "100"}));
    ASSERT_TRUE(run.WaitOut("Starting to record"));
    Send(std::string(3000, 'z'));
    EXPECT_EQ(run.WaitExit(), 0);
    const size_t saved = ReadText(file).size();
    ASSERT_GT(saved, 100u) << "the whole write was taken in one pass of 100 bytes";
    const std::vector<std::string> messages = Messages(run.Out());
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], std::to_string(saved - 100)
                                                 + " bytes saved beyond --bytes 100 (the pass that reached it saves "
                                                   "all it read)");
    EXPECT_EQ(messages.back(), "Recording stopped, " + std::to_string(saved) + " bytes captured");
}

}  // namespace
