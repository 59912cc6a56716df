// On Windows the tap has no proxy: asked for one, wirescribe-cli says so and
// ends as it does for bad options, before it opens anything.

#include "cli/Console.h"
#include "cli/Options.h"
#include "cli/Run.h"
#include "cli/Tap.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

TEST(TapProxyWin32Test, TheProxyIsRefusedAsLinuxOnly)
{
    TTempFolder folder;
    const TCliParse parse =
        ParseCliOptions({"tap", folder.File("conv"), "--pty", folder.File("ttyTAP"), "--port", "5"});
    ASSERT_TRUE(parse.Ok) << parse.Error;
    std::FILE* out = std::fopen(folder.File("out.txt").c_str(), "w+b");
    std::FILE* err = std::fopen(folder.File("err.txt").c_str(), "w+b");
    ASSERT_TRUE(out && err);
    int status = -1;
    {
        TConsole console(out, err, false, 80);
        status = RunTap(parse.Options, console);
    }
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(status, ExitUsage);
    EXPECT_NE(ReadText(folder.File("err.txt")).find("tap --pty (the proxy) is Linux only"), std::string::npos)
        << ReadText(folder.File("err.txt"));
    EXPECT_EQ(ReadText(folder.File("out.txt")), "");
    // Nothing of the recording was made.
    EXPECT_FALSE(std::filesystem::exists(folder.File("conv.timing")));
}

}  // namespace
