// The window's way to its devices: the Devices button and the port device
// label on the Serial Config page (against a sysfs and /dev of the test's
// own), and the reason added below the boxes when a port would not open.

#include "tests/mainwindow/MainFormFixture.h"

#include "serial/CommFailureText.h"
#include "serial/FakeCommDriver.h"
#include "tests/serial/FakeDeviceTree.h"
#include "tests/support/DeviceTreeTest.h"

#include <QAccessible>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

class DevicesTest : public TMainFormTest {
protected:
    void SetUp() override
    {
        TMainFormTest::SetUp();
        Tree.AddUsbSerial(TFakeUsbSerial{});
        Tree.AddPnpUart("ttyS0", 0, 4);
    }

    // The window looking for devices in the test's tree.
    void CreateFormOnTree()
    {
        Form = std::make_unique<TMainForm>(nullptr, Tree.Sources());
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    std::string Ftdi() const { return Tree.Dev("ttyUSB0"); }
    std::string FtdiStable() const { return Tree.ById(TFakeUsbSerial{}.ById); }
    QString FtdiPresent(int port) const
    {
        return QStringLiteral("Port %1: ").arg(port) + Q(FtdiStable())
               + QStringLiteral(" (FTDI FT232R USB UART, present)");
    }

    // The adapter's node is the slave of `pty`: what the listing finds and
    // its stable name lead to a line the test can talk through.
    void PlugAdapterInto(const TPty& pty)
    {
        std::filesystem::remove(Ftdi());
        std::filesystem::create_symlink(pty.SlavePath(), Ftdi());
    }

    // Presses the Devices button; `script` operates the dialog, which is
    // closed with its Close button afterwards.
    void RunDevices(std::function<void(TDevicesForm&)> script)
    {
        devices_dialog::Script(Ui, [script](TDevicesForm& d) {
            EXPECT_TRUE(d.isVisible());
            script(d);
        });
        Click(Form->DevicesBtn);
        ASSERT_EQ(Ui.ShownForms.size(), 1u);
        EXPECT_EQ(Ui.ShownForms[0], QStringLiteral("Serial Devices"));
    }

    TFakeDeviceTree Tree;
};

// --- The Devices button ---

TEST_F(DevicesTest, MappingSavedInTheDialogIsWrittenExactlyAndOpenPortOpensIt)
{
    TPty pty;
    PlugAdapterInto(pty);
    WriteIni(QStringLiteral("; my line settings\n[PortSettings]\nPortNbr=3\nBitRate=19200\n"));
    CreateFormOnTree();
    EXPECT_EQ(Form->PortDeviceLabel->FullText(), Q("Port 3: " + Tree.Dev("ttyS2") + " (missing)"));

    RunDevices([&](TDevicesForm& d) {
        // The dialog opens on the window's port.
        EXPECT_EQ(d.ChosenPortNbr(), 3);
        devices_dialog::Select(d, Ftdi());
        QTest::mouseClick(d.SaveBtn, Qt::LeftButton);
        EXPECT_TRUE(Ui.Boxes.empty());
    });
    EXPECT_EQ(ReadIni(),
              QStringLiteral("; my line settings\n[PortSettings]\nPortNbr=3\nBitRate=19200\n\n[Devices]\nCOM3=")
                  + Q(FtdiStable()) + QStringLiteral("\n"));
    // The label tells at once what the port opens now.
    EXPECT_EQ(Form->PortDeviceLabel->FullText(), FtdiPresent(3));

    // Open Port reads the mapping back and reaches the line behind it.
    Click(Form->OpenPortBtn);
    EXPECT_TRUE(Ui.Boxes.empty());
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    EXPECT_TRUE(pty.SlaveInUse());
    EXPECT_EQ(pty.SlaveBitRate(), 19200u);
    Click(Form->ClosePortBtn);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !pty.SlaveInUse(); })) << "the port is still held";
}

TEST_F(DevicesTest, MappingRemovedFromTheKeyboardKeepsEverythingElse)
{
    TPty pty;
    const QString rest = QStringLiteral("[PortSettings]\nPortNbr=3\n\n[Devices]\n; adapters\nCOM4=/dev/ttyACM7\n");
    WriteIni(QStringLiteral("[PortSettings]\nPortNbr=3\n\n[Devices]\n; adapters\nCOM3=") + Q(pty.SlavePath())
             + QStringLiteral("\nCOM4=/dev/ttyACM7\n"));
    CreateFormOnTree();
    EXPECT_EQ(Form->PortDeviceLabel->FullText(), Q("Port 3: " + pty.SlavePath() + " (pseudo-terminal, present)"));
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));

    Ui.ModalScripts.push_back([](TModalForm& shown) {
        auto& d = static_cast<TDevicesForm&>(shown);
        EXPECT_EQ(d.ChosenPortNbr(), 3);
        ASSERT_TRUE(d.RemoveBtn->isEnabled());
        d.activateWindow();
        ASSERT_TRUE(ProcessEventsUntil([&] { return QApplication::activeWindow() == &d; }));
        // Alt+R: Remove Mapping; Escape closes.
        QTest::keyClick(&d, Qt::Key_R, Qt::AltModifier);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !d.RemoveBtn->isEnabled(); }));
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    // Alt+D: Devices... (a button's accelerator clicks it a moment later).
    QTest::keyClick(Form.get(), Qt::Key_D, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return !Ui.ShownForms.empty() && Ui.ModalScripts.empty() && !QApplication::activeModalWidget(); }));
    ASSERT_EQ(Ui.ShownForms.size(), 1u);
    EXPECT_EQ(ReadIni(), rest);
    EXPECT_EQ(Form->PortDeviceLabel->FullText(), Q("Port 3: " + Tree.Dev("ttyS2") + " (missing)"));

    // Port 3 is back to its default device (in these tests: none).
    Click(Form->OpenPortBtn);
    ASSERT_EQ(Ui.Boxes.size(), 2u);
    EXPECT_FALSE(Form->FComm->IsOpen());
    EXPECT_FALSE(pty.SlaveInUse());
}

TEST_F(DevicesTest, UnwritableSettingsFileGivesTheWrittenErrorAndChangesNothingElse)
{
    const QString before = QStringLiteral("[PortSettings]\nPortNbr=2\n");
    WriteIni(before);
    MakeReadOnly(IniPath().toStdString());
    CreateFormOnTree();
    const QString label = Form->PortDeviceLabel->FullText();
    const TPortSettings settings = Form->FPortSettings;

    RunDevices([&](TDevicesForm& d) {
        devices_dialog::Select(d, Ftdi());
        QTest::mouseClick(d.SaveBtn, Qt::LeftButton);
        ASSERT_EQ(Ui.Boxes.size(), 1u);
        EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("Unable to write to ") + IniPath());
        EXPECT_TRUE(Ui.Boxes[0].InformativeText.isEmpty());
        EXPECT_TRUE(d.isVisible());  // the dialog stays for another try
    });
    EXPECT_EQ(ReadIni(), before);
    EXPECT_EQ(Form->PortDeviceLabel->FullText(), label);
    EXPECT_EQ(Form->FPortSettings.PortNbr, settings.PortNbr);
    EXPECT_EQ(Form->FPortSettings.BitRate, settings.BitRate);
    EXPECT_EQ(Form->PortRadioGrp->ItemIndex(), 1);
    EXPECT_FALSE(Form->FComm);
    std::filesystem::permissions(IniPath().toStdString(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

// --- The port device label ---

TEST_F(DevicesTest, LabelFollowsThePortSelectionAndTheDevicesComingAndGoing)
{
    WriteIni(Q("[Devices]\nCOM3=" + FtdiStable() + "\n"));
    CreateFormOnTree();
    EXPECT_EQ(Form->PortDeviceLabel->FullText(), Q("Port 1: " + Tree.Dev("ttyS0") + " (on-board UART, present)"));

    Select(Form->PortRadioGrp, 2);
    EXPECT_EQ(Form->FPortSettings.PortNbr, 3);
    EXPECT_EQ(Form->PortDeviceLabel->FullText(), FtdiPresent(3));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Form->PortDeviceLabel);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->text(QAccessible::Name), FtdiPresent(3));

    Tree.Unplug(TFakeUsbSerial{});
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return Form->PortDeviceLabel->FullText().endsWith(QStringLiteral("(missing)")); }));
    EXPECT_EQ(Form->PortDeviceLabel->FullText(), Q("Port 3: " + FtdiStable() + " (missing)"));
    Tree.AddUsbSerial(TFakeUsbSerial{});
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->PortDeviceLabel->FullText() == FtdiPresent(3); }));

    // A bit rate that does not convert still takes up the port: the label
    // names what Open Port would open.
    TypeBitRate(QStringLiteral("abc"));
    Select(Form->PortRadioGrp, 9);
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Form->FPortSettings.PortNbr, 10);
    EXPECT_EQ(Form->PortDeviceLabel->FullText(), Q("Port 10: " + Tree.Dev("ttyS9") + " (missing)"));
}

TEST_F(DevicesTest, LabelNamesTheStoredPortEvenWhenNoButtonShowsIt)
{
    for (const auto& [stored, expected] :
         {std::pair{12, std::string("Port 12: ") + "ttyS11"}, std::pair{0, std::string("Port 0: no device")}}) {
        SCOPED_TRACE(stored);
        WriteIni(QStringLiteral("[PortSettings]\nPortNbr=%1\n").arg(stored));
        CreateFormOnTree();
        const QString text = Form->PortDeviceLabel->FullText();
        if (stored == 0)
            EXPECT_EQ(text, Q(expected));
        else
            EXPECT_EQ(text, Q("Port 12: " + Tree.Dev("ttyS11") + " (missing)"));
        Form.reset();
    }
}

// --- Where the additions stand ---

TEST_F(DevicesTest, AdditionsStandInTheFreeLowerLeftAndFitAtTheMinimumSize)
{
    CreateFormOnTree();
    EXPECT_EQ(Form->DevicesBtn->geometry(), QRect(8, 205, 75, 25));
    EXPECT_EQ(Form->DevicesBtn->text(), QStringLiteral("&Devices..."));
    EXPECT_EQ(Form->PortDeviceLabel->geometry(), QRect(8, 238, 473, 17));
    EXPECT_EQ(Form->DevicesBtn->parentWidget(), Form->ConfigSheet);
    EXPECT_EQ(Form->PortDeviceLabel->parentWidget(), Form->ConfigSheet);

    // Clear of every written control of the page.
    for (QWidget* added : {static_cast<QWidget*>(Form->DevicesBtn), static_cast<QWidget*>(Form->PortDeviceLabel)})
        for (QWidget* written : std::initializer_list<QWidget*>{
                 Form->PortRadioGrp, Form->BitRateBox, Form->ParityRadioGrp, Form->StopBitsRadioGrp,
                 Form->DataLengthRadioGrp, Form->FlowCntlRadioGrp, Form->OpenPortBtn, Form->ClosePortBtn})
            EXPECT_FALSE(added->geometry().intersects(written->geometry())) << written->metaObject()->className();
    EXPECT_FALSE(Form->DevicesBtn->geometry().intersects(Form->PortDeviceLabel->geometry()));

    // At the smallest the window can be, both are still whole on the page.
    Form->resize(Form->minimumSize());
    QCoreApplication::processEvents();
    const QRect page = Form->ConfigSheet->rect();
    EXPECT_TRUE(page.contains(Form->DevicesBtn->geometry())) << page.height();
    EXPECT_TRUE(page.contains(Form->PortDeviceLabel->geometry())) << page.height();
}

TEST_F(DevicesTest, AdditionsComeLastInTabOrderAndHaveNames)
{
    CreateFormOnTree();
    QList<QWidget*> chain;
    for (QWidget* w = Form->ConfigSheet->nextInFocusChain(); w != Form->ConfigSheet; w = w->nextInFocusChain())
        chain << w;
    const qsizetype close = chain.indexOf(Form->ClosePortBtn);
    const qsizetype devices = chain.indexOf(Form->DevicesBtn);
    ASSERT_GE(close, 0);
    EXPECT_EQ(devices, close + 1);
    EXPECT_EQ(Form->DevicesBtn->focusPolicy() & Qt::TabFocus, Qt::TabFocus);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Form->DevicesBtn);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Devices"));
}

// --- Why a port would not open ---

class OpenFailureTest : public TMainFormTest {
protected:
    // Maps port 1 to `path` and presses Open Port; the two written boxes
    // must come with `reason` below the first.
    void ExpectOpenFails(const QString& code, const QString& reason)
    {
        CreateForm();
        Click(Form->OpenPortBtn);
        ASSERT_EQ(Ui.Boxes.size(), 2u);
        EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Error"));
        EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("Could not open port: ") + code);
        EXPECT_EQ(Ui.Boxes[0].InformativeText, reason);
        EXPECT_EQ(Ui.Boxes[1].Caption, QStringLiteral("Wirescribe"));
        EXPECT_EQ(Ui.Boxes[1].Text, QStringLiteral("Could not open the comm port!"));
        EXPECT_TRUE(Ui.Boxes[1].InformativeText.isEmpty());
        ASSERT_TRUE(Form->FComm);
        EXPECT_FALSE(Form->FComm->IsOpen());
        EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
        EXPECT_TRUE(Form->OpenPortBtn->isEnabled());
    }

    void MapPort1(const std::string& path) { WriteIni(Q("[Devices]\nCOM1=" + path + "\n")); }
};

// The driver's reason reaches the user below the first box, and a port that
// would not open opens once the device is free. (Every shape of a failed
// open is a case of the driver's table, tests/serial/pty_open_test.cpp;
// each reason's words are a case of tests/serial/port_text_test.cpp.)
TEST_F(OpenFailureTest, DeviceHeldByAnotherProgramIsInUse)
{
    TPty pty;
    // Another program holding the line the way a second Wirescribe would.
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    MapPort1(pty.SlavePath());
    ExpectOpenFails(QStringLiteral("Open failed"),
                    Q("The device " + pty.SlavePath() + " is in use by another program."));

    // Once it lets go, the same port opens.
    ::close(fd);
    Ui.Boxes.clear();
    Click(Form->OpenPortBtn);
    EXPECT_TRUE(Ui.Boxes.empty());
    EXPECT_TRUE(Form->FComm->IsOpen());
}

// Reasons a root test cannot provoke on a real device come from the fake driver.
TEST_F(OpenFailureTest, ReasonsFromTheDriverReachTheBox)
{
    const struct {
        const char* Name;
        TCommFailureInfo Failure;
        bool RefuseOpen;  // else the line settings are refused
        QString Code;
        std::string Reason;
    } cases[] = {
        {"permission",
         {TCommFailure::AccessDenied, 13, "/dev/ttyUSB0", ""},
         true,
         "Open failed",
         "Permission denied for /dev/ttyUSB0. " + CommPermissionRemedy()},
        {"setting",
         {TCommFailure::SettingRefused, 22, "/dev/ttyUSB0", "1.5 stop bits"},
         false,
         "Set DCB error",
         "The device /dev/ttyUSB0 refused a line setting: 1.5 stop bits."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto fake = std::make_shared<TFakeComm>();
        fake->Failure = c.Failure;
        fake->RefuseOpen = c.RefuseOpen;
        fake->RefuseSetState = !c.RefuseOpen;
        TFakeCommScope scope(fake);
        ExpectOpenFails(c.Code, Q(c.Reason));
        Form.reset();
        Ui.Boxes.clear();
    }
}

}  // namespace
