// The system decimal separator comes from a locale object of its own, read
// from LC_ALL / LC_NUMERIC / LANG, and never changes the global C locale.

#include "rtl/Platform.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <optional>

// glibc's newlocale() does not free the search path it builds from LOCPATH,
// which only this test sets; LeakSanitizer reads this hook when it is present.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}

namespace {

class SystemDecimalSeparator : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"}) {
            const char* value = std::getenv(name);
            FSaved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : FSaved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // Builds a locale "xx_XX.UTF-8" whose decimal separator is a comma into
    // the test's folder and points LOCPATH at it; false when the system has
    // no localedef or charmaps to build it with.
    bool MakeCommaLocale()
    {
        WriteText(FFolder.File("comma.src"),
                  "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
        const std::string command = "localedef -c -i '" + FFolder.File("comma.src") + "' -f UTF-8 '"
                                    + FFolder.File("xx_XX.UTF-8") + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());  // -c: warns (exit 1) about the categories left out
        if (!std::filesystem::exists(FFolder.File("xx_XX.UTF-8/LC_NUMERIC"))) return false;
        ::setenv("LOCPATH", FFolder.Path().c_str(), 1);
        return true;
    }

private:
    TTempFolder FFolder;
    std::map<std::string, std::optional<std::string>> FSaved;
};

TEST_F(SystemDecimalSeparator, PointWhenNoLocaleIsSet)
{
    EXPECT_EQ(rtlplatform::SystemDecimalSeparator(), '.');
}

TEST_F(SystemDecimalSeparator, PointWhenTheLocaleDoesNotExist)
{
    ::setenv("LC_ALL", "no_SUCH.locale", 1);
    EXPECT_EQ(rtlplatform::SystemDecimalSeparator(), '.');
}

TEST_F(SystemDecimalSeparator, FollowsLcAllThenLcNumericThenLang)
{
    if (!MakeCommaLocale()) GTEST_SKIP() << "localedef cannot build a test locale here";

    ::setenv("LANG", "xx_XX.UTF-8", 1);
    EXPECT_EQ(rtlplatform::SystemDecimalSeparator(), ',');

    ::setenv("LC_NUMERIC", "C", 1);
    EXPECT_EQ(rtlplatform::SystemDecimalSeparator(), '.');

    ::setenv("LC_NUMERIC", "xx_XX.UTF-8", 1);
    ::unsetenv("LANG");
    EXPECT_EQ(rtlplatform::SystemDecimalSeparator(), ',');

    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(rtlplatform::SystemDecimalSeparator(), '.');

    ::setenv("LC_ALL", "xx_XX.UTF-8", 1);
    EXPECT_EQ(rtlplatform::SystemDecimalSeparator(), ',');
    // The process's own C locale is untouched.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::localeconv()->decimal_point[0], '.');
}

}  // namespace
