// The progress strip on a panel like the Record and Playback pages' button
// panels: where it sits, what it shows, how its updates run and stop.

#include "dialogs/ProgressStrip.h"
#include "widgets/Forms.h"
#include "tests/support/GuiTest.h"

#include <QAccessible>
#include <QFrame>
#include <QTest>

#include <stdexcept>

namespace {

class ProgressStripTest : public TGuiTest {
protected:
    void SetUp() override
    {
        TGuiTest::SetUp();
        // About the main window's button panels at its first size, in its font.
        Panel.setFont(DialogFont());
        Panel.resize(565, 42);
        Panel.setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        Panel.show();
    }

    QFrame Panel;
};

TEST_F(ProgressStripTest, FillsThePanelRightOfTheButtonsAndFollowsItsWidth)
{
    TProgressStrip strip(&Panel, 177, true, QStringLiteral("Playback progress"));
    EXPECT_EQ(strip.geometry(), QRect(177, 0, 380, 42));
    ASSERT_NE(strip.Bar, nullptr);
    EXPECT_EQ(strip.Bar->geometry(), QRect(0, 7, 380, 12));
    EXPECT_EQ(strip.TextLabel->geometry(), QRect(0, 20, 380, 16));
    Panel.resize(800, 42);
    EXPECT_EQ(strip.geometry(), QRect(177, 0, 615, 42));
    EXPECT_EQ(strip.Bar->width(), 615);
    Panel.resize(150, 42);  // narrower than the buttons: nothing left to fill
    EXPECT_EQ(strip.width(), 0);

    TProgressStrip record(&Panel, 93, false, QStringLiteral("Record progress"));
    EXPECT_EQ(record.Bar, nullptr);
    Panel.resize(565, 42);
    EXPECT_EQ(record.geometry(), QRect(93, 0, 464, 42));
    EXPECT_EQ(record.TextLabel->geometry(), QRect(0, 13, 464, 16));
}

TEST_F(ProgressStripTest, ShowsTheBarAndTheTextNamedForAssistiveTechnology)
{
    TProgressStrip strip(&Panel, 177, true, QStringLiteral("Playback progress"));
    const QString line = QStringLiteral("42 % - 2,100,000 of 5,000,000 bytes - 11.5 KB/s - 4 min 12 s left");
    strip.Show(420, line);
    EXPECT_EQ(strip.Bar->value(), 420);
    EXPECT_EQ(strip.TextLabel->text(), line);
    EXPECT_EQ(strip.FullText(), line);

    auto text = [](QWidget* w, QAccessible::Text t) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        return iface ? iface->text(t) : QString();
    };
    EXPECT_EQ(text(strip.Bar, QAccessible::Name), QStringLiteral("Playback progress bar"));
    EXPECT_EQ(text(strip.TextLabel, QAccessible::Name), QStringLiteral("Playback progress"));
    EXPECT_EQ(text(strip.TextLabel, QAccessible::Description), line);

    // Too long for the strip: cut in the middle, whole in the description.
    Panel.resize(360, 42);
    EXPECT_NE(strip.TextLabel->text(), line);
    EXPECT_TRUE(strip.TextLabel->text().startsWith(QStringLiteral("42 %")));
    EXPECT_TRUE(strip.TextLabel->text().endsWith(QStringLiteral("left")));
    EXPECT_EQ(text(strip.TextLabel, QAccessible::Description), line);
    EXPECT_TRUE(strip.TextLabel->toolTip().isEmpty());

    strip.Show(5000, line);
    EXPECT_EQ(strip.Bar->value(), 1000);

    // Idle: empty, but still named.
    strip.End();
    EXPECT_EQ(strip.Bar->value(), 0);
    EXPECT_EQ(strip.TextLabel->text(), QString());
    EXPECT_EQ(text(strip.TextLabel, QAccessible::Name), QStringLiteral("Playback progress"));
}

TEST_F(ProgressStripTest, UpdatesAtOnceThenByItsTimerUntilEnded)
{
    TProgressStrip strip(&Panel, 93, false, QStringLiteral("Record progress"));
    int updates = 0;
    strip.Begin([&] { strip.Show(-1, QStringLiteral("update %1").arg(++updates)); }, 20);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(strip.Running());
    ASSERT_TRUE(ProcessEventsUntil([&] { return updates >= 3; }));
    strip.End();
    EXPECT_FALSE(strip.Running());
    EXPECT_EQ(strip.TextLabel->text(), QString());

    // An update may end the strip itself (the work it watches has ended).
    strip.Begin([&] { strip.End(); }, 20);
    EXPECT_FALSE(strip.Running());
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(ProgressStripTest, AFailingUpdateStopsTheUpdatesAndIsShownOnce)
{
    TProgressStrip strip(&Panel, 93, false, QStringLiteral("Record progress"));
    int updates = 0;
    strip.Begin(
        [&] {
            if (++updates == 2) throw std::runtime_error("Cannot read from file \"x\".");
        },
        20);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !strip.Running(); }));
    EXPECT_EQ(updates, 2);
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("Cannot read from file \"x\"."));
}

}  // namespace
