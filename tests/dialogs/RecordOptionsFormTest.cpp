// The Record page's options dialog: it loads the record's values, takes
// whole numbers from 0 to 4294967295 and copies them back on OK only;
// anything else keeps it open with a message and the focus on that edit.

#include "dialogs/RecordOptionsUnit.h"
#include "tests/support/GuiTest.h"

#include <QAccessible>
#include <QTest>

namespace {

using RecordOptionsFormTest = TGuiTest;

// Each test queues a script in Ui.ModalScripts and then calls Execute, which blocks while the
// script drives the open dialog through its edits, keys and buttons. What Execute returns, the
// caller's record and the messages collected in Ui.Boxes are checked afterwards.
TEST_F(RecordOptionsFormTest, LoadsTheRecordAndCopiesBackOnOk)
{
    TRecordOptions options{true, 30, 5000000, 0};
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TRecordOptionsForm&>(form);
        EXPECT_EQ(d.TimeoutEdit->text(), QStringLiteral("30"));
        EXPECT_EQ(d.SplitBytesEdit->text(), QStringLiteral("5000000"));
        EXPECT_EQ(d.SplitSecondsEdit->text(), QStringLiteral("0"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Record Options"));
        // The labels' accelerators reach their edits.
        EXPECT_EQ(d.SplitSecondsLabel->buddy(), d.SplitSecondsEdit);
        // Shortcuts and keyboard focus work only in the active window, so Alt+S waits for the
        // activation.
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        QTest::keyClick(&d, Qt::Key_S, Qt::AltModifier);
        EXPECT_EQ(d.focusWidget(), d.SplitSecondsEdit);
        d.SplitSecondsEdit->setText(QStringLiteral("3600"));
        // The largest value accepted, 2^32 - 1; the range test below tries the next number up.
        d.TimeoutEdit->setText(QStringLiteral("4294967295"));
        // Return pressed inside an edit has to end the dialog with mrOk, with no click on OK.
        QTest::keyClick(d.SplitSecondsEdit, Qt::Key_Return);
    });
    TRecordOptionsForm form;
    EXPECT_EQ(form.Execute(options), mrOk);
    EXPECT_EQ(options, (TRecordOptions{true, 4294967295u, 5000000, 3600}));
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(RecordOptionsFormTest, CancelAndEscapeLeaveTheRecordAsItWas)
{
    // Three different numbers, so a value copied to the wrong field would show as well.
    const TRecordOptions before{false, 1, 2, 3};
    TRecordOptions options = before;
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TRecordOptionsForm&>(form);
        // 99 is a valid entry, so only the cancelling can keep it out of the record.
        d.TimeoutEdit->setText(QStringLiteral("99"));
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    TRecordOptionsForm form;
    EXPECT_EQ(form.Execute(options), mrCancel);
    EXPECT_EQ(options, before);
}

TEST_F(RecordOptionsFormTest, OnlyWholeNumbersInRangeAreTaken)
{
    // In turn: empty, signed, a fraction, a leading space, one above the maximum, and trailing
    // letters.
    for (const QString& bad : {QStringLiteral(""), QStringLiteral("-1"), QStringLiteral("1.5"), QStringLiteral(" 5"),
                               QStringLiteral("4294967296"), QStringLiteral("12x")}) {
        SCOPED_TRACE(bad.toStdString());
        TRecordOptions options;
        // Ui lives through the whole loop; without this the second pass would count two boxes.
        Ui.Boxes.clear();
        Ui.ModalScripts.push_back([&](TModalForm& form) {
            auto& d = static_cast<TRecordOptionsForm&>(form);
            d.SplitBytesEdit->setText(bad);
            QTest::mouseClick(d.OKBtn, Qt::LeftButton);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.focusWidget(), d.SplitBytesEdit);
            // The refused OK left the dialog open, so the script has to close it for Execute to
            // return.
            QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        });
        TRecordOptionsForm form;
        EXPECT_EQ(form.Execute(options), mrCancel);
        ASSERT_EQ(Ui.Boxes.size(), 1u);
        EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Error"));
        EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("Please enter a whole number from 0 to 4294967295."));
    }
}

}  // namespace
