// The dialogs beyond the written windows (Devices, Record Options, Tap) are laid
// out: at twice the dialog font every text is whole and inside the dialog,
// and no two controls overlap.

#include "dialogs/DevicesUnit.h"
#include "dialogs/PBCfgUnit.h"
#include "dialogs/RecordOptionsUnit.h"
#include "dialogs/TapUnit.h"
#include "tests/serial/FakeDeviceTree.h"
#include "tests/support/GuiTest.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

namespace {

class DialogLayoutsTest : public TGuiTest {
protected:
    // Twice the dialog font's size, as a 2x scale or a large system font gives.
    static QFont LargeDialogFont()
    {
        QFont font = DialogFont();
        font.setPixelSize(22);
        return font;
    }

    // Every label, button and field of `dialog` inside it, not overlapping
    // another, and wide (and high) enough for its text; `cut` may be cut
    // (made so on purpose, whole in their names).
    static void ExpectEveryTextWhole(QWidget& dialog, const std::vector<QWidget*>& cut = {})
    {
        std::vector<QWidget*> controls;
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            if (!w->isVisible() || w->window() != &dialog) continue;
            if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w))
                controls.push_back(w);
        }
        ASSERT_FALSE(controls.empty());
        for (QWidget* w : controls) {
            const QRect place(w->mapTo(&dialog, QPoint(0, 0)), w->size());
            const std::string what =
                w->metaObject()->className() + std::string(" ")
                + (qobject_cast<QLabel*>(w)            ? qobject_cast<QLabel*>(w)->text().toStdString()
                   : qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text().toStdString()
                                                       : w->accessibleName().toStdString());
            EXPECT_TRUE(dialog.rect().contains(place)) << what;
            if (std::find(cut.begin(), cut.end(), w) != cut.end()) continue;
            const auto* label = qobject_cast<QLabel*>(w);
            if (label && label->wordWrap()) {
                EXPECT_GE(w->height(), label->heightForWidth(w->width())) << what;
            } else if (!qobject_cast<QLineEdit*>(w)) {
                EXPECT_GE(w->width(), w->sizeHint().width()) << what;
                EXPECT_GE(w->height(), w->minimumSizeHint().height()) << what;
            }
            for (QWidget* other : controls) {
                if (other == w || other->parentWidget() != w->parentWidget()) continue;
                EXPECT_FALSE(w->geometry().intersects(other->geometry())) << what << " overlaps another";
            }
        }
    }
};

TEST_F(DialogLayoutsTest, RecordOptionsShowsEveryTextWholeAtALargeFont)
{
    for (const QFont& font : {DialogFont(), LargeDialogFont()}) {
        SCOPED_TRACE(font.pixelSize());
        TRecordOptionsForm form;
        form.setFont(font);
        TRecordOptions options;
        Ui.ModalScripts.push_back([&](TModalForm& shown) {
            auto& d = static_cast<TRecordOptionsForm&>(shown);
            ExpectEveryTextWhole(d);
            // The note is whole, to its last word.
            EXPECT_TRUE(d.NoteLabel->text().endsWith(QStringLiteral("its UTC start.")));
            EXPECT_EQ(d.ChangeNoteLabel->text(),
                      QStringLiteral("A change made while recording applies at once, to the part being written too."));
            QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        });
        EXPECT_EQ(form.Execute(options), mrCancel);
    }
    EXPECT_TRUE(Ui.Failures.empty());
}

TEST_F(DialogLayoutsTest, TheDevicesDialogShowsEveryTextWholeAtALargeFont)
{
    TFakeDeviceTree tree;
    tree.AddUsbSerial(TFakeUsbSerial{});
    WriteIni(QStringLiteral("[Devices]\nCOM2=rfc2217://127.0.0.1:7010\n"));
    for (const QFont& font : {DialogFont(), LargeDialogFont()}) {
        SCOPED_TRACE(font.pixelSize());
        TDevicesForm form(nullptr, tree.Sources());
        form.setFont(font);
        Ui.ModalScripts.push_back([&](TModalForm& shown) {
            auto& d = static_cast<TDevicesForm&>(shown);
            // The settings file's folder is cut in its middle on purpose.
            ExpectEveryTextWhole(d, {d.FileLabel, d.DetailsLabel});
            EXPECT_LE(d.FileLabel->fontMetrics().horizontalAdvance(d.FileLabel->text()), d.FileLabel->width());
            EXPECT_GE(d.DeviceList->width(), 604);
            QTest::mouseClick(d.CloseBtn, Qt::LeftButton);
        });
        form.Execute(2);
    }
    EXPECT_TRUE(Ui.Failures.empty());
}

TEST_F(DialogLayoutsTest, TheTapDialogShowsEveryTextWholeAtALargeFontInEveryMode)
{
    for (const QFont& font : {DialogFont(), LargeDialogFont()}) {
        SCOPED_TRACE(font.pixelSize());
        TTapForm form(nullptr, {}, TPortSettings{});
        form.setFont(font);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        for (QRadioButton* mode : {form.ProxyBtn, form.BridgeBtn, form.ListenBtn}) {
            SCOPED_TRACE(mode->text().toStdString());
            if (!mode->isEnabled()) continue;
            mode->click();
            // The longer note of a mode makes the dialog grow to it.
            QCoreApplication::processEvents();
            ExpectEveryTextWhole(form);
            EXPECT_TRUE(form.ModeNoteLabel->text().endsWith(QLatin1String(".")));
        }
        form.close();
    }
}

// The playback dialog is a written window with its written places; its
// replay group's labels are whole at the dialog font and clear of the fields.
TEST_F(DialogLayoutsTest, TheReplayGroupsLabelsAreWholeAtTheDialogFont)
{
    TPBCfgForm form;
    for (QLabel* label : {form.SpeedLabel, form.MaxGapLabel, form.LoopLabel, form.StartAtLabel}) {
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
        for (QLineEdit* edit : {form.SpeedEdit, form.MaxGapEdit, form.LoopEdit, form.StartAtEdit})
            EXPECT_FALSE(label->geometry().intersects(edit->geometry())) << label->text().toStdString();
    }
    // An emptied field says what its special value means.
    EXPECT_EQ(form.MaxGapEdit->placeholderText(), QStringLiteral("0 = no cap"));
    EXPECT_EQ(form.LoopEdit->placeholderText(), QStringLiteral("0 = forever"));
}

}  // namespace
