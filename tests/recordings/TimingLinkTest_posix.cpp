// The timing file never reaches another file through a symbolic link left
// where NAME.timing should be: timing is not kept, and says why.

#include "recordings/TimingFile.h"

#include "tests/recordings/TimingTestSupport.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(TimingFileLinks, AStaleLinkInPlaceOfTheTimingFileIsNotFollowed)
{
    for (const bool appending : {false, true}) {
        SCOPED_TRACE(appending ? "appending to the record file" : "a new record file");
        TTempFolder folder;
        const std::string record = folder.File("rec.bin");
        // Elsewhere: a file of someone else's, or the timing file of another
        // recording that happens to describe as many bytes.
        const std::string other = folder.File("other.timing");
        const std::string text = appending ? "# wirescribe timing 1\nsegment offset=0\n0 3 0\n" : "someone else's\n";
        WriteText(other, text);
        fs::create_symlink(other, record + ".timing");
        if (appending) WriteText(record, "abc");

        TTimingWriter writer(record, Settings115200());
        writer.Add(appending ? 3 : 0, 5, SteadyNowNs());
        const std::string verb = appending ? "open" : "create";
        EXPECT_EQ(writer.Flush(), "Timing not kept: Cannot " + verb + " file \"" + record
                                      + ".timing\". It is a symbolic link, which is not followed.");
        EXPECT_FALSE(writer.Keeping());
        EXPECT_EQ(ReadText(other), text);
    }
}

}  // namespace
