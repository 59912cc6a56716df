// Playback on a real pseudo-terminal with a peer thread at its far end. The
// playback runs inside the Playback button's click; what happens meanwhile
// is done by a script acting from inside the playback's event pump.

#include "tests/mainwindow/RecPlayFixture.h"

#include "dialogs/PBCfgUnit.h"
#include "widgets/Application.h"

#include <QTabBar>

#include <ctime>

namespace {

using PlaybackTest = TRecPlayTest;

QString Sent(const std::string& bytes)
{
    return DataPreview(QStringLiteral("Data sent - "), reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<int32_t>(bytes.size()))
           + (bytes.size() > 8 ? QStringLiteral("...") : QString());
}

QString Started(const QString& path)
{
    return QStringLiteral("Playback started for file ") + path;
}

QString Done(size_t count)
{
    return QStringLiteral("Playback done! %1 bytes sent").arg(count);
}

void ExpectIdle(TMainForm& form)
{
    EXPECT_EQ(form.PlaybackBtn->Tag, 0);
    EXPECT_EQ(form.PlaybackBtn->text(), QStringLiteral("&Playback"));
    // Enabled as far as playback goes (the page itself is off while the port is closed).
    EXPECT_TRUE(form.PlaybackSettingsBtn->isEnabledTo(form.PlaybackSheet));
    EXPECT_EQ(form.StatusPanels[2]->text(), QStringLiteral(" Playback Off"));
}

TEST_F(PlaybackTest, EmptyFileEndsAtOnceWithCountZero)
{
    OpenPortOnPty();
    const QString path = WriteFile(QStringLiteral("empty.bin"), "");
    Playback(path);
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Done(0)}));
    ExpectIdle(*Form);
    EXPECT_TRUE(FileIsFree(path));
    ASSERT_EQ(Ui.FileDialogs.size(), 1u);
    EXPECT_EQ(Ui.FileDialogs[0].Title, QStringLiteral("Select File to Playback"));
}

TEST_F(PlaybackTest, ShortFileUnpacedGoesInOneStep)
{
    OpenPortOnPty();
    for (const std::string& data : {std::string("ABC"), std::string("12345678"), std::string("123456789"),
                                    RandomBytes(1028, 3)}) {
        Form->PlaybackLogMemo->clear();
        const QString path = WriteFile(QStringLiteral("short.bin"), data);
        const size_t before = Peer->ReceivedSize();
        Playback(path);
        EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent(data), Done(data.size())}));
        EXPECT_EQ(Form->FBytesSent, data.size());
        ASSERT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() == before + data.size(); }));
        EXPECT_EQ(Peer->Received().substr(before), data);
        ExpectIdle(*Form);
    }
    EXPECT_EQ(Sent("ABC"), QStringLiteral("Data sent -  41 42 43"));
}

TEST_F(PlaybackTest, StartBranchRefusals)
{
    OpenPortOnPty();
    Form->MainPageCntl->SetActivePageIndex(2);
    // Dialog cancelled: nothing at all.
    Ui.FileAnswers.push_back(std::nullopt);
    Click(Form->PlaybackBtn);
    EXPECT_TRUE(PlaybackMessages().isEmpty());
    EXPECT_TRUE(Ui.Boxes.empty());

    // A file that is not there: the error box, no log line.
    Ui.FileAnswers.push_back(PathOf(QStringLiteral("missing.bin")));
    Click(Form->PlaybackBtn);
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("The selected file name does not exist!"));
    EXPECT_TRUE(PlaybackMessages().isEmpty());

    // A file held by another opener.
    const QString path = WriteFile(QStringLiteral("held.bin"), "data");
    {
        TFileStream holder(path.toStdString(), TFileMode::fmOpenRead);
        Ui.FileAnswers.push_back(path);
        Click(Form->PlaybackBtn);
    }
    EXPECT_EQ(PlaybackMessages(), QStringList{QStringLiteral("Could not open the file ") + path});
    EXPECT_EQ(Ui.Boxes.size(), 1u);
    ExpectIdle(*Form);
    EXPECT_EQ(Peer->ReceivedSize(), 0u);
}

TEST_F(PlaybackTest, CharCountZeroEndsSilently)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 0, 0, "0"));
    const QString path = WriteFile(QStringLiteral("zero.bin"), "ABC");
    Playback(path);
    EXPECT_EQ(PlaybackMessages(), QStringList{Started(path)});
    EXPECT_EQ(Form->FBytesSent, 0u);
    ExpectIdle(*Form);
}

TEST_F(PlaybackTest, UnknownTypeFromTheSettingsFileEndsSilently)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(3, 10, 0, "0"));
    const QString path = WriteFile(QStringLiteral("type3.bin"), "ABC");
    Playback(path);
    EXPECT_EQ(PlaybackMessages(), QStringList{Started(path)});
    EXPECT_EQ(Form->FBytesSent, 0u);
    ExpectIdle(*Form);
}

// Without a pause the blocks are cut at CharCount; a pause taken as the
// delay's size would run far beyond the script's deadline.
TEST_F(PlaybackTest, CharCountCutsBlocksAndZeroOrNegativeDelayNeverPauses)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 2, 0, "0"));
    const QString path = WriteFile(QStringLiteral("cut.bin"), "ABCDE");
    for (double delay : {0.0, -30.0}) {
        SCOPED_TRACE(delay);
        Form->FPlaybackOptions.DelayInSecs = delay;
        Form->PlaybackLogMemo->clear();
        const size_t before = Peer->ReceivedSize();
        Playback(path);
        EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("AB"), Sent("CD"), Sent("E"), Done(5)}));
        ASSERT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() == before + 5; }));
        EXPECT_EQ(Peer->Received().substr(before), "ABCDE");
    }
}

TEST_F(PlaybackTest, CharCountOneSendsEveryByteInAStepOfItsOwn)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 1, 0, "0"));
    const QString path = WriteFile(QStringLiteral("one.bin"), "XYZ");
    Playback(path);
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("X"), Sent("Y"), Sent("Z"), Done(3)}));
}

TEST_F(PlaybackTest, CharCountAboveTheBlockSizeSendsWholeBlocksUpToTheCount)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 1500, 0, "0"));
    std::string data;
    for (int i = 0; i < 4000; ++i)
        data += static_cast<char>(i % 251);
    const QString path = WriteFile(QStringLiteral("big.bin"), data);
    Playback(path);
    QStringList expected{Started(path)};
    for (size_t start : {0, 1028, 1500, 2528, 3000})
        expected << Sent(data.substr(start, 9));  // each block is longer than 8 bytes
    expected << Done(4000);
    EXPECT_EQ(PlaybackMessages(), expected);
    ASSERT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() == data.size(); }));
    EXPECT_EQ(Peer->Received(), data);
}

TEST_F(PlaybackTest, SpecialByteLastEndsWithoutAFinalPause)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(2, 0, 0x0A, "30"));
    const QString path = WriteFile(QStringLiteral("last.bin"), "AB\n");
    Playback(path);
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("AB\n"), Done(3)}));
}

TEST_F(PlaybackTest, FileWithoutTheSpecialBytePlaysLikeNoPacing)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(2, 0, 0x0A, "30"));
    const QString path = WriteFile(QStringLiteral("plain.bin"), "ABCDEFGHIJ");
    Playback(path);
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("ABCDEFGHIJ"), Done(10)}));
}

TEST_F(PlaybackTest, TwoSpecialBytesInARowEachGoAloneAndEachIsFollowedByAPause)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(2, 0, 0x0A, "0.25"));
    const QString path = WriteFile(QStringLiteral("two.bin"), "A\n\nB");
    Playback(path);
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("A\n"), Sent("\n"), Sent("B"), Done(4)}));
    ASSERT_TRUE(WaitUntil([&] { return Peer->Received() == "A\n\nB"; }));
    // The peer saw the pauses: its reads end right after each special byte.
    const std::vector<size_t> ends = Peer->ReadEnds();
    EXPECT_NE(std::find(ends.begin(), ends.end(), 2u), ends.end());
    EXPECT_NE(std::find(ends.begin(), ends.end(), 3u), ends.end());
}

TEST_F(PlaybackTest, CancelDuringAPauseEndsAtOnce)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 2, 0, "30"));
    const QString path = WriteFile(QStringLiteral("cancel.bin"), "ABCDEF");
    When([&] { return Peer->ReceivedSize() == 2; }, [&] {
        EXPECT_EQ(Form->PlaybackBtn->text(), QStringLiteral("&Cancel"));
        EXPECT_FALSE(Form->PlaybackSettingsBtn->isEnabledTo(Form->PlaybackSheet));
        EXPECT_EQ(Form->StatusPanels[2]->text(), QStringLiteral(" Playback On (2 sent)"));
        EXPECT_FALSE(FileIsFree(path));
        Click(Form->PlaybackBtn);
    });
    Playback(path);
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("AB"), QStringLiteral("Playback cancelled")}));
    EXPECT_EQ(Peer->Received(), "AB");
    ExpectIdle(*Form);
    EXPECT_TRUE(FileIsFree(path));
}

TEST_F(PlaybackTest, HeldLineMakesNoProgressNoLinesKeepsTheWindowAliveAndCancels)
{
    OpenPortOnPty(TPeer::TMode::Hold);
    const std::string data = RandomBytes(256 * 1024, 5);
    const QString path = WriteFile(QStringLiteral("held.bin"), data);

    // Held: the count stood still over several loop turns.
    uint32_t lastSent = 0;
    int still = 0;
    const auto heldFor = [&](int turns) {
        return [&, turns] {
            if (Form->FBytesSent == 0 || Form->FBytesSent != lastSent) {
                lastSent = Form->FBytesSent;
                still = 0;
                return false;
            }
            return ++still >= turns;
        };
    };
    QStringList linesWhenHeld;
    When(heldFor(5), [&] {
        linesWhenHeld = PlaybackMessages();
        still = 0;
        // The window still handles the user.
        QTest::mouseClick(Form->MainPageCntl->tabBar(), Qt::LeftButton, {},
                          Form->MainPageCntl->tabBar()->tabRect(3).center());
        EXPECT_EQ(Form->MainPageCntl->ActivePageIndex(), 3);
    });
    When(heldFor(5), [&] {
        EXPECT_EQ(PlaybackMessages(), linesWhenHeld);
        Click(Form->PlaybackBtn);
    });
    Playback(path);

    EXPECT_LT(Form->FBytesSent, data.size());
    EXPECT_EQ(PlaybackMessages(), linesWhenHeld + QStringList{QStringLiteral("Playback cancelled")});
    ExpectIdle(*Form);
    // Nothing lost, nothing twice: the peer gets exactly what the port took.
    Peer->SetMode(TPeer::TMode::Read);
    ASSERT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() >= Form->FBytesSent; }));
    EXPECT_EQ(Peer->Received(), data.substr(0, Form->FBytesSent));
}

TEST_F(PlaybackTest, ClosePortCancelsThePlaybackFirst)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 2, 0, "30"));
    const QString path = WriteFile(QStringLiteral("close.bin"), "ABCDEF");
    QStringList lines;
    QList<bool> portOpen;
    QObject context;
    QObject::connect(Form->PlaybackLogMemo, &QPlainTextEdit::textChanged, &context, [&] {
        lines = PlaybackMessages();
        portOpen << (Form->FComm && Form->FComm->IsOpen());
    });
    When([&] { return Peer->ReceivedSize() == 2; }, [&] { Click(Form->ClosePortBtn); });
    Playback(path);
    EXPECT_EQ(lines, (QStringList{Started(path), Sent("AB"), QStringLiteral("Playback cancelled")}));
    EXPECT_TRUE(!portOpen.isEmpty() && portOpen.last());
    EXPECT_FALSE(Form->FComm);
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    ExpectIdle(*Form);
    EXPECT_EQ(Peer->Received(), "AB");
}

TEST_F(PlaybackTest, ClosingTheWindowEndsTheProgramOnlyWhenThePlaybackEnds)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 2, 0, "30"));
    const QString path = WriteFile(QStringLiteral("quit.bin"), "ABCDEF");
    When([&] { return Peer->ReceivedSize() == 2; }, [&] { Form->close(); });
    When([] { return true; }, [&] {
        EXPECT_EQ(EndCount, 0);
        EXPECT_TRUE(Form->isVisible());
        EXPECT_TRUE(Form->IsPlayingBack());
        Click(Form->PlaybackBtn);
        EXPECT_EQ(EndCount, 0);  // the playback's handler has not returned yet
    });
    Playback(path);
    EXPECT_EQ(EndCount, 1);
    EXPECT_EQ(PlaybackMessages().last(), QStringLiteral("Playback cancelled"));
}

TEST_F(PlaybackTest, VanishedDeviceEndsThePlaybackWithoutADoneLine)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 2, 0, "0.3"));
    const QString path = WriteFile(QStringLiteral("gone.bin"), "ABCDEF");
    When([&] { return Peer->ReceivedSize() == 2; }, [&] {
        Peer.reset();
        Pty.reset();  // the far end hangs up during the pause
    });
    Playback(path);
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("AB")}));
    EXPECT_EQ(Form->FBytesSent, 2u);
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    ExpectIdle(*Form);
    EXPECT_TRUE(Ui.Boxes.empty());
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double WallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A busy pause would keep the user-interface thread running all the time.
TEST_F(PlaybackTest, PauseDoesNotKeepACoreBusy)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 1, 0, "0.5"));
    const QString path = WriteFile(QStringLiteral("pause.bin"), "AB");
    const double cpu = ThreadCpuSeconds();
    const double wall = WallSeconds();
    Playback(path);
    const double cpuUsed = ThreadCpuSeconds() - cpu;
    const double wallUsed = WallSeconds() - wall;
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("A"), Sent("B"), Done(2)}));
    RecordProperty("cpu_ms", static_cast<int>(cpuUsed * 1000));
    RecordProperty("wall_ms", static_cast<int>(wallUsed * 1000));
    EXPECT_GE(wallUsed, 0.5);
    EXPECT_LT(cpuUsed, 0.5 * wallUsed) << cpuUsed << " s of CPU in " << wallUsed << " s";
}

TEST_F(PlaybackTest, SettingsButtonEditsAndSavesTheOptions)
{
    OpenPortOnPty();
    TPBCfgForm dialog;
    PBCfgForm = &dialog;
    const QString iniBefore = ReadIni();
    Form->MainPageCntl->SetActivePageIndex(2);

    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        d.CharCountEdit->setText(QStringLiteral("99"));
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    Click(Form->PlaybackSettingsBtn);
    EXPECT_EQ(Form->FPlaybackOptions.CharCount, 0u);
    EXPECT_EQ(ReadIni(), iniBefore);

    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        QTest::mouseClick(d.PBDelayRadioGrp->Button(2), Qt::LeftButton);
        d.CharCountEdit->setText(QStringLiteral("12"));
        d.SpecialCharEdit->setText(QStringLiteral("0d"));
        d.DelayEdit->setText(QStringLiteral("1.25"));
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    Click(Form->PlaybackSettingsBtn);
    PBCfgForm = nullptr;
    EXPECT_EQ(Form->FPlaybackOptions.PlaybackType, 2);
    EXPECT_EQ(Form->FPlaybackOptions.CharCount, 12u);
    EXPECT_EQ(Form->FPlaybackOptions.SpecialChar, 0x0D);
    EXPECT_EQ(Form->FPlaybackOptions.DelayInSecs, 1.25);
    TPlaybackOptions stored;
    LoadPlaybackOptions(stored);
    EXPECT_EQ(stored.PlaybackType, 2);
    EXPECT_EQ(stored.CharCount, 12u);
    EXPECT_EQ(stored.SpecialChar, 0x0D);
    EXPECT_EQ(stored.DelayInSecs, 1.25);
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(PlaybackTest, SettingsThatCannotBeSavedAreShownAfterTheOptionsChanged)
{
    // A folder in the settings file's place refuses every write.
    ASSERT_TRUE(QDir().mkpath(IniPath()));
    CreateForm();
    TPBCfgForm dialog;
    PBCfgForm = &dialog;
    Ui.ModalScripts.push_back([](TModalForm& form) {
        auto& d = static_cast<TPBCfgForm&>(form);
        d.CharCountEdit->setText(QStringLiteral("5"));
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    // The page is disabled while the port is closed: raise the event itself.
    Application().RunHandler([&] { Form->PlaybackSettingsBtnClick(Form->PlaybackSettingsBtn); });
    PBCfgForm = nullptr;
    EXPECT_EQ(Form->FPlaybackOptions.CharCount, 5u);
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Wirescribe"));
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("Unable to write to ") + IniPath());
}

} // namespace
