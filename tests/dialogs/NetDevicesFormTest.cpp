// Network ports in the Devices dialog: mapped
// URLs are listed with their state, which is checked only when asked; a URL
// is mapped from the dialog, a malformed one refused with the reason. A real
// ser2net on 127.0.0.1 answers the checks.

#include "serial/Comm32Pas.h"
#include "serial/CommFailureText.h"
#include "tests/support/DeviceTreeTest.h"
#include "tests/support/Ser2Net.h"

#include <QTest>

namespace {

using devices_dialog::RowOf;
using devices_dialog::Select;
using devices_dialog::Texts;

class NetDevicesFormTest : public TDeviceTreeTest {
protected:
    void SetUp() override
    {
        TDeviceTreeTest::SetUp();
        ForgetNetDeviceStates();
        Tree.AddUsbSerial(TFakeUsbSerial{});
        Nobody = "tcp://127.0.0.1:" + std::to_string(FreeTcpPort());
    }

    int Run(TDevicesForm& form, std::function<void(TDevicesForm&)> script, int32_t port = 1)
    {
        devices_dialog::Script(Ui, std::move(script));
        return form.Execute(port);
    }

    std::string Nobody;  // a port nothing listens on
};

TEST_F(NetDevicesFormTest, MappedUrlsAreListedWithTheirStateCheckedOnlyWhenAsked)
{
    TSer2Net server;
    const std::string good = server.Rfc2217Url();
    const std::string bad = "rfc2217://rig7.lab";
    // One URL that answers, one that is refused and one without a port number. The last is listed
    // all the same, with its driver column empty.
    WriteIni(Q("[Devices]\nCOM3=" + good + "\nCOM4=" + Nobody + "\nCOM5=" + bad + "\n"));
    TDevicesForm form(nullptr, Tree.Sources());
    Run(form, [&](TDevicesForm& d) {
        EXPECT_EQ(Texts(d, good), (QStringList{Q(good), "3", "not checked", "", "rfc2217", "", "", "", ""}));
        EXPECT_EQ(Texts(d, Nobody), (QStringList{Q(Nobody), "4", "not checked", "", "tcp", "", "", "", ""}));
        EXPECT_EQ(Texts(d, bad), (QStringList{Q(bad), "5", "not checked", "", "", "", "", "", ""}));
        // The listing is read again every second: still nobody asked.
        d.Refresh();
        EXPECT_EQ(Texts(d, good)[2], QStringLiteral("not checked"));

        Select(d, good);
        EXPECT_EQ(d.DetailsLabel->text(),
                  Q(good + " (RFC 2217 network port, not checked)\nDriver: rfc2217\nPort 3 opens it."));
        ASSERT_TRUE(d.CheckBtn->isEnabled());
        QTest::mouseClick(d.CheckBtn, Qt::LeftButton);
        // Nothing waits between the click and this line, so the check has to be finished when the
        // click returns.
        EXPECT_EQ(Texts(d, good)[2], QStringLiteral("reachable"));
        EXPECT_EQ(d.DetailsLabel->text(),
                  Q(good + " (RFC 2217 network port, reachable)\nDriver: rfc2217\nPort 3 opens it."));

        Select(d, Nobody);
        QTest::mouseClick(d.CheckBtn, Qt::LeftButton);
        EXPECT_EQ(Texts(d, Nobody)[2], QStringLiteral("refused"));
        // Showing the new state must not lose the selection.
        EXPECT_EQ(d.SelectedRow()->Path, Nobody);

        Select(d, bad);
        EXPECT_FALSE(d.CheckBtn->isEnabled());
        EXPECT_EQ(d.DetailsLabel->text(), Q(bad + " (network port, address not valid, not checked)\nPort 5 opens it."));

        Select(d, Tree.Dev("ttyUSB0"));
        // A local serial device has no network address to check.
        EXPECT_FALSE(d.CheckBtn->isEnabled());
    });
    // A refused check is reported in the row alone, without a message box.
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(NetDevicesFormTest, AUrlTypedInIsMappedFromTheKeyboard)
{
    // An unrelated section, to show later that mapping a URL keeps the rest of the file.
    WriteIni(QStringLiteral("[PortSettings]\nPortNbr=2\n"));
    TDevicesForm form(nullptr, Tree.Sources());
    const std::string url = "rfc2217://[::1]:7001";
    Run(
        form,
        [&](TDevicesForm& d) {
            d.activateWindow();
            // Alt shortcuts reach the dialog's controls only when its window is active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
            EXPECT_FALSE(d.MapUrlBtn->isEnabled());
            EXPECT_EQ(d.UrlEdit->accessibleName(), QStringLiteral("Network port URL"));
            QTest::keyClick(&d, Qt::Key_N, Qt::AltModifier);  // &Network port
            ASSERT_TRUE(d.UrlEdit->hasFocus());
            QTest::keyClicks(d.UrlEdit, Q(url));
            EXPECT_TRUE(d.MapUrlBtn->isEnabled());
            QTest::keyClick(&d, Qt::Key_M, Qt::AltModifier);  // &Map URL
            // A Qt button pressed by its shortcut clicks after a short animation, so the mapping
            // and the new selection are polled for instead of tested at once.
            EXPECT_TRUE(ProcessEventsUntil([&] { return MappedDevicePath(2) == url; }));
            EXPECT_TRUE(ProcessEventsUntil([&] { return d.SelectedRow() && d.SelectedRow()->Path == url; }));
            EXPECT_TRUE(d.UrlEdit->text().isEmpty());
            EXPECT_EQ(Texts(d, url), (QStringList{Q(url), "2", "not checked", "", "rfc2217", "", "", "", ""}));
        },
        2);
    EXPECT_EQ(ReadIni(), Q("[PortSettings]\nPortNbr=2\n\n[Devices]\nCOM2=" + url + "\n"));
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(NetDevicesFormTest, AMalformedUrlIsRefusedSayingWhy)
{
    // Run works on port 1 by default, the very port mapped here, so a malformed text that got
    // through would change this line.
    const QString before = QStringLiteral("[Devices]\nCOM1=/dev/ttyUSB0\n");
    WriteIni(before);
    TDevicesForm form(nullptr, Tree.Sources());
    Run(form, [&](TDevicesForm& d) {
        // Three different faults: no port number, an IPv6 address without brackets, and a device
        // path with no URL scheme.
        for (const char* text : {"tcp://rig7.lab", "rfc2217://::1:7001", "/dev/ttyUSB1"}) {
            d.UrlEdit->setText(QString::fromLatin1(text));
            QTest::mouseClick(d.MapUrlBtn, Qt::LeftButton);
            EXPECT_EQ(d.UrlEdit->text(), QString::fromLatin1(text));  // kept, to be mended
        }
    });
    // One box for each text, in the order they were entered.
    ASSERT_EQ(Ui.Boxes.size(), 3u);
    EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(Ui.Boxes[0].Text,
              QStringLiteral("tcp://rig7.lab is not a network port address: the port number is missing. Write "
                             "rfc2217://HOST:PORT or tcp://HOST:PORT (an IPv6 address in brackets: [::1]:7001)."));
    EXPECT_TRUE(Ui.Boxes[1].Text.contains(QStringLiteral("an IPv6 address goes in brackets")));
    EXPECT_TRUE(Ui.Boxes[2].Text.contains(QStringLiteral("it does not begin with rfc2217:// or tcp://")));
    EXPECT_EQ(ReadIni(), before);
}

}  // namespace
