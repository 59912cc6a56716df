// File stream errors with the exact texts the POSIX system gives.

#include "rtl/FileStream.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(FileStreamPosix, AHeldFileIsRefusedAsInUse)
{
    TTempFolder folder;
    const std::string path = folder.File("held.bin");
    WriteText(path, "precious");
    // A holder that only reads is enough to refuse both attempts below.
    TFileStream holder(path, TFileMode::fmOpenRead);
    // The same text must follow both the open and the create prefix, so the reason does not depend
    // on the mode.
    const std::string inUse = "The process cannot access the file because it is being used by another process.";
    try {
        TFileStream second(path, TFileMode::fmOpenReadWrite);
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". " + inUse);
    }
    try {
        // Refused before the file is emptied, as the last check of the contents confirms.
        TFileStream second(path, TFileMode::fmCreate);
        ADD_FAILURE();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + path + "\". " + inUse);
    }
    // The lock does not keep readers out of the file: it is still whole.
    EXPECT_EQ(ReadText(path), "precious");
}

TEST(FileStreamWrite, AFullDeviceRaisesAWriteError)
{
    // On Linux this device can be opened, but a write to it fails for lack of space. The stream
    // must therefore accept a device, though it refuses a folder.
    TFileStream stream("/dev/full", TFileMode::fmOpenReadWrite);
    const std::string block(1028, 'x');
    try {
        // The error must be raised by this call; one held back until the stream closes would reach
        // the FAIL below.
        stream.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
        FAIL() << "a write to /dev/full succeeded";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Cannot write to file \"/dev/full\". No space left on device");
    }
}

TEST(FileStreamPosix, OpenFailuresCarryTheSystemsReason)
{
    TTempFolder folder;
    const std::string missing = folder.File("missing.bin");
    try {
        // Read-write mode does not create a missing file, so the system's reason is that there is
        // none.
        TFileStream stream(missing, TFileMode::fmOpenReadWrite);
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". No such file or directory");
    }
    try {
        // The folder exists, so creating over it fails with a reason of its own, after the create
        // prefix.
        TFileStream stream(folder.Path(), TFileMode::fmCreate);
        ADD_FAILURE();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + folder.Path() + "\". Is a directory");
    }
}

}  // namespace
