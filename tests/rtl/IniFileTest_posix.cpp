// INI store behaviour that depends on POSIX file modes and symbolic links.

#include "rtl/IniFile.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class IniFilePosix : public ::testing::Test {
protected:
    std::string Path() const { return FFolder.File("test.ini"); }

    TTempFolder FFolder;
};

TEST_F(IniFilePosix, KeepsTheFilesModeAndOwner)
{
    WriteText(Path(), "[S]\nA=1\n");
    ASSERT_EQ(::chmod(Path().c_str(), 0640), 0);
    // Only root can hand a file to another owner; others keep their own.
    const bool root = ::geteuid() == 0;
    if (root) { ASSERT_EQ(::chown(Path().c_str(), 4321, 4322), 0); }
    TIniFile ini(Path());
    ini.WriteInteger("S", "A", 2);
    EXPECT_EQ(FFolder.Names(), std::vector<std::string>{"test.ini"});
    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    EXPECT_EQ(ReadText(Path()), "[S]\nA=2\n");
}

TEST_F(IniFilePosix, WritesThroughASymbolicLinkToTheFileItNames)
{
    ASSERT_EQ(::mkdir(FFolder.File("real").c_str(), 0755), 0);
    const std::string target = FFolder.File("real/settings.ini");
    WriteText(target, "[S]\nA=1\n");
    // The relative target is resolved from the link's own folder, not from the working directory,
    // and the store has to do the same.
    ASSERT_EQ(::symlink("real/settings.ini", Path().c_str()), 0);
    TIniFile ini(Path());
    ini.WriteInteger("S", "A", 2);
    struct stat st {};
    // lstat reports on the link itself. Replacing the file under the link's name would leave a
    // plain file here and the old text in the target.
    ASSERT_EQ(::lstat(Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadText(target), "[S]\nA=2\n");
    EXPECT_EQ(FFolder.Names(), (std::vector<std::string>{"real", "test.ini"}));
}

TEST_F(IniFilePosix, ANewFileGetsTheUsualModeForNewFiles)
{
    // New files commonly ask for 0666, and a mask of 022 leaves 0644. The mask belongs to the
    // whole process, so it is put back before the checks.
    const mode_t mask = ::umask(022);
    TIniFile(Path()).WriteInteger("S", "A", 1);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
