// Playback on a real pseudo-terminal with a peer thread at its far end. The
// playback runs inside the Playback button's click; what happens meanwhile
// is done by a script acting from inside the playback's event pump.

#include "tests/mainwindow/RecPlayFixture.h"

#include "dialogs/PBCfgUnit.h"
#include "serial/FakeCommDriver.h"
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
        EXPECT_EQ(Form->FPlayer.BytesSent(), data.size());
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
    EXPECT_EQ(Form->FPlayer.BytesSent(), 0u);
    ExpectIdle(*Form);
}

// Type 3 is "As Recorded"; codes above it are what a hand-edited file can hold.
TEST_F(PlaybackTest, UnknownTypeFromTheSettingsFileEndsSilently)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(4, 10, 0, "0"));
    ASSERT_EQ(Form->FPlaybackOptions.PlaybackType, 4);
    const QString path = WriteFile(QStringLiteral("unknown.bin"), "ABC");
    for (uint8_t type : {4, 255}) {
        SCOPED_TRACE(type);
        Form->FPlaybackOptions.PlaybackType = type;
        Form->PlaybackLogMemo->clear();
        Playback(path);
        EXPECT_EQ(PlaybackMessages(), QStringList{Started(path)});
        EXPECT_EQ(Form->FPlayer.BytesSent(), 0u);
        ExpectIdle(*Form);
    }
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
            if (Form->FPlayer.BytesSent() == 0 || Form->FPlayer.BytesSent() != lastSent) {
                lastSent = Form->FPlayer.BytesSent();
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

    EXPECT_LT(Form->FPlayer.BytesSent(), data.size());
    EXPECT_EQ(PlaybackMessages(), linesWhenHeld + QStringList{QStringLiteral("Playback cancelled")});
    ExpectIdle(*Form);
    // Nothing lost, nothing twice: the peer gets exactly what the port took.
    Peer->SetMode(TPeer::TMode::Read);
    ASSERT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() >= Form->FPlayer.BytesSent(); }));
    EXPECT_EQ(Peer->Received(), data.substr(0, Form->FPlayer.BytesSent()));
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
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("AB"),
                                               QStringLiteral("Playback halted - comm port not open, 2 bytes sent")}));
    EXPECT_EQ(Form->FPlayer.BytesSent(), 2u);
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

// Playback into the scripted device: it can take only part of what a step
// offers, and it keeps every byte taken and the size of every offer.
class PlaybackOnFakeTest : public TRecPlayTest {
protected:
    void TearDown() override
    {
        TRecPlayTest::TearDown();
        FakeScope.reset();
    }

    // A new window on `ini`, its port opened on the scripted device.
    void OpenPortOnFake(const QString& ini)
    {
        Form.reset();
        if (!Fake) {
            Fake = std::make_shared<TFakeComm>();
            FakeScope = std::make_unique<TFakeCommScope>(Fake);
        }
        WriteIni(ini);
        CreateForm();
        Click(Form->OpenPortBtn);
        ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
        Forget();
    }

    // Starts the device's records afresh.
    void Forget()
    {
        Fake->Output.clear();
        Fake->Calls.clear();
    }

    std::string Output() const { return std::string(Fake->Output.begin(), Fake->Output.end()); }

    // The size of every offer to the device, in order.
    std::vector<int> Offers() const
    {
        std::vector<int> sizes;
        for (const std::string& call : Fake->Calls)
            if (call.rfind("Write ", 0) == 0)
                sizes.push_back(std::stoi(call.substr(6)));
        return sizes;
    }

    // A script condition that holds the `times`-th time it is looked at. The
    // script looks about once a millisecond, and playback steps run in
    // between, so a pause (or a held port) has run over many steps by then.
    static std::function<bool()> AfterLooks(int times)
    {
        auto looks = std::make_shared<int>(0);
        return [looks, times] { return ++*looks >= times; };
    }

    // `count` random bytes, none of them `avoid`.
    static std::string BytesWithout(size_t count, unsigned seed, uint8_t avoid)
    {
        std::string bytes = RandomBytes(count, seed);
        for (char& c : bytes)
            if (static_cast<uint8_t>(c) == avoid)
                c = static_cast<char>(avoid ^ 1);
        return bytes;
    }

    std::shared_ptr<TFakeComm> Fake;
    std::unique_ptr<TFakeCommScope> FakeScope;
};

QString Cancelled()
{
    return QStringLiteral("Playback cancelled");
}

// Blocks of a partly taken offer go again from their first byte not taken;
// the special byte starts the pause only once the port has taken it.
TEST_F(PlaybackOnFakeTest, SpecialByteStartsThePauseOnlyWhenThePortTakesIt)
{
    OpenPortOnFake(PlaybackIni(2, 0, 0x0A, "30"));
    const QString path = WriteFile(QStringLiteral("special.bin"), "ABCDEFGHI\nXY");
    Fake->WriteLimit = 0;  // held at first: offers are refused whole
    When([&] { return Offers().size() >= 5; }, [&] {
        EXPECT_EQ(Output(), "");
        EXPECT_EQ(Form->FPlayer.LastDelayNs(), 0);
        // Three bytes an offer from now on: the special byte needs four.
        Fake->WriteLimit = 3;
    });
    When([&] { return Output().size() == 10; }, [&] {
        EXPECT_NE(Form->FPlayer.LastDelayNs(), 0);
    });
    When(AfterLooks(20), [&] {
        EXPECT_EQ(Output(), "ABCDEFGHI\n");  // "XY" waits for the pause
        Click(Form->PlaybackBtn);
    });
    Playback(path);

    EXPECT_EQ(PlaybackMessages(),
              (QStringList{Started(path), Sent("ABC"), Sent("DEF"), Sent("GHI"), Sent("\n"), Cancelled()}));
    std::vector<int> offers = Offers();
    ASSERT_GE(offers.size(), 9u);
    // The held offers were the whole block up to the special byte, each time.
    EXPECT_TRUE(std::all_of(offers.begin(), offers.end() - 4, [](int size) { return size == 10; }));
    EXPECT_EQ(std::vector<int>(offers.end() - 4, offers.end()), (std::vector<int>{10, 7, 4, 1}));
    EXPECT_EQ(Form->FPlayer.BytesSent(), 10u);
}

TEST_F(PlaybackOnFakeTest, SpecialByteAtTheEdgeOfA1028ByteBlock)
{
    OpenPortOnFake(PlaybackIni(2, 0, 0x0A, "30"));
    const struct {
        size_t SpecialAt;
        std::vector<int> Offers;  // up to the pause
    } cases[] = {
        {1027, {1028}},       // the last byte of a full block: that block, then the pause
        {1028, {1028, 1}},    // the first byte after a full block: a step of its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SpecialAt);
        std::string data = BytesWithout(3000, 11, 0x0A);
        data[c.SpecialAt] = '\n';
        const QString path = WriteFile(QStringLiteral("edge.bin"), data);
        Forget();
        Form->PlaybackLogMemo->clear();
        When([&] { return Output().size() == c.SpecialAt + 1; }, [&] {
            EXPECT_NE(Form->FPlayer.LastDelayNs(), 0);
        });
        When(AfterLooks(20), [&] {
            EXPECT_EQ(Output(), data.substr(0, c.SpecialAt + 1));
            Click(Form->PlaybackBtn);
        });
        Playback(path);
        EXPECT_EQ(Offers(), c.Offers);
        QStringList expected{Started(path), Sent(data.substr(0, 9))};
        if (c.SpecialAt == 1028)
            expected << Sent("\n");
        expected << Cancelled();
        EXPECT_EQ(PlaybackMessages(), expected);
    }
}

// Only what the port took counts toward the character count.
TEST_F(PlaybackOnFakeTest, CharCountCountsOnlyAcceptedBytes)
{
    OpenPortOnFake(PlaybackIni(1, 10, 0, "30"));
    const std::string data = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    const QString path = WriteFile(QStringLiteral("count.bin"), data);
    Fake->WriteLimit = 0;
    When([&] { return Offers().size() >= 5; }, [&] {
        EXPECT_EQ(Form->FPlayer.CharsSinceDelay(), 0u);
        EXPECT_EQ(Form->FPlayer.LastDelayNs(), 0);
        Fake->WriteLimit = 4;
    });
    When([&] { return Output().size() == 10; }, [&] {
        EXPECT_NE(Form->FPlayer.LastDelayNs(), 0);
        EXPECT_EQ(Form->FPlayer.CharsSinceDelay(), 0u);
    });
    When(AfterLooks(20), [&] {
        EXPECT_EQ(Output(), data.substr(0, 10));  // the rest waits for the pause
        Click(Form->PlaybackBtn);
    });
    Playback(path);

    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("ABCD"), Sent("EFGH"), Sent("IJ"), Cancelled()}));
    std::vector<int> offers = Offers();
    ASSERT_GE(offers.size(), 8u);
    EXPECT_TRUE(std::all_of(offers.begin(), offers.end() - 3, [](int size) { return size == 10; }));
    EXPECT_EQ(std::vector<int>(offers.end() - 3, offers.end()), (std::vector<int>{10, 6, 2}));
}

// A count written negative into the settings file is used as the unsigned
// number of its 32 bits: billions of bytes per pause, so no pause here (a
// 30 s pause would run past the playback's time limit).
TEST_F(PlaybackOnFakeTest, NegativeCharCountInTheSettingsFileActsUnsigned)
{
    const std::string data = RandomBytes(3000, 13);
    const struct {
        const char* Text;
        uint32_t Value;
    } cases[] = {{"-1", 4294967295u}, {"-2147483648", 2147483648u}, {"-1000", 4294966296u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        OpenPortOnFake(QStringLiteral("[PlaybackOptions]\nPlaybackType=1\nCharCount=%1\nSpecialChar=00\n"
                                      "DelayInSecs=30\n")
                           .arg(QLatin1String(c.Text)));
        ASSERT_EQ(Form->FPlaybackOptions.CharCount, c.Value);
        const QString path = WriteFile(QStringLiteral("negative.bin"), data);
        Playback(path);
        EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent(data.substr(0, 9)),
                                                   Sent(data.substr(1028, 9)), Sent(data.substr(2056, 9)),
                                                   Done(3000)}));
        EXPECT_EQ(Offers(), (std::vector<int>{1028, 1028, 944}));
        EXPECT_EQ(Output(), data);
        EXPECT_EQ(Form->FPlayer.CharsSinceDelay(), 3000u);
    }
}

// Without pacing, and with a special byte that never comes, a long file goes
// in 1028-byte steps, one preview line each.
TEST_F(PlaybackOnFakeTest, LongFileGoesIn1028ByteSteps)
{
    OpenPortOnFake(PlaybackIni(0, 0, 0x0A, "30"));
    const struct {
        uint8_t Type;
        size_t Size;
    } cases[] = {{0, 5000}, {0, 3 * 1028}, {2, 5000}, {2, 3 * 1028 + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << ", " << c.Size << " bytes");
        Form->FPlaybackOptions.PlaybackType = c.Type;
        Form->PlaybackLogMemo->clear();
        Forget();
        const std::string data = BytesWithout(c.Size, 17, 0x0A);
        const QString path = WriteFile(QStringLiteral("long.bin"), data);
        Playback(path);

        QStringList expected{Started(path)};
        std::vector<int> offers;
        for (size_t start = 0; start < data.size(); start += 1028) {
            const std::string block = data.substr(start, 1028);
            expected << Sent(block.substr(0, block.size() > 8 ? 9 : block.size()));
            offers.push_back(static_cast<int>(block.size()));
        }
        expected << Done(data.size());
        EXPECT_EQ(PlaybackMessages(), expected);
        EXPECT_EQ(Offers(), offers);
        EXPECT_EQ(Output(), data);
        EXPECT_EQ(Form->FPlayer.LastDelayNs(), 0);
    }
}

} // namespace
