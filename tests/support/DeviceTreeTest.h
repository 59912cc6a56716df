#pragma once
// A GUI test against a sysfs and /dev of the test's own, and the Devices
// dialog operated as a user does it: rows found by path, a row clicked, the
// dialog run with a script and closed with its Close button. Shared by the
// dialog's tests and the window's.

#include "dialogs/DevicesUnit.h"
#include "tests/serial/FakeDeviceTree.h"
#include "tests/support/GuiTest.h"

#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

class TDeviceTreeTest : public TGuiTest {
protected:
    static QString Q(const std::string& text) { return QString::fromStdString(text); }

    // One of each kind the listing tells apart: an FTDI adapter, an Arduino,
    // an on-board UART, a port with no UART behind it, a console.
    void AddEveryKind()
    {
        Tree.AddUsbSerial(TFakeUsbSerial{});
        Tree.AddUsbSerial(FakeAcm());
        Tree.AddPnpUart("ttyS0", 0, 4);
        Tree.AddPlatformUart("ttyS1", 0);
        Tree.AddVirtualConsole("tty0");
    }

    std::string Ftdi() const { return Tree.Dev("ttyUSB0"); }
    std::string FtdiStable() const { return Tree.ById(TFakeUsbSerial{}.ById); }
    std::string Arduino() const { return Tree.Dev("ttyACM0"); }
    std::string ArduinoStable() const { return Tree.ById(FakeAcm().ById); }

    TFakeDeviceTree Tree;
};

namespace devices_dialog {

// The row of `path` in the dialog's list, or -1.
inline int RowOf(const TDevicesForm& d, const std::string& path)
{
    for (size_t i = 0; i < d.Rows().size(); ++i)
        if (d.Rows()[i].Path == path) return static_cast<int>(i);
    return -1;
}

// The list's texts of the row of `path` (none when it is not listed).
inline QStringList Texts(const TDevicesForm& d, const std::string& path)
{
    QStringList texts;
    const int row = RowOf(d, path);
    if (row < 0) return texts;
    const QTreeWidgetItem* item = d.DeviceList->topLevelItem(row);
    for (int i = 0; i < d.DeviceList->columnCount(); ++i) texts << item->text(i);
    return texts;
}

// Clicks the row of `path` as a user would.
inline void Select(TDevicesForm& d, const std::string& path)
{
    const int row = RowOf(d, path);
    ASSERT_GE(row, 0) << "no row " << path;
    QTreeWidgetItem* item = d.DeviceList->topLevelItem(row);
    d.DeviceList->scrollToItem(item);
    QTest::mouseClick(d.DeviceList->viewport(), Qt::LeftButton, {}, d.DeviceList->visualItemRect(item).center());
    ASSERT_EQ(d.SelectedRow(), &d.Rows()[static_cast<size_t>(row)]);
}

// `script` operates the dialog the next time it is shown; it is closed with
// its Close button afterwards.
inline void Script(TScriptedUi& ui, std::function<void(TDevicesForm&)> script)
{
    ui.ModalScripts.push_back([script = std::move(script)](TModalForm& shown) {
        auto& d = static_cast<TDevicesForm&>(shown);
        script(d);
        if (d.isVisible()) QTest::mouseClick(d.CloseBtn, Qt::LeftButton);
    });
}

}  // namespace devices_dialog
