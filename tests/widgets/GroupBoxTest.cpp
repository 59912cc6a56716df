#include "tests/support/GuiTest.h"
#include "widgets/GroupBox.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

namespace {

using GroupBoxTest = TGuiTest;

TEST_F(GroupBoxTest, ClickOnTheBoxItselfFiresButNotOnAChild)
{
    TGroupBox box(QStringLiteral(" &Bit Rate "), nullptr);
    box.setGeometry(0, 0, 249, 81);
    auto* combo = new QComboBox(&box);
    combo->setEditable(true);
    combo->setGeometry(45, 32, 145, 21);
    box.show();
    QSignalSpy clicks(&box, &TGroupBox::Click);

    // The point is relative to the combo box, so the click lands at (50, 37) in the group box but
    // belongs to the child.
    QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 0);

    // The combo box covers x from 45 and y from 32 to 52, so (10, 60) hits the group box itself.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(10, 60));
    EXPECT_EQ(clicks.count(), 1);

    QTest::mouseClick(&box, Qt::RightButton, {}, QPoint(10, 60));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(GroupBoxTest, ClickLabelFiresOnClick)
{
    TClickLabel label(QStringLiteral("https://www.vellumark.example/"), nullptr);
    label.show();
    QSignalSpy clicks(&label, &TClickLabel::Click);
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
