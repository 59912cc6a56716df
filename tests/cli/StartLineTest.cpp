// The line a run of wirescribe-cli starts with once the port is open: which
// device, and how the line is set.

#include "cli/RunSettings.h"
#include "devices/PortParams.h"
#include "serial/PortInfo.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// An empty Device stands for a run without --device, where the port number decides which device is
// named.
struct TStartLineCase {
    std::string Device;  // --device
    TPortSettings Settings;
    std::string Line;
};

// The codes map as the cases show: parity 0, 1, 2 print as N, O, E, and stop 0, 1, 2 as 1, 1.5, 2.
// So 5 data bits with parity 1 and stop 1 read 5O1.5.
TPortSettings Line(uint16_t port, uint32_t rate, uint16_t bits, uint8_t parity, uint8_t stop, uint8_t flow)
{
    TPortSettings settings;
    settings.PortNbr = port;
    settings.BitRate = rate;
    settings.DataLength = bits;
    settings.Parity = parity;
    settings.StopBits = stop;
    settings.FlowCntl = flow;
    return settings;
}

TEST(CliStartLine, NamesTheDeviceAndTheLineSettings)
{
    TTempFolder folder;
    WriteText(folder.File("rig.ini"), "[Devices]\nCOM3=/dev/ttyUSB0\nCOM5=TCP://rig7.lab:7002\n");
    CreateSettingsIni(folder.File("rig.ini"));
    const std::vector<TStartLineCase> cases = {
        {"", Line(3, 115200, 8, 0, 0, 0), "Port 3 opened: /dev/ttyUSB0, 115200 bit/s, 8N1, flow control none"},
        {"", Line(4, 9600, 7, 2, 2, 1),
         "Port 4 opened: " + DefaultPortDevicePath(4) + ", 9600 bit/s, 7E2, flow control hardware (CTS/RTS)"},
        {"/tmp/ttyV0", Line(3, 300, 5, 1, 1, 2), "Device opened: /tmp/ttyV0, 300 bit/s, 5O1.5, flow control XON/XOFF"},
        // A raw TCP port has no line settings of its own; RFC 2217 sets them.
        {"tcp://127.0.0.1:7002", Line(3, 115200, 8, 0, 0, 0),
         "Device opened: tcp://127.0.0.1:7002, raw TCP: the line is set at the server"},
        {"", Line(5, 115200, 8, 0, 0, 0), "Port 5 opened: TCP://rig7.lab:7002, raw TCP: the line is set at the server"},
        {"rfc2217://127.0.0.1:7001", Line(3, 57600, 8, 0, 0, 0),
         "Device opened: rfc2217://127.0.0.1:7001, 57600 bit/s, 8N1, flow control none"},
    };
    for (const TStartLineCase& c : cases) {
        TCliOptions options;
        options.DevicePath = c.Device;
        EXPECT_EQ(PortOpenedText(options, CommParamsOf(c.Settings)), c.Line);
    }
    FreeSettingsIni();
}

}  // namespace
