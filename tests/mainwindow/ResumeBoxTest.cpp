// The Record page's "Resume when the device returns": a check box beside
// the Start button, kept in [RecordOptions] Resume, reached from the
// keyboard (the Record page works while the port is open: the scripted
// device stands in for it).

#include "tests/mainwindow/MainFormFixture.h"

#include "dialogs/ProgressStrip.h"
#include "dialogs/RecordOptionsUnit.h"
#include "serial/FakeCommDriver.h"

#include <QAccessible>

#include <optional>

namespace {

class ResumeBoxTest : public TMainFormTest {
protected:
    void TearDown() override
    {
        Form.reset();
        Scope.reset();
        TMainFormTest::TearDown();
    }
    // The window on the Record page, port 1 open on the scripted device.
    void OpenRecordPage()
    {
        Scope.emplace(std::make_shared<TFakeComm>());
        CreateForm();
        Click(Form->OpenPortBtn);
        ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
        Form->MainPageCntl->SetActivePageIndex(1);
        QCoreApplication::processEvents();
    }

    std::optional<TFakeCommScope> Scope;
};

TEST_F(ResumeBoxTest, AfterStartAndViewWithItsNameAndClearOfTheOtherControls)
{
    ASSERT_NO_FATAL_FAILURE(OpenRecordPage());
    QCheckBox* box = Form->ResumeBox;
    EXPECT_EQ(box->text().remove(QLatin1Char('&')), QStringLiteral("Resume when the device returns"));
    EXPECT_EQ(box->parentWidget(), Form->RecordCntlPanel);
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(box->toolTip().isEmpty());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Resume when the device returns"));
    // Where the written Start button is, unmoved, and nothing overlaps.
    EXPECT_EQ(Form->StartRecBtn->geometry(), QRect(9, 8, 75, 25));
    EXPECT_FALSE(box->geometry().intersects(Form->StartRecBtn->geometry()));
    // View... lives on the page stack over the panel: compare in the panel's terms.
    const QRect view(
        Form->RecordCntlPanel->mapFrom(Form->ViewRecordBtn->parentWidget(), Form->ViewRecordBtn->geometry().topLeft()),
        Form->ViewRecordBtn->size());
    EXPECT_FALSE(box->geometry().intersects(view));
    EXPECT_FALSE(box->geometry().intersects(Form->RecordProgress->geometry()));
    EXPECT_TRUE(Form->RecordCntlPanel->rect().contains(box->geometry()));
    // Start, View..., then the box and the options button in tab order.
    EXPECT_EQ(Form->StartRecBtn->nextInFocusChain(), Form->ViewRecordBtn);
    EXPECT_EQ(Form->ViewRecordBtn->nextInFocusChain(), box);
    EXPECT_EQ(box->nextInFocusChain(), Form->RecordOptionsBtn);
    EXPECT_EQ(box->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    TButton* options = Form->RecordOptionsBtn;
    EXPECT_EQ(options->text(), QStringLiteral("&Options..."));
    EXPECT_FALSE(options->geometry().intersects(box->geometry()));
    EXPECT_FALSE(options->geometry().intersects(Form->RecordProgress->geometry()));
    EXPECT_TRUE(Form->RecordCntlPanel->rect().contains(options->geometry()));
    QAccessibleInterface* optionsIface = QAccessible::queryAccessibleInterface(options);
    ASSERT_TRUE(optionsIface);
    EXPECT_EQ(optionsIface->text(QAccessible::Name), QStringLiteral("Record options"));
    // At the smallest the window can be, both are still whole in the panel.
    Form->resize(Form->minimumSize());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form->RecordCntlPanel->rect().contains(options->geometry()));
}

TEST_F(ResumeBoxTest, TheOptionsDialogFromTheKeyboardSavesWhatItTakes)
{
    WriteIni(QStringLiteral("[RecordOptions]\nResume=1\n"));
    ASSERT_NO_FATAL_FAILURE(OpenRecordPage());
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TRecordOptionsForm&>(form);
        d.SplitBytesEdit->setText(QStringLiteral("1000000"));
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    // Alt+O: Options... (a button's accelerator clicks it a moment later).
    QTest::keyClick(Form.get(), Qt::Key_O, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Ui.ModalScripts.empty(); }));
    TRecordOptions stored;
    LoadRecordOptions(stored);
    EXPECT_EQ(stored, (TRecordOptions{true, 0, 1000000, 0}));
    EXPECT_EQ(Form->FRecorder.Options().SplitBytes, 1000000u);
}

TEST_F(ResumeBoxTest, ShowsTheStoredSettingAndSavesEachChangeFromTheKeyboard)
{
    WriteIni(QStringLiteral("[RecordOptions]\nResume=1\nResumeTimeout=30\n"));
    ASSERT_NO_FATAL_FAILURE(OpenRecordPage());
    EXPECT_TRUE(Form->ResumeBox->isChecked());

    // Alt+W toggles it, Space on the focused box as well.
    QTest::keyClick(Form.get(), Qt::Key_W, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Form->ResumeBox->isChecked(); }));
    TRecordOptions stored;
    LoadRecordOptions(stored);
    EXPECT_FALSE(stored.Resume);
    EXPECT_EQ(stored.ResumeTimeout, 30u);  // the rest of the section stays

    Form->ResumeBox->setFocus();
    QTest::keyClick(Form->ResumeBox, Qt::Key_Space);
    EXPECT_TRUE(Form->ResumeBox->isChecked());
    LoadRecordOptions(stored);
    EXPECT_TRUE(stored.Resume);
}

}  // namespace
