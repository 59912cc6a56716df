#include "rtl/IniFile.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class IniFile : public ::testing::Test {
protected:
    // Only builds the name; a test that has not called WriteText starts with the file missing.
    std::string Path() const { return FFolder.File("test.ini"); }

    // Expects `write` to be refused with the exact message and the folder to
    // be left as it was.
    template <typename Write>
    void ExpectRefused(const std::string& path, Write write)
    {
        // Taken before the TIniFile exists, so a file made by its constructor would be noticed
        // too.
        const std::vector<std::string> before = FFolder.Names();
        // Constructed outside the try block: even for an unusable path the constructor must not
        // raise, and the error belongs to the write.
        TIniFile ini(path);
        try {
            write(ini);
            ADD_FAILURE() << "write to " << path << " succeeded";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
        // Compares names only, which catches a leftover temporary file; tests that care about the
        // contents check them separately.
        EXPECT_EQ(FFolder.Names(), before);
    }

    TTempFolder FFolder;
};

// An INI file of up to MaxFileBytes reads as ever; one byte more and it is
// neither read nor rewritten (a write is refused, the file kept whole).
TEST_F(IniFile, AFileLargerThanAnyIniFileIsNeitherReadNorRewritten)
{
    const std::string head = "[S]\nKey=kept\n";
    for (const uint64_t size : {TIniFile::MaxFileBytes, TIniFile::MaxFileBytes + 1}) {
        SCOPED_TRACE(size);
        {
            std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
            out << head;
            out.seekp(static_cast<std::streamoff>(size - 1));
            out.put('\n');
            ASSERT_TRUE(out.good());
        }
        TIniFile ini(Path());
        const bool large = size > TIniFile::MaxFileBytes;
        EXPECT_EQ(ini.TooLarge(), large);
        EXPECT_EQ(ini.ReadString("S", "Key", "default"), large ? "default" : "kept");
        EXPECT_EQ(ini.SectionExists("S"), !large);
        EXPECT_EQ(ini.ValueExists("S", "Key"), !large);
        if (large) {
            EXPECT_THROW(ini.WriteString("S", "Key", "new"), EIniFileException);
            EXPECT_THROW(ini.DeleteKey("S", "Key"), EIniFileException);
            std::ifstream in(Path(), std::ios::binary | std::ios::ate);
            EXPECT_EQ(static_cast<uint64_t>(in.tellg()), size);
        }
    }
}

TEST_F(IniFile, AMissingFileReadsAsEmptyAndIsNotCreated)
{
    const TIniFile ini(Path());
    EXPECT_EQ(ini.FileName(), Path());
    EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");
    // The caller's default comes back unchanged, for numbers as for strings.
    EXPECT_EQ(ini.ReadInteger("S", "K", 42), 42);
    EXPECT_FALSE(ini.ValueExists("S", "K"));
    EXPECT_TRUE(FFolder.Names().empty());
    // A folder in the way reads as empty too.
    EXPECT_EQ(TIniFile(FFolder.Path()).ReadString("S", "K", "def"), "def");
}

TEST_F(IniFile, TheFirstWriteCreatesTheFile)
{
    TIniFile ini(Path());
    ini.WriteString("Sec", "Key", "value");
    ini.WriteInteger("Sec", "Number", -5);
    // The first write makes both the section and the key; the second finds that section and adds
    // its key below, without a second header.
    EXPECT_EQ(ReadText(Path()), "[Sec]\nKey=value\nNumber=-5\n");
    EXPECT_EQ(ini.ReadString("Sec", "Key", ""), "value");
    EXPECT_EQ(ini.ReadInteger("Sec", "Number", 0), -5);
}

TEST_F(IniFile, FindsSectionsAndKeysWithoutRegardToCaseOrBlanks)
{
    WriteText(Path(), "  [ portsettings ]  \n  PORTNBR  =  5  \nName = two words \n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("PortSettings", "PortNbr", 1), 5);
    EXPECT_EQ(ini.ReadString("PORTSETTINGS", "name", ""), "two words");
    // Blanks around the changed key and value go, so "  PORTNBR  =  5  " becomes "PORTNBR=7". The
    // untouched lines keep even their trailing blanks.
    ini.WriteInteger("PortSettings", "portnbr", 7);
    // The line is replaced in place, keeping the file's spelling of the key.
    EXPECT_EQ(ReadText(Path()), "  [ portsettings ]  \nPORTNBR=7\nName = two words \n");
}

TEST_F(IniFile, ReadsValuesAsWritten)
{
    WriteText(Path(), "[S]\n"
                      "Empty=\n"
                      "Hex=0x0A\n"
                      "Bad=abc\n"
                      "Spaced=  12  \n"
                      "Dup=first\n"
                      "Dup=second\n"
                      "no equals sign here\n"
                      "=nameless\n");
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("S", "Empty", "def"), "");
    EXPECT_TRUE(ini.ValueExists("S", "Empty"));
    EXPECT_EQ(ini.ReadInteger("S", "Empty", 9), 9);
    EXPECT_EQ(ini.ReadInteger("S", "Hex", 9), 10);
    EXPECT_EQ(ini.ReadInteger("S", "Bad", 9), 9);
    EXPECT_EQ(ini.ReadInteger("S", "Spaced", 9), 12);
    EXPECT_EQ(ini.ReadString("S", "Dup", ""), "first");
    EXPECT_EQ(ini.ReadString("S", "no equals sign here", "def"), "def");
    EXPECT_FALSE(ini.ValueExists("S", ""));
    EXPECT_FALSE(ini.ValueExists("T", "Hex"));
}

TEST_F(IniFile, KeysBeforeAnySectionOrInOtherSectionsAreNotFound)
{
    WriteText(Path(), "K=global\n[A]\nK=a\n[B]\nOther=1\n");
    const TIniFile ini(Path());
    // The search stays inside section B: neither the K above the first header nor the one in A
    // fills in.
    EXPECT_EQ(ini.ReadString("B", "K", "none"), "none");
    EXPECT_EQ(ini.ReadString("A", "K", "none"), "a");
}

TEST_F(IniFile, AWriteKeepsCommentsOtherSectionsAndUnknownKeys)
{
    WriteText(Path(), "; settings of the tool\n"
                      "[PortSettings]\n"
                      "# hand note\n"
                      "PortNbr=1\n"
                      "Unknown=keep me\n"
                      "\n"
                      "; playback\n"
                      "[PlaybackOptions]\n"
                      "CharCount=5\n");
    TIniFile ini(Path());
    ini.WriteInteger("PortSettings", "PortNbr", 3);
    ini.WriteInteger("PortSettings", "BitRate", 19200);  // new key: end of its section
    ini.WriteString("PlaybackOptions", "SpecialChar", "0D");
    ini.WriteString("Devices", "COM3", "/dev/ttyUSB0");  // new section: end of the file
    EXPECT_EQ(ReadText(Path()), "; settings of the tool\n"
                                "[PortSettings]\n"
                                "# hand note\n"
                                "PortNbr=3\n"
                                "Unknown=keep me\n"
                                "BitRate=19200\n"
                                "\n"
                                "; playback\n"
                                "[PlaybackOptions]\n"
                                "CharCount=5\n"
                                "SpecialChar=0D\n"
                                "\n"
                                "[Devices]\n"
                                "COM3=/dev/ttyUSB0\n");
}

TEST_F(IniFile, AWriteChangesOnlyTheFirstOfDuplicateKeysAndSections)
{
    WriteText(Path(), "[A]\nK=1\nK=2\n[B]\n[a]\nK=3\nL=4\n");
    TIniFile ini(Path());
    // Replaces K=1 and leaves K=2 alone; since reads take the first copy, the new value is the one
    // seen.
    ini.WriteString("A", "K", "x");
    // Goes to the end of the first [A], after K=2, and not into the later [a], although both names
    // match.
    ini.WriteString("A", "M", "y");
    EXPECT_EQ(ReadText(Path()), "[A]\nK=x\nK=2\nM=y\n[B]\n[a]\nK=3\nL=4\n");
    EXPECT_EQ(ini.ReadString("a", "L", ""), "4");  // a later section of the same name is still read
}

TEST_F(IniFile, ToleratesAndKeepsCrLfLineEnds)
{
    WriteText(Path(), "[S]\r\nA = 1\r\nB=two\r\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1);
    // The carriage return belongs to the line end and must not show up as part of the value.
    EXPECT_EQ(ini.ReadString("S", "B", ""), "two");
    ini.WriteInteger("S", "A", 5);
    ini.WriteString("S", "C", "three");
    ini.WriteString("T", "D", "four");
    // Added lines take over the file's CR LF, including the empty line before the new section, so
    // the file does not end up with mixed line ends.
    EXPECT_EQ(ReadText(Path()), "[S]\r\nA=5\r\nB=two\r\nC=three\r\n\r\n[T]\r\nD=four\r\n");
}

TEST_F(IniFile, AddsTheMissingFinalLineBreakAndReadsAfterAByteOrderMark)
{
    // The three leading bytes are the UTF-8 byte order mark; taken as part of the first line they
    // would hide the [S] header. The text also ends without a line break.
    WriteText(Path(), "\xEF\xBB\xBF[S]\nA=1");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1);
    ini.WriteInteger("S", "B", 2);
    // The mark stays, and A=1 gets its line break first; otherwise the result would be one line,
    // "A=1B=2".
    EXPECT_EQ(ReadText(Path()), "\xEF\xBB\xBF[S]\nA=1\nB=2\n");
}

TEST_F(IniFile, ReplacesTheFileLeavingNoTemporary)
{
    WriteText(Path(), "[S]\nA=1\n");
    TIniFile ini(Path());
    ini.WriteInteger("S", "A", 2);
    // Comparing the full list of names shows any temporary file still lying beside the INI file.
    EXPECT_EQ(FFolder.Names(), std::vector<std::string>{"test.ini"});
    EXPECT_EQ(ReadText(Path()), "[S]\nA=2\n");
}

TEST_F(IniFile, ARefusedWriteRaisesAndChangesNothing)
{
    // Tests run as root, so permission bits alone would not stop a write:
    // each case is refused for a reason root cannot override, or by the
    // read-only mark that the store checks itself.
    WriteText(FFolder.File("plain"), "not a folder");
    // The path leads through a plain file, so no file can be made there.
    ExpectRefused(FFolder.File("plain/test.ini"), [](TIniFile& ini) { ini.WriteInteger("S", "A", 1); });
    // A missing folder is not created on the way; ExpectRefused would see its name.
    ExpectRefused(FFolder.File("missing/test.ini"), [](TIniFile& ini) { ini.WriteInteger("S", "A", 1); });

    // A folder of that name reads as an empty INI file but cannot be written as one.
    std::filesystem::create_directory(FFolder.File("dir.ini"));
    ExpectRefused(FFolder.File("dir.ini"), [](TIniFile& ini) { ini.WriteString("S", "A", "x"); });

    WriteText(Path(), "[S]\nA=1\n");
    MakeReadOnly(Path());
    ExpectRefused(Path(), [](TIniFile& ini) { ini.WriteInteger("S", "A", 2); });
    EXPECT_EQ(ReadText(Path()), "[S]\nA=1\n");
    EXPECT_EQ(TIniFile(Path()).ReadInteger("S", "A", 0), 1);  // still readable
    // The add option sets just this bit; without it the call would replace the file's other
    // permissions.
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

TEST_F(IniFile, NamesAndValuesThatWouldBreakTheFileAreRefused)
{
    WriteText(Path(), "[S]\nA=1\n");
    // These names could not be read back as given. Key "A=B" with value "x" would become the line
    // A=B=x, which reads as key A with value "B=x"; ";A" would read as a comment and "[A]" as a
    // header.
    ExpectRefused(Path(), [](TIniFile& ini) { ini.WriteString("", "A", "x"); });
    ExpectRefused(Path(), [](TIniFile& ini) { ini.WriteString("  ", "A", "x"); });
    ExpectRefused(Path(), [](TIniFile& ini) { ini.WriteString("S", "", "x"); });
    ExpectRefused(Path(), [](TIniFile& ini) { ini.WriteString("S", "A=B", "x"); });
    ExpectRefused(Path(), [](TIniFile& ini) { ini.WriteString("S", ";A", "x"); });
    ExpectRefused(Path(), [](TIniFile& ini) { ini.WriteString("S", "[A]", "x"); });
    ExpectRefused(Path(), [](TIniFile& ini) { ini.WriteString("S]", "A", "x"); });
    // Written as it stands, this value would start a section [T] on the next line.
    ExpectRefused(Path(), [](TIniFile& ini) { ini.WriteString("S", "A", "x\n[T]"); });
    // A carriage return at the end is refused, not trimmed away as a blank would be.
    ExpectRefused(Path(), [](TIniFile& ini) { ini.WriteString("S", "A", "x\r"); });
    EXPECT_EQ(ReadText(Path()), "[S]\nA=1\n");
}

TEST_F(IniFile, ValuesLoseOnlyTheirSurroundingBlanks)
{
    TIniFile ini(Path());
    // The line is split at its first equals sign and a semicolon inside a value starts no comment,
    // so both characters survive the round trip.
    ini.WriteString("S", "A", "  a = b ; c  ");
    EXPECT_EQ(ReadText(Path()), "[S]\nA=a = b ; c\n");
    EXPECT_EQ(ini.ReadString("S", "A", ""), "a = b ; c");
    // Writing an empty string keeps the key with an empty value; it does not delete it, so the
    // default is not returned.
    ini.WriteString("S", "A", "");
    EXPECT_EQ(ini.ReadString("S", "A", "def"), "");
}

TEST_F(IniFile, DeleteKeyRemovesOnlyThatKeyKeepingCommentsAndLineBreaks)
{
    WriteText(Path(), "; mine\r\n[Devices]\r\nCOM3 = /dev/ttyUSB0\r\n; keep\r\nCOM4=/dev/x\r\n[Other]\r\nCOM3=y\r\n");
    TIniFile ini(Path());
    // The names given are matched like those in the file: case and surrounding blanks do not
    // count.
    ini.DeleteKey("devices", " com3 ");
    EXPECT_EQ(ReadText(Path()), "; mine\r\n[Devices]\r\n; keep\r\nCOM4=/dev/x\r\n[Other]\r\nCOM3=y\r\n");
    EXPECT_FALSE(ini.ValueExists("Devices", "COM3"));
    EXPECT_EQ(ini.ReadString("Other", "COM3", ""), "y");
    // The last key of a section goes; its header stays.
    ini.DeleteKey("Devices", "COM4");
    EXPECT_EQ(ReadText(Path()), "; mine\r\n[Devices]\r\n; keep\r\n[Other]\r\nCOM3=y\r\n");
}

// Unlike a write, a delete must take out every copy, in repeated sections too. Removing only A=1
// would make the key read as 3 instead of missing.
TEST_F(IniFile, DeleteKeyRemovesEveryCopySoTheKeyReadsAsMissing)
{
    WriteText(Path(), "[S]\nA=1\nB=2\nA=3\n[s]\nA=4\n");
    TIniFile ini(Path());
    ini.DeleteKey("S", "A");
    EXPECT_EQ(ReadText(Path()), "[S]\nB=2\n[s]\n");
    EXPECT_EQ(ini.ReadString("S", "A", "none"), "none");
}

TEST_F(IniFile, DeleteKeyOfAMissingKeyOrFileWritesNothing)
{
    TIniFile ini(Path());
    // With nothing to delete, the file is not even created.
    ini.DeleteKey("S", "A");
    EXPECT_TRUE(FFolder.Names().empty());

    WriteText(Path(), "[S]\nB=2");  // no final line break: the file stays byte for byte
    // The read-only mark turns an unneeded rewrite into an exception, which would fail the test.
    MakeReadOnly(Path());
    ini.DeleteKey("S", "A");
    // B exists, but in S; naming another section must not remove it.
    ini.DeleteKey("T", "B");
    EXPECT_EQ(ReadText(Path()), "[S]\nB=2");
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

TEST_F(IniFile, ARefusedDeleteKeyRaisesAndChangesNothing)
{
    WriteText(Path(), "[S]\nA=1\nB=2\n");
    MakeReadOnly(Path());
    // The key is there, so the delete needs a write and the read-only mark stops it.
    ExpectRefused(Path(), [](TIniFile& ini) { ini.DeleteKey("S", "A"); });
    EXPECT_EQ(ReadText(Path()), "[S]\nA=1\nB=2\n");
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);

    std::filesystem::create_directory(FFolder.File("dir.ini"));
    // Reads treat a folder as an empty file, yet a delete raises an error instead of quietly
    // finding no such key.
    ExpectRefused(FFolder.File("dir.ini"), [](TIniFile& ini) { ini.DeleteKey("S", "A"); });
}

}  // namespace
