// The Tap dialog from the main window's Tap button, on pseudo-terminals: a
// bridge forwards both ways and records both streams byte-exact, listening
// records, a port the window has open and what else cannot be tapped are
// refused with a line, and closing the dialog or the window stops the tap.

#include "tests/mainwindow/TapFormFixture.h"

namespace {

using TapFormTest = TTapFormTest;

TEST_F(TapFormTest, TheTapButtonStandsRightOfDevicesAndComesAfterItInTabOrder)
{
    CreateForm();
    EXPECT_EQ(Form->TapBtn->geometry(), QRect(91, 205, 75, 25));
    EXPECT_EQ(Form->TapBtn->text(), QStringLiteral("&Tap..."));
    EXPECT_EQ(Form->TapBtn->parentWidget(), Form->ConfigSheet);
    for (QWidget* other : std::initializer_list<QWidget*>{Form->PortRadioGrp, Form->BitRateBox, Form->ParityRadioGrp,
                                                          Form->StopBitsRadioGrp, Form->DataLengthRadioGrp,
                                                          Form->FlowCntlRadioGrp, Form->OpenPortBtn, Form->ClosePortBtn,
                                                          Form->DevicesBtn, Form->PortDeviceLabel})
        EXPECT_FALSE(Form->TapBtn->geometry().intersects(other->geometry())) << other->metaObject()->className();
    Form->resize(Form->minimumSize());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form->ConfigSheet->rect().contains(Form->TapBtn->geometry()));

    QList<QWidget*> chain;
    for (QWidget* w = Form->ConfigSheet->nextInFocusChain(); w != Form->ConfigSheet; w = w->nextInFocusChain())
        if (Form->ConfigSheet->isAncestorOf(w)) chain << w;
    chain.removeIf([](QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus; });
    // The next stop of the Tab key after Devices, and the last of the page.
    EXPECT_EQ(chain.indexOf(Form->TapBtn), chain.indexOf(Form->DevicesBtn) + 1);
    EXPECT_GT(chain.indexOf(Form->DevicesBtn), chain.indexOf(Form->ClosePortBtn));
    EXPECT_EQ(chain.last(), Form->TapBtn);
    EXPECT_EQ(Form->TapBtn->accessibleName(), QStringLiteral("Tap"));
    // The dialog is made on first use, and Alt+T opens it.
    EXPECT_FALSE(Form->TapForm);
    QTest::keyClick(Form.get(), Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Form->TapForm && Form->TapForm->isVisible(); }));
    EXPECT_FALSE(Form->TapForm->isModal());
}

TEST_F(TapFormTest, ABridgeStartedFromTheDialogForwardsBothWaysAndRecordsBothStreams)
{
    TPty a;
    TPty b;
    WriteIni(DeviceLine(4, a) + QStringLiteral("COM5=%1\n").arg(QString::fromStdString(b.SlavePath())));
    TTapForm& tap = OpenTap();
    Click(tap.BridgeBtn);
    ASSERT_EQ(tap.Mode(), TTapForm::TMode::Bridge);
    // Port A chosen from the list, port B by its number typed in.
    tap.PortACombo->setCurrentIndex(3);
    TypeInto(tap.PortBCombo, QStringLiteral("5"));
    TypeInto(tap.NameEdit, Recording());
    Click(tap.StartBtn);
    ASSERT_TRUE(tap.Running()) << TapLogText(tap).toStdString();
    EXPECT_TRUE(a.SlaveInUse());
    EXPECT_TRUE(b.SlaveInUse());
    EXPECT_FALSE(tap.StartBtn->isEnabled());
    EXPECT_FALSE(tap.PortACombo->isEnabled());

    const std::string toB = TapFormPattern(3000, 7);
    const std::string toA = TapFormPattern(2000, 101);
    a.Write(toB.substr(0, 1000));
    b.Write(toA);
    a.Write(toB.substr(1000));
    std::string atB;
    std::string atA;
    ASSERT_TRUE(ReadFarEnd(b, atB, toB.size()));
    ASSERT_TRUE(ReadFarEnd(a, atA, toA.size()));
    EXPECT_EQ(atB, toB);
    EXPECT_EQ(atA, toA);
    // The counters show the bytes.
    ASSERT_EQ(tap.StreamList->topLevelItemCount(), 2);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return tap.StreamList->topLevelItem(0)->text(2).remove(QRegularExpression(QStringLiteral("[^0-9]")))
                   == QStringLiteral("3000")
               && tap.StreamList->topLevelItem(1)->text(2).remove(QRegularExpression(QStringLiteral("[^0-9]")))
                      == QStringLiteral("2000");
    })) << tap.StreamList->topLevelItem(0)->text(2).toStdString();
    EXPECT_EQ(tap.StreamList->topLevelItem(0)->text(0), QStringLiteral("a"));
    EXPECT_EQ(tap.StreamList->topLevelItem(1)->text(1), QString::fromStdString(b.SlavePath()));

    Click(tap.StopBtn);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !tap.Running(); }));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !a.SlaveInUse() && !b.SlaveInUse(); }));
    EXPECT_TRUE(tap.StartBtn->isEnabled());
    EXPECT_EQ(TapFileBytes(Recording() + QStringLiteral(".a")), QByteArray::fromStdString(toB));
    EXPECT_EQ(TapFileBytes(Recording() + QStringLiteral(".b")), QByteArray::fromStdString(toA));
    const QString timing = QString::fromLatin1(TapFileBytes(Recording() + QStringLiteral(".timing")));
    EXPECT_TRUE(timing.contains(QStringLiteral("stream=a"))) << timing.toStdString();
    EXPECT_TRUE(timing.contains(QStringLiteral("stream=b"))) << timing.toStdString();
    EXPECT_TRUE(TapLogText(tap).contains(QStringLiteral("Tap stopped: a 3000 bytes, b 2000 bytes captured")))
        << TapLogText(tap).toStdString();
}

TEST_F(TapFormTest, ThePortTheWindowHasOpenIsRefusedWithALine)
{
    TPty mine;
    TPty other;
    WriteIni(DeviceLine(2, mine)
             + QStringLiteral("COM3=%1\n[PortSettings]\nPortNbr=2\n").arg(QString::fromStdString(other.SlavePath())));
    TTapForm& tap = OpenTap();
    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    Click(tap.BridgeBtn);
    // Chosen from the list or typed as its number.
    for (const QString& portA :
         {QStringLiteral("Port 2: ") + QString::fromStdString(mine.SlavePath()), QStringLiteral("2")}) {
        SCOPED_TRACE(portA.toStdString());
        tap.LogList->clear();
        TypeInto(tap.PortACombo, portA);
        TypeInto(tap.PortBCombo, QStringLiteral("3"));
        TypeInto(tap.NameEdit, Recording());
        Click(tap.StartBtn);
        EXPECT_FALSE(tap.Running());
        EXPECT_TRUE(TapLogText(tap).contains(QStringLiteral("is open in the main window: close it there (Close Port) "
                                                            "or choose another port")))
            << TapLogText(tap).toStdString();
        EXPECT_FALSE(other.SlaveInUse());
        EXPECT_FALSE(QFile::exists(Recording() + QStringLiteral(".timing")));
    }
    // The window's port and recording are as they were.
    EXPECT_TRUE(Form->FComm && Form->FComm->IsOpen());
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(TapFormTest, WhatCannotBeTappedGivesItsLineAndStartsNothing)
{
    TPty a;
    TPty b;
    WriteIni(DeviceLine(4, a) + QStringLiteral("COM5=%1\n").arg(QString::fromStdString(b.SlavePath())));
    const QString pathA = QStringLiteral("4");
    const QString pathB = QStringLiteral("5");
    struct TTapRefusal {
        const char* What;
        QString PortA, RateA, PortB, Name;
        bool FileThere;
        QString Line;
    };
    const QString name = Recording();
    const std::vector<TTapRefusal> cases = {
        {"no name", pathA, "9600", pathB, "", false, "Choose the recording's name first"},
        {"a bit rate that is no number", pathA, "fast", pathB, name, false,
         "Port A: the bit rate \"fast\" is not a whole number above 0"},
        {"the same port twice", pathA, "9600", pathA, name, false, "Ports A and B are the same port ("},
        {"a network port typed in", "tcp://127.0.0.1:7", "9600", pathB, name, false,
         "Port A: a network port is tapped under a port number: map tcp://127.0.0.1:7 to one in the Devices dialog"},
        {"a device that is not there", TempDir.filePath("no-such-tty"), "9600", pathB, name, false,
         "Could not open port: "},
        {"a recording that is there", pathA, "9600", pathB, name, true,
         "Error opening file: " + name + ".a (it exists: a tap begins a new recording)"},
    };
    TTapForm& tap = OpenTap();
    Click(tap.BridgeBtn);
    for (const TTapRefusal& c : cases) {
        SCOPED_TRACE(c.What);
        tap.LogList->clear();
        if (c.FileThere) {
            QFile there(name + QStringLiteral(".a"));
            ASSERT_TRUE(there.open(QIODevice::WriteOnly));
            there.write("kept");
        }
        TypeInto(tap.PortACombo, c.PortA);
        TypeInto(tap.RateACombo, c.RateA);
        TypeInto(tap.PortBCombo, c.PortB);
        TypeInto(tap.NameEdit, c.Name);
        Click(tap.StartBtn);
        EXPECT_FALSE(tap.Running());
        EXPECT_TRUE(tap.StartBtn->isEnabled());
        EXPECT_TRUE(TapLogText(tap).contains(c.Line)) << TapLogText(tap).toStdString();
        EXPECT_TRUE(ProcessEventsUntil([&] { return !a.SlaveInUse() && !b.SlaveInUse(); }));
        EXPECT_FALSE(QFile::exists(name + QStringLiteral(".timing")));
        EXPECT_EQ(TapFileBytes(name + QStringLiteral(".a")),
                  c.FileThere ? QByteArray("kept") : QByteArray("<missing>"));
    }
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(TapFormTest, ClosingTheDialogStopsTheTap)
{
    TPty a;
    TPty b;
    WriteIni(DeviceLine(4, a) + QStringLiteral("COM5=%1\n").arg(QString::fromStdString(b.SlavePath())));
    TTapForm& tap = OpenTap();
    Click(tap.ListenBtn);
    TypeInto(tap.PortACombo, QStringLiteral("4"));
    TypeInto(tap.PortBCombo, QStringLiteral("5"));
    TypeInto(tap.NameEdit, Recording());
    Click(tap.StartBtn);
    ASSERT_TRUE(tap.Running()) << TapLogText(tap).toStdString();
    a.Write("from a");
    b.Write("from b!");
    ASSERT_TRUE(ProcessEventsUntil([&] { return tap.StreamBytes(0) == 6 && tap.StreamBytes(1) == 7; }));
    // Listening forwards nothing.
    EXPECT_EQ(a.ReadAvailable(), "");
    Click(tap.CloseBtn);
    EXPECT_FALSE(tap.isVisible());
    EXPECT_FALSE(tap.Running());
    EXPECT_TRUE(ProcessEventsUntil([&] { return !a.SlaveInUse() && !b.SlaveInUse(); }));
    EXPECT_EQ(TapFileBytes(Recording() + QStringLiteral(".p1")), QByteArray("from a"));
    EXPECT_EQ(TapFileBytes(Recording() + QStringLiteral(".p2")), QByteArray("from b!"));
}

TEST_F(TapFormTest, ClosingTheMainWindowStopsTheTap)
{
    TPty a;
    TPty b;
    WriteIni(DeviceLine(4, a) + QStringLiteral("COM5=%1\n").arg(QString::fromStdString(b.SlavePath())));
    TTapForm& tap = OpenTap();
    Click(tap.BridgeBtn);
    TypeInto(tap.PortACombo, QStringLiteral("4"));
    TypeInto(tap.PortBCombo, QStringLiteral("5"));
    TypeInto(tap.NameEdit, Recording());
    Click(tap.StartBtn);
    ASSERT_TRUE(tap.Running()) << TapLogText(tap).toStdString();
    a.Write("last words");
    std::string atB;
    ASSERT_TRUE(ReadFarEnd(b, atB, 10));
    Form.reset();
    EXPECT_TRUE(ProcessEventsUntil([&] { return !a.SlaveInUse() && !b.SlaveInUse(); }));
    EXPECT_EQ(TapFileBytes(Recording() + QStringLiteral(".a")), QByteArray("last words"));
    EXPECT_EQ(TapFileBytes(Recording() + QStringLiteral(".b")), QByteArray());
}

TEST_F(TapFormTest, TheProxyIsOfferedWhereAPseudoTerminalCanBeMade)
{
    TTapForm& tap = OpenTap();
    const bool proxy = TapPtyAvailable();
    EXPECT_EQ(tap.ProxyBtn->isEnabled(), proxy);
    EXPECT_EQ(tap.ProxyNoteLabel->isVisible(), !proxy);
    // Where it is not, the dialog opens on Bridge and says what to do instead.
    EXPECT_EQ(tap.Mode(), proxy ? TTapForm::TMode::Proxy : TTapForm::TMode::Bridge);
    EXPECT_TRUE(tap.ProxyNoteLabel->text().contains(QStringLiteral("tap with Bridge")));
}

}  // namespace
