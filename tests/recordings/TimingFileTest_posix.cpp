// The timing file on a full disk: the process's file-size limit, which only
// POSIX has. Plain files in a folder of the test's own; no window, no port.

#include "recordings/TimingFile.h"

#include "tests/recordings/TimingTestSupport.h"
#include "tests/rtl/TempFolder.h"
#include "tests/support/FileSizeLimit_posix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr int64_t Us = 1000;  // nanoseconds

class TimingFileFullDiskTest : public ::testing::Test {
protected:
    static std::string Text(const std::string& path) { return ReadText(path); }
    TTimingCheck Check(int64_t length) const { return ReadTimingFile(Record, length); }

    TTempFolder Folder;
    std::string Record = Folder.File("rec.bin");
    std::string Timing = Record + ".timing";
};

// A full disk (the file-size limit of the process) stops the timing after a
// prefix: the reason once, then nothing more is written.
TEST_F(TimingFileFullDiskTest, FullDiskKeepsAPrefixAndSaysSoOnce)
{
    TTimingWriter writer(Record, Settings115200());
    const int64_t t0 = SteadyNowNs();
    int64_t offset = 0;
    std::string reason;
    uintmax_t sizeAtFailure = 0;
    {
        const TFileSizeLimit limit(400);
        for (int pass = 0; pass < 20 && reason.empty(); ++pass) {
            for (int i = 0; i < 4; ++i, offset += 100)
                writer.Add(offset, 100, t0 + offset * 10 * Us);  // 1 ms apart: a line each
            reason = writer.Flush();
        }
        sizeAtFailure = fs::file_size(Timing);
        // Nothing more reaches the file, and nothing more is said.
        writer.Add(offset, 100, t0 + offset * 10 * Us);
        EXPECT_EQ(writer.Flush(), "");
    }
    EXPECT_EQ(reason.rfind("Timing not kept: Cannot write to file \"" + Timing + "\".", 0), 0u) << reason;
    EXPECT_FALSE(writer.Keeping());
    EXPECT_EQ(sizeAtFailure, 400u);
    EXPECT_EQ(fs::file_size(Timing), 400u);
    writer.Add(offset + 100, 100, t0 + offset * 20 * Us);
    EXPECT_EQ(writer.Flush(), "");
    EXPECT_EQ(fs::file_size(Timing), 400u);

    // What is there is a valid prefix of what was noted.
    TTimingFile file;
    TTimingProblem problem;
    ASSERT_TRUE(ParseTiming(Text(Timing), file, problem)) << problem.Line << ": " << problem.What;
    EXPECT_GT(file.Length, 0);
    EXPECT_LT(file.Length, offset);
    EXPECT_TRUE(Check(file.Length).Ok);
}

}  // namespace
