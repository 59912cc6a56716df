// wirescribe-cli dump as a program: the command word reaches the dump, and
// its exit statuses are the program's.

#include "tests/cli/CliTest_posix.h"

#include <string>

namespace {

TEST(CliDumpProgram, DumpsAndExitsWithTheListedStatuses)
{
    TTempFolder folder;
    const std::string record = folder.File("rec.bin");
    WriteText(record, "AB");
    WriteText(record + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 1 0\n1 1 5\n");

    TCliRun dump({"dump", record, "--format", "csv"});
    EXPECT_EQ(dump.WaitExit(), 0);
    EXPECT_EQ(dump.Err(), "");
    EXPECT_EQ(dump.Said(), "time,delta,offset,length,hex,segment\n0.000000,0.000000,0,1,41,1\n"
                           "0.000005,0.000005,1,1,42,1\n");

    TCliRun bad({"dump", record, "--time", "local"});
    EXPECT_EQ(bad.WaitExit(), 2);
    EXPECT_EQ(bad.Out(), "");
    EXPECT_EQ(bad.Said(), "wirescribe-cli: 'local' is not abs, rel or delta (--time). Usage: wirescribe-cli {record "
                          "FILE | play FILE | ports | dump FILE} [OPTION]... (try --help)\n");

    WriteText(record + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 1 0\n");
    TCliRun mismatch({"dump", record});
    EXPECT_EQ(mismatch.WaitExit(), 4);
    EXPECT_EQ(mismatch.Said(), "Timing file describes 1 bytes, the file has 2: " + record + ".timing\n");
}

}  // namespace
