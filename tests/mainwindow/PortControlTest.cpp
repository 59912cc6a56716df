// Open Port and Close Port on real pseudo-terminals and missing devices.

#include "tests/mainwindow/MainFormFixture.h"

namespace {

using PortControlTest = TMainFormTest;

// Follows one open and close cycle from both ends: the form's controls and status panels on one
// side, the pseudo-terminal on the other, so a form that only looks open would not pass.
TEST_F(PortControlTest, StoredPortAndBitRateAreUsedByOpenPortThenClosePort)
{
    TPty pty;
    // Port 3 and 115200 differ from the port 1 and 9600 that apply when the file names neither, so
    // the checks below can pass only if the stored values were read.
    WriteIni(QStringLiteral("[PortSettings]\nPortNbr=3\nBitRate=115200\n") + DeviceLine(3, pty));
    // Kept to compare after the close: opening and closing the port must leave the settings file
    // unchanged.
    const QString ini = ReadIni();
    CreateForm();
    // The index counts from zero, so stored port 3 is item 2.
    EXPECT_EQ(Form->PortRadioGrp->ItemIndex(), 2);
    EXPECT_EQ(Form->BitRateCombo->currentText(), QStringLiteral("115200"));

    Click(Form->OpenPortBtn);
    EXPECT_TRUE(Ui.Boxes.empty());
    ASSERT_TRUE(Form->FComm);
    EXPECT_TRUE(Form->FComm->IsOpen());
    EXPECT_TRUE(pty.SlaveInUse());
    EXPECT_EQ(pty.SlaveBitRate(), 115200u);
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Open"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
    EXPECT_FALSE(Form->OpenPortBtn->isEnabled());
    EXPECT_TRUE(Form->ClosePortBtn->isEnabled());
    EXPECT_TRUE(Form->MainPageCntl->PageEnabled(Form->RecordSheet));
    EXPECT_TRUE(Form->MainPageCntl->PageEnabled(Form->PlaybackSheet));
    EXPECT_TRUE(Form->StartRecBtn->isEnabled());
    // Opening enables the other pages but must not switch to one of them.
    EXPECT_EQ(Form->MainPageCntl->ActivePageIndex(), 0);

    // The Serial Config controls stay usable; a change applies at the next open.
    EXPECT_TRUE(Form->PortRadioGrp->isEnabled());

    Click(Form->ClosePortBtn);
    EXPECT_FALSE(Form->FComm);
    // The form has already dropped its port object here; the wait allows the device itself to be
    // released slightly later, while events are still processed.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !pty.SlaveInUse(); })) << "the port is still held";
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
    EXPECT_EQ(Form->StatusPanels[2]->text(), QStringLiteral(" Playback Off"));
    EXPECT_TRUE(Form->OpenPortBtn->isEnabled());
    EXPECT_FALSE(Form->ClosePortBtn->isEnabled());
    EXPECT_FALSE(Form->MainPageCntl->PageEnabled(Form->RecordSheet));
    EXPECT_FALSE(Form->MainPageCntl->PageEnabled(Form->PlaybackSheet));
    EXPECT_EQ(ReadIni(), ini);
    EXPECT_TRUE(Ui.Boxes.empty());
}

// Opens twice with the same typed text, and only the click on the box in between makes the second
// open use it.
TEST_F(PortControlTest, TypedBitRateIsNotUsedUntilTakenUp)
{
    TPty pty;
    WriteIni(DeviceLine(1, pty));
    CreateForm();
    TypeBitRate(QStringLiteral("19200"));
    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    // The settings file holds just the device line, so this is the default rate.
    EXPECT_EQ(pty.SlaveBitRate(), 9600u);
    Click(Form->ClosePortBtn);

    ClickBitRateBox();
    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    EXPECT_EQ(pty.SlaveBitRate(), 19200u);
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(PortControlTest, MissingDeviceShowsBothBoxesInOrderAndLeavesTheWindowAsItWas)
{
    CreateForm();  // port 1, mapped to a path that does not exist
    Click(Form->OpenPortBtn);
    ASSERT_EQ(Ui.Boxes.size(), 2u);
    EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("Could not open port: Open failed"));
    EXPECT_EQ(Ui.Boxes[1].Caption, QStringLiteral("Wirescribe"));
    EXPECT_EQ(Ui.Boxes[1].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(Ui.Boxes[1].Text, QStringLiteral("Could not open the comm port!"));

    // Failed: the object stays, closed; nothing else changed.
    ASSERT_TRUE(Form->FComm);
    // The object outlives a failed open, so a non-null FComm alone does not mean an open port;
    // IsOpen must be asked as well.
    EXPECT_FALSE(Form->FComm->IsOpen());
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    EXPECT_TRUE(Form->OpenPortBtn->isEnabled());
    EXPECT_FALSE(Form->ClosePortBtn->isEnabled());
    EXPECT_FALSE(Form->MainPageCntl->PageEnabled(Form->RecordSheet));

    // Open Port again fails the same way; once a device is there it opens.
    Click(Form->OpenPortBtn);
    // Boxes accumulate over the test: two from the first attempt and two from this one.
    EXPECT_EQ(Ui.Boxes.size(), 4u);
    TPty pty;
    // The form already exists when the mapping changes, so this open succeeds only if the device
    // path is looked up at open time.
    WriteIni(DeviceLine(1, pty));
    Click(Form->OpenPortBtn);
    EXPECT_EQ(Ui.Boxes.size(), 4u);
    ASSERT_TRUE(Form->FComm);
    EXPECT_TRUE(Form->FComm->IsOpen());
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Open"));
}

TEST_F(PortControlTest, PortZeroFailsAndPortTwelveIsUsedAsStored)
{
    WriteIni(QStringLiteral("[PortSettings]\nPortNbr=0\n"));
    CreateForm();
    Click(Form->OpenPortBtn);
    ASSERT_EQ(Ui.Boxes.size(), 2u);
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("Could not open port: Open failed"));
    EXPECT_EQ(Ui.Boxes[1].Text, QStringLiteral("Could not open the comm port!"));
    Form.reset();

    TPty pty12;
    TPty pty10;
    WriteIni(QStringLiteral("[PortSettings]\nPortNbr=12\n") + DeviceLine(12, pty12)
             + QStringLiteral("COM10=%1\n").arg(QString::fromStdString(pty10.SlavePath())));
    CreateForm();
    EXPECT_TRUE(Form->PortRadioGrp->Button(9)->isChecked());
    Click(Form->OpenPortBtn);
    EXPECT_EQ(Ui.Boxes.size(), 2u);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    EXPECT_TRUE(pty12.SlaveInUse());
    EXPECT_FALSE(pty10.SlaveInUse());
}

TEST_F(PortControlTest, DestroyingTheWindowClosesThePort)
{
    TPty pty;
    WriteIni(DeviceLine(1, pty));
    CreateForm();
    Click(Form->OpenPortBtn);
    // Without this the wait below would succeed at once on a port that was never opened.
    ASSERT_TRUE(pty.SlaveInUse());
    const QString ini = ReadIni();
    Form.reset();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !pty.SlaveInUse(); })) << "the port is still held";
    EXPECT_EQ(ReadIni(), ini);
}

// No port is opened: the running state is set by hand through the button tags and counters, then
// the panels are refreshed directly.
TEST_F(PortControlTest, StatusBarShowsTheCountsWhileRunning)
{
    CreateForm();
    Form->StartRecBtn->Tag = 1;
    // The largest 32-bit unsigned value; formatted as signed it would read -1.
    Form->FRecorder.SetBytesSaved(4294967295u);
    Form->PlaybackBtn->Tag = 1;
    Form->FPlayer.SetBytesSent(12);
    Form->UpdateStatusBar();
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording (4294967295 saved)"));
    EXPECT_EQ(Form->StatusPanels[2]->text(), QStringLiteral(" Playback On (12 sent)"));
    EXPECT_TRUE(Form->IsRecording());
    EXPECT_TRUE(Form->IsPlayingBack());
    // The counters keep their values, so the Off texts below show that the tags alone decide
    // between the two forms.
    Form->StartRecBtn->Tag = 0;
    Form->PlaybackBtn->Tag = 0;
    Form->UpdateStatusBar();
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
    EXPECT_EQ(Form->StatusPanels[2]->text(), QStringLiteral(" Playback Off"));
}

}  // namespace
