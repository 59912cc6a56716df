// Section [Devices]: reading every mapping of the window's ports, writing one
// and removing one, with the rest of the file left as it was.

#include "settings/LoggerTypes.h"

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Binds the settings store to a path in a new temporary folder for each test. No file exists there
// until a test writes one, so a test can also check that nothing was created.
class DeviceMapping : public ::testing::Test {
protected:
    void SetUp() override { CreateSettingsIni(Path()); }
    void TearDown() override { FreeSettingsIni(); }

    std::string Path() const { return FFolder.File("wirescribe.ini"); }

    TTempFolder FFolder;
};

const std::string HandEdited = "; my settings\r\n"
                               "[PortSettings]\r\n"
                               "PortNbr=3\r\n"
                               "\r\n"
                               "[devices]\r\n"
                               "; the adapter on the bench\r\n"
                               "com3 = /dev/ttyUSB0\r\n"
                               "COM4=\r\n"
                               "COM11=/dev/ttyUSB9\r\n"
                               "Note=not a port\r\n"
                               "COM10=/tmp/pty link\r\n";

TEST_F(DeviceMapping, ReadsTheMappedPortsOfTheWindowInPortOrder)
{
    WriteText(Path(), HandEdited);
    const std::vector<TDeviceMapping> expected{{3, "/dev/ttyUSB0"}, {10, "/tmp/pty link"}};
    EXPECT_EQ(ReadDeviceMappings(), expected);
}

// The first read has a store but no file, the second has no store at all. Without a store, saving
// and removing return quietly and leave the folder empty.
TEST_F(DeviceMapping, NoFileOrNoStoreMapsNothing)
{
    EXPECT_TRUE(ReadDeviceMappings().empty());
    FreeSettingsIni();
    EXPECT_TRUE(ReadDeviceMappings().empty());
    SaveDeviceMapping(3, "/dev/ttyUSB0");
    RemoveDeviceMapping(3);
    EXPECT_TRUE(FFolder.Names().empty());
}

TEST_F(DeviceMapping, SavingWritesExactlyOneKeyAndKeepsTheRest)
{
    WriteText(Path(), HandEdited);
    SaveDeviceMapping(3, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    SaveDeviceMapping(5, "/dev/ttyACM0");
    std::string expected = HandEdited;
    // The 19 characters are "com3 = /dev/ttyUSB0" without its line end. The changed line keeps the
    // key's letter case from the file but loses the spaces around the equals sign.
    expected.replace(expected.find("com3 = /dev/ttyUSB0"), 19,
                     "com3=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // A new key goes to the end of the section and takes over the CRLF line ends of the file.
    expected += "COM5=/dev/ttyACM0\r\n";
    EXPECT_EQ(ReadText(Path()), expected);
    EXPECT_EQ(MappedDevicePath(5), "/dev/ttyACM0");
}

TEST_F(DeviceMapping, TheFirstMappingMakesTheSection)
{
    WriteText(Path(), "[PortSettings]\nPortNbr=2\n");
    SaveDeviceMapping(2, "/dev/ttyUSB1");
    EXPECT_EQ(ReadText(Path()), "[PortSettings]\nPortNbr=2\n\n[Devices]\nCOM2=/dev/ttyUSB1\n");
}

TEST_F(DeviceMapping, RemovingTakesOutOnlyThatPortsKey)
{
    WriteText(Path(), HandEdited);
    RemoveDeviceMapping(3);
    std::string expected = HandEdited;
    // 21 is the 19 characters of the entry plus CR and LF, so the whole line goes while the
    // comment above it stays.
    expected.erase(expected.find("com3 = /dev/ttyUSB0\r\n"), 21);
    EXPECT_EQ(ReadText(Path()), expected);
    EXPECT_EQ(MappedDevicePath(3), "");

    // A port that is not mapped: the file is not even rewritten.
    MakeReadOnly(Path());
    // A refused write raises EIniFileException, so returning normally from a read-only file shows
    // that no write was tried.
    RemoveDeviceMapping(7);
    EXPECT_EQ(ReadText(Path()), expected);
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

TEST_F(DeviceMapping, ARefusedWriteRaisesUnableToWriteAndChangesNothing)
{
    WriteText(Path(), HandEdited);
    MakeReadOnly(Path());
    for (const auto& change : std::vector<std::function<void()>>{[] { SaveDeviceMapping(3, "/dev/ttyUSB1"); },
                                                                 [] { SaveDeviceMapping(6, "/dev/ttyUSB1"); },
                                                                 [] { RemoveDeviceMapping(3); }}) {
        try {
            change();
            ADD_FAILURE() << "the change was written";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + Path());
        }
        EXPECT_EQ(ReadText(Path()), HandEdited);
    }
    std::filesystem::permissions(Path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

}  // namespace
