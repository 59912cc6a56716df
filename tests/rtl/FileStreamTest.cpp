/*
 * Writes real files through TFileStream and checks sizes, positions, contents and the kind of
 * error raised. A typical test prepares a file with WriteText or a stream, closes that stream by
 * leaving its block, and then opens the file again or reads it with ReadText. The closing matters
 * because a stream holds its file exclusively, even when it only reads. Failure messages are
 * checked for their fixed start and for the presence of a reason, leaving the system's own wording
 * open.
 */
#include "rtl/FileStream.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The framework builds a new fixture object for each test, so files made in FFolder by one test do
// not serve another.
class FileStream : public ::testing::Test {
protected:
    TTempFolder FFolder;
};

TEST_F(FileStream, WritesSeeksAndReadsBack)
{
    const std::string path = FFolder.File("data.bin");
    {
        // Leaving the block closes the stream; the read-only open below would be refused while
        // this one still held the file.
        TFileStream stream(path, TFileMode::fmCreate);
        EXPECT_EQ(stream.FileName(), path);
        EXPECT_EQ(stream.Size(), 0);
        stream.WriteBuffer("hello world", 11);
        EXPECT_EQ(stream.Size(), 11);
        EXPECT_EQ(stream.Position(), 11);
    }
    TFileStream stream(path, TFileMode::fmOpenRead);
    EXPECT_EQ(stream.Size(), 11);
    stream.SetPosition(6);
    char buffer[32] = {};
    // Position 6 of 11 leaves five bytes, so asking for 32 returns 5. A short read is a normal
    // result, not an error.
    EXPECT_EQ(stream.Read(buffer, 32), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    // Reading at the end returns 0 and leaves the position at 11.
    EXPECT_EQ(stream.Read(buffer, 32), 0);  // end of file
    EXPECT_EQ(stream.Position(), 11);
    stream.SetPosition(0);
    EXPECT_EQ(stream.Read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

// Playback reads one byte per call and steps back over bytes the port did not
// take; the read-ahead must keep every byte and position exact across its
// block boundaries.
TEST_F(FileStream, ByteReadsAndStepsBackAcrossReadAheadBlocks)
{
    const std::string path = FFolder.File("big.bin");
    std::string data(200000, '\0');
    // i * 131 alone would repeat every 256 bytes; adding i / 251 shifts the pattern as the file
    // goes on. Byte 0 is 0 but byte 256 is 1, so data taken from the wrong block is likely to
    // show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    WriteText(path, data);

    TFileStream stream(path, TFileMode::fmOpenRead);
    std::string got;
    char byte = 0;
    int reads = 0;
    // Ends when a read returns 0 at the end of the file. Each 1000 reads still gain 993 bytes, so
    // the steps back cannot keep the loop going for ever.
    while (stream.Read(&byte, 1) == 1) {
        got += byte;
        // Every 1000 reads, give back the last 7 bytes; they are read again.
        if (++reads % 1000 == 0) {
            // After the first 1000 reads the position goes from 1000 to 993 and got is cut to 993
            // bytes as well. The seven bytes are then read again and must come out the same for
            // got to equal data.
            stream.SetPosition(stream.Position() - 7);
            got.resize(got.size() - 7);
        }
        // Stops at the first wrong position instead of reporting a failure for nearly every later
        // byte.
        ASSERT_EQ(stream.Position(), static_cast<int64_t>(got.size()));
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(stream.Position(), stream.Size());

    // Far jumps back and forth, and a read larger than the read-ahead.
    stream.SetPosition(5);
    ASSERT_EQ(stream.Read(&byte, 1), 1);
    EXPECT_EQ(byte, data[5]);
    stream.SetPosition(150000);
    std::string tail(100000, '\0');
    // From 150000 only 50000 of the 100000 bytes asked for exist, so the count is cut at the end
    // of the file; the rest of tail is not compared.
    EXPECT_EQ(stream.Read(tail.data(), static_cast<int32_t>(tail.size())), 50000);
    EXPECT_EQ(tail.substr(0, 50000), data.substr(150000));
    // SeekToEnd returns the new position, which equals the file's size.
    EXPECT_EQ(stream.SeekToEnd(), 200000);
    EXPECT_EQ(stream.Read(&byte, 1), 0);
}

TEST_F(FileStream, OpenReadWriteAppendsAtTheEnd)
{
    const std::string path = FFolder.File("record.bin");
    WriteText(path, "abc");
    {
        TFileStream stream(path, TFileMode::fmOpenReadWrite);
        // Opening for read and write must not empty the file: the end is at 3, and "def" is added
        // from there.
        EXPECT_EQ(stream.SeekToEnd(), 3);
        stream.WriteBuffer("def", 3);
    }
    EXPECT_EQ(ReadText(path), "abcdef");
}

// The counterpart to the held file below: with no other stream on it, fmCreate drops the old
// contents.
TEST_F(FileStream, CreateEmptiesAFileNobodyHolds)
{
    const std::string path = FFolder.File("old.bin");
    WriteText(path, "old contents");
    TFileStream stream(path, TFileMode::fmCreate);
    EXPECT_EQ(stream.Size(), 0);
}

// "Cannot open file "<name>". <the system's reason>"
void ExpectNamesFileAndReason(const std::string& message, const std::string& start)
{
    // A message shorter than start simply compares unequal, because substr stops at the end of the
    // text.
    EXPECT_EQ(message.substr(0, start.size()), start);
    // More than two characters must follow the prefix, enough to tell a reason from stray
    // punctuation without fixing its wording.
    EXPECT_GT(message.size(), start.size() + 2) << "no reason in: " << message;
}

TEST_F(FileStream, ASecondOpenOfAHeldFileFails)
{
    const std::string path = FFolder.File("held.bin");
    WriteText(path, "data");
    // Kept in a unique_ptr so that the hold can be given up in the middle of the test.
    auto holder = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
    // Even a second reader is refused although the holder only reads: the hold is exclusive, not
    // shared among readers.
    for (const TFileMode mode : {TFileMode::fmOpenRead, TFileMode::fmOpenReadWrite}) {
        try {
            TFileStream second(path, mode);
            ADD_FAILURE() << "second open succeeded";
        } catch (const EFOpenError& e) {
            ExpectNamesFileAndReason(e.what(), "Cannot open file \"" + path + "\". ");
        }
    }
    holder.reset();
    // Succeeds once the holder is gone, which shows that the hold was the cause of the refusals
    // and that the failed attempts left none of their own.
    EXPECT_NO_THROW(TFileStream(path, TFileMode::fmOpenReadWrite));
}

// The hold has to be checked before the file is emptied. Emptying it as part of the open would
// destroy the holder's data even though the create then fails.
TEST_F(FileStream, CreateOfAHeldFileFailsAndDoesNotEmptyIt)
{
    const std::string path = FFolder.File("held.bin");
    WriteText(path, "precious");
    {
        TFileStream holder(path, TFileMode::fmOpenReadWrite);
        try {
            TFileStream second(path, TFileMode::fmCreate);
            ADD_FAILURE() << "create of a held file succeeded";
        } catch (const EFCreateError& e) {
            ExpectNamesFileAndReason(e.what(), "Cannot create file \"" + path + "\". ");
        }
        // Eight bytes is the length of "precious", here seen through the stream that still holds
        // the file.
        EXPECT_EQ(holder.Size(), 8);
    }
    EXPECT_EQ(ReadText(path), "precious");
}

TEST_F(FileStream, OpenFailuresNameTheFileAndTheReason)
{
    const std::string missing = FFolder.File("missing.bin");
    try {
        TFileStream stream(missing, TFileMode::fmOpenRead);
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        ExpectNamesFileAndReason(e.what(), "Cannot open file \"" + missing + "\". ");
    }
    // A failed open for reading must not leave a new empty file behind.
    EXPECT_FALSE(FileExists(missing));
    const std::string inMissingFolder = FFolder.File("nofolder/new.bin");
    try {
        TFileStream stream(inMissingFolder, TFileMode::fmCreate);
        ADD_FAILURE();
    } catch (const EFCreateError& e) {
        ExpectNamesFileAndReason(e.what(), "Cannot create file \"" + inMissingFolder + "\". ");
    }
    // A folder is not a file, even where the system would open it.
    EXPECT_THROW(TFileStream(FFolder.Path(), TFileMode::fmOpenRead), EFOpenError);
}

TEST_F(FileStream, FileExistsOnlyForFiles)
{
    // An empty file counts as existing; the size plays no part.
    WriteText(FFolder.File("a.bin"), "");
    EXPECT_TRUE(FileExists(FFolder.File("a.bin")));
    EXPECT_FALSE(FileExists(FFolder.File("b.bin")));
    EXPECT_FALSE(FileExists(FFolder.Path()));
}

TEST_F(FileStream, WriteToAReadOnlyStreamRaisesAWriteError)
{
    const std::string path = FFolder.File("ro.bin");
    WriteText(path, "abc");
    {
        TFileStream stream(path, TFileMode::fmOpenRead);
        // The read-only open itself succeeds; the error comes with the write, and as EWriteError,
        // not as an open error.
        EXPECT_THROW(stream.WriteBuffer("x", 1), EWriteError);
    }
    EXPECT_EQ(ReadText(path), "abc");
}

}  // namespace
