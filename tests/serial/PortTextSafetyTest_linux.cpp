// What a USB device says of itself reaches the Devices dialog, the port
// label, the logs and the terminal of `wirescribe-cli ports`: its names come
// out of sysfs with their control characters as \xNN, and bounded.

#include "serial/PortInfo.h"
#include "tests/serial/FakeDeviceTree.h"

#include <gtest/gtest.h>

namespace {

TEST(PortTextSafety, NamesADeviceGivesItselfAreShownSafely)
{
    TFakeDeviceTree tree;
    TFakeUsbSerial usb;
    usb.Manufacturer = "Evil\x1b]0;owned\x07 Corp";
    usb.Product = "\x1b[2J\x1b[HUART\x7f";
    usb.Serial = std::string(1000, '9');
    tree.AddUsbSerial(usb);

    const std::vector<TPortInfo> ports = ListSerialPorts(tree.Sources());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].Manufacturer, "Evil\\x1B]0;owned\\x07 Corp");
    EXPECT_EQ(ports[0].Product, "\\x1B[2J\\x1B[HUART\\x7F");
    EXPECT_EQ(ports[0].SerialNumber, std::string(256, '9') + "...");
    EXPECT_EQ(DescribeDevicePath(ports[0].Path, ports[0]),
              ports[0].Path + " (Evil\\x1B]0;owned\\x07 Corp \\x1B[2J\\x1B[HUART\\x7F, present)");
}

}  // namespace
