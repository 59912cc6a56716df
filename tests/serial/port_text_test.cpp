// The texts shown of devices and of open failures, and the listing's order:
// the same on every platform.

#include "serial/CommFailureText.h"
#include "serial/PortInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TPortInfo Usb(const std::string& manufacturer, const std::string& product, bool ids = true)
{
    TPortInfo info;
    info.Kind = TPortKind::Usb;
    info.Present = true;
    // Without ids both numbers are 0 as well as the flag being false, as for a USB device whose
    // ids could not be read.
    info.HasUsbIds = ids;
    info.VendorId = ids ? 0x0403 : 0;
    info.ProductId = ids ? 0x6001 : 0;
    info.Manufacturer = manufacturer;
    info.Product = product;
    return info;
}

// Only the fields given here are set, so the USB names and ids keep their defaults. Driver and
// device name matter to the rows of kind Other, where the driver is shown if there is one and the
// device name if not.
TPortInfo OfKind(TPortKind kind, bool present, const std::string& driver = "", const std::string& deviceName = "")
{
    TPortInfo info;
    info.Kind = kind;
    info.Present = present;
    info.Driver = driver;
    info.DeviceName = deviceName;
    return info;
}

TEST(PortTexts, DescribeADeviceInAFewWords)
{
    // Names come before ids: 0403:6001 shows only when maker and product are both empty, and a
    // bare "USB" is left when there are no ids either. A missing on-board port still has its kind,
    // but its line says just "missing". A port with no UART behind it gets neither "present" nor
    // "missing".
    const struct {
        TPortInfo Info;
        std::string Kind;
        std::string Line;
    } cases[] = {
        {Usb("FTDI", "FT232R USB UART"), "FTDI FT232R USB UART", "P (FTDI FT232R USB UART, present)"},
        {Usb("Silicon Labs", "CP2102 USB to UART Bridge Controller"),
         "Silicon Labs CP2102 USB to UART Bridge Controller",
         "P (Silicon Labs CP2102 USB to UART Bridge Controller, present)"},
        // The maker said once when the product name already has it.
        {Usb("Prolific", "Prolific USB-Serial Controller"), "Prolific USB-Serial Controller",
         "P (Prolific USB-Serial Controller, present)"},
        {Usb("Arduino (www.arduino.cc)", ""), "Arduino (www.arduino.cc)", "P (Arduino (www.arduino.cc), present)"},
        {Usb("", "USB Serial"), "USB Serial", "P (USB Serial, present)"},
        {Usb("", ""), "USB 0403:6001", "P (USB 0403:6001, present)"},
        {Usb("", "", false), "USB", "P (USB, present)"},
        {OfKind(TPortKind::OnBoard, true, "serial"), "on-board UART", "P (on-board UART, present)"},
        {OfKind(TPortKind::NoUart, false), "no UART behind it", "P (no UART behind it)"},
        {OfKind(TPortKind::PseudoTerminal, true), "pseudo-terminal", "P (pseudo-terminal, present)"},
        {OfKind(TPortKind::Other, true, "rfcomm"), "rfcomm", "P (rfcomm, present)"},
        {OfKind(TPortKind::Other, true, "", "\\Device\\VCP0"), "\\Device\\VCP0", "P (\\Device\\VCP0, present)"},
        {OfKind(TPortKind::Unknown, true), "", "P (present)"},
        {OfKind(TPortKind::Unknown, false), "", "P (missing)"},
        {OfKind(TPortKind::OnBoard, false, "serial"), "on-board UART", "P (missing)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescribeKind(c.Info), c.Kind);
        EXPECT_EQ(DescribeDevicePath("P", c.Info), c.Line);
    }
}

TEST(PortTexts, UsbIdsAreFourLowerCaseHexDigitsEach)
{
    TPortInfo info = Usb("", "");
    info.VendorId = 0x1A86;
    info.ProductId = 0x7;
    // 0x7 is padded to 0007, and the hex letter of 0x1A86 comes out in lower case.
    EXPECT_EQ(UsbIdText(info), "1a86:0007");
    // The flag decides, not the numbers: both ids are still set here, yet the text is empty.
    info.HasUsbIds = false;
    EXPECT_EQ(UsbIdText(info), "");
}

TEST(PortTexts, NamesSortWithTheirNumbersAsNumbers)
{
    std::vector<std::string> names{"ttyUSB10", "ttyS10", "COM10", "ttyS2",  "ttyUSB1", "COM9",
                                   "ttyACM0",  "ttyS0",  "COM1",  "ttyS02", "ttyAMA0", "ttyUSB0"};
    std::sort(names.begin(), names.end(), PortNameLess);
    const std::vector<std::string> expected{"COM1",   "COM9",  "COM10",  "ttyACM0", "ttyAMA0", "ttyS0",
                                            "ttyS02", "ttyS2", "ttyS10", "ttyUSB0", "ttyUSB1", "ttyUSB10"};
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(PortNameLess("ttyS1", "ttyS1"));
    EXPECT_TRUE(PortNameLess("tty", "ttyS"));
    EXPECT_FALSE(PortNameLess("ttyS", "tty"));
}

TEST(OpenFailureWords, SayWhyInTheUsersTerms)
{
    const struct {
        TCommFailureInfo Failure;
        std::string Text;
    } cases[] = {
        {{TCommFailure::None, 0, "/dev/ttyUSB0", ""}, ""},
        {{TCommFailure::NotFound, 2, "/dev/ttyUSB0", ""}, "The device /dev/ttyUSB0 does not exist."},
        {{TCommFailure::NotFound, 2, "", ""}, "The device does not exist."},
        {{TCommFailure::InUse, 11, "/dev/ttyUSB0", ""}, "The device /dev/ttyUSB0 is in use by another program."},
        {{TCommFailure::NotSerial, 25, "/tmp/notes.txt", ""}, "/tmp/notes.txt is not a serial device."},
        {{TCommFailure::NotSerial, 25, "", ""}, "The path is not a serial device."},
        {{TCommFailure::SettingRefused, 0, "/dev/pts/3", "7 data bits"},
         "The device /dev/pts/3 refused a line setting: 7 data bits."},
        {{TCommFailure::SettingRefused, 0, "\\\\.\\COM3", ""}, "The device \\\\.\\COM3 refused the line settings."},
        {{TCommFailure::Gone, 5, "/dev/ttyACM0", ""}, "The device /dev/ttyACM0 vanished while it was being opened."},
        {{TCommFailure::Other, 0, "/dev/ttyS4", ""}, "The device /dev/ttyS4 could not be opened."},
        {{TCommFailure::AccessDenied, 13, "/dev/ttyUSB0", ""},
         "Permission denied for /dev/ttyUSB0. " + CommPermissionRemedy()},
        {{TCommFailure::AccessDenied, 13, "", ""}, "Permission denied. " + CommPermissionRemedy()},
    };
    for (const auto& c : cases) EXPECT_EQ(CommFailureText(c.Failure), c.Text);
    EXPECT_FALSE(CommPermissionRemedy().empty());
}

TEST(OpenFailureWords, AnOtherFailureGivesTheSystemsWordsAndNumber)
{
    const int code = 1;  // EPERM on Linux, ERROR_INVALID_FUNCTION on Windows: both have a text
    // The system's wording differs between platforms, so the expected text is put together from
    // the same call.
    const std::string message = SystemErrorMessage(code);
    // Stops the test here if there is no message, since the sentence below would then have nothing
    // between the colon and the number.
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(CommFailureText({TCommFailure::Other, code, "X", ""}),
              "The device X could not be opened: " + message + " (system error 1).");
}

}  // namespace
