// The Devices dialog, driven offscreen against a
// sysfs and /dev of the test's own: what is listed, mapping a port to a
// device, removing a mapping, an unwritable settings file, devices coming
// and going while the dialog is open.

#include "tests/support/DeviceTreeTest.h"

#include <QAccessible>
#include <QTest>

#include <filesystem>

namespace {

using devices_dialog::RowOf;
using devices_dialog::Select;
using devices_dialog::Texts;

class DevicesFormTest : public TDeviceTreeTest {
protected:
    void SetUp() override
    {
        TDeviceTreeTest::SetUp();
        AddEveryKind();
    }

    // Runs the dialog with `script` operating it, then closes it with Close.
    int Run(TDevicesForm& form, std::function<void(TDevicesForm&)> script)
    {
        devices_dialog::Script(Ui, std::move(script));
        return form.Execute();
    }

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const TShownBox& box : Ui.Boxes) texts << box.Text;
        return texts;
    }
};

TEST_F(DevicesFormTest, ListsTheDevicesWithWhatTheSystemSaysAndTheirPorts)
{
    WriteIni(Q("[Devices]\nCOM3=" + FtdiStable() + "\nCOM4=" + Tree.Dev("ttyUSB7") + "\nCOM6=" + Tree.Dev("ttyUSB7")
               + "\n"));
    TDevicesForm form(nullptr, Tree.Sources());
    Run(form, [&](TDevicesForm& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Serial Devices"));
        ASSERT_EQ(d.DeviceList->topLevelItemCount(), 4);
        // Listed devices in name order, then the mapped path that is missing.
        EXPECT_EQ(RowOf(d, Arduino()), 0);
        EXPECT_EQ(RowOf(d, Tree.Dev("ttyS0")), 1);
        EXPECT_EQ(RowOf(d, Ftdi()), 2);
        EXPECT_EQ(RowOf(d, Tree.Dev("ttyUSB7")), 3);

        EXPECT_EQ(Texts(d, Ftdi()), (QStringList{Q(Ftdi()), "3", "present", Q(FtdiStable()), "ftdi_sio", "0403:6001",
                                                 "FTDI", "FT232R USB UART", "A50285BI"}));
        EXPECT_EQ(Texts(d, Arduino()),
                  (QStringList{Q(Arduino()), "", "present", Q(ArduinoStable()), "cdc_acm", "2341:0043",
                               "Arduino (www.arduino.cc)", "", "75833353035351A0E0A1"}));
        // Port 1 opens /dev/ttyS0 by default; port 2's ttyS1 has no UART and no row.
        EXPECT_EQ(Texts(d, Tree.Dev("ttyS0")),
                  (QStringList{Q(Tree.Dev("ttyS0")), "1", "present", "", "serial", "", "", "", ""}));
        EXPECT_EQ(Texts(d, Tree.Dev("ttyUSB7")),
                  (QStringList{Q(Tree.Dev("ttyUSB7")), "4, 6", "missing", "", "", "", "", "", ""}));

        // Port 1 is chosen and the device it opens selected.
        EXPECT_EQ(d.ChosenPortNbr(), 1);
        EXPECT_EQ(d.SelectedRow(), &d.Rows()[1]);
        EXPECT_EQ(d.DetailsLabel->text(),
                  Q(Tree.Dev("ttyS0") + " (on-board UART, present)\nDriver: serial\nPort 1 opens it."));
        Select(d, Ftdi());
        EXPECT_EQ(d.DetailsLabel->text(),
                  Q(Ftdi() + " (FTDI FT232R USB UART, present)\nStable name: " + FtdiStable()
                    + "\nDriver: ftdi_sio   USB ID: 0403:6001   Serial number: A50285BI\nPort 3 opens it."));
        EXPECT_EQ(d.DetailsLabel->accessibleDescription(), d.DetailsLabel->text());
        EXPECT_EQ(d.ChosenPortNbr(), 3);  // the port mapped to it comes up
        EXPECT_TRUE(d.RemoveBtn->isEnabled());
        const QString where = "Port numbers are mapped to devices in section [Devices] of " + IniPath() + ".";
        EXPECT_EQ(d.FileLabel->accessibleName(), where);
        EXPECT_EQ(d.FileLabel->toolTip(), where);
        // Shown whole where it fits, else cut in the middle.
        const QString shown = d.FileLabel->text();
        EXPECT_TRUE(shown == where
                    || (shown.startsWith("Port numbers are mapped to devices in section [Devices] of ")
                        && shown.endsWith("wirescribe.ini.")))
            << shown.toStdString();
        EXPECT_LE(d.FileLabel->fontMetrics().horizontalAdvance(shown), d.FileLabel->width());
    });
    EXPECT_TRUE(BoxTexts().isEmpty());
}

TEST_F(DevicesFormTest, SavingWritesThePortAndTheStableNameExactly)
{
    const QString before =
        QStringLiteral("; bench settings\n[PortSettings]\nPortNbr=5\n; devices below\n[Devices]\nCOM2=/dev/other\n");
    WriteIni(before);
    TDevicesForm form(nullptr, Tree.Sources());
    Run(form, [&](TDevicesForm& d) {
        Select(d, Ftdi());
        d.PortCombo->setCurrentIndex(4);
        QTest::mouseClick(d.SaveBtn, Qt::LeftButton);
        EXPECT_EQ(ReadIni(), before + Q("COM5=" + FtdiStable() + "\n"));
        EXPECT_EQ(Texts(d, Ftdi())[1], QStringLiteral("5"));
        EXPECT_EQ(d.SelectedRow()->Path, Ftdi());  // the list was rebuilt around the same device

        // A device without a stable name is written by its path; the same port
        // number again replaces its line.
        Select(d, Tree.Dev("ttyS0"));
        d.PortCombo->setCurrentIndex(4);
        QTest::mouseClick(d.SaveBtn, Qt::LeftButton);
        EXPECT_EQ(ReadIni(), before + Q("COM5=" + Tree.Dev("ttyS0") + "\n"));
        EXPECT_EQ(Texts(d, Tree.Dev("ttyS0"))[1], QStringLiteral("1, 5"));
        EXPECT_EQ(Texts(d, Ftdi())[1], QStringLiteral(""));
    });
    EXPECT_EQ(MappedDevicePath(5), Tree.Dev("ttyS0"));
    EXPECT_TRUE(BoxTexts().isEmpty());
}

TEST_F(DevicesFormTest, EverythingWorksFromTheKeyboard)
{
    WriteIni(QStringLiteral("[PortSettings]\nPortNbr=1\n"));
    TDevicesForm form(nullptr, Tree.Sources());
    const int result = Run(form, [&](TDevicesForm& d) {
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        // The list has the focus as soon as the dialog opens, so the keys below need no mouse
        // click first.
        EXPECT_TRUE(d.DeviceList->hasFocus());
        QTest::keyClick(d.DeviceList, Qt::Key_End);  // the last row: ttyUSB0
        EXPECT_EQ(d.SelectedRow()->Path, Ftdi());
        QTest::keyClick(&d, Qt::Key_O, Qt::AltModifier);  // P&ort
        EXPECT_TRUE(d.PortCombo->hasFocus());
        // No port opens ttyUSB0 yet, so selecting it left the port at 1; two steps down give 3.
        QTest::keyClick(d.PortCombo, Qt::Key_Down);
        QTest::keyClick(d.PortCombo, Qt::Key_Down);
        EXPECT_EQ(d.ChosenPortNbr(), 3);
        // Qt animates a button's press before its click.
        QTest::keyClick(&d, Qt::Key_S, Qt::AltModifier);  // &Save Mapping
        EXPECT_TRUE(ProcessEventsUntil([&] { return MappedDevicePath(3) == FtdiStable(); }));
        // Alt+R does nothing while the button is disabled, so the test waits until Remove is
        // enabled and the animated press of Save has ended.
        EXPECT_TRUE(ProcessEventsUntil([&] { return d.RemoveBtn->isEnabled() && !d.SaveBtn->isDown(); }));
        QTest::keyClick(&d, Qt::Key_R, Qt::AltModifier);  // &Remove Mapping
        EXPECT_TRUE(ProcessEventsUntil([&] { return MappedDevicePath(3).empty(); }));
        QTest::keyClick(&d, Qt::Key_V, Qt::AltModifier);  // De&vices
        EXPECT_TRUE(d.DeviceList->hasFocus());
        // Closes the dialog as a cancel, which Execute returns as mrCancel. The mapping changes
        // were written when their buttons were pressed, so cancelling takes nothing back.
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(result, mrCancel);
    // Saving created the section with a blank line before it. Removing takes out the key's line
    // alone, so the empty section stays.
    EXPECT_EQ(ReadIni(), QStringLiteral("[PortSettings]\nPortNbr=1\n\n[Devices]\n"));
}

TEST_F(DevicesFormTest, RemovingTakesOutOnlyThatPortsLine)
{
    // CR LF line ends, a comment right above the mapping and a section after it: all must survive
    // byte for byte when the COM3 line goes.
    const QString before = Q("[Devices]\r\n; the FTDI cable\r\nCOM3=" + FtdiStable() + "\r\nCOM4=" + ArduinoStable()
                             + "\r\n[PortSettings]\r\nPortNbr=3\r\n");
    WriteIni(before);
    TDevicesForm form(nullptr, Tree.Sources());
    Run(form, [&](TDevicesForm& d) {
        Select(d, Ftdi());
        ASSERT_EQ(d.ChosenPortNbr(), 3);
        QTest::mouseClick(d.RemoveBtn, Qt::LeftButton);
        QString expected = before;
        expected.remove(Q("COM3=" + FtdiStable() + "\r\n"));
        EXPECT_EQ(ReadIni(), expected);
        EXPECT_EQ(Texts(d, Ftdi())[1], QStringLiteral(""));
        EXPECT_EQ(Texts(d, Arduino())[1], QStringLiteral("4"));
        // Port 3 maps nothing now: nothing to remove.
        EXPECT_FALSE(d.RemoveBtn->isEnabled());
        // Save needs a selected device, and the adapter is still selected; it does not depend on a
        // mapping.
        EXPECT_TRUE(d.SaveBtn->isEnabled());
    });
    EXPECT_TRUE(BoxTexts().isEmpty());
}

TEST_F(DevicesFormTest, AnUnwritableSettingsFileGivesTheWrittenErrorAndChangesNothing)
{
    const QString before = Q("[Devices]\nCOM3=" + FtdiStable() + "\n");
    WriteIni(before);
    MakeReadOnly(IniPath().toStdString());
    TDevicesForm form(nullptr, Tree.Sources());
    Run(form, [&](TDevicesForm& d) {
        // A copy, taken before any click, to compare with the rows after both failed writes.
        const std::vector<TDeviceRow> rows = d.Rows();
        Select(d, Arduino());
        // Index 6 is port 7, which has no mapping yet, so a save that seemed to work would show as
        // a new port in the Arduino's row.
        d.PortCombo->setCurrentIndex(6);
        QTest::mouseClick(d.SaveBtn, Qt::LeftButton);
        Select(d, Ftdi());
        ASSERT_EQ(d.ChosenPortNbr(), 3);
        QTest::mouseClick(d.RemoveBtn, Qt::LeftButton);
        // One box for the failed save and one for the failed removal, both with the same text. The
        // dialog stays open after each.
        EXPECT_EQ(BoxTexts(), QStringList({"Unable to write to " + IniPath(), "Unable to write to " + IniPath()}));
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.Rows(), rows);
    });
    EXPECT_EQ(ReadIni(), before);
    // Undoes MakeReadOnly once the dialog is done with the file, adding the owner's write
    // permission and leaving the other bits alone.
    std::filesystem::permissions(IniPath().toStdString(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST_F(DevicesFormTest, FollowsDevicesThatVanishAndComeBack)
{
    WriteIni(Q("[Devices]\nCOM3=" + FtdiStable() + "\n"));
    TDevicesForm form(nullptr, Tree.Sources());
    Run(form, [&](TDevicesForm& d) {
        // The Arduino is selected so that the test can see the selection stay on it while the list
        // is rebuilt around it twice.
        Select(d, Arduino());
        ASSERT_EQ(Texts(d, Ftdi())[2], QStringLiteral("present"));

        Tree.Unplug(TFakeUsbSerial{});
        // The listed adapter goes; its mapping stays, shown as missing.
        ASSERT_TRUE(ProcessEventsUntil([&] { return RowOf(d, Ftdi()) < 0; }));
        // The mapping names the stable link, which no longer leads to a node, so the missing row
        // stands under the stable name and not under ttyUSB0.
        EXPECT_EQ(Texts(d, FtdiStable()), (QStringList{Q(FtdiStable()), "3", "missing", "", "", "", "", "", ""}));
        EXPECT_EQ(d.SelectedRow()->Path, Arduino());

        Tree.AddUsbSerial(TFakeUsbSerial{});
        ASSERT_TRUE(ProcessEventsUntil([&] { return RowOf(d, Ftdi()) >= 0; }));
        // With the adapter back, the link resolves again and its mapping rejoins the row of
        // ttyUSB0; a row left over under the stable name would show the device twice.
        EXPECT_EQ(RowOf(d, FtdiStable()), -1);
        EXPECT_EQ(Texts(d, Ftdi())[1], QStringLiteral("3"));
        EXPECT_EQ(Texts(d, Ftdi())[2], QStringLiteral("present"));
        EXPECT_EQ(d.SelectedRow()->Path, Arduino());
    });
    EXPECT_FALSE(form.RefreshTimer->isActive());  // no polling once closed
}

TEST_F(DevicesFormTest, OpensOnThePortOfTheSerialConfigPage)
{
    WriteIni(Q("[Devices]\nCOM3=" + FtdiStable() + "\nCOM8=" + FtdiStable() + "\n"));
    TDevicesForm form(nullptr, Tree.Sources());
    // Queued directly because Run calls Execute without a port number, and the port passed in is
    // what this test is about.
    Ui.ModalScripts.push_back([&](TModalForm& shown) {
        auto& d = static_cast<TDevicesForm&>(shown);
        // Ports 3 and 8 both open the adapter. Selecting its row must not pull the choice from 8
        // to 3, the first of them.
        EXPECT_EQ(d.ChosenPortNbr(), 8);  // one of the device's ports: it stays
        EXPECT_EQ(d.SelectedRow()->Path, Ftdi());
        QTest::mouseClick(d.CloseBtn, Qt::LeftButton);
    });
    form.Execute(8);
    // Port 2 opens no listed device: the first is selected, the port stays.
    Ui.ModalScripts.push_back([&](TModalForm& shown) {
        auto& d = static_cast<TDevicesForm&>(shown);
        EXPECT_EQ(d.ChosenPortNbr(), 2);
        EXPECT_EQ(d.SelectedRow()->Path, Arduino());
        QTest::mouseClick(d.CloseBtn, Qt::LeftButton);
    });
    // Runs the same form again, so the adapter selected in the first run must not carry over.
    form.Execute(2);
}

TEST_F(DevicesFormTest, EveryControlIsNamedAndInTabOrder)
{
    TDevicesForm form(nullptr, Tree.Sources());
    Run(form, [&](TDevicesForm& d) {
        auto name = [](QWidget* w) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            return iface ? iface->text(QAccessible::Name) : QString();
        };
        EXPECT_EQ(name(d.DeviceList), QStringLiteral("Serial devices"));
        EXPECT_EQ(name(d.PortCombo), QStringLiteral("Port number"));
        EXPECT_EQ(name(d.SaveBtn), QStringLiteral("Save Mapping"));
        EXPECT_EQ(name(d.RemoveBtn), QStringLiteral("Remove Mapping"));
        EXPECT_EQ(name(d.CloseBtn), QStringLiteral("Close"));
        EXPECT_EQ(name(d.DetailsLabel), QStringLiteral("Device details"));
        for (QWidget* w : d.findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLabel*>(w)
                || qobject_cast<QTreeWidget*>(w)) {
                EXPECT_FALSE(name(w).trimmed().isEmpty()) << w->metaObject()->className();
            }
        }
        EXPECT_EQ(d.DevicesLabel->buddy(), d.DeviceList);
        EXPECT_EQ(d.PortLabel->buddy(), d.PortCombo);

        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        ASSERT_TRUE(d.DeviceList->hasFocus());
        Select(d, Ftdi());  // Save needs a device, Remove a mapped port
        d.PortCombo->setCurrentIndex(0);
        QTest::mouseClick(d.SaveBtn, Qt::LeftButton);
        d.DeviceList->setFocus();
        for (QWidget* next : {static_cast<QWidget*>(d.PortCombo), static_cast<QWidget*>(d.SaveBtn),
                              static_cast<QWidget*>(d.RemoveBtn), static_cast<QWidget*>(d.UrlEdit),
                              static_cast<QWidget*>(d.CloseBtn), static_cast<QWidget*>(d.DeviceList)}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
        }
        EXPECT_EQ(d.minimumSize(), d.maximumSize());
    });
}

TEST_F(DevicesFormTest, WithNoDevicesNothingCanBeSaved)
{
    TPortSources empty;
    // Both roots name folders that do not exist, so the search for devices has to cope with that
    // and return nothing. Ports whose default device is absent get no row either; just a mapping
    // brings in a missing one.
    empty.SysRoot = Tree.Sys() + "/none";
    empty.DevRoot = Tree.DevRoot() + "/none";
    TDevicesForm form(nullptr, empty);
    Run(form, [&](TDevicesForm& d) {
        EXPECT_EQ(d.DeviceList->topLevelItemCount(), 0);
        EXPECT_FALSE(d.SaveBtn->isEnabled());
        EXPECT_FALSE(d.RemoveBtn->isEnabled());
        EXPECT_EQ(d.DetailsLabel->text(), QStringLiteral("No device selected."));
    });
    // No settings file was written for this test, and opening and closing the dialog must not
    // create one.
    EXPECT_FALSE(IniExists());
}

// Tests the rows without a dialog. Ports collects every port that opens the device, by default or
// by mapping, while MappedPorts holds those from the settings alone.
TEST(DeviceRows, APortOpensItsDefaultDeviceUnlessMapped)
{
    TFakeDeviceTree tree;
    tree.AddPnpUart("ttyS0", 0, 4);
    tree.AddPnpUart("ttyS1", 1, 4);
    tree.AddUsbSerial(TFakeUsbSerial{});
    const std::vector<TPortInfo> listing = ListSerialPorts(tree.Sources());
    // Port 1 mapped away from ttyS0, port 5 to ttyS0, port 7 to ttyUSB0 by its node.
    const std::vector<TDeviceRow> rows = BuildDeviceRows(
        listing, {{1, tree.Dev("ttyUSB0")}, {5, tree.Dev("ttyS0")}, {7, tree.Dev("ttyUSB0")}}, tree.Sources());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Path, tree.Dev("ttyS0"));
    // Port 1 would open ttyS0 by default, but its mapping sends it to ttyUSB0, which leaves port 5
    // here.
    EXPECT_EQ(rows[0].Ports, (std::vector<int32_t>{5}));
    EXPECT_EQ(rows[1].Path, tree.Dev("ttyS1"));
    // Port 2 has no mapping and opens ttyS1 by default, so it is in Ports and not in MappedPorts.
    EXPECT_EQ(rows[1].Ports, (std::vector<int32_t>{2}));
    EXPECT_TRUE(rows[1].MappedPorts.empty());
    EXPECT_EQ(rows[2].Path, tree.Dev("ttyUSB0"));
    EXPECT_EQ(rows[2].Ports, (std::vector<int32_t>{1, 7}));
    EXPECT_EQ(rows[2].MappedPorts, (std::vector<int32_t>{1, 7}));
    // The path to save is the stable name where the device has one, even though these mappings
    // used the node. ttyS0 has none and gives its node.
    EXPECT_EQ(MappingPathOf(rows[2]), tree.ById(TFakeUsbSerial{}.ById));
    EXPECT_EQ(MappingPathOf(rows[0]), tree.Dev("ttyS0"));
}

}  // namespace
