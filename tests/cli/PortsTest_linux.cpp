// `wirescribe-cli ports` on a device tree of the test's own: the rows of the
// Devices dialog, one a line, with the port numbers that open each.

#include "cli/Ports.h"
#include "settings/LoggerTypes.h"

#include "tests/rtl/TempFolder.h"
#include "tests/serial/FakeDeviceTree.h"

#include <gtest/gtest.h>

namespace {

class CliPorts : public ::testing::Test {
protected:
    void SetUp() override { CreateSettingsIni(Ini.File("wirescribe.ini")); }
    void TearDown() override { FreeSettingsIni(); }

    TTempFolder Ini;
    TFakeDeviceTree Tree;
};

TEST_F(CliPorts, EachDeviceWithThePortsThatOpenItThenMappedPathsNotListed)
{
    Tree.AddPnpUart("ttyS0", 0, 4);
    Tree.AddPnpUart("ttyS1", 1, 0);  // no UART: not listed
    Tree.AddUsbSerial(TFakeUsbSerial{});
    Tree.AddUsbSerial(FakeAcm());
    WriteText(Ini.File("wirescribe.ini"), "[Devices]\nCOM3=" + Tree.ById(TFakeUsbSerial{}.ById) + "\nCOM4="
                                              + Tree.Dev("ttyUSB7") + "\nCOM6=" + Tree.Dev("ttyUSB7") + "\n");
    const std::vector<std::string> expected{
        "No port: " + Tree.Dev("ttyACM0") + " (Arduino (www.arduino.cc), present)",
        "Port 1: " + Tree.Dev("ttyS0") + " (on-board UART, present)",
        "Port 3: " + Tree.Dev("ttyUSB0") + " (FTDI FT232R USB UART, present)",
        "Ports 4, 6: " + Tree.Dev("ttyUSB7") + " (missing)",
    };
    EXPECT_EQ(PortLines(Tree.Sources()), expected);
    // Listing reads; it never writes the settings file.
    EXPECT_EQ(Ini.Names(), std::vector<std::string>{"wirescribe.ini"});
}

TEST_F(CliPorts, NoDevicesAndNoSettingsFileListNothingAndWriteNothing)
{
    EXPECT_TRUE(PortLines(Tree.Sources()).empty());
    EXPECT_TRUE(Ini.Names().empty());
}

}  // namespace
