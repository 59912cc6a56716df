// The window as built: start-up state, layout, texts, accessibility.

#include "tests/mainwindow/MainFormFixture.h"

#include "dialogs/AboutUnit.h"
#include "rtl/ExeFolder.h"
#include "widgets/Application.h"

#include <QAccessible>
#include <QTabBar>

namespace {

using StartupTest = TMainFormTest;

TEST_F(StartupTest, FirstStartWithoutSettingsFileShowsTheDefaultsAndWritesNothing)
{
    CreateForm();
    EXPECT_EQ(Form->PortRadioGrp->ItemIndex(), 0);
    EXPECT_TRUE(Form->PortRadioGrp->Button(0)->isChecked());
    EXPECT_EQ(Form->BitRateCombo->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(Form->ParityRadioGrp->ItemIndex(), 0);
    EXPECT_EQ(Form->StopBitsRadioGrp->ItemIndex(), 0);
    // Index 1 is "8 Bits"; the other groups start at their first item, which is port 1, no parity,
    // one stop bit and no flow control.
    EXPECT_EQ(Form->DataLengthRadioGrp->ItemIndex(), 1);
    EXPECT_EQ(Form->FlowCntlRadioGrp->ItemIndex(), 0);

    EXPECT_EQ(Form->MainPageCntl->ActivePageIndex(), 0);
    EXPECT_TRUE(Form->MainPageCntl->PageEnabled(Form->ConfigSheet));
    // With the port closed, the two pages that need it are disabled, while the configuration and
    // About pages stay usable.
    EXPECT_FALSE(Form->MainPageCntl->PageEnabled(Form->RecordSheet));
    EXPECT_FALSE(Form->MainPageCntl->PageEnabled(Form->PlaybackSheet));
    EXPECT_TRUE(Form->MainPageCntl->PageEnabled(Form->AboutSheet));
    EXPECT_TRUE(Form->OpenPortBtn->isEnabled());
    EXPECT_FALSE(Form->ClosePortBtn->isEnabled());
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
    EXPECT_EQ(Form->StatusPanels[2]->text(), QStringLiteral(" Playback Off"));
    EXPECT_TRUE(Form->PollTimer->isActive());
    EXPECT_EQ(Form->PollTimer->interval(), 200);
    EXPECT_EQ(Form->OpenRecordDlg.InitialDir, QString::fromStdString(ExeFolder()));
    EXPECT_EQ(Form->OpenPlaybackDlg.InitialDir, QString::fromStdString(ExeFolder()));
    // The port object does not exist until a port is opened, so code that uses FComm has to test
    // the pointer first.
    EXPECT_FALSE(Form->FComm);
    EXPECT_EQ(Form->StartRecBtn->Tag, 0);
    EXPECT_EQ(Form->PlaybackBtn->Tag, 0);

    EXPECT_TRUE(Ui.Boxes.empty());
    // Building the window only reads the settings. If it stored the defaults, a settings file
    // would exist here.
    EXPECT_FALSE(IniExists());
}

// One malformed value discards the well-formed ones beside it: PlaybackType=2 and CharCount=7 are
// in the file, yet both options end as 0. The error is shown in a box and does not stop the
// constructor, so the poll timer still runs afterwards.
TEST_F(StartupTest, MalformedPlaybackOptionIsShownAndStartUpFinishesWithDefaults)
{
    WriteIni(QStringLiteral("[PlaybackOptions]\nPlaybackType=2\nCharCount=7\nSpecialChar=zz\n"));
    CreateForm();
    // An assertion that ends the test, because the lines below index the first box and would read
    // past an empty vector.
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Wirescribe"));
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
    // The value is parsed as hexadecimal, and the message shows it with the "$" prefix it was
    // parsed with, not as it stands in the file.
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("'$zz' is not a valid integer value"));
    EXPECT_EQ(Form->FPlaybackOptions.PlaybackType, 0);
    EXPECT_EQ(Form->FPlaybackOptions.CharCount, 0u);
    EXPECT_EQ(Form->MainPageCntl->ActivePageIndex(), 0);
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    EXPECT_TRUE(Form->PollTimer->isActive());
}

TEST_F(StartupTest, StoredPlaybackOptionsAreLoaded)
{
    // SpecialChar is stored as hexadecimal digits without a prefix, so "0D" has to come back as
    // 13.
    WriteIni(QStringLiteral("[PlaybackOptions]\nPlaybackType=1\nCharCount=7\nSpecialChar=0D\nDelayInSecs=1.50\n"));
    CreateForm();
    EXPECT_TRUE(Ui.Boxes.empty());
    EXPECT_EQ(Form->FPlaybackOptions.PlaybackType, 1);
    EXPECT_EQ(Form->FPlaybackOptions.CharCount, 7u);
    EXPECT_EQ(Form->FPlaybackOptions.SpecialChar, 0x0D);
}

using LayoutTest = TMainFormTest;

TEST_F(LayoutTest, WindowCaptionSizeAndFont)
{
    CreateForm();
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Vellumark Wirescribe"));
    EXPECT_EQ(Form->size(), QSize(573, 343));
    // size() leaves out the frame that the window system draws, and frameGeometry() includes it.
    // The minimum is defined for the whole window, so the frame is added before comparing; a
    // change of the frame's thickness then leaves the sum at 510 by 310.
    const QSize frame = Form->frameGeometry().size() - Form->size();
    EXPECT_EQ(Form->minimumSize() + frame, QSize(510, 310));
    EXPECT_EQ(Form->font().pixelSize(), 11);
    EXPECT_EQ(Form->StatusBar->height(), 20);
}

TEST_F(LayoutTest, PagesAndControlsStandWhereTheyBelong)
{
    CreateForm();
    QTabBar* tabs = Form->MainPageCntl->tabBar();
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("&Serial Config"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("&Record"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("&Playback"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("&About"));
    EXPECT_EQ(Form->MainPageCntl->widget(0), Form->ConfigSheet);
    EXPECT_EQ(Form->MainPageCntl->widget(3), Form->AboutSheet);

    const struct {
        QWidget* Control;
        QRect Geometry;
        QString Caption;
    } controls[] = {
        {Form->PortRadioGrp, {8, 8, 217, 81}, " Co&mm Port "},
        {Form->BitRateBox, {232, 8, 249, 81}, " &Bit Rate "},
        {Form->BitRateCombo, {45, 32, 145, 21}, ""},
        {Form->ParityRadioGrp, {8, 96, 105, 97}, " &Parity "},
        {Form->StopBitsRadioGrp, {120, 96, 105, 97}, " &Stop Bits "},
        {Form->DataLengthRadioGrp, {232, 96, 113, 97}, " Data Length "},
        {Form->FlowCntlRadioGrp, {352, 96, 129, 97}, " &Flow Control "},
        {Form->OpenPortBtn, {322, 205, 75, 25}, "Open Port"},
        {Form->ClosePortBtn, {405, 205, 75, 25}, "Close Port"},
        {Form->StartRecBtn, {9, 8, 75, 25}, "&Start"},
        {Form->PlaybackSettingsBtn, {9, 8, 75, 25}, "Se&ttings"},
        {Form->PlaybackBtn, {93, 8, 75, 25}, "&Playback"},
        {Form->AboutBtn, {32, 24, 161, 25}, "&About Wirescribe"},
        {Form->VmarkWebBtn, {32, 64, 161, 25}, "Visit Vellumark on the Web"},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.Control->geometry(), c.Geometry) << c.Caption.toStdString();
        if (auto* group = qobject_cast<QGroupBox*>(c.Control)) { EXPECT_EQ(group->title(), c.Caption); }
        if (auto* button = qobject_cast<QAbstractButton*>(c.Control)) { EXPECT_EQ(button->text(), c.Caption); }
    }

    auto items = [](TRadioGroup* group) {
        QStringList texts;
        for (int i = 0; i < group->Count(); ++i) texts << group->Button(i)->text();
        return texts;
    };
    EXPECT_EQ(items(Form->PortRadioGrp), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(items(Form->ParityRadioGrp), (QStringList{"None", "Odd", "Even"}));
    EXPECT_EQ(items(Form->StopBitsRadioGrp), (QStringList{"1", "1 1/2", "2"}));
    EXPECT_EQ(items(Form->DataLengthRadioGrp), (QStringList{"7 Bits", "8 Bits"}));
    EXPECT_EQ(items(Form->FlowCntlRadioGrp), (QStringList{"None", "CTS / RTS", "Xon / Xoff"}));
    QStringList rates;
    for (int i = 0; i < Form->BitRateCombo->count(); ++i) rates << Form->BitRateCombo->itemText(i);
    EXPECT_EQ(rates, (QStringList{"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    EXPECT_TRUE(Form->BitRateCombo->isEditable());

    // The logs fill their pages above the 42-pixel strips.
    for (QFrame* panel : {Form->RecordCntlPanel, Form->PlaybackCntlPanel}) EXPECT_EQ(panel->height(), 42);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Form->StatusPanels[i]->width(), 155);
}

TEST_F(LayoutTest, OnlyTheTwoTooltips)
{
    CreateForm();
    QStringList tips;
    for (QWidget* w : Form->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty()) tips << w->objectName() + w->toolTip();
    EXPECT_EQ(tips.size(), 2) << tips.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Form->BitRateCombo->toolTip(),
              QStringLiteral("Enter bit rate, or select a predefined one from the drop-down list."));
    EXPECT_EQ(Form->StartRecBtn->toolTip(), QStringLiteral("Click this button to force a new log file to be started"));
}

TEST_F(LayoutTest, TabOrderOfTheSerialConfigPage)
{
    CreateForm();
    // Each group, in order, then the two buttons.
    const QList<QWidget*> order = {Form->PortRadioGrp,     Form->BitRateCombo,       Form->ParityRadioGrp,
                                   Form->StopBitsRadioGrp, Form->DataLengthRadioGrp, Form->FlowCntlRadioGrp,
                                   Form->OpenPortBtn,      Form->ClosePortBtn};
    int last = -1;
    QList<QWidget*> chain;
    for (QWidget* w = Form->ConfigSheet->nextInFocusChain(); w != Form->ConfigSheet; w = w->nextInFocusChain())
        chain << w;
    for (QWidget* control : order) {
        int index = -1;
        for (int i = 0; i < chain.size(); ++i)
            if (chain[i] == control || control->isAncestorOf(chain[i])) {
                index = i;
                break;
            }
        ASSERT_GE(index, 0) << control->metaObject()->className();
        EXPECT_GT(index, last) << control->metaObject()->className();
        last = index;
    }
}

TEST_F(LayoutTest, EveryControlHasAnAccessibleName)
{
    CreateForm();
    auto name = [](QWidget* w) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        return iface ? iface->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(name(Form->BitRateCombo), QStringLiteral("Bit rate"));
    EXPECT_EQ(name(Form->RecordLogMemo), QStringLiteral("Record log"));
    EXPECT_EQ(name(Form->PlaybackLogMemo), QStringLiteral("Playback log"));
    EXPECT_EQ(name(Form->OpenPortBtn), QStringLiteral("Open Port"));
    EXPECT_EQ(name(Form->StartRecBtn), QStringLiteral("Start"));
    EXPECT_EQ(name(Form->ParityRadioGrp->Button(1)), QStringLiteral("Odd"));
    EXPECT_EQ(name(Form->StatusPanels[0]), QStringLiteral(" Port Closed"));
    EXPECT_FALSE(name(Form->ParityRadioGrp).isEmpty());

    // Nothing a person operates is nameless.
    for (QWidget* w : Form->findChildren<QWidget*>()) {
        if (!(qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w)
              || qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w)))
            continue;
        if (w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget()))
            continue;  // the combo box's own line edit
        if (!w->isVisibleTo(Form.get()) && w->parentWidget() == Form->StatusBar) continue;
        EXPECT_FALSE(name(w).trimmed().isEmpty()) << w->metaObject()->className();
    }
    EXPECT_EQ(QCoreApplication::applicationName().isEmpty(), false);
}

using PagesTest = TMainFormTest;

TEST_F(PagesTest, DisabledPageComesToTheFrontByItsTabButNotByItsAccelerator)
{
    CreateForm();
    // Qt delivers accelerators only to the active window. Without the wait, Alt+R would do nothing
    // for the wrong reason and the first check would prove nothing.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));

    QTest::keyClick(Form.get(), Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(Form->MainPageCntl->ActivePageIndex(), 0);

    // The same kind of key on an enabled page does switch, which shows that the unchanged index
    // after Alt+R comes from the disabled page and not from a lost key press.
    QTest::keyClick(Form.get(), Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(Form->MainPageCntl->ActivePageIndex(), 3);

    QTabBar* tabs = Form->MainPageCntl->tabBar();
    // A click on the tab is a second way in, and it works for a disabled page: the user can look
    // at the log, but its controls stay disabled.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(Form->MainPageCntl->ActivePageIndex(), 1);
    EXPECT_TRUE(Form->RecordLogMemo->isVisible());
    EXPECT_FALSE(Form->RecordLogMemo->isEnabled());
    EXPECT_FALSE(Form->StartRecBtn->isEnabled());
}

using AboutPageTest = TMainFormTest;

TEST_F(AboutPageTest, WebButtonOpensTheMakersAddress)
{
    CreateForm();
    Form->MainPageCntl->SetActivePageIndex(3);
    Click(Form->VmarkWebBtn);
    ASSERT_EQ(Ui.OpenedUrls.size(), 1u);
    EXPECT_EQ(Ui.OpenedUrls[0], QUrl(QString::fromLatin1(VellumarkWebAddress)));
    // The top-level domain .example is reserved for documentation, so the address cannot belong to
    // a real site.
    EXPECT_TRUE(Ui.OpenedUrls[0].host().endsWith(QStringLiteral(".example")));
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(AboutPageTest, AboutButtonShowsTheAboutBox)
{
    CreateForm();
    TAboutForm about;
    // The button reaches the dialog through this global pointer. It points at a local object here,
    // so it has to be set back to null before the test returns.
    AboutForm = &about;
    Form->MainPageCntl->SetActivePageIndex(3);
    // The script has to be queued before the click, because it is what presses OK while the dialog
    // is shown. The cast relies on the About box being the only form opened in this test.
    Ui.ModalScripts.push_back([](TModalForm& form) {
        EXPECT_TRUE(form.isVisible());
        QTest::mouseClick(static_cast<TAboutForm&>(form).OKBtn, Qt::LeftButton);
    });
    Click(Form->AboutBtn);
    AboutForm = nullptr;
    EXPECT_EQ(Ui.ShownForms, std::vector<QString>{QStringLiteral("About Wirescribe")});
    // The queue is empty only if the script was taken, so this fails if the dialog never ran it.
    EXPECT_TRUE(Ui.ModalScripts.empty());
}

using CloseTest = TMainFormTest;

TEST_F(CloseTest, ClosingTheWindowOutsideAnyHandlerEndsTheProgram)
{
    CreateForm();
    Form->close();
    EXPECT_EQ(EndCount, 1);
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(CloseTest, ClosingTheWindowWhileABoxIsOpenEndsOnlyAfterTheHandler)
{
    CreateForm();
    bool visibleAfterClose = false;
    int endsWhileBoxOpen = -1;
    Ui.WhileBoxShown = [&](const TShownBox& box) {
        if (box.Caption != QStringLiteral("Error")) return;
        Form->close();
        visibleAfterClose = Form->isVisible();
        endsWhileBoxOpen = EndCount;
    };
    Click(Form->OpenPortBtn);  // no device: the error box, then the plain box
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(endsWhileBoxOpen, 0);
    // The handler ran to its end: both boxes were shown.
    ASSERT_EQ(Ui.Boxes.size(), 2u);
    EXPECT_EQ(Ui.Boxes[1].Text, QStringLiteral("Could not open the comm port!"));
    EXPECT_EQ(EndCount, 1);
}

}  // namespace
