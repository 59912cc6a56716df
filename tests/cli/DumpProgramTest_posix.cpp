// wirescribe-cli dump as a program: the command word reaches the dump, and
// its exit statuses are the program's.

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct TRun {
    // Stays -1 when the pipe cannot be opened or the program is ended by a signal, so neither case
    // can match a status the test expects.
    int Exit = -1;
    std::string Output;  // standard output and error together
};

TRun RunCliProgram(const std::string& args)
{
    TRun run;
    // The shell that popen starts splits args at spaces, so a path put into args must not contain
    // one. Standard error is joined in because popen hands back a single stream.
    std::FILE* pipe = popen((std::string(CLI_PATH) + " " + args + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    // pclose closes the reading end before it waits, so the output is read to its end first;
    // otherwise the program could be cut off while still writing.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.Output.append(buffer, n);
    const int status = pclose(pipe);
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CliDumpProgram, DumpsAndExitsWithTheListedStatuses)
{
    TTempFolder folder;
    const std::string record = folder.File("rec.bin");
    WriteText(record, "AB");
    // Two chunks of one byte, the second 5 microseconds after the first: the 0.000005 in the csv
    // below.
    WriteText(record + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 1 0\n1 1 5\n");

    const TRun dump = RunCliProgram("dump " + record + " --format csv");
    EXPECT_EQ(dump.Exit, 0);
    EXPECT_EQ(dump.Output, "time,delta,offset,length,hex,segment\n0.000000,0.000000,0,1,41,1\n"
                           "0.000005,0.000005,1,1,42,1\n");

    const TRun bad = RunCliProgram("dump " + record + " --time local");
    EXPECT_EQ(bad.Exit, 2);
    EXPECT_EQ(bad.Output, "wirescribe-cli: 'local' is not abs, rel or delta (--time). Usage: wirescribe-cli {record "
                          "FILE | play FILE | ports | dump FILE} [OPTION]... (try --help)\n");

    WriteText(record + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 1 0\n");
    const TRun mismatch = RunCliProgram("dump " + record);
    EXPECT_EQ(mismatch.Exit, 4);
    EXPECT_EQ(mismatch.Output, "Timing file describes 1 bytes, the file has 2: " + record + ".timing\n");
}

} // namespace
