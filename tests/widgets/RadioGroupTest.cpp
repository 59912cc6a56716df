#include "tests/support/GuiTest.h"
#include "widgets/RadioGroup.h"

#include <QSignalSpy>
#include <QTest>

namespace {

class RadioGroupTest : public TGuiTest {
protected:
    void SetUp() override
    {
        TGuiTest::SetUp();
        Group =
            std::make_unique<TRadioGroup>(QStringLiteral(" &Parity "), QStringList{"None", "Odd", "Even"}, 1, nullptr);
        Group->setGeometry(100, 100, 105, 97);
        Group->SetItemIndex(0);
    }

    int Checked() const
    {
        for (int i = 0; i < Group->Count(); ++i)
            if (Group->Button(i)->isChecked()) return i;
        return -1;
    }

    std::unique_ptr<TRadioGroup> Group;
};

TEST_F(RadioGroupTest, ItemIndexIsClampedToTheItems)
{
    const struct {
        int Given;
        // With three items the highest index is 2, so 3 and 11 both give 2, and a negative index
        // such as -7 gives -1, meaning no selection. One group is used throughout, so the last
        // case also shows that an item can be selected again after none.
        int Expected;
    } cases[] = {{0, 0}, {2, 2}, {3, 2}, {11, 2}, {-1, -1}, {-7, -1}, {1, 1}};
    for (const auto& c : cases) {
        Group->SetItemIndex(c.Given);
        EXPECT_EQ(Group->ItemIndex(), c.Expected) << "given " << c.Given;
        EXPECT_EQ(Checked(), c.Expected) << "given " << c.Given;
    }
}

TEST_F(RadioGroupTest, SettingTheIndexFromCodeFiresNoClick)
{
    // Created after SetUp has selected item 0, so the count covers only the three calls below.
    QSignalSpy clicks(Group.get(), &TRadioGroup::Click);
    Group->SetItemIndex(2);
    Group->SetItemIndex(-1);
    Group->SetItemIndex(1);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(RadioGroupTest, MouseFiresOnlyForADifferentItem)
{
    Group->show();
    QSignalSpy clicks(Group.get(), &TRadioGroup::Click);

    QTest::mouseClick(Group->Button(0), Qt::LeftButton);  // already selected
    EXPECT_EQ(clicks.count(), 0);

    QTest::mouseClick(Group->Button(2), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(Group->ItemIndex(), 2);

    QTest::mouseClick(Group->Button(2), Qt::LeftButton);  // again: no change
    EXPECT_EQ(clicks.count(), 1);

    // The group's empty area is no item.
    QTest::mouseClick(Group.get(), Qt::LeftButton, {}, QPoint(Group->width() - 3, Group->height() - 3));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(Group->ItemIndex(), 2);
}

TEST_F(RadioGroupTest, KeyboardFiresForADifferentItem)
{
    Group->show();
    Group->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Group.get()));
    QSignalSpy clicks(Group.get(), &TRadioGroup::Click);

    Group->Button(0)->setFocus();
    // Focus may arrive only once events are processed, and the arrow key moves the selection from
    // the focused button.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Group->Button(0)->hasFocus(); }));
    QTest::keyClick(Group->Button(0), Qt::Key_Down);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(Group->ItemIndex(), 1);

    // Space on the selected item changes nothing.
    QTest::keyClick(Group->Button(1), Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);

    // Space on another item selects it.
    QTest::keyClick(Group->Button(2), Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(Group->ItemIndex(), 2);
}

TEST_F(RadioGroupTest, UserSelectionAfterNoneFires)
{
    Group->show();
    // Done before the spy exists. With nothing selected, item 0 counts as a different item and its
    // click has to fire.
    Group->SetItemIndex(-1);
    QSignalSpy clicks(Group.get(), &TRadioGroup::Click);
    QTest::mouseClick(Group->Button(0), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(Group->ItemIndex(), 0);
}

TEST(RadioGroupLayout, ItemsFillColumnByColumn)
{
    TRadioGroup group(QStringLiteral(" Co&mm Port "), {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, 5, nullptr);
    group.setGeometry(0, 0, 217, 81);
    group.show();
    QApplication::processEvents();
    // Two rows of five: "1" above "2", "3" right of "1".
    EXPECT_EQ(group.Button(0)->x(), group.Button(1)->x());
    EXPECT_LT(group.Button(0)->y(), group.Button(1)->y());
    EXPECT_EQ(group.Button(0)->y(), group.Button(2)->y());
    EXPECT_LT(group.Button(0)->x(), group.Button(2)->x());
    EXPECT_EQ(group.Button(8)->y(), group.Button(0)->y());
    EXPECT_EQ(group.Button(9)->y(), group.Button(1)->y());
    // Every item fits inside the group.
    for (int i = 0; i < group.Count(); ++i) EXPECT_TRUE(group.rect().contains(group.Button(i)->geometry())) << i;
}

}  // namespace
