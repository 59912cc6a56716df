#pragma once
// A program as a child process of the test (POSIX): standard input empty,
// standard output and error into pipes the test reads while it waits,
// nothing else of the test (the far end of a line above all) left open in
// it, the stop signals at their defaults (ChildSignals_posix.h). Waits are
// on conditions with deadlines. The destructor kills (SIGKILL) and reaps a
// child still running. For wirescribe-cli itself, TCliRun
// (tests/cli/CliTest_posix.h) puts the program's path in front.
//
//   TChildProcess run({{CLI_PATH, "record", file}});
//   ASSERT_TRUE(run.WaitOut("Device opened"));
//   run.Signal(SIGINT);
//   EXPECT_EQ(run.WaitExit(), 130) << run.Err();

#include "tests/support/WaitUntil.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct TChildStart {
    // The program's path, then its arguments.
    std::vector<std::string> Argv;
    // Standard error onto this descriptor (a terminal of the test's), else
    // into a pipe read into Err().
    int StderrFd = -1;
    // In a process group of its own (a shell and what it starts), signalled
    // and killed as a group.
    bool NewProcessGroup = false;
    // Started as under nohup: SIGHUP ignored.
    bool IgnoreHangup = false;
    // Runs in the child between fork and exec: async-signal-safe calls only
    // (setrlimit, signal).
    void (*InChild)() = nullptr;
};

class TChildProcess {
public:
    explicit TChildProcess(const TChildStart& start);  // throws std::runtime_error
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return FPid; }
    void Signal(int signal);
    // The reader of standard output goes away (a `tee` ended by Ctrl+C, a
    // `head` that has its lines): what came so far stays in Out().
    void CloseOut();

    // Reads the program's output until `done` holds (looked at after each
    // read, and at least every 20 ms) or the deadline passes.
    bool WaitUntil(const std::function<bool()>& done, double seconds = testkit::DeadlineSeconds);
    // Until standard output (error) holds `text`.
    bool WaitOut(const std::string& text, double seconds = testkit::DeadlineSeconds);
    bool WaitErr(const std::string& text, double seconds = testkit::DeadlineSeconds);
    // The exit status, 128 + the signal for a program a signal ended; -1
    // when it has not ended by the deadline.
    int WaitExit(double seconds = testkit::DeadlineSeconds);
    // Whether it has ended (reaped without waiting).
    bool Exited();
    // Ended by a signal (rather than exiting with a status of its own).
    bool Signalled() const;

    // All the program wrote so far (as of the last wait).
    const std::string& Out() const { return FOut; }
    const std::string& Err() const { return FErr; }

private:
    bool Reap();
    void Read();

    pid_t FPid = -1;
    int FOutFd = -1;
    int FErrFd = -1;
    bool FGroup = false;
    bool FExited = false;
    int FStatus = 0;
    std::string FOut;
    std::string FErr;
};

// Whether `program` is an executable in a folder of the PATH.
bool ProgramOnPath(const std::string& program);

// `text` quoted for the shell: 'it'\''s'.
std::string ShellQuote(const std::string& text);
