#include "dialogs/AboutUnit.h"
#include "tests/support/GuiTest.h"

#include <QFontMetrics>
#include <QTest>

namespace {

using AboutFormTest = TGuiTest;

TEST_F(AboutFormTest, CreatedHiddenWithItsTextsAndLayout)
{
    TAboutForm about;
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Wirescribe"));
    EXPECT_EQ(about.ApplLabel->text(), QStringLiteral("Vellumark Wirescribe"));
    EXPECT_EQ(about.WWWLabel->text(), QString::fromLatin1(VellumarkWebAddress));
    EXPECT_FALSE(about.Label2->text().isEmpty());
    EXPECT_EQ(about.width(), 390);
    EXPECT_EQ(about.InfoPanel->geometry(), QRect(15, 12, 360, 93));
    // The labels are fitted to their texts when the box is first shown.
    about.show();
    // The labels keep their designed top and at least their designed size,
    // grow around one centre line, 181 pixels in, and show all their text.
    const struct {
        QLabel* Label;
        QRect Designed;
    } labels[] = {
        {about.ApplLabel, {101, 13, 160, 16}}, {about.Label2, {86, 37, 190, 13}}, {about.WWWLabel, {101, 70, 161, 13}}};
    for (const auto& l : labels) {
        const QRect g = l.Label->geometry();
        EXPECT_EQ(g.y(), l.Designed.y());
        EXPECT_GE(g.width(), l.Designed.width());
        EXPECT_GE(g.height(), l.Designed.height());
        EXPECT_NEAR(g.x() + g.width() / 2.0, 181.0, 1.0) << l.Label->text().toStdString();
        EXPECT_GE(g.width(), QFontMetrics(l.Label->font()).horizontalAdvance(l.Label->text()));
        EXPECT_TRUE(about.InfoPanel->rect().contains(g)) << l.Label->text().toStdString();
    }
    EXPECT_EQ(about.ApplLabel->font().pixelSize(), 15);
    EXPECT_TRUE(about.ApplLabel->font().bold());
    EXPECT_TRUE(about.WWWLabel->font().underline());
    EXPECT_EQ(about.WWWLabel->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(about.font().pixelSize(), 11);

    // TextPanel along the top edge; InfoPanel inside it with a margin.
    EXPECT_EQ(about.TextPanel->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(about.TextPanel->width(), 390);
    EXPECT_GT(about.TextPanel->height(), 12 + 93);

    EXPECT_EQ(about.OKBtn->text(), QStringLiteral("O&K"));
    EXPECT_EQ(about.OKBtn->size(), QSize(75, 25));
    EXPECT_EQ(about.OKBtn->ModalResult, mrOk);
    EXPECT_TRUE(about.OKBtn->isDefault());

    // No close box and no system menu.
    const Qt::WindowFlags flags = about.windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
}

// The same form object is shown twice on purpose: a height that was added to on each showing, and
// not worked out afresh, would differ the second time.
TEST_F(AboutFormTest, ShownTwiceKeepsItsHeightWithEqualGapsAroundOK)
{
    TAboutForm about;
    QList<int> heights;
    for (int i = 0; i < 2; ++i) {
        Ui.ModalScripts.push_back([&](TModalForm& form) {
            auto& box = static_cast<TAboutForm&>(form);
            heights << box.height();
            // QRect::bottom() is y + height - 1, one less than the true edge, hence the extra - 1.
            // The gap above uses y + height and needs no such correction.
            const int gapBelow = box.height() - box.OKBtn->geometry().bottom() - 1;
            const int gapAbove = box.OKBtn->y() - (box.TextPanel->y() + box.TextPanel->height());
            EXPECT_EQ(gapBelow, 7);
            EXPECT_EQ(gapAbove, 7);
            EXPECT_EQ(box.OKBtn->x() + box.OKBtn->width(), box.width() - 5);
            QTest::mouseClick(box.OKBtn, Qt::LeftButton);
        });
        about.ShowAbout();
    }
    ASSERT_EQ(heights.size(), 2);
    EXPECT_EQ(heights[0], heights[1]);
    // 39 is 7 + 25 + 7, the two gaps and the button between them.
    EXPECT_EQ(heights[0], about.TextPanel->height() + 39);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(AboutFormTest, HeightFollowsTheFormulaFromAnyStartingHeight)
{
    TAboutForm about;
    // 400 is just a starting height that the formula has to replace when the box is shown.
    about.setFixedSize(390, 400);
    Ui.ModalScripts.push_back([](TModalForm& form) {
        QTest::keyClick(&form, Qt::Key_Return);  // Enter presses OK
    });
    about.ShowAbout();
    EXPECT_EQ(about.height(), about.TextPanel->height() + 39);
    EXPECT_EQ(about.OKBtn->y(), about.height() - 7 - 25);
}

TEST_F(AboutFormTest, WebLabelOpensTheAddressAndTheBoxStaysOpen)
{
    TAboutForm about;
    Ui.ModalScripts.push_back([&](TModalForm& form) {
        auto& box = static_cast<TAboutForm&>(form);
        box.activateWindow();
        // Keyboard shortcuts reach a window only while it is active, so Alt+K further down depends
        // on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        QTest::mouseClick(box.WWWLabel, Qt::LeftButton);
        EXPECT_TRUE(box.isVisible());
        // mrNone means that the click on the label has not ended the modal run.
        EXPECT_EQ(box.ModalResult(), mrNone);
        ASSERT_EQ(Ui.OpenedUrls.size(), 1u);
        EXPECT_EQ(Ui.OpenedUrls[0], QUrl(QString::fromLatin1(VellumarkWebAddress)));
        // Escape does nothing: the box has no cancel button.
        QTest::keyClick(&box, Qt::Key_Escape);
        EXPECT_TRUE(box.isVisible());
        // Alt+K presses OK (Qt animates the press before the click).
        QTest::keyClick(&box, Qt::Key_K, Qt::AltModifier);
        EXPECT_TRUE(ProcessEventsUntil([&] { return !box.isVisible(); })) << "Alt+K did not close the box";
        EXPECT_EQ(box.ModalResult(), mrOk);
    });
    about.ShowAbout();
    // Opening the address brought up no message box.
    EXPECT_TRUE(Ui.Boxes.empty());
}

}  // namespace
