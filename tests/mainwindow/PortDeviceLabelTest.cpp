// The main window's port device label on its own, driven offscreen against
// a sysfs and /dev of the test's own: what the selected port opens, the
// devices coming and going, a line too long for it.

#include "mainwindow/PortDeviceLabel.h"
#include "tests/support/DeviceTreeTest.h"

#include <QWidget>

namespace {

class PortDeviceLabelTest : public TDeviceTreeTest {
protected:
    void SetUp() override
    {
        TDeviceTreeTest::SetUp();
        AddEveryKind();
    }
};

TEST_F(PortDeviceLabelTest, NamesWhatTheSelectedPortOpensAndFollowsTheDevices)
{
    WriteIni(Q("[Devices]\nCOM3=" + FtdiStable() + "\n"));
    QWidget page;
    page.resize(2000, 100);
    TPortDeviceLabel label(&page, Tree.Sources());
    label.setGeometry(8, 238, 1900, 17);
    page.show();

    label.SetPortNbr(3);
    const QString present = Q("Port 3: " + FtdiStable() + " (FTDI FT232R USB UART, present)");
    EXPECT_EQ(label.FullText(), present);
    EXPECT_EQ(label.text(), present);
    EXPECT_EQ(label.accessibleName(), present);

    label.SetPortNbr(1);
    EXPECT_EQ(label.text(), Q("Port 1: " + Tree.Dev("ttyS0") + " (on-board UART, present)"));
    label.SetPortNbr(2);
    EXPECT_EQ(label.text(), Q("Port 2: " + Tree.Dev("ttyS1") + " (no UART behind it)"));
    label.SetPortNbr(9);
    EXPECT_EQ(label.text(), Q("Port 9: " + Tree.Dev("ttyS8") + " (missing)"));

    // The adapter unplugged and back: the label follows on its own.
    label.SetPortNbr(3);
    Tree.Unplug(TFakeUsbSerial{});
    ASSERT_TRUE(ProcessEventsUntil([&] { return label.FullText().endsWith(QStringLiteral("(missing)")); }));
    EXPECT_EQ(label.FullText(), Q("Port 3: " + FtdiStable() + " (missing)"));
    Tree.AddUsbSerial(TFakeUsbSerial{});
    ASSERT_TRUE(ProcessEventsUntil([&] { return label.FullText() == present; }));

    // Too narrow: cut in the middle; the whole line stays in the accessible
    // name (no tooltip: the main window has only its two).
    label.resize(200, 17);
    EXPECT_NE(label.text(), present);
    EXPECT_TRUE(label.text().startsWith(QStringLiteral("Port 3: ")));
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("present)")));
    EXPECT_TRUE(label.toolTip().isEmpty());
    EXPECT_EQ(label.accessibleName(), present);

    label.SetPortNbr(0);
    EXPECT_EQ(label.FullText(), QStringLiteral("Port 0: no device"));
}

}  // namespace
