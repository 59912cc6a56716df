// The playback settings dialog's Replay group: the replay's speed, gap cap,
// rounds and start point below the pacing group, usable only while "As
// Recorded" is chosen, entered from the keyboard, each refused value with
// its own message, the dialog staying open with the focus on the field.

#include "dialogs/PBCfgUnit.h"
#include "rtl/SysUtils.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Pacings.h"

#include <QTest>

namespace {

const QString SpeedMessage = QStringLiteral("Please enter a real number from 0.01 to 100 for speed.");
const QString MaxGapMessage = QStringLiteral("Please enter a real number of 0 or more for max gap in seconds.");
const QString LoopMessage = QStringLiteral("Please enter an integer value of 0 or more for loop count.");
const QString StartAtMessage = QStringLiteral("Please enter a real number of 0 or more for start at in seconds.");
const QString CharCountMessage = QStringLiteral("Please enter an integer value for character count.");

class PBCfgReplayTest : public TGuiTest {
protected:
    void TearDown() override
    {
        // The separator is set without naming any object, so it would outlast the test: a comma
        // left behind would make later tests' "2.5" a refused value.
        SetDecimalSeparator('.');
        TGuiTest::TearDown();
    }

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const TShownBox& box : Ui.Boxes) texts << box.Text;
        return texts;
    }

    // Makes the dialog the active window, as a user's would be, so that its
    // accelerators work.
    static void Activate(TPBCfgForm& d)
    {
        d.activateWindow();
        // Activation arrives through the event loop, some time after it is asked for. Without the
        // wait, Alt+R could be sent while the window is still inactive, and its shortcut would not
        // fire.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    }

    // Types `text` into the edit that has the focus, over what it holds.
    static void Type(TPBCfgForm& d, const QString& text)
    {
        // Takes whichever child has the focus, so callers must have moved the focus to the wanted
        // field first.
        QWidget* edit = d.focusWidget();
        // A failure here returns from Type only; the calling script goes on.
        ASSERT_NE(edit, nullptr);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A has selected the old text, and the first typed character replaces it. An empty
        // text has no such character, so Delete has to clear the field.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }

    // From the keyboard: Alt+R to the speed, then Tab from field to field,
    // typing each text, and Enter for OK.
    static void EnterReplay(TPBCfgForm& d, const QStringList& texts)
    {
        Activate(d);
        QTest::keyClick(&d, Qt::Key_R, Qt::AltModifier);
        EXPECT_EQ(d.focusWidget(), d.SpeedEdit);
        for (int i = 0; i < texts.size(); ++i) {
            if (i > 0) QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
            Type(d, texts[i]);
        }
        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
    }

    // Built anew for each test along with the fixture, but shared by the showings within one test,
    // as when the second showing must display what the first one stored.
    TPBCfgForm Dialog;
};

TEST_F(PBCfgReplayTest, TheGroupSitsBelowThePacingLeftOfTheButtons)
{
    TPBCfgForm& d = Dialog;
    EXPECT_EQ(d.ReplayBox->parentWidget(), &d);
    EXPECT_EQ(d.ReplayBox->title(), QStringLiteral(" &Replay "));
    EXPECT_EQ(d.ReplayBox->geometry(), QRect(8, 140, 294, 72));
    // Below the pacing group, clear of the buttons, inside the dialog.
    EXPECT_GT(d.ReplayBox->geometry().top(), d.PBDelayRadioGrp->geometry().bottom());
    EXPECT_LT(d.ReplayBox->geometry().right(), d.CancelBtn->geometry().left());
    EXPECT_TRUE(d.rect().contains(d.ReplayBox->geometry()));
    EXPECT_FALSE(d.ReplayBox->accessibleName().isEmpty());

    const struct {
        QLabel* Label;
        const char* Text;
        QLineEdit* Edit;
        QRect Geometry;
        const char* Name;
    } fields[] = {
        {d.SpeedLabel, "Speed:", d.SpeedEdit, {86, 17, 56, 21}, "Replay speed"},
        {d.MaxGapLabel, "Max gap, secs:", d.MaxGapEdit, {230, 17, 56, 21}, "Longest gap in seconds, 0 for no cap"},
        {d.LoopLabel, "Loop count:", d.LoopEdit, {86, 43, 56, 21}, "Loop count, 0 until cancelled"},
        {d.StartAtLabel, "Start at, secs:", d.StartAtEdit, {230, 43, 56, 21}, "Start at seconds into the recording"},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(f.Label->parentWidget(), d.ReplayBox);
        EXPECT_EQ(f.Label->text(), QString::fromLatin1(f.Text));
        EXPECT_TRUE(f.Label->alignment() & Qt::AlignRight);
        // Ends six pixels left of its edit, as the written labels do.
        EXPECT_EQ(f.Label->geometry().right() + 1 + 6, f.Edit->geometry().left()) << f.Text;
        EXPECT_EQ(f.Edit->parentWidget(), d.ReplayBox);
        EXPECT_EQ(f.Edit->geometry(), f.Geometry) << f.Text;
        EXPECT_EQ(f.Edit->accessibleName(), QString::fromLatin1(f.Name));
        EXPECT_TRUE(f.Edit->toolTip().isEmpty());
        EXPECT_TRUE(d.ReplayBox->rect().contains(f.Edit->geometry())) << f.Text;
    }

    // After the written controls in tab order: OK, then the four fields.
    QList<QWidget*> chain;
    for (QWidget* w = d.OKBtn->nextInFocusChain(); w != &d; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) chain << w;
    EXPECT_EQ(chain, (QList<QWidget*>{d.SpeedEdit, d.MaxGapEdit, d.LoopEdit, d.StartAtEdit}));
}

// Usable only while "As Recorded" is chosen: from the start of a showing
// and as the user moves through the items with the arrow keys.
TEST_F(PBCfgReplayTest, UsableOnlyWhileAsRecordedIsChosen)
{
    for (const uint8_t type : {uint8_t{0}, uint8_t{3}}) {
        TPlaybackOptions options;
        options.PlaybackType = type;
        Ui.ModalScripts.push_back([type](TModalForm& form) {
            auto& d = static_cast<TPBCfgForm&>(form);
            EXPECT_EQ(d.ReplayBox->isEnabled(), type == 3);
            Activate(d);
            d.PBDelayRadioGrp->Button(d.PBDelayRadioGrp->ItemIndex())->setFocus();
            const bool expected[] = {false, false, false, true};
            for (int i = 0; i < 3; ++i) QTest::keyClick(d.focusWidget(), type == 3 ? Qt::Key_Up : Qt::Key_Down);
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(d.PBDelayRadioGrp->ItemIndex());
                EXPECT_EQ(d.ReplayBox->isEnabled(), expected[d.PBDelayRadioGrp->ItemIndex()]);
                EXPECT_EQ(d.SpeedEdit->isEnabled(), expected[d.PBDelayRadioGrp->ItemIndex()]);
                QTest::keyClick(d.focusWidget(), type == 3 ? Qt::Key_Down : Qt::Key_Up);
            }
            // Alt+R reaches the speed only while the group is usable.
            QTest::keyClick(&d, Qt::Key_R, Qt::AltModifier);
            EXPECT_EQ(d.focusWidget() == d.SpeedEdit, d.ReplayBox->isEnabled());
            QTest::keyClick(d.focusWidget(), Qt::Key_Escape);
        });
        EXPECT_EQ(Dialog.Execute(options), mrCancel);
    }
}

TEST_F(PBCfgReplayTest, EnteredFromTheKeyboardAndStored)
{
    TPlaybackOptions options = AsRecorded();
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        EXPECT_EQ(d.SpeedEdit->text(), QStringLiteral("1"));
        EXPECT_EQ(d.MaxGapEdit->text(), QStringLiteral("0"));
        EXPECT_EQ(d.LoopEdit->text(), QStringLiteral("1"));
        EXPECT_EQ(d.StartAtEdit->text(), QStringLiteral("0"));
        // 2.5, 0.125 and 90 are exact in binary, so the stored doubles can be compared with plain
        // equality below. A loop count of 0 is the lowest accepted.
        EnterReplay(d, {QStringLiteral("2.5"), QStringLiteral("0.125"), QStringLiteral("0"), QStringLiteral("90")});
        EXPECT_FALSE(d.isVisible());
    });
    // Fatal, because the stored values and the second showing mean nothing if OK was not accepted.
    ASSERT_EQ(Dialog.Execute(options), mrOk);
    EXPECT_EQ(options.Speed, 2.5);
    EXPECT_EQ(options.MaxGap, 0.125);
    EXPECT_EQ(options.Loop, 0u);
    EXPECT_EQ(options.StartAt, 90.0);
    EXPECT_TRUE(Ui.Boxes.empty());

    // The next showing shows what was stored; Cancel after edits keeps it.
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        EXPECT_EQ(d.SpeedEdit->text(), QStringLiteral("2.5"));
        EXPECT_EQ(d.MaxGapEdit->text(), QStringLiteral("0.125"));
        EXPECT_EQ(d.LoopEdit->text(), QStringLiteral("0"));
        EXPECT_EQ(d.StartAtEdit->text(), QStringLiteral("90"));
        Activate(d);
        QTest::keyClick(&d, Qt::Key_R, Qt::AltModifier);
        Type(d, QStringLiteral("7"));
        QTest::keyClick(d.focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(Dialog.Execute(options), mrCancel);
    // The 7 typed before Escape must not get here: only OK writes to the record.
    EXPECT_EQ(options.Speed, 2.5);
}

struct TRefusal {
    QStringList Texts;  // speed, max gap, loop, start at
    QStringList Messages;  // in order
    // A pointer to member lets the table be built without a form; the script applies it to the
    // form it is given.
    QLineEdit* TPBCfgForm::*Focus;
};

TEST_F(PBCfgReplayTest, EachRefusedValueKeepsTheDialogOpenWithTheFocusOnIt)
{
    const QString ok[] = {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0")};
    const auto texts = [&ok](int field, const QString& text) {
        QStringList list(std::begin(ok), std::end(ok));
        list[field] = text;
        return list;
    };
    const TRefusal cases[] = {
        {texts(0, "0"), {SpeedMessage}, &TPBCfgForm::SpeedEdit},
        {texts(0, "0.009"), {SpeedMessage}, &TPBCfgForm::SpeedEdit},
        {texts(0, "100.5"), {SpeedMessage}, &TPBCfgForm::SpeedEdit},
        {texts(0, "-1"), {SpeedMessage}, &TPBCfgForm::SpeedEdit},
        {texts(0, "fast"), {SpeedMessage}, &TPBCfgForm::SpeedEdit},
        {texts(0, ""), {SpeedMessage}, &TPBCfgForm::SpeedEdit},
        {texts(1, "-0.5"), {MaxGapMessage}, &TPBCfgForm::MaxGapEdit},
        {texts(1, "1E400"), {MaxGapMessage}, &TPBCfgForm::MaxGapEdit},
        {texts(1, "1s"), {MaxGapMessage}, &TPBCfgForm::MaxGapEdit},
        {texts(2, "-1"), {LoopMessage}, &TPBCfgForm::LoopEdit},
        {texts(2, "1.5"), {LoopMessage}, &TPBCfgForm::LoopEdit},
        {texts(2, "2147483648"), {LoopMessage}, &TPBCfgForm::LoopEdit},
        {texts(3, "-2"), {StartAtMessage}, &TPBCfgForm::StartAtEdit},
        {texts(3, "x"), {StartAtMessage}, &TPBCfgForm::StartAtEdit},
        // All four, in order: the focus ends on the last.
        {{"0", "-1", "x", "-1"}, {SpeedMessage, MaxGapMessage, LoopMessage, StartAtMessage}, &TPBCfgForm::StartAtEdit},
    };
    for (const TRefusal& c : cases) {
        SCOPED_TRACE(c.Texts.join(QLatin1Char('|')).toStdString());
        Ui.Boxes.clear();
        TPlaybackOptions options = AsRecorded(4.0, 2.0, 3, 1.0);
        Ui.ModalScripts.push_back([&c](TModalForm& form) {
            auto& d = static_cast<TPBCfgForm&>(form);
            EnterReplay(d, c.Texts);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.ModalResult(), mrNone);
            EXPECT_EQ(d.focusWidget(), d.*c.Focus);
            // The texts stay as typed.
            EXPECT_EQ(
                (QStringList{d.SpeedEdit->text(), d.MaxGapEdit->text(), d.LoopEdit->text(), d.StartAtEdit->text()}),
                c.Texts);
            QTest::keyClick(d.focusWidget(), Qt::Key_Escape);
        });
        EXPECT_EQ(Dialog.Execute(options), mrCancel);
        EXPECT_EQ(BoxTexts(), c.Messages);
        for (const TShownBox& box : Ui.Boxes) {
            EXPECT_EQ(box.Caption, QStringLiteral("Error"));
            EXPECT_EQ(box.Icon, QMessageBox::Critical);
        }
        EXPECT_EQ(options.Speed, 4.0);
        EXPECT_EQ(options.Loop, 3u);
    }
}

// The written checks come first and are unchanged; the replay's follow.
TEST_F(PBCfgReplayTest, TheWrittenChecksComeFirst)
{
    TPlaybackOptions options = AsRecorded();
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        d.CharCountEdit->setText(QStringLiteral("x"));
        EnterReplay(d, {QStringLiteral("0")});
        EXPECT_EQ(d.focusWidget(), d.SpeedEdit);
        QTest::keyClick(d.focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(Dialog.Execute(options), mrCancel);
    EXPECT_EQ(BoxTexts(), (QStringList{CharCountMessage, SpeedMessage}));
}

// With another item chosen the fields can be neither changed nor checked,
// and OK leaves the record's replay values as they were.
TEST_F(PBCfgReplayTest, ItsFieldsAreLeftAloneWhileAnotherItemIsChosen)
{
    TPlaybackOptions options = AsRecorded(0.5, 3.0, 2, 7.0);
    // Overrides the type 3 set by AsRecorded, which disables the group while the record still
    // holds replay values.
    options.PlaybackType = 0;
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        EXPECT_EQ(d.SpeedEdit->text(), QStringLiteral("0.5"));
        // setText works on a disabled edit, where keys would not. If OK checked this text a box
        // would appear, and if OK stored it the speed would no longer be 0.5.
        d.SpeedEdit->setText(QStringLiteral("bad"));
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(Dialog.Execute(options), mrOk);
    EXPECT_TRUE(Ui.Boxes.empty());
    EXPECT_EQ(options.Speed, 0.5);
    EXPECT_EQ(options.MaxGap, 3.0);
    EXPECT_EQ(options.Loop, 2u);
    EXPECT_EQ(options.StartAt, 7.0);
}

TEST_F(PBCfgReplayTest, NumbersFollowTheUsersDecimalSeparator)
{
    // Dialog is already constructed by now, so the separator has to be taken up when the fields
    // are filled and read, not in the constructor.
    SetDecimalSeparator(',');
    TPlaybackOptions options = AsRecorded(1.5, 0.25);
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        EXPECT_EQ(d.SpeedEdit->text(), QStringLiteral("1,5"));
        EXPECT_EQ(d.MaxGapEdit->text(), QStringLiteral("0,25"));
        EnterReplay(d, {QStringLiteral("2,5"), QStringLiteral("0,5")});
    });
    ASSERT_EQ(Dialog.Execute(options), mrOk);
    EXPECT_EQ(options.Speed, 2.5);
    EXPECT_EQ(options.MaxGap, 0.5);

    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        // With a comma as the separator, a point must be refused and not read as 2.5 or 25.
        EnterReplay(d, {QStringLiteral("2.5")});
        QTest::keyClick(d.focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(Dialog.Execute(options), mrCancel);
    // The boxes were not cleared in between, so this single message also shows that the first
    // showing raised none.
    EXPECT_EQ(BoxTexts(), QStringList{SpeedMessage});
}

}  // namespace
