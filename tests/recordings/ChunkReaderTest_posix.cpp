// A damaged timing file as large as a disk allows, that takes no room: a
// sparse file whose bytes read as zeros. Reading it must cost no more memory
// than its first lines, so each check runs in a child process whose address
// space may grow by 256 MiB at most. POSIX only (fork, setrlimit, holes).

#include "recordings/TimingFile.h"

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr off_t Size = off_t(8) << 30;  // 8 GiB

// Address space in use now, in bytes (VmSize).
rlim_t AddressSpace()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmSize:") {
            rlim_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
    return 0;
}

// `check` in a child whose memory may grow by 256 MiB: true when it returned
// true there (a failed allocation ends the child with another status).
template <typename Check>
bool InLittleMemory(Check check)
{
    const pid_t child = fork();
    if (child == 0) {
        const rlim_t limit = AddressSpace() + (rlim_t(256) << 20);
        const rlimit bound{limit, limit};
        if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
        // The child never returns into the test runner.
        try {
            _exit(check() ? 0 : 1);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void MakeSparse(const std::string& path, const std::string& head)
{
    WriteText(path, head);
    ASSERT_EQ(truncate(path.c_str(), Size), 0);
}

TEST(ChunkReaderSparseTest, SparseTimingFileIsRefusedWithoutReadingItIntoMemory)
{
    TTempFolder folder;
    const std::string record = folder.File("rec.bin");
    const std::string timing = record + ".timing";
    const struct {
        std::string Head;
        std::string Reason;
    } cases[] = {
        {"", "Timing file malformed at line 1: " + timing},
        {"# wirescribe timing 1\nsegment offset=0\n0 10 0\n", "Timing file malformed at line 4: " + timing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Head);
        MakeSparse(timing, c.Head);
        EXPECT_TRUE(InLittleMemory([&] { return ReadTimingFile(record, 10).Reason == c.Reason; }));
    }
}

// The reasons name a file as it is, except its control characters.
TEST(ChunkReaderNamesTest, ReasonsShowFileNamesWithoutControlCharacters)
{
    TTempFolder folder;
    const std::string record = folder.File("line\nbreak\x1b[2J.bin");
    const std::string shown = folder.File("line\\x0Abreak\\x1B[2J.bin") + ".timing";
    WriteText(record + ".timing", "# wirescribe timing 1\nsegment offset=0\n0 5 0\n");
    EXPECT_EQ(ReadTimingFile(record, 4).Reason, "Timing file describes 5 bytes, the file has 4: " + shown);
    WriteText(record + ".timing", "# wirescribe timing 1\nsegment\n");
    EXPECT_EQ(ReadTimingFile(record, 0).Reason, "Timing file malformed at line 2: " + shown);
}

// Appending a recording checks the timing file already there: a sparse
// damaged one refuses the timing at once, in little memory, and stays as it
// was.
TEST(ChunkReaderSparseTest, AppendingBesideASparseTimingFileKeepsNoTimingWithoutReadingIt)
{
    TTempFolder folder;
    const std::string record = folder.File("rec.bin");
    const std::string timing = record + ".timing";
    MakeSparse(timing, "# wirescribe timing 1\nsegment offset=0\n0 10 0\n");
    EXPECT_TRUE(InLittleMemory([&] {
        TTimingWriter writer(record, TPortSettings{});
        writer.Add(10, 5, 0);
        return writer.Flush() == "Timing not kept: " + timing + " does not describe the 10 bytes already in " + record;
    }));
    EXPECT_EQ(std::filesystem::file_size(timing), static_cast<uintmax_t>(Size));
}

}  // namespace
