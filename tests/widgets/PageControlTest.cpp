#include "tests/support/GuiTest.h"
#include "widgets/PageControl.h"

#include <QLineEdit>
#include <QTest>

namespace {

class PageControlTest : public TGuiTest {
protected:
    void SetUp() override
    {
        TGuiTest::SetUp();
        Pages = std::make_unique<TPageControl>(nullptr);
        Pages->resize(400, 300);
        for (QWidget*& page : Page) page = new QWidget;
        Pages->AddPage(Page[0], QStringLiteral("&One"));
        Pages->AddPage(Page[1], QStringLiteral("&Two"));
        Pages->AddPage(Page[2], QStringLiteral("T&hree"));
        Edit = new QLineEdit(Page[1]);
        Pages->SetPageEnabled(Page[1], false);
        Pages->show();
        Pages->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Pages.get()));
    }

    void ClickTab(int index)
    {
        QTabBar* bar = Pages->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    std::unique_ptr<TPageControl> Pages;
    QWidget* Page[3] = {};
    QLineEdit* Edit = nullptr;
};

TEST_F(PageControlTest, DisabledPageComesToTheFrontByItsTabButTakesNoInput)
{
    EXPECT_FALSE(Pages->PageEnabled(Page[1]));
    ClickTab(1);
    EXPECT_EQ(Pages->ActivePageIndex(), 1);
    EXPECT_TRUE(Page[1]->isVisible());
    // The edit was never disabled itself; it reports so because its parent page is.
    EXPECT_FALSE(Edit->isEnabled());
    QTest::keyClicks(Edit, QStringLiteral("abc"));
    EXPECT_EQ(Edit->text(), QString());

    ClickTab(0);
    EXPECT_EQ(Pages->ActivePageIndex(), 0);
}

TEST_F(PageControlTest, AcceleratorOfADisabledPageDoesNothing)
{
    // Alt+T belongs to "&Two", while "T&hree" uses H, so the two key presses can't be confused.
    QTest::keyClick(Pages.get(), Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(Pages->ActivePageIndex(), 0);

    // The accelerator of an enabled page works.
    QTest::keyClick(Pages.get(), Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(Pages->ActivePageIndex(), 2);

    // Enabled again, the page's accelerator works again.
    Pages->SetPageEnabled(Page[1], true);
    QTest::keyClick(Pages.get(), Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(Pages->ActivePageIndex(), 1);
    EXPECT_TRUE(Edit->isEnabled());
}

TEST_F(PageControlTest, DisablingThePageInFrontKeepsItInFront)
{
    Pages->SetActivePageIndex(2);
    // A plain QTabBar moves to another tab when its current one is disabled; here index 2 has to
    // stay.
    Pages->SetPageEnabled(Page[2], false);
    EXPECT_EQ(Pages->ActivePageIndex(), 2);
    EXPECT_FALSE(Page[2]->isEnabled());
}

}  // namespace
