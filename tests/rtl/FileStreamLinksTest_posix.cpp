// The file stream and symbolic links, hard links and the checks a recording
// makes before it starts: plain files, links and folders in a folder of the
// test's own.

#include "rtl/FileStream.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Follows the quoted file name in the error text; the test compares the whole message, so this
// must match the stream's wording to the letter.
const std::string LinkReason = "It is a symbolic link, which is not followed.";

// One way of opening a link while links are refused. Mode also decides whether the expected
// message says create or open.
struct TLinkCase {
    const char* Name;
    TFileMode Mode;
    bool Dangling;  // the link leads to a file not made yet
};

// A name the program makes up itself never leads to another file: neither
// an existing one (emptied or written before) nor a new one made through a
// link left behind.
TEST(FileStreamLinks, RefusingLinksKeepsTheFileTheLinkLeadsToAsItWas)
{
    // Create would empty an existing target, read-write could change it, and read would hand out
    // its contents. The dangling case is separate because creating through such a link would make
    // a new file where the link points.
    const TLinkCase cases[] = {
        {"create over a link", TFileMode::fmCreate, false},
        {"append through a link", TFileMode::fmOpenReadWrite, false},
        {"read through a link", TFileMode::fmOpenRead, false},
        {"create through a dangling link", TFileMode::fmCreate, true},
    };
    for (const TLinkCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        const std::string other = folder.File("other.bin");
        const std::string link = folder.File("rec.bin.timing");
        // The dangling case leaves the target out; a symbolic link can be made without it.
        if (!c.Dangling) WriteText(other, "precious");
        fs::create_symlink(other, link);
        try {
            // The refusal must come from the constructor. If it returns, the next line records the
            // failure and the loop still goes on to the other cases.
            TFileStream stream(link, c.Mode, TFileLinks::Refuse);
            ADD_FAILURE() << "the link was followed";
        } catch (const EStreamError& e) {
            // The verb follows the mode: fmCreate gives "Cannot create file", both open modes give
            // "Cannot open file". Catching EStreamError takes in the errors of both kinds.
            const std::string verb = c.Mode == TFileMode::fmCreate ? "create" : "open";
            EXPECT_EQ(std::string(e.what()), "Cannot " + verb + " file \"" + link + "\". " + LinkReason);
        }
        // A dangling link must not have brought its target into being; an existing target must
        // still hold "precious", neither emptied nor written.
        if (c.Dangling)
            EXPECT_FALSE(fs::exists(other));
        else
            EXPECT_EQ(ReadText(other), "precious");
        // symlink_status looks at the link itself, so this also holds for a dangling link and
        // would fail if the link had been replaced by a plain file.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    }
}

TEST(FileStreamLinks, RefusingLinksStillOpensPlainFilesAndFollowsLinkedFolders)
{
    TTempFolder folder;
    fs::create_directory(folder.File("real"));
    fs::create_directory_symlink(folder.File("real"), folder.File("via"));
    // Only the folder part of this path is a link; the last part is a plain file. The refusal
    // concerns the last part alone, so both opens below must succeed.
    const std::string viaFolder = folder.File("via/rec.bin.timing");
    {
        // The block closes the stream before the next one opens the same file, since a file still
        // held by a stream cannot be opened again.
        TFileStream stream(viaFolder, TFileMode::fmCreate, TFileLinks::Refuse);
        stream.WriteBuffer("ab", 2);
    }
    {
        // The second open must keep the "ab" already there; the seek places "cd" after it, giving
        // "abcd" in the real folder.
        TFileStream stream(viaFolder, TFileMode::fmOpenReadWrite, TFileLinks::Refuse);
        stream.SeekToEnd();
        stream.WriteBuffer("cd", 2);
    }
    EXPECT_EQ(ReadText(folder.File("real/rec.bin.timing")), "abcd");

    // Without the refusal a link is followed, as when the user names it.
    WriteText(folder.File("target.bin"), "x");
    fs::create_symlink(folder.File("target.bin"), folder.File("named.bin"));
    {
        // The third argument is left out here, so this also pins the default: links are followed
        // and "y" lands in target.bin after "x".
        TFileStream stream(folder.File("named.bin"), TFileMode::fmOpenReadWrite);
        stream.SeekToEnd();
        stream.WriteBuffer("y", 1);
    }
    EXPECT_EQ(ReadText(folder.File("target.bin")), "xy");
}

// A path to be checked and the exact answer expected for it.
struct TAppendCase {
    const char* Name;
    std::string Path;
    std::string Problem;  // empty: a recording could append
};

TEST(FileStreamLinks, AppendProblemSaysWhyARecordingCouldNotAppendAndLeavesNothingBehind)
{
    TTempFolder folder;
    WriteText(folder.File("old.bin"), "kept");
    fs::create_directory(folder.File("dir"));
    fs::create_symlink(folder.File("old.bin"), folder.File("link.bin"));
    fs::create_symlink(folder.File("later.bin"), folder.File("dangling.bin"));
    WriteText(folder.File("held.bin"), "held");
    // Plays the other program. A flock lock belongs to the open file description, so it conflicts
    // with a lock taken through a separate open even within this one process. A read-only
    // descriptor is enough to take an exclusive lock.
    const int holder = open(folder.File("held.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    // A link to a missing target is no problem, because appending could create that target. Using
    // old.bin as a folder gives a different reason from a folder that does not exist.
    const TAppendCase cases[] = {
        {"a new file", folder.File("new.bin"), ""},
        {"an existing file", folder.File("old.bin"), ""},
        {"a link the user named", folder.File("link.bin"), ""},
        {"a link to a file not made yet", folder.File("dangling.bin"), ""},
        {"a folder", folder.File("dir"), "Is a directory"},
        {"in a missing folder", folder.File("gone/new.bin"), "No such file or directory"},
        {"below a file", folder.File("old.bin/new.bin"), "Not a directory"},
        {"held by another program", folder.File("held.bin"),
         "The process cannot access the file because it is being used by another process."},
    };
    // Taken after the setup, so that a file left behind by a check shows up as a difference in the
    // names.
    const std::vector<std::string> before = folder.Names();
    for (const TAppendCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(AppendProblem(c.Path), c.Problem);
    }
    // Nothing made, nothing changed.
    EXPECT_EQ(folder.Names(), before);
    EXPECT_EQ(ReadText(folder.File("old.bin")), "kept");
    // Checking dangling.bin could create this file through the link; it must not remain.
    EXPECT_FALSE(fs::exists(folder.File("later.bin")));
    // Closing the only descriptor of this open also releases the lock.
    close(holder);
}

TEST(FileStreamLinks, SameFileSeesThroughEveryKindOfLink)
{
    TTempFolder folder;
    const std::string file = folder.File("a.bin");
    WriteText(file, "a");
    // Holds the same single byte as a.bin, so a comparison by contents or size would wrongly call
    // them the same.
    WriteText(folder.File("b.bin"), "a");
    fs::create_hard_link(file, folder.File("hard.bin"));
    fs::create_symlink(file, folder.File("soft.bin"));
    // The folder holds a link to itself, which makes here/a.bin a second path to a.bin.
    fs::create_directory_symlink(folder.Path(), folder.File("here"));

    EXPECT_TRUE(SameFile(file, file));
    // The paths differ as text, so comparing strings would fail here.
    EXPECT_TRUE(SameFile(file, folder.Path() + "/./a.bin"));
    EXPECT_TRUE(SameFile(file, folder.File("here/a.bin")));
    EXPECT_TRUE(SameFile(file, folder.File("hard.bin")));
    EXPECT_TRUE(SameFile(folder.File("soft.bin"), file));
    // Same contents is not the same file; a missing file is none.
    EXPECT_FALSE(SameFile(file, folder.File("b.bin")));
    EXPECT_FALSE(SameFile(file, folder.File("missing.bin")));
    // Even two equal paths give false when there is no file behind them; callers cannot take false
    // to mean two different files.
    EXPECT_FALSE(SameFile(folder.File("missing.bin"), folder.File("missing.bin")));
}

}  // namespace
