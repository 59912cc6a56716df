// The program's start-up, event loop and shut-down, with real message boxes.

#include "app/Program.h"
#include "dialogs/AboutUnit.h"
#include "dialogs/PBCfgUnit.h"
#include "mainwindow/main.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Pty.h"
#include "widgets/Application.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs the program's forms under a real event loop, with message boxes that really block. A test
// creates the forms, queues its actions with single-shot timers and WhenBoxOpen, and only then
// calls RunLoop, because nothing queued runs before the loop does. The steps for a box run from a
// timer inside that box's own nested loop, while the click handler that opened it is still
// waiting.
class ProgramTest : public TGuiTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first so that the two calls after it have the last word.
        TGuiTest::SetUp();
        // The real Qt services and the real end of the event loop.
        SetUiServices(nullptr);
        Application().SetOnEnd(nullptr);
    }

    void TearDown() override
    {
        // The windows go while the real services are still in place. The shut-down test has
        // already destroyed them by then, so this can be a second call.
        DestroyForms();
        SetUiServices(&Ui);
        TGuiTest::TearDown();
    }

    // Runs the event loop as the program does; a test that hangs ends
    // with a failure instead.
    int RunLoop()
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "the event loop did not end";
            // The odd exit code also fails the caller's check for 0.
            QCoreApplication::exit(99);
        });
        watchdog.start(20000);
        return QCoreApplication::exec();
    }

    // Calls `step` once a modal message box is open.
    static void WhenBoxOpen(std::function<void(QMessageBox*)> step)
    {
        // On the heap, since it has to outlive this call; it deletes itself once a box is found.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, step] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Stopped before the step runs, because a step may process events and would
                // otherwise be entered again by the next tick. Deletion is deferred because this
                // lambda belongs to the timer and is still running.
                poll->stop();
                poll->deleteLater();
                step(box);
            }
        });
        poll->start(10);
    }
};

TEST_F(ProgramTest, StartUpCreatesTheThreeWindowsOnTheSettingsStore)
{
    WriteIni(QStringLiteral("[PortSettings]\nPortNbr=3\nBitRate=115200\n"));
    CreateForms();
    ASSERT_NE(MainForm, nullptr);
    ASSERT_NE(PBCfgForm, nullptr);
    ASSERT_NE(AboutForm, nullptr);
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("wirescribe"));
    EXPECT_EQ(Application().Title(), QStringLiteral("Wirescribe"));
    // Ports count from 1 and radio items from 0, so port 3 is item 2.
    EXPECT_EQ(MainForm->PortRadioGrp->ItemIndex(), 2);
    EXPECT_EQ(MainForm->BitRateCombo->currentText(), QStringLiteral("115200"));
    EXPECT_FALSE(MainForm->isVisible());
    EXPECT_FALSE(PBCfgForm->isVisible());
    EXPECT_FALSE(AboutForm->isVisible());
    EXPECT_TRUE(MainForm->PollTimer->isActive());
}

TEST_F(ProgramTest, ClosingTheWindowWhileABoxIsOpenEndsAfterTheHandlerReturns)
{
    CreateForms();
    MainForm->show();
    QStringList seen;
    bool errorBoxStayed = false;
    bool windowStayed = false;

    // Queued, so that the click happens inside RunLoop; it returns only after both boxes are
    // dismissed.
    QTimer::singleShot(0, [] { MainForm->OpenPortBtn->click(); });  // no device there
    WhenBoxOpen([&](QMessageBox* errorBox) {
        seen << errorBox->windowTitle() + QLatin1Char('|') + errorBox->text();
        MainForm->close();
        // Gives the close request every chance to take effect before the box and the window are
        // looked at.
        QCoreApplication::processEvents();
        errorBoxStayed = errorBox->isVisible() && QApplication::activeModalWidget() == errorBox;
        windowStayed = MainForm->isVisible();
        // Armed before the first box is dismissed, as the same handler opens the second one
        // straight afterwards.
        WhenBoxOpen([&](QMessageBox* plainBox) {
            seen << plainBox->windowTitle() + QLatin1Char('|') + plainBox->text();
            plainBox->buttons().first()->click();
        });
        errorBox->buttons().first()->click();
    });
    EXPECT_EQ(RunLoop(), 0);

    EXPECT_TRUE(errorBoxStayed);
    EXPECT_TRUE(windowStayed);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Error|Could not open port: Open failed"),
                                 QStringLiteral("Wirescribe|Could not open the comm port!")}));
}

TEST_F(ProgramTest, ShutDownDestroysTheWindowsInOrderAndClosesThePort)
{
    TPty pty;
    WriteIni(QStringLiteral("[Devices]\nCOM1=%1\n").arg(QString::fromStdString(pty.SlavePath())));
    CreateForms();
    MainForm->show();
    QStringList destroyed;
    QObject::connect(AboutForm, &QObject::destroyed, [&] { destroyed << QStringLiteral("AboutForm"); });
    QObject::connect(PBCfgForm, &QObject::destroyed, [&] { destroyed << QStringLiteral("PBCfgForm"); });
    QObject::connect(MainForm, &QObject::destroyed, [&] { destroyed << QStringLiteral("MainForm"); });

    QTimer::singleShot(0, [] {
        MainForm->OpenPortBtn->click();
        MainForm->close();  // no handler runs: the loop ends at once
    });
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_TRUE(pty.SlaveInUse());  // open until the window goes

    DestroyForms();
    EXPECT_EQ(destroyed,
              (QStringList{QStringLiteral("AboutForm"), QStringLiteral("PBCfgForm"), QStringLiteral("MainForm")}));
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !pty.SlaveInUse(); })) << "the port is still held";
}

}  // namespace
