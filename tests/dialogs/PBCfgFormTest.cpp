// The playback settings dialog: layout, loading, the three OK checks and
// copying back, driven through the real widgets while it is shown modally.

#include "dialogs/PBCfgUnit.h"
#include "rtl/SysUtils.h"
#include "tests/support/GuiTest.h"

#include <QAccessible>
#include <QScreen>
#include <QTest>

#include <cmath>

namespace {

// Runs TPBCfgForm modally on a playback options record and checks what it shows, refuses and
// stores. Each test queues a script before calling Execute; the script works the widgets and must
// end with the dialog closed. ExecuteWith is the common path: it keeps the texts found at the
// start in Shown, enters a TEntry, presses OK, notes in OkClosed whether that was accepted, and
// cancels otherwise. Message boxes collect in Ui.Boxes, and BoxTexts turns them into a list to
// compare with the three messages below.
const QString CountMessage = QStringLiteral("Please enter an integer value for character count.");
const QString SpecialMessage = QStringLiteral("Please enter a hex value for the special character.");
// The messages are compared as whole strings, so they have to match the dialog's wording exactly.
const QString DelayMessage = QStringLiteral("Please enter an real number for delay in seconds.");

// What the user enters: the selected item and the three texts.
struct TEntry {
    // The index in the radio group, 0 for None to 3 for As Recorded; the same number is stored as
    // PlaybackType.
    int Type;
    // Kept as text, like the two below, so that malformed input can be entered too.
    QString Count;
    QString Special;
    QString Delay;
};

class PBCfgFormTest : public TGuiTest {
protected:
    void TearDown() override
    {
        // The decimal separator is global to the program. Resetting it here covers a test that
        // changed it, even one that stopped at a failed ASSERT.
        SetDecimalSeparator('.');
        TGuiTest::TearDown();
    }

    // Static, so that scripts without a captured `this` can call it. A failed ASSERT in here
    // returns to the script, which then carries on.
    static void Enter(TPBCfgForm& d, const TEntry& entry)
    {
        if (entry.Type != d.PBDelayRadioGrp->ItemIndex()) {
            QRadioButton* button = d.PBDelayRadioGrp->Button(entry.Type);
            // The item is chosen by a click, as a user would. Six pixels from the left edge lands
            // on the round indicator, however wide the button or its caption is.
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
        }
        ASSERT_EQ(d.PBDelayRadioGrp->ItemIndex(), entry.Type);
        d.CharCountEdit->setText(entry.Count);
        d.SpecialCharEdit->setText(entry.Special);
        d.DelayEdit->setText(entry.Delay);
    }

    // Executes the dialog on `options`: enters `entry`, presses OK and, if
    // the dialog stayed open, Cancel. The texts shown at the start and
    // whether OK closed the dialog are kept.
    int ExecuteWith(TPlaybackOptions& options, const TEntry& entry)
    {
        Ui.ModalScripts.push_back([this, entry](TModalForm& form) {
            auto& d = static_cast<TPBCfgForm&>(form);
            Shown = {d.PBDelayRadioGrp->ItemIndex(), d.CharCountEdit->text(), d.SpecialCharEdit->text(),
                     d.DelayEdit->text()};
            Enter(d, entry);
            QTest::mouseClick(d.OKBtn, Qt::LeftButton);
            OkClosed = !d.isVisible();
            if (!OkClosed) QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        });
        return Dialog.Execute(options);
    }

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const TShownBox& box : Ui.Boxes) texts << box.Text;
        return texts;
    }

    TPBCfgForm Dialog;
    // Written by the scripts at each showing, so it describes the latest one only.
    TEntry Shown{};
    bool OkClosed = false;
};

TEST_F(PBCfgFormTest, LayoutTextsAndButtons)
{
    TPBCfgForm& d = Dialog;
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Playback Configuration"));
    // The written 491 x 147, grown by one item's height for "As Recorded"
    // and by the Replay group below the pacing group (left of the buttons,
    // which keep their places).
    EXPECT_EQ(d.size(), QSize(491, 220));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_EQ(d.font().pixelSize(), 11);
    const Qt::WindowFlags flags = d.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags
                 & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint
                    | Qt::WindowContextHelpButtonHint));

    const struct {
        QWidget* Control;
        QWidget* Parent;
        QRect Geometry;
    } controls[] = {
        {d.PBDelayRadioGrp, &d, {8, 10, 217, 124}},
        {d.DelayParamsBox, &d, {232, 10, 249, 124}},
        {d.Label1, d.DelayParamsBox, {42, 19, 56, 13}},
        {d.Label2, d.DelayParamsBox, {35, 45, 63, 13}},
        {d.Label3, d.DelayParamsBox, {29, 72, 69, 13}},
        {d.CharCountEdit, d.DelayParamsBox, {104, 15, 121, 21}},
        {d.SpecialCharEdit, d.DelayParamsBox, {104, 41, 121, 21}},
        {d.DelayEdit, d.DelayParamsBox, {104, 69, 121, 21}},
        {d.CancelBtn, &d, {318, 141, 75, 24}},
        {d.OKBtn, &d, {406, 141, 74, 24}},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.Control->parentWidget(), c.Parent) << c.Control->metaObject()->className();
        EXPECT_EQ(c.Control->geometry(), c.Geometry) << c.Control->metaObject()->className();
    }

    EXPECT_EQ(d.PBDelayRadioGrp->title(), QStringLiteral(" Playbac&k Delay "));
    ASSERT_EQ(d.PBDelayRadioGrp->Count(), 4);
    EXPECT_EQ(d.PBDelayRadioGrp->Button(0)->text(), QStringLiteral("None"));
    EXPECT_EQ(d.PBDelayRadioGrp->Button(1)->text(), QStringLiteral("After Char Count"));
    EXPECT_EQ(d.PBDelayRadioGrp->Button(2)->text(), QStringLiteral("After Special Char"));
    EXPECT_EQ(d.PBDelayRadioGrp->Button(3)->text(), QStringLiteral("As Recorded"));
    EXPECT_EQ(d.PBDelayRadioGrp->ItemIndex(), 0);
    EXPECT_EQ(d.DelayParamsBox->title(), QStringLiteral(" D&elay Params "));

    const struct {
        QLabel* Label;
        const char* Text;
    } labels[] = {{d.Label1, "Char Count:"}, {d.Label2, "Special Char:"}, {d.Label3, "Delay, in secs:"}};
    for (const auto& l : labels) {
        EXPECT_EQ(l.Label->text(), QString::fromLatin1(l.Text));
        EXPECT_TRUE(l.Label->alignment() & Qt::AlignRight);
        EXPECT_EQ(l.Label->buddy(), nullptr);
        EXPECT_EQ(l.Label->geometry().right() + 1, 98);
    }

    const struct {
        QLineEdit* Edit;
        const char* Text;
        const char* Name;
    } edits[] = {{d.CharCountEdit, "0", "Char count"},
                 {d.SpecialCharEdit, "00", "Special char"},
                 {d.DelayEdit, "1", "Delay in seconds"}};
    for (const auto& e : edits) {
        EXPECT_EQ(e.Edit->text(), QString::fromLatin1(e.Text));
        EXPECT_EQ(e.Edit->accessibleName(), QString::fromLatin1(e.Name));
        EXPECT_TRUE(e.Edit->toolTip().isEmpty());
    }

    EXPECT_EQ(d.CancelBtn->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(d.CancelBtn->ModalResult, mrCancel);
    EXPECT_FALSE(d.CancelBtn->isDefault());
    EXPECT_EQ(d.OKBtn->text(), QStringLiteral("O&K"));
    EXPECT_EQ(d.OKBtn->ModalResult, mrOk);
    EXPECT_TRUE(d.OKBtn->isDefault());

    // Tab order: the group's items, the three edits, Cancel, OK (then the
    // Replay group's edits, added after the written controls).
    QList<QWidget*> chain;
    for (QWidget* w = d.nextInFocusChain(); w != &d; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && d.isAncestorOf(w) && !d.ReplayBox->isAncestorOf(w)) chain << w;
    ASSERT_EQ(chain.size(), 9);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chain[i], d.PBDelayRadioGrp->Button(i));
    EXPECT_EQ(chain.mid(4), (QList<QWidget*>{d.CharCountEdit, d.SpecialCharEdit, d.DelayEdit, d.CancelBtn, d.OKBtn}));
}

TEST_F(PBCfgFormTest, OkHasTheFocusWhenFirstShownAndTheDialogIsCentred)
{
    TPlaybackOptions options;
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        EXPECT_TRUE(d.isVisible());
        // Focus is on OK, although the radio buttons and edits come before it in the tab order.
        EXPECT_EQ(d.focusWidget(), d.OKBtn);
        if (QScreen* screen = d.screen()) {
            // Centres are whole pixels, so halving an odd size can shift them slightly; a distance
            // of 2 allows for that in both directions.
            EXPECT_LE((d.frameGeometry().center() - screen->availableGeometry().center()).manhattanLength(), 2);
        }
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(Dialog.Execute(options), mrCancel);
    EXPECT_EQ(Ui.ShownForms, std::vector<QString>{QStringLiteral("Playback Configuration")});
}

TEST_F(PBCfgFormTest, ParamsAcceleratorFocusesTheCharacterCount)
{
    TPlaybackOptions options;
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        // The accelerator is the underlined e of the group title " D&elay Params ". The group box
        // itself takes no text, so the focus goes on to its first edit.
        QTest::keyClick(&d, Qt::Key_E, Qt::AltModifier);
        EXPECT_EQ(d.focusWidget(), d.CharCountEdit);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(Dialog.Execute(options), mrCancel);
}

TEST_F(PBCfgFormTest, ExecuteLoadsAllFourControlsEveryTime)
{
    // Each options record is paired with the texts it must show. The byte appears as two hex
    // digits, so 0x0A reads "0A", and the delay with two decimals, so 12345.678 reads "12345.68".
    // A count of 4294967295 is displayed in full, although OK accepts nothing above 2147483647.
    const struct {
        TPlaybackOptions Options;
        TEntry Shown;
    } cases[] = {
        {{0, 0, 0, 0.0}, {0, "0", "00", "0.00"}},
        {{1, 1500, 0x0A, 1.5}, {1, "1500", "0A", "1.50"}},
        {{2, 4294967295u, 0xFF, -0.25}, {2, "4294967295", "FF", "-0.25"}},
        {{3, 7, 0x41, 2.0}, {3, "7", "41", "2.00"}},
        {{4, 7, 0x41, 2.0}, {3, "7", "41", "2.00"}},  // above the last item: the last item
        {{200, 7, 0x41, 12345.678}, {3, "7", "41", "12345.68"}},
    };
    // All cases go through the same dialog object, so each showing must replace the "31" left in
    // the count edit by the one before.
    for (const auto& c : cases) {
        TPlaybackOptions options = c.Options;
        Ui.ModalScripts.push_back([this](TModalForm& form) {
            auto& d = static_cast<TPBCfgForm&>(form);
            Shown = {d.PBDelayRadioGrp->ItemIndex(), d.CharCountEdit->text(), d.SpecialCharEdit->text(),
                     d.DelayEdit->text()};
            // Edits made now are lost with the Cancel.
            d.CharCountEdit->setText(QStringLiteral("31"));
            QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        });
        EXPECT_EQ(Dialog.Execute(options), mrCancel);
        EXPECT_EQ(Shown.Type, c.Shown.Type);
        EXPECT_EQ(Shown.Count, c.Shown.Count);
        EXPECT_EQ(Shown.Special, c.Shown.Special);
        EXPECT_EQ(Shown.Delay, c.Shown.Delay);
        // Showing a type above the last item as item 3 must not write 3 back: after Cancel, 4 is
        // still 4 and 200 still 200.
        EXPECT_EQ(options.PlaybackType, c.Options.PlaybackType);
        EXPECT_EQ(options.CharCount, c.Options.CharCount);
    }
    EXPECT_TRUE(Ui.Boxes.empty());
}

struct TOkCase {
    TEntry Entry;
    QStringList Messages;  // empty: OK closes the dialog
    TPlaybackOptions Stored;  // when OK closed it
};

TEST_F(PBCfgFormTest, OkChecksTheTextsAndStoresWhatTheyMean)
{
    // Its count, byte and delay occur in no accepted case below, so a value stored by mistake, or
    // one not stored at all, is noticed.
    const TPlaybackOptions untouched{1, 77, 0x55, 9.5};
    // The special character is limited by value, not by length: "000000041" has nine digits but is
    // 0x41, while "123456789" needs more than 32 bits and is refused. Of "12345678" only the low
    // byte 0x78 is kept. A count may have leading blanks but no trailing ones and may be hex,
    // "$10" being 16; a delay may have blanks on both sides. "1E400" is well formed but beyond the
    // range of a double.
    const TOkCase cases[] = {
        {{0, "0", "00", "1.00"}, {}, {0, 0, 0, 1.0}},
        {{1, "1500", "0D", "0.5"}, {}, {1, 1500, 0x0D, 0.5}},
        {{2, "2147483647", "ff", "2.5E1"}, {}, {2, 2147483647u, 0xFF, 25.0}},
        // As Recorded uses none of the three, but keeps them, checked, for
        // the other items (as None does).
        {{3, "12", "0a", "0.5"}, {}, {3, 12, 0x0A, 0.5}},
        {{3, "x", "00", "1"}, {CountMessage}, untouched},
        {{3, "0", "00", "z"}, {DelayMessage}, untouched},
        // Special character: hex digits only, the low byte stored.
        {{0, "0", "1ff", "1"}, {}, {0, 0, 0xFF, 1.0}},
        {{0, "0", "000000041", "1"}, {}, {0, 0, 0x41, 1.0}},
        {{0, "0", "12345678", "1"}, {}, {0, 0, 0x78, 1.0}},
        {{0, "0", "123456789", "1"}, {SpecialMessage}, untouched},
        {{0, "0", " 41", "1"}, {SpecialMessage}, untouched},
        {{0, "0", "41 ", "1"}, {SpecialMessage}, untouched},
        {{0, "0", "", "1"}, {SpecialMessage}, untouched},
        {{0, "0", "0x41", "1"}, {SpecialMessage}, untouched},
        {{0, "0", "-1", "1"}, {SpecialMessage}, untouched},
        {{0, "0", "$41", "1"}, {SpecialMessage}, untouched},
        {{0, "0", "4G", "1"}, {SpecialMessage}, untouched},
        // Character count: the integer text rule, 0 to 2147483647.
        {{1, "  12", "00", "1"}, {}, {1, 12, 0, 1.0}},
        {{1, "12 ", "00", "1"}, {CountMessage}, untouched},
        {{1, "", "00", "1"}, {CountMessage}, untouched},
        {{1, "2147483648", "00", "1"}, {CountMessage}, untouched},
        {{1, "$10", "00", "1"}, {}, {1, 16, 0, 1.0}},
        {{1, "0x10", "00", "1"}, {}, {1, 16, 0, 1.0}},
        {{1, "+5", "00", "1"}, {}, {1, 5, 0, 1.0}},
        {{1, "-1", "00", "1"}, {CountMessage}, untouched},
        {{1, "$FFFFFFFF", "00", "1"}, {CountMessage}, untouched},
        {{1, "1.5", "00", "1"}, {CountMessage}, untouched},
        // Delay: the real-number rule, and it must fit a double.
        {{0, "0", "00", "-3"}, {}, {0, 0, 0, -3.0}},
        {{0, "0", "00", " 1.5 "}, {}, {0, 0, 0, 1.5}},
        {{0, "0", "00", "2.5e-1"}, {}, {0, 0, 0, 0.25}},
        {{0, "0", "00", "1E400"}, {DelayMessage}, untouched},
        {{0, "0", "00", "1,5"}, {DelayMessage}, untouched},
        {{0, "0", "00", ""}, {DelayMessage}, untouched},
        {{0, "0", "00", "abc"}, {DelayMessage}, untouched},
        // Every check runs, in its order.
        {{2, "x", "y", "z"}, {CountMessage, SpecialMessage, DelayMessage}, untouched},
        {{2, "x", "00", "z"}, {CountMessage, DelayMessage}, untouched},
    };
    for (const TOkCase& c : cases) {
        // Names the entry in a failure report, which would otherwise give the same line for every
        // case.
        SCOPED_TRACE(QStringLiteral("count \"%1\" special \"%2\" delay \"%3\"")
                         .arg(c.Entry.Count, c.Entry.Special, c.Entry.Delay)
                         .toStdString());
        Ui.Boxes.clear();
        // A fresh copy each time, so a case that stores its values cannot affect the next.
        TPlaybackOptions options = untouched;
        const int result = ExecuteWith(options, c.Entry);
        EXPECT_EQ(BoxTexts(), c.Messages);
        for (const TShownBox& box : Ui.Boxes) {
            EXPECT_EQ(box.Caption, QStringLiteral("Error"));
            EXPECT_EQ(box.Icon, QMessageBox::Critical);
        }
        EXPECT_EQ(OkClosed, c.Messages.isEmpty());
        EXPECT_EQ(result, c.Messages.isEmpty() ? mrOk : mrCancel);
        EXPECT_EQ(options.PlaybackType, c.Stored.PlaybackType);
        EXPECT_EQ(options.CharCount, c.Stored.CharCount);
        EXPECT_EQ(options.SpecialChar, c.Stored.SpecialChar);
        // Exact comparison is sound here, as every delay in the table, such as 0.25 or 9.5, has an
        // exact binary form.
        EXPECT_EQ(options.DelayInSecs, c.Stored.DelayInSecs);
    }
}

TEST_F(PBCfgFormTest, StoredByteShowsAsTwoUpperCaseDigitsNextTime)
{
    TPlaybackOptions options;
    // "1ff" is 0x1FF, of which the low byte 0xFF is stored.
    ASSERT_EQ(ExecuteWith(options, {2, "0", "1ff", "1"}), mrOk);
    EXPECT_EQ(options.SpecialChar, 0xFF);
    ASSERT_EQ(ExecuteWith(options, {2, "0", "7", "1"}), mrOk);
    // Shown was read before "7" was typed, so it holds the byte of the first run, formatted anew,
    // and not the "1ff" the user had entered.
    EXPECT_EQ(Shown.Special, QStringLiteral("FF"));
    EXPECT_EQ(options.SpecialChar, 0x07);
}

TEST_F(PBCfgFormTest, StoredTypeAboveTheItemsShowsTheLastItemOkStoresItCancelKeepsTheValue)
{
    TPlaybackOptions options{4, 0, 0, 1.0};
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        EXPECT_EQ(d.PBDelayRadioGrp->ItemIndex(), 3);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(Dialog.Execute(options), mrCancel);
    EXPECT_EQ(options.PlaybackType, 4);

    Ui.ModalScripts.push_back(
        [](TModalForm& form) { QTest::mouseClick(static_cast<TPBCfgForm&>(form).OKBtn, Qt::LeftButton); });
    EXPECT_EQ(Dialog.Execute(options), mrOk);
    EXPECT_EQ(options.PlaybackType, 3);
}

TEST_F(PBCfgFormTest, AsRecordedSitsBelowTheOtherItemsWithTheirSpacing)
{
    TPlaybackOptions options;
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        TRadioGroup* group = d.PBDelayRadioGrp;
        std::vector<int> tops;
        for (int i = 0; i < group->Count(); ++i) {
            const QRect item = group->Button(i)->geometry();
            EXPECT_TRUE(group->rect().contains(item)) << i;
            EXPECT_GE(item.width(), group->Button(i)->sizeHint().width()) << i;
            EXPECT_EQ(item.left(), group->Button(0)->geometry().left()) << i;
            tops.push_back(item.top());
        }
        // Evenly spaced, none overlapping the next.
        ASSERT_EQ(tops.size(), 4u);
        for (size_t i = 2; i < tops.size(); ++i) EXPECT_NEAR(tops[i] - tops[i - 1], tops[1] - tops[0], 1) << i;
        EXPECT_GE(tops[1] - tops[0], group->Button(0)->height());
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(Dialog.Execute(options), mrCancel);
}

TEST_F(PBCfgFormTest, EveryPacingItemHasItsCaptionAsAccessibleName)
{
    const char* names[] = {"None", "After Char Count", "After Special Char", "As Recorded"};
    for (int i = 0; i < 4; ++i) {
        // Asked of the button without showing the dialog. The result can be null, so it is
        // asserted before use.
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(Dialog.PBDelayRadioGrp->Button(i));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(QAccessible::Name), QString::fromLatin1(names[i]));
        EXPECT_EQ(item->role(), QAccessible::RadioButton);
    }
}

// Chosen from the keyboard alone, stored as 3, and read back from the
// settings file as 3.
TEST_F(PBCfgFormTest, AsRecordedFromTheKeyboardIsStoredAsThreeAndRoundTrips)
{
    // Starts on item 2, so that a stored 3 has to come from the keys pressed.
    TPlaybackOptions options{2, 5, 0x0D, 1.5};
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        d.activateWindow();
        // Key focus can be relied on only once the window is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        // Shift+Tab from the first edit into the group, Space for the item
        // there, then arrows, which select as they go.
        d.CharCountEdit->setFocus();
        QTest::keyClick(d.CharCountEdit, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(d.focusWidget());
        EXPECT_EQ(d.focusWidget()->parentWidget(), d.PBDelayRadioGrp);
        QTest::keyClick(d.focusWidget(), Qt::Key_Space);
        // At most three steps, enough to get from item 0 to item 3. The loop stops as soon as item
        // 3 is selected, so that no further Down is sent from the last item.
        for (int i = 0; i < 3 && d.PBDelayRadioGrp->ItemIndex() != 3; ++i)
            QTest::keyClick(d.focusWidget(), Qt::Key_Down);
        EXPECT_EQ(d.focusWidget(), d.PBDelayRadioGrp->Button(3));
        EXPECT_EQ(d.PBDelayRadioGrp->ItemIndex(), 3);
        // One step up and down again shows that the new item takes part in arrow movement both
        // ways.
        QTest::keyClick(d.focusWidget(), Qt::Key_Up);
        EXPECT_EQ(d.PBDelayRadioGrp->ItemIndex(), 2);
        QTest::keyClick(d.focusWidget(), Qt::Key_Down);
        EXPECT_EQ(d.PBDelayRadioGrp->ItemIndex(), 3);
        // Return on a radio button goes to the default button, OK, so the mouse is not used at
        // all.
        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
    });
    ASSERT_EQ(Dialog.Execute(options), mrOk);
    EXPECT_EQ(options.PlaybackType, 3);
    EXPECT_EQ(options.CharCount, 5u);
    EXPECT_EQ(options.SpecialChar, 0x0D);
    EXPECT_EQ(options.DelayInSecs, 1.5);

    SavePlaybackOptions(options);
    EXPECT_TRUE(ReadIni().contains(QStringLiteral("PlaybackType=3"))) << ReadIni().toStdString();
    // A separate record, so that the 3 checked below has been through the settings file and is not
    // the one still in memory.
    TPlaybackOptions loaded;
    LoadPlaybackOptions(loaded);
    EXPECT_EQ(loaded.PlaybackType, 3);

    ASSERT_EQ(ExecuteWith(loaded, {3, "5", "0D", "1.50"}), mrOk);
    // The loaded 3 must select As Recorded when the dialog opens, before Enter touches anything.
    EXPECT_EQ(Shown.Type, 3);
    EXPECT_EQ(loaded.PlaybackType, 3);
}

TEST_F(PBCfgFormTest, CancelAfterEditingEveryFieldLeavesTheRecordAndTheNextShowingShowsIt)
{
    const TPlaybackOptions original{1, 10, 0x0D, 0.75};
    TPlaybackOptions options = original;
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        // Differs from the record in all four values, so any single one that leaked through Cancel
        // would be seen.
        Enter(d, {2, "99", "AA", "3.25"});
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(Dialog.Execute(options), mrCancel);
    EXPECT_EQ(options.PlaybackType, original.PlaybackType);
    EXPECT_EQ(options.CharCount, original.CharCount);
    EXPECT_EQ(options.SpecialChar, original.SpecialChar);
    EXPECT_EQ(options.DelayInSecs, original.DelayInSecs);

    // The widgets still held "99", "AA" and "3.25" when the last showing ended; Execute has to
    // load them from the record again. The entry repeats the record's values, so OK changes
    // nothing.
    EXPECT_EQ(ExecuteWith(options, {1, "10", "0D", "0.75"}), mrOk);
    EXPECT_EQ(Shown.Type, 1);
    EXPECT_EQ(Shown.Count, QStringLiteral("10"));
    EXPECT_EQ(Shown.Special, QStringLiteral("0D"));
    EXPECT_EQ(Shown.Delay, QStringLiteral("0.75"));
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(PBCfgFormTest, AllThreeBadShowThreeBoxesInOrderAndLeaveTheFocusOnTheDelay)
{
    TPlaybackOptions options;
    Ui.ModalScripts.push_back([this](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        std::vector<QWidget*> focusAtBox;
        // Called while each box is up, which is the only moment to see the focus between two
        // checks.
        Ui.WhileBoxShown = [&](const TShownBox&) {
            // Each box comes after the modal result was set back to none.
            EXPECT_EQ(d.ModalResult(), mrNone);
            focusAtBox.push_back(d.focusWidget());
        };
        // "g" is used because "a" or "c" would be a proper hex digit and pass the special
        // character check.
        Enter(d, {0, "a", "g", "c"});
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
        // The callback refers to locals of this script, so it must be removed before they go out
        // of scope.
        Ui.WhileBoxShown = nullptr;
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.ModalResult(), mrNone);
        // All three checks ran, and the last failure decides where the focus stays.
        EXPECT_EQ(d.focusWidget(), d.DelayEdit);
        // Focus moves to each failed edit after its box.
        ASSERT_EQ(focusAtBox.size(), 3u);
        // Box, then focus, then the next check: the second box therefore appears with the focus on
        // the count, and the third with it on the special character. Where it was during the first
        // box is not checked.
        EXPECT_EQ(focusAtBox[1], d.CharCountEdit);
        EXPECT_EQ(focusAtBox[2], d.SpecialCharEdit);
        // The texts stay as typed.
        EXPECT_EQ(d.CharCountEdit->text(), QStringLiteral("a"));
        EXPECT_EQ(d.SpecialCharEdit->text(), QStringLiteral("g"));
        EXPECT_EQ(d.DelayEdit->text(), QStringLiteral("c"));
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(Dialog.Execute(options), mrCancel);
    EXPECT_EQ(BoxTexts(), (QStringList{CountMessage, SpecialMessage, DelayMessage}));
}

TEST_F(PBCfgFormTest, EnterInAnEditPressesOkAndEscapePressesCancel)
{
    TPlaybackOptions options;
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        d.CharCountEdit->setText(QStringLiteral("bad"));
        d.CharCountEdit->setFocus();
        // Return presses OK, the default button; "bad" is no integer, so the dialog stays open
        // with one box recorded.
        QTest::keyClick(d.CharCountEdit, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(d.CharCountEdit, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(Dialog.Execute(options), mrCancel);
    EXPECT_EQ(BoxTexts(), QStringList{CountMessage});  // Escape ran no check

    Ui.Boxes.clear();
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        d.DelayEdit->setText(QStringLiteral("4"));
        d.DelayEdit->setFocus();
        // The keypad's Enter is a different Qt key from Return, and has to press OK as well.
        QTest::keyClick(d.DelayEdit, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(Dialog.Execute(options), mrOk);
    EXPECT_EQ(options.DelayInSecs, 4.0);
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(PBCfgFormTest, CommaSeparatorIsShownAndRequired)
{
    // Set after the fixture has built the dialog, so the separator must be looked up when the
    // texts are loaded and checked, not when the form is created.
    SetDecimalSeparator(',');
    TPlaybackOptions options{0, 0, 0, 2.5};
    // With a comma in force the point is refused, the reverse of the "1,5" case in the table of OK
    // checks.
    EXPECT_EQ(ExecuteWith(options, {0, "0", "00", "1.5"}), mrCancel);
    EXPECT_EQ(Shown.Delay, QStringLiteral("2,50"));
    EXPECT_EQ(BoxTexts(), QStringList{DelayMessage});
    // The refused entry leaves the record's own 2.5, which was shown as "2,50".
    EXPECT_EQ(options.DelayInSecs, 2.5);

    Ui.Boxes.clear();
    EXPECT_EQ(ExecuteWith(options, {0, "0", "00", "1,5"}), mrOk);
    EXPECT_EQ(options.DelayInSecs, 1.5);
    EXPECT_TRUE(Ui.Boxes.empty());
}

}  // namespace
