// The Record page's "Resume when the device returns": a check box beside
// the Start button, kept in [RecordOptions] Resume, reached from the
// keyboard (the Record page works while the port is open: the scripted
// device stands in for it).

#include "tests/mainwindow/MainFormFixture.h"

#include "dialogs/ProgressStrip.h"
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

TEST_F(ResumeBoxTest, BesideStartWithItsNameAndClearOfTheWrittenControls)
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
    EXPECT_FALSE(box->geometry().intersects(Form->RecordProgress->geometry()));
    EXPECT_TRUE(Form->RecordCntlPanel->rect().contains(box->geometry()));
    // Next after Start in tab order.
    EXPECT_EQ(Form->StartRecBtn->nextInFocusChain(), box);
    EXPECT_EQ(box->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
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
