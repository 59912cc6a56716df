// `wirescribe-cli ports` prints paths from the settings file and names from
// the system: none of them reaches the terminal as a control.

#include "cli/Ports.h"
#include "settings/LoggerTypes.h"

#include "tests/rtl/TempFolder.h"
#include "tests/serial/FakeDeviceTree.h"

#include <gtest/gtest.h>

namespace {

TEST(CliPortsSafety, PathsFromTheSettingsFileAreShownWithTheirControlsAsCodes)
{
    TTempFolder ini;
    TFakeDeviceTree tree;
    WriteText(ini.File("wirescribe.ini"), "[Devices]\nCOM4=" + tree.Dev("x\x1b[31mred\x07") + "\n");
    CreateSettingsIni(ini.File("wirescribe.ini"));
    EXPECT_EQ(PortLines(tree.Sources()),
              std::vector<std::string>{"Port 4: " + tree.Dev("x\\x1B[31mred\\x07") + " (missing)"});
    FreeSettingsIni();
}

}  // namespace
