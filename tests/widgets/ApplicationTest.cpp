#include "tests/support/GuiTest.h"
#include "widgets/Application.h"
#include "widgets/UiServices.h"

#include <QAbstractButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

using ApplicationTest = TGuiTest;

TEST_F(ApplicationTest, GuardShowsTheErrorAndAbandonsTheHandler)
{
    bool rest = false;
    Application().RunHandler([&] {
        throw std::runtime_error("'abc' is not a valid integer value");
        rest = true;  // never reached
    });
    EXPECT_FALSE(rest);
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Wirescribe"));
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("'abc' is not a valid integer value"));
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
    // The depth has to return to 0 on the throwing path too, or a later Terminate would wait for a
    // handler that no longer runs.
    EXPECT_EQ(Application().HandlerDepth(), 0);
}

TEST_F(ApplicationTest, GuardCatchesAnythingThrown)
{
    // An int carries no message of its own, so the test asks only that the box's text is not
    // empty.
    Application().RunHandler([] { throw 42; });
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_FALSE(Ui.Boxes[0].Text.isEmpty());
}

TEST_F(ApplicationTest, TheTwoMessageBoxes)
{
    ShowErrorBox(QStringLiteral("Could not open port: Open failed"));
    ShowMessage(QStringLiteral("Could not open the comm port!"));
    ASSERT_EQ(Ui.Boxes.size(), 2u);
    EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Ui.Boxes[1].Caption, QStringLiteral("Wirescribe"));
    EXPECT_EQ(Ui.Boxes[1].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(Ui.Boxes[1].Text, QStringLiteral("Could not open the comm port!"));
}

TEST_F(ApplicationTest, EndRequestWithoutHandlerEndsAtOnce)
{
    Application().Terminate();
    EXPECT_EQ(EndCount, 1);
}

TEST_F(ApplicationTest, EndRequestInsideNestedHandlersWaitsForTheOutermost)
{
    Application().RunHandler([&] {
        Application().RunHandler([&] {
            Application().Terminate();
            EXPECT_EQ(EndCount, 0);
        });
        // The inner handler has returned but the outer one still runs, so the request shows in
        // Terminated() while the end itself stays pending.
        EXPECT_EQ(EndCount, 0);
        EXPECT_TRUE(Application().Terminated());
    });
    EXPECT_EQ(EndCount, 1);
}

TEST_F(ApplicationTest, EndRequestWhileAnErrorBoxIsOpenWaitsForTheBox)
{
    // Runs while the error box is up, which is still inside RunHandler although the handler has
    // already thrown.
    Ui.WhileBoxShown = [&](const TShownBox&) {
        Application().Terminate();
        EXPECT_EQ(EndCount, 0);
    };
    Application().RunHandler([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(EndCount, 1);
}

// The Qt services build the boxes as promised: caption, icon, one OK.
TEST_F(ApplicationTest, RealMessageBoxes)
{
    SetUiServices(nullptr);
    struct Seen {
        QString Caption, Text;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        int Buttons = 0;
        QString ButtonText;
    };
    std::vector<Seen> seen;
    auto answer = [&] {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            Seen s{box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size()),
                   box->buttons().value(0)->text()};
            seen.push_back(s);
            box->buttons().first()->click();
        });
    };
    answer();
    ShowErrorBox(QStringLiteral("Could not open port: Open failed"));
    answer();
    ShowMessage(QStringLiteral("Could not open the comm port!"));
    answer();
    Application().RunHandler([] { throw std::runtime_error("Unable to write to /x/wirescribe.ini"); });
    SetUiServices(&Ui);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(seen[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(seen[0].Text, QStringLiteral("Could not open port: Open failed"));
    EXPECT_EQ(seen[1].Caption, QStringLiteral("Wirescribe"));
    EXPECT_EQ(seen[1].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen[2].Caption, QStringLiteral("Wirescribe"));
    EXPECT_EQ(seen[2].Icon, QMessageBox::Critical);
    EXPECT_EQ(seen[2].Text, QStringLiteral("Unable to write to /x/wirescribe.ini"));
    for (const Seen& s : seen) {
        EXPECT_EQ(s.Buttons, 1);
        EXPECT_EQ(s.ButtonText, QStringLiteral("OK"));
    }
}

}  // namespace
