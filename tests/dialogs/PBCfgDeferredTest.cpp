// The playback settings dialog made with its controls waiting for its first
// showing (as the program's start-up makes it) shows the very dialog the
// constructor makes at once.
#include "dialogs/PBCfgUnit.h"
#include "tests/support/GuiTest.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

using PBCfgDeferredTest = TGuiTest;

// Every control of the dialog in creation order: class, place, text, name,
// whether enabled; then the tab order.
QStringList DescribeDialog(QWidget& dialog)
{
    QStringList lines;
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            text = edit->text() + QLatin1Char('|') + edit->placeholderText();
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            text = box->title();
        const QRect g = w->geometry();
        lines << QStringLiteral("%1 %2,%3 %4x%5 '%6' '%7' %8")
                     .arg(QString::fromLatin1(w->metaObject()->className()))
                     .arg(g.x())
                     .arg(g.y())
                     .arg(g.width())
                     .arg(g.height())
                     .arg(text, w->accessibleName())
                     .arg(w->isEnabled());
    }
    for (QWidget* w = dialog.nextInFocusChain(); w != &dialog; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            lines << QStringLiteral("tab ") + QString::fromLatin1(w->metaObject()->className());
    return lines;
}

TEST_F(PBCfgDeferredTest, MadeOnFirstShowItShowsTheDialogMadeAtOnce)
{
    TPBCfgForm now;
    TPBCfgForm later(nullptr, TPBCfgForm::TControls::OnFirstShow);
    // Nothing of it is made before; the window itself is.
    EXPECT_EQ(later.PBDelayRadioGrp, nullptr);
    EXPECT_EQ(later.OKBtn, nullptr);
    EXPECT_TRUE(later.findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(later.windowTitle(), now.windowTitle());
    EXPECT_EQ(later.size(), now.size());
    EXPECT_EQ(later.windowFlags(), now.windowFlags());
    EXPECT_EQ(later.font(), now.font());

    QStringList shown[2];
    for (int i = 0; i < 2; ++i) {
        Ui.ModalScripts.push_back([&shown, i](TModalForm& form) {
            auto& d = static_cast<TPBCfgForm&>(form);
            shown[i] = DescribeDialog(d);
            QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
        });
        TPlaybackOptions options;
        options.CharCount = 7;
        EXPECT_EQ((i == 0 ? now : later).Execute(options), mrCancel);
    }
    ASSERT_FALSE(shown[0].isEmpty());
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_TRUE(Ui.Failures.empty());
}

TEST_F(PBCfgDeferredTest, ShownWithoutExecuteItMakesItsControlsFirst)
{
    TPBCfgForm later(nullptr, TPBCfgForm::TControls::OnFirstShow);
    later.show();
    ASSERT_NE(later.OKBtn, nullptr);
    EXPECT_TRUE(later.OKBtn->isVisible());
    EXPECT_TRUE(later.PBDelayRadioGrp->isVisible());
    later.hide();
}

}  // namespace
