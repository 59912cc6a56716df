// Port discovery on Linux against a sysfs and /dev of the test's own, laid
// out as the kernel and udev lay them out; a real pseudo-terminal for the
// pty case. No device is opened.

#include "serial/CommFailureText.h"
#include "serial/PortInfo.h"
#include "tests/serial/FakeDeviceTree.h"
#include "tests/serial/RawPty.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

TPortInfo Ftdi(const TFakeDeviceTree& tree)
{
    TPortInfo info;
    info.Name = "ttyUSB0";
    info.Path = tree.Dev("ttyUSB0");
    info.StablePath = tree.ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    info.Driver = "ftdi_sio";
    info.HasUsbIds = true;
    info.VendorId = 0x0403;
    info.ProductId = 0x6001;
    info.Manufacturer = "FTDI";
    info.Product = "FT232R USB UART";
    info.SerialNumber = "A50285BI";
    info.UsbInterface = "00";
    info.Kind = TPortKind::Usb;
    info.Present = true;
    return info;
}

TPortInfo Arduino(const TFakeDeviceTree& tree)
{
    TPortInfo info;
    info.Name = "ttyACM0";
    info.Path = tree.Dev("ttyACM0");
    info.StablePath = tree.ById("usb-Arduino__www.arduino.cc__0043_75833353035351A0E0A1-if00");
    info.Driver = "cdc_acm";
    info.HasUsbIds = true;
    info.VendorId = 0x2341;
    info.ProductId = 0x0043;
    info.Manufacturer = "Arduino (www.arduino.cc)";
    info.SerialNumber = "75833353035351A0E0A1";
    info.UsbInterface = "00";
    info.Kind = TPortKind::Usb;
    info.Present = true;
    return info;
}

// Fits only a UART added with AddPnpUart, whose driver reads "serial". One added with
// AddPlatformUart reports "serial8250", so the ttyS3 test checks its fields one by one.
TPortInfo OnBoard(const TFakeDeviceTree& tree, const std::string& tty)
{
    TPortInfo info;
    info.Name = tty;
    info.Path = tree.Dev(tty);
    info.Driver = "serial";
    info.Kind = TPortKind::OnBoard;
    info.Present = true;
    return info;
}

// The machine of the tests: an FTDI adapter, an Arduino, one real UART
// (ttyS0) and three slots without one, two virtual consoles.
class PortDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tree.AddUsbSerial(TFakeUsbSerial{});
        Tree.AddUsbSerial(FakeAcm());
        Tree.AddPnpUart("ttyS0", 0, 4);  // a 16550A
        Tree.AddPnpUart("ttyS2", 1, 0);  // found by PNP, no UART answered
        Tree.AddPlatformUart("ttyS1", 0);  // legacy slots of older kernels
        Tree.AddPlatformUart("ttyS10", 0);
        Tree.AddVirtualConsole("tty0");
        Tree.AddVirtualConsole("tty1");
    }

    std::vector<TPortInfo> List() const { return ListSerialPorts(Tree.Sources()); }
    // Takes a new listing for every call. One kept from before an Unplug would still hold the
    // adapter that has gone.
    TPortInfo Inspect(const std::string& path) const { return InspectDevicePath(path, List(), Tree.Sources()); }

    // GoogleTest builds a new fixture object for each test, so what one test adds or removes does
    // not reach the next.
    TFakeDeviceTree Tree;
};

TEST_F(PortDiscovery, ListsTheAdaptersAndTheRealUartWithWhatTheSystemSays)
{
    // The order counts when vectors are compared: ttyACM0, ttyS0, ttyUSB0 is the order by name,
    // although SetUp adds the FTDI adapter first. The empty slots and the consoles must not
    // appear.
    const std::vector<TPortInfo> expected{Arduino(Tree), OnBoard(Tree, "ttyS0"), Ftdi(Tree)};
    EXPECT_EQ(List(), expected);
}

TEST_F(PortDiscovery, AnOnBoardUartOfAnOlderKernelNamesItsPlatformDriver)
{
    Tree.AddPlatformUart("ttyS3", 3);
    const std::vector<TPortInfo> ports = List();
    // The three ports of the fixture and ttyS3. This has to be an ASSERT, since ports[2] is read
    // next; by name ttyS3 falls between ttyS0 and ttyUSB0.
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[2].Name, "ttyS3");
    EXPECT_EQ(ports[2].Driver, "serial8250");
    EXPECT_EQ(ports[2].Kind, TPortKind::OnBoard);
    EXPECT_EQ(DescribeDevicePath(ports[2].Path, ports[2]), Tree.Dev("ttyS3") + " (on-board UART, present)");
}

TEST_F(PortDiscovery, ATtyWithoutANodeIsLeftOut)
{
    std::filesystem::remove(Tree.Dev("ttyS0"));
    for (const TPortInfo& info : List()) EXPECT_NE(info.Name, "ttyS0");
}

TEST_F(PortDiscovery, APathIsFoundByItsNameItsStableNameOrAnyLink)
{
    Tree.LinkInDev("myadapter", Tree.Dev("ttyUSB0"));
    // The last spelling, with "/./" in it, names the same node by a different string, so comparing
    // text alone would miss it. Each result equals the listed entry, whose Path is the node and
    // not the link that was asked about.
    for (const std::string& path :
         {Tree.Dev("ttyUSB0"), Ftdi(Tree).StablePath, Tree.Dev("myadapter"), Tree.DevRoot() + "/./ttyUSB0"})
        EXPECT_EQ(Inspect(path), Ftdi(Tree)) << path;
}

TEST_F(PortDiscovery, WhatAPathOutsideTheListingIs)
{
    const struct {
        std::string Path;
        TPortKind Kind;
        bool Present;
        std::string Text;
    } cases[] = {
        {Tree.Dev("ttyS1"), TPortKind::NoUart, false, Tree.Dev("ttyS1") + " (no UART behind it)"},
        {Tree.Dev("ttyS2"), TPortKind::NoUart, false, Tree.Dev("ttyS2") + " (no UART behind it)"},
        {Tree.Dev("ttyS5"), TPortKind::Unknown, false, Tree.Dev("ttyS5") + " (missing)"},
        {Tree.Dev("tty0"), TPortKind::Unknown, true, Tree.Dev("tty0") + " (present)"},
        {"", TPortKind::Unknown, false, " (missing)"},
    };
    for (const auto& c : cases) {
        const TPortInfo info = Inspect(c.Path);
        // A path that matches no listed port comes back as it was asked, unlike a link to a listed
        // port, which yields that port's own path.
        EXPECT_EQ(info.Path, c.Path);
        EXPECT_EQ(info.Kind, c.Kind) << c.Path;
        EXPECT_EQ(info.Present, c.Present) << c.Path;
        EXPECT_EQ(DescribeDevicePath(c.Path, info), c.Text);
    }
}

TEST_F(PortDiscovery, APseudoTerminalIsNotListedButKnownForWhatItIs)
{
    int master = -1;
    std::string slave;
    ASSERT_NO_FATAL_FAILURE(OpenRawPty(master, slave));
    // What a virtual null-modem makes: its own link to the pty, and the
    // user's name for it. The link is the test's, so the far end going can
    // remove it: the pty's number itself is taken again at once by whatever
    // test opens the next pty.
    Tree.LinkInDev("vmodem-a", slave);
    Tree.LinkInDev("ttyV0", Tree.Dev("vmodem-a"));

    for (const TPortInfo& info : List()) EXPECT_NE(info.Path, Tree.Dev("ttyV0"));
    const TPortInfo info = Inspect(Tree.Dev("ttyV0"));
    EXPECT_EQ(info.Kind, TPortKind::PseudoTerminal);
    EXPECT_TRUE(info.Present);
    EXPECT_EQ(DescribeDevicePath(Tree.Dev("ttyV0"), info), Tree.Dev("ttyV0") + " (pseudo-terminal, present)");

    // The far end gone, and its link with it: the name leads nowhere.
    close(master);
    std::filesystem::remove(Tree.Dev("vmodem-a"));
    EXPECT_EQ(DescribeDevicePath(Tree.Dev("ttyV0"), Inspect(Tree.Dev("ttyV0"))), Tree.Dev("ttyV0") + " (missing)");
}

TEST_F(PortDiscovery, AnAdapterVanishesAndComesBack)
{
    const std::string stable = Ftdi(Tree).StablePath;
    ASSERT_EQ(Inspect(stable), Ftdi(Tree));

    // Both the stable name and the node must now read as missing, so neither may be answered from
    // an earlier scan.
    Tree.Unplug(TFakeUsbSerial{});
    const std::vector<TPortInfo> without{Arduino(Tree), OnBoard(Tree, "ttyS0")};
    EXPECT_EQ(List(), without);
    EXPECT_FALSE(Inspect(stable).Present);
    EXPECT_EQ(DescribeDevicePath(stable, Inspect(stable)), stable + " (missing)");
    EXPECT_FALSE(Inspect(Tree.Dev("ttyUSB0")).Present);

    // The same defaults give the adapter its old tty and stable name again, so the path held since
    // the start works without being chosen anew.
    Tree.AddUsbSerial(TFakeUsbSerial{});
    const std::vector<TPortInfo> with{Arduino(Tree), OnBoard(Tree, "ttyS0"), Ftdi(Tree)};
    EXPECT_EQ(List(), with);
    EXPECT_EQ(DescribeDevicePath(stable, Inspect(stable)), stable + " (FTDI FT232R USB UART, present)");
}

TEST_F(PortDiscovery, ASecondAdapterOfTheSameKindKeepsItsOwnStableName)
{
    // Fields not set here keep the first adapter's values. The two differ in tty, USB position,
    // serial number and stable name.
    TFakeUsbSerial second;
    second.Tty = "ttyUSB1";
    second.UsbDevice = "1-3";
    second.Serial = "B1";
    second.ById = "usb-FTDI_FT232R_USB_UART_B1-if00-port0";
    Tree.AddUsbSerial(second);
    const std::vector<TPortInfo> ports = List();
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[3].Name, "ttyUSB1");
    EXPECT_EQ(ports[3].StablePath, Tree.ById(second.ById));
    EXPECT_EQ(ports[3].SerialNumber, "B1");
    EXPECT_EQ(Inspect(Tree.ById(second.ById)).Name, "ttyUSB1");
}

// A dual-channel adapter (FT2232H): one USB device, two interfaces, a tty
// each. The IDs and the serial number are the device's and so the same for
// both; the interface number tells them apart.
TEST_F(PortDiscovery, EachChannelOfADualAdapterNamesItsInterface)
{
    TFakeUsbSerial a = FakeDualChannel("00");
    a.Tty = "ttyUSB1";
    a.UsbDevice = "1-5";
    TFakeUsbSerial b = FakeDualChannel("01");
    b.Tty = "ttyUSB2";
    b.UsbDevice = "1-5";
    Tree.AddUsbSerial(a);
    Tree.AddUsbSerial(b);
    const TPortInfo first = Inspect(Tree.Dev("ttyUSB1"));
    const TPortInfo second = Inspect(Tree.Dev("ttyUSB2"));
    EXPECT_EQ(first.UsbInterface, "00");
    EXPECT_EQ(second.UsbInterface, "01");
    EXPECT_EQ(first.SerialNumber, second.SerialNumber);
    EXPECT_EQ(UsbIdText(second), "0403:6010");
    EXPECT_EQ(second.StablePath, Tree.ById(b.ById));
    EXPECT_EQ(UsbPortOf(first, Tree.Sources()), UsbPortOf(second, Tree.Sources()));
}

TEST_F(PortDiscovery, AnAdapterWithoutNamesOrStableNameIsStillListed)
{
    TFakeUsbSerial bare;
    bare.Tty = "ttyUSB3";
    bare.UsbDevice = "1-4";
    bare.Driver = "ch341";
    bare.VendorId = "1a86";
    bare.ProductId = "7523";
    bare.Manufacturer = bare.Product = bare.Serial = bare.ById = "";
    Tree.AddUsbSerial(bare);
    const TPortInfo info = Inspect(Tree.Dev("ttyUSB3"));
    EXPECT_TRUE(info.Present);
    EXPECT_EQ(info.Driver, "ch341");
    EXPECT_EQ(info.StablePath, "");
    // The ids are written as vendor:product in four hex digits each. With no names to show, the
    // description uses them where the FTDI adapter shows its maker and product.
    EXPECT_EQ(UsbIdText(info), "1a86:7523");
    EXPECT_EQ(DescribeDevicePath(info.Path, info), Tree.Dev("ttyUSB3") + " (USB 1a86:7523, present)");
}

TEST_F(PortDiscovery, MissingRootsListNothing)
{
    // Neither folder exists. The scan must come back empty; an exception would fail the test.
    TPortSources nowhere;
    nowhere.SysRoot = Tree.Sys() + "/none";
    nowhere.DevRoot = Tree.DevRoot() + "/none";
    EXPECT_TRUE(ListSerialPorts(nowhere).empty());
}

TEST_F(PortDiscovery, PortNIsTtySnMinusOneUnderTheDevRoot)
{
    EXPECT_EQ(DefaultPortDevicePath(1, Tree.Sources()), Tree.Dev("ttyS0"));
    // The path is worked out from the number alone: 10 - 1 = 9 gives ttyS9, though the tree has no
    // such node.
    EXPECT_EQ(DefaultPortDevicePath(10, Tree.Sources()), Tree.Dev("ttyS9"));
    EXPECT_EQ(DefaultPortDevicePath(3), "/dev/ttyS2");
}

// The real /sys and /dev of this machine: whatever it has, nothing is
// opened. The rules themselves are checked above, on trees of the tests' own.
TEST(PortDiscoveryOfThisMachine, ListsOnlyPresentDevicesUnderDev)
{
    const std::vector<TPortInfo> ports = ListSerialPorts();
    // With no ports the loop below would check nothing and still pass; skipping makes that visible
    // in the results.
    if (ports.empty())
        GTEST_SKIP() << "this machine has no serial device the kernel lists (no USB adapter, no UART found): "
                        "nothing to look at";
    for (const TPortInfo& info : ports) {
        EXPECT_TRUE(info.Present) << info.Name;
        // Compares just the first five characters; a shorter path compares unequal and does not
        // throw.
        EXPECT_EQ(info.Path.compare(0, 5, "/dev/"), 0) << info.Path;
        EXPECT_NE(info.Kind, TPortKind::NoUart) << info.Name;
    }
}

TEST(OpenFailureWordsOnLinux, NameTheDialoutRemedyAndTheSystemsText)
{
    EXPECT_EQ(CommPermissionRemedy(), "To use serial devices, add your user to the dialout group: "
                                      "sudo usermod -aG dialout $USER, then log in again.");
    EXPECT_EQ(SystemErrorMessage(EIO), "Input/output error");
    EXPECT_EQ(CommFailureText({TCommFailure::AccessDenied, EACCES, "/dev/ttyUSB0", ""}),
              "Permission denied for /dev/ttyUSB0. To use serial devices, add your user to the dialout group: "
              "sudo usermod -aG dialout $USER, then log in again.");
    EXPECT_EQ(CommFailureText({TCommFailure::Other, EIO, "/dev/ttyS0", ""}),
              "The device /dev/ttyS0 could not be opened: Input/output error (system error 5).");
}

}  // namespace
