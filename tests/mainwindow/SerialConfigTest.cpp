// The Serial Config page: what it shows, when it saves, what it saves.

#include "tests/mainwindow/MainFormFixture.h"

#include <QDir>

#include <fstream>

namespace {

using SerialConfigTest = TMainFormTest;

// Filling the controls while the form is created must not count as a user change. The settings
// text is compared whole afterwards, so a save that merely reordered or completed the keys would
// fail too.
TEST_F(SerialConfigTest, StoredSettingsAreShownWithoutSavingAnything)
{
    const QString ini = QStringLiteral("[PortSettings]\nPortNbr=3\nBitRate=115200\nParity=2\nStopBits=1\n"
                                       "FlowCntl=2\nDataLength=7\n");
    WriteIni(ini);
    CreateForm();
    // Port numbers count from 1 and button indexes from 0, so port 3 is button 2. Data length has
    // two buttons: index 0 is 7 bits, index 1 is 8.
    EXPECT_EQ(Form->PortRadioGrp->ItemIndex(), 2);
    EXPECT_TRUE(Form->PortRadioGrp->Button(2)->isChecked());
    EXPECT_EQ(Form->BitRateCombo->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(Form->ParityRadioGrp->ItemIndex(), 2);
    EXPECT_EQ(Form->StopBitsRadioGrp->ItemIndex(), 1);
    EXPECT_EQ(Form->FlowCntlRadioGrp->ItemIndex(), 2);
    EXPECT_EQ(Form->DataLengthRadioGrp->ItemIndex(), 0);
    EXPECT_EQ(ReadIni(), ini);
    EXPECT_TRUE(Ui.Boxes.empty());
}

// A settings file far larger than any (17 MiB, its first lines settings)
// is not read: one box says why, the defaults apply, and a change cannot be
// saved into it (the written refusal), so the file stays as it was.
TEST_F(SerialConfigTest, AHugeSettingsFileIsRefusedAndLeftAsItWas)
{
    const std::string head = "[PortSettings]\nPortNbr=3\nBitRate=115200\n";
    constexpr std::streamoff Size = 17 * 1024 * 1024;
    {
        std::ofstream out(IniPath().toStdString(), std::ios::binary | std::ios::trunc);
        out << head;
        out.seekp(Size - 1);
        out.put('\n');
        ASSERT_TRUE(out.good());
    }
    CreateForm();
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Ui.Boxes[0].Text,
              QStringLiteral("Settings file ") + IniPath()
                  + QStringLiteral(" is far larger than any settings file (over 16777216 bytes): not read"));
    EXPECT_FALSE(Ui.Boxes[0].InformativeText.isEmpty());
    EXPECT_EQ(Form->FPortSettings.PortNbr, TPortSettings().PortNbr);
    EXPECT_EQ(Form->BitRateCombo->currentText(), QString::number(TPortSettings().BitRate));

    Select(Form->PortRadioGrp, 4);
    ASSERT_EQ(Ui.Boxes.size(), 2u);
    EXPECT_EQ(Ui.Boxes[1].Text, QStringLiteral("Unable to write to ") + IniPath());
    std::ifstream in(IniPath().toStdString(), std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<std::streamoff>(in.tellg()), Size);
    in.seekg(0);
    std::string start(head.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    EXPECT_EQ(start, head);
}

TEST_F(SerialConfigTest, ValuesOutsideTheItemsAreShownClampedAndKeptAsStored)
{
    // Each row pairs a stored value with the button index it must show. Port 12 would be index 11
    // and is held at the last button, 9; port 0 gives -1, no selection. Data length 5 has no
    // button and shows as 8, and parity above 2 shows as 2.
    const struct {
        int PortNbr;
        int ShownIndex;
        int DataLength;
        int ShownDataIndex;
        int Parity;
        int ShownParity;
    } cases[] = {
        {0, -1, 5, 1, 7, 2},
        {12, 9, 8, 1, 0, 0},
        {10, 9, 7, 0, 3, 2},
    };
    for (const auto& c : cases) {
        WriteIni(QStringLiteral("[PortSettings]\nPortNbr=%1\nDataLength=%2\nParity=%3\n")
                     .arg(c.PortNbr)
                     .arg(c.DataLength)
                     .arg(c.Parity));
        CreateForm();
        EXPECT_EQ(Form->PortRadioGrp->ItemIndex(), c.ShownIndex) << c.PortNbr;
        // With ShownIndex -1 the comparison is false for each button, so this also proves that
        // port 0 leaves the whole group unchecked.
        for (int i = 0; i < Form->PortRadioGrp->Count(); ++i)
            EXPECT_EQ(Form->PortRadioGrp->Button(i)->isChecked(), i == c.ShownIndex) << c.PortNbr;
        EXPECT_EQ(Form->DataLengthRadioGrp->ItemIndex(), c.ShownDataIndex) << c.DataLength;
        EXPECT_EQ(Form->ParityRadioGrp->ItemIndex(), c.ShownParity) << c.Parity;
        // Clamping affects the display alone: the settings in memory keep the raw numbers, 12 for
        // example while button 9 is checked.
        EXPECT_EQ(Form->FPortSettings.PortNbr, c.PortNbr);
        EXPECT_EQ(Form->FPortSettings.DataLength, c.DataLength);
        EXPECT_EQ(Form->FPortSettings.Parity, c.Parity);
        // The form goes before the next round writes its settings, so each row is read by a fresh
        // window.
        Form.reset();
    }
}

TEST_F(SerialConfigTest, DataLengthFiveIsStoredAsEightAtTheNextChange)
{
    WriteIni(QStringLiteral("[PortSettings]\nDataLength=5\n"));
    CreateForm();
    EXPECT_TRUE(Form->DataLengthRadioGrp->Button(1)->isChecked());
    // A save collects the whole page from the controls, so changing the stop bits also writes the
    // data length shown, 8, over the stored 5.
    Select(Form->StopBitsRadioGrp, 2);
    EXPECT_EQ(Stored().DataLength, 8);
    EXPECT_EQ(Stored().StopBits, 2);
}

TEST_F(SerialConfigTest, EachUserChangeSavesTheWholePage)
{
    CreateForm();
    Select(Form->PortRadioGrp, 4);
    ASSERT_TRUE(IniExists());
    EXPECT_EQ(Stored().PortNbr, 5);
    // No settings file existed before this click, so the 9600 is the default bit rate, written
    // along with the port.
    EXPECT_EQ(Stored().BitRate, 9600u);

    Select(Form->ParityRadioGrp, 1);
    Select(Form->StopBitsRadioGrp, 1);
    Select(Form->FlowCntlRadioGrp, 2);
    Select(Form->DataLengthRadioGrp, 0);
    // Read once after four separate saves, which shows that a later save does not lose what an
    // earlier one stored.
    const TPortSettings stored = Stored();
    EXPECT_EQ(stored.PortNbr, 5);
    EXPECT_EQ(stored.Parity, 1);
    EXPECT_EQ(stored.StopBits, 1);
    EXPECT_EQ(stored.FlowCntl, 2);
    EXPECT_EQ(stored.DataLength, 7);
    EXPECT_EQ(Form->FPortSettings.DataLength, 7);
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(SerialConfigTest, KeyboardSelectionSaves)
{
    CreateForm();
    Form->activateWindow();
    // Focus and key handling depend on the window being active, which the window system grants
    // some time after the request; hence this wait and the one for the button's focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->ParityRadioGrp->Button(0)->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->ParityRadioGrp->Button(0)->hasFocus(); }));
    QTest::keyClick(Form->ParityRadioGrp->Button(0), Qt::Key_Down);
    EXPECT_EQ(Stored().Parity, 1);
    EXPECT_TRUE(IniExists());
}

TEST_F(SerialConfigTest, ClickingTheSelectedButtonOrAGroupsEmptyAreaSavesNothing)
{
    CreateForm();
    // These five are the defaults already selected without a settings file, so no click changes an
    // index. A save on click instead of on change would create the file.
    Select(Form->PortRadioGrp, 0);
    Select(Form->ParityRadioGrp, 0);
    Select(Form->StopBitsRadioGrp, 0);
    Select(Form->DataLengthRadioGrp, 1);
    Select(Form->FlowCntlRadioGrp, 0);
    QTest::mouseClick(Form->ParityRadioGrp, Qt::LeftButton, {}, QPoint(100, 90));
    EXPECT_FALSE(IniExists());
}

TEST_F(SerialConfigTest, TypedOrPickedBitRateIsTakenOnlyAtTheNextClick)
{
    CreateForm();
    // The typed 19200 is replaced by the pick of item 8, the last of nine, before anything is
    // taken; the later click must therefore give 115200.
    TypeBitRate(QStringLiteral("19200"));
    Form->BitRateCombo->setCurrentIndex(8);  // picked from the list
    // An editable combo box by default inserts its text as a new item on Enter, so the count is
    // checked below.
    QTest::keyClick(Form->BitRateCombo->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(IniExists());
    EXPECT_EQ(Form->FPortSettings.BitRate, 9600u);
    EXPECT_EQ(Form->BitRateCombo->count(), 9);  // Enter adds no item

    ClickBitRateBox();
    EXPECT_EQ(Form->FPortSettings.BitRate, 115200u);
    EXPECT_EQ(Stored().BitRate, 115200u);
}

TEST_F(SerialConfigTest, BadBitRateShowsTheConversionErrorAndSavesNothing)
{
    const QString ini = QStringLiteral("[PortSettings]\nPortNbr=3\nBitRate=4800\n");
    WriteIni(ini);
    CreateForm();
    TypeBitRate(QStringLiteral("abc"));
    Select(Form->ParityRadioGrp, 1);
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("'abc' is not a valid integer value"));
    EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Wirescribe"));
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
    // Parity is still 0 in memory although its button shows 1: the conversion fails before the
    // parity is taken, and nothing is written.
    EXPECT_EQ(Form->FPortSettings.Parity, 0);
    EXPECT_EQ(Form->FPortSettings.BitRate, 4800u);
    EXPECT_EQ(ReadIni(), ini);
    // What the user clicked stays selected.
    EXPECT_EQ(Form->ParityRadioGrp->ItemIndex(), 1);

    // The port number is taken before the bit rate fails.
    Select(Form->PortRadioGrp, 6);
    ASSERT_EQ(Ui.Boxes.size(), 2u);
    EXPECT_EQ(Form->FPortSettings.PortNbr, 7);
    EXPECT_EQ(ReadIni(), ini);

    // Empty and out-of-range texts fail the same way.
    for (const QString& text : {QStringLiteral(""), QStringLiteral("4294967295"), QStringLiteral("9600 ")}) {
        // 4294967295 is beyond a signed 32-bit integer, and the trailing space in the last text is
        // not trimmed. Boxes pile up over the test, so the newest is the one compared.
        TypeBitRate(text);
        ClickBitRateBox();
        EXPECT_EQ(Ui.Boxes.back().Text, QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    EXPECT_EQ(ReadIni(), ini);
}

TEST_F(SerialConfigTest, NegativeAndHexBitRatesAreTakenAsTheir32Bits)
{
    CreateForm();
    // The dollar sign marks hexadecimal: $1C200 is 115200.
    TypeBitRate(QStringLiteral("$1C200"));
    ClickBitRateBox();
    EXPECT_EQ(Form->FPortSettings.BitRate, 115200u);
    // The text is converted as a signed number and its bits kept as unsigned, so -1 becomes
    // 4294967295, a value that is refused when typed directly.
    TypeBitRate(QStringLiteral("-1"));
    ClickBitRateBox();
    EXPECT_EQ(Form->FPortSettings.BitRate, 4294967295u);
    EXPECT_EQ(Stored().BitRate, 4294967295u);
    EXPECT_TRUE(Ui.Boxes.empty());
}

// The flow-control captions say what the line gets: "Xon / Xoff" stores
// code 2, which sets up XON/XOFF; "CTS / RTS" stores code 1, the hardware
// handshake.
TEST_F(SerialConfigTest, FlowControlCaptionsMatchWhatTheLineGets)
{
    TPty pty;
    SetCommDeviceResolver(
        [&pty](int32_t port) { return port == 1 ? pty.SlavePath() : "/nonexistent/COM" + std::to_string(port); });
    CreateForm();
    ASSERT_EQ(Form->FlowCntlRadioGrp->Button(1)->text(), QStringLiteral("CTS / RTS"));
    ASSERT_EQ(Form->FlowCntlRadioGrp->Button(2)->text(), QStringLiteral("Xon / Xoff"));
    Select(Form->FlowCntlRadioGrp, 1);
    EXPECT_EQ(Stored().FlowCntl, 1);
    Select(Form->FlowCntlRadioGrp, 2);
    EXPECT_EQ(Stored().FlowCntl, 2);

    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    EXPECT_TRUE(pty.SlaveXonXoff());
    Click(Form->ClosePortBtn);
}

TEST_F(SerialConfigTest, UnwritableSettingsFileIsReportedAndTheNewValuesStillApply)
{
    ASSERT_TRUE(QDir().mkpath(IniPath()));  // a folder where the file should be
    TPty pty;
    SetCommDeviceResolver(
        [&pty](int32_t port) { return port == 2 ? pty.SlavePath() : "/nonexistent/COM" + std::to_string(port); });
    CreateForm();
    TypeBitRate(QStringLiteral("57600"));
    Select(Form->PortRadioGrp, 1);
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("Unable to write to ") + IniPath());
    EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Wirescribe"));
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Form->FPortSettings.PortNbr, 2);
    EXPECT_EQ(Form->FPortSettings.BitRate, 57600u);

    Ui.Boxes.clear();
    Click(Form->OpenPortBtn);
    EXPECT_TRUE(Ui.Boxes.empty());
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    EXPECT_EQ(pty.SlaveBitRate(), 57600u);
}

}  // namespace
