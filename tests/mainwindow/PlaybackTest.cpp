// Playback on a real pseudo-terminal with a peer thread at its far end. The
// playback runs inside the Playback button's click; what happens meanwhile
// is done by a script acting from inside the playback's event pump.

#include "tests/mainwindow/RecPlayFixture.h"

#include "dialogs/PBCfgUnit.h"
#include "rtl/Clock.h"
#include "serial/FakeCommDriver.h"
#include "widgets/Application.h"

#include <QTabBar>

namespace {

using PlaybackTest = TRecPlayTest;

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

// The preview shows at most eight bytes, the dots only after a longer block:
// the lines as the user reads them.
TEST_F(PlaybackTest, ShortFileUnpacedGoesInOneStep)
{
    OpenPortOnPty();
    const std::string block = RandomBytes(1028, 3);
    const struct {
        std::string Data;
        QString Preview;
    } cases[] = {
        {"ABC", QStringLiteral("Data sent -  41 42 43")},
        {"12345678", QStringLiteral("Data sent -  31 32 33 34 35 36 37 38")},
        {"123456789", QStringLiteral("Data sent -  31 32 33 34 35 36 37 38...")},
        {block, Sent(block)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Data.size());
        Form->PlaybackLogMemo->clear();
        const QString path = WriteFile(QStringLiteral("short.bin"), c.Data);
        const size_t before = Peer->ReceivedSize();
        Playback(path);
        EXPECT_EQ(PlaybackMessages(), (QStringList{QStringLiteral("Playback started for file ") + path, c.Preview,
                                                   QStringLiteral("Playback done! %1 bytes sent").arg(c.Data.size())}));
        EXPECT_EQ(Form->FPlayer.BytesSent(), c.Data.size());
        ASSERT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() == before + c.Data.size(); }));
        EXPECT_EQ(Peer->Received().substr(before), c.Data);
        ExpectIdle(*Form);
    }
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

// The pacing of the settings file reaches the player, and its blocks reach
// the log and the line. (Each block-cutting rule is a case of the player's
// table in tests/playback/PlayerTest.cpp.)
TEST_F(PlaybackTest, PacingFromTheSettingsFileCutsTheBlocks)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 2, 0, "0"));
    EXPECT_EQ(Form->FPlaybackOptions.PlaybackType, 1);
    EXPECT_EQ(Form->FPlaybackOptions.CharCount, 2u);
    const QString path = WriteFile(QStringLiteral("cut.bin"), "ABCDE");
    Playback(path);
    EXPECT_EQ(PlaybackMessages(),
              (QStringList{Started(path), QStringLiteral("Data sent -  41 42"), QStringLiteral("Data sent -  43 44"),
                           QStringLiteral("Data sent -  45"), Done(5)}));
    ASSERT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() == 5; }));
    EXPECT_EQ(Peer->Received(), "ABCDE");
    ExpectIdle(*Form);
}

TEST_F(PlaybackTest, CancelDuringAPauseEndsAtOnce)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 2, 0, "30"));
    const QString path = WriteFile(QStringLiteral("cancel.bin"), "ABCDEF");
    When([&] { return Peer->ReceivedSize() == 2; },
         [&] {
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
    When([] { return true; },
         [&] {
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

// The far end hangs up during a pause far longer than the test: the
// recorder's next pass finds the device gone, the port closes, and the
// playback ends there without the done line. The recording stops too, and
// its timing file describes the record file as it was left.
TEST_F(PlaybackTest, VanishedDeviceEndsThePlaybackWithoutADoneLine)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 2, 0, "600"));
    const QString path = WriteFile(QStringLiteral("gone.bin"), "ABCDEF");
    const QString recorded = PathOf(QStringLiteral("recorded.bin"));
    StartRecording(recorded);
    Pty->Write("xyz");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 3; }));
    When([&] { return Peer->ReceivedSize() == 2; },
         [&] {
             EXPECT_GT(Form->PauseLeftSecs(), 500.0);
             Peer.reset();
             Pty.reset();
         });
    Playback(path);
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("AB"),
                                               QStringLiteral("Playback halted - comm port not open, 2 bytes sent")}));
    EXPECT_EQ(Form->FPlayer.BytesSent(), 2u);
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    ExpectIdle(*Form);
    EXPECT_TRUE(Ui.Boxes.empty());

    // The recording stops at its next pass.
    ASSERT_TRUE(WaitUntil([&] { return !Form->IsRecording(); }));
    const QStringList recordLog = RecordMessages();
    EXPECT_EQ(recordLog.mid(recordLog.size() - 2),
              (QStringList{QStringLiteral("Recording halted - comm port not open!"),
                           QStringLiteral("Recording stopped, 3 bytes captured")}));
    EXPECT_EQ(ReadFile(recorded), "xyz");
    const TTimingCheck timing = TimingOf(recorded);
    EXPECT_TRUE(timing.Ok) << timing.Reason;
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
    // A new window on `ini`, its port opened on the scripted device, whose
    // records start afresh.
    void OpenPortOnFake(const QString& ini)
    {
        TRecPlayTest::OpenPortOnFake(ini);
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
            if (call.rfind("Write ", 0) == 0) sizes.push_back(std::stoi(call.substr(6)));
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
            if (static_cast<uint8_t>(c) == avoid) c = static_cast<char>(avoid ^ 1);
        return bytes;
    }
};

// Blocks of a partly taken offer go again from their first byte not taken;
// the special byte starts the pause only once the port has taken it.
TEST_F(PlaybackOnFakeTest, SpecialByteStartsThePauseOnlyWhenThePortTakesIt)
{
    OpenPortOnFake(PlaybackIni(2, 0, 0x0A, "30"));
    const QString path = WriteFile(QStringLiteral("special.bin"), "ABCDEFGHI\nXY");
    Fake->WriteLimit = 0;  // held at first: offers are refused whole
    When([&] { return Offers().size() >= 5; },
         [&] {
             EXPECT_EQ(Output(), "");
             EXPECT_EQ(Form->FPlayer.LastDelayNs(), 0);
             // Three bytes an offer from now on: the special byte needs four.
             Fake->WriteLimit = 3;
         });
    When([&] { return Output().size() == 10; }, [&] { EXPECT_NE(Form->FPlayer.LastDelayNs(), 0); });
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
        {1027, {1028}},  // the last byte of a full block: that block, then the pause
        {1028, {1028, 1}},  // the first byte after a full block: a step of its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SpecialAt);
        std::string data = BytesWithout(3000, 11, 0x0A);
        data[c.SpecialAt] = '\n';
        const QString path = WriteFile(QStringLiteral("edge.bin"), data);
        Forget();
        Form->PlaybackLogMemo->clear();
        When([&] { return Output().size() == c.SpecialAt + 1; }, [&] { EXPECT_NE(Form->FPlayer.LastDelayNs(), 0); });
        When(AfterLooks(20), [&] {
            EXPECT_EQ(Output(), data.substr(0, c.SpecialAt + 1));
            Click(Form->PlaybackBtn);
        });
        Playback(path);
        EXPECT_EQ(Offers(), c.Offers);
        QStringList expected{Started(path), Sent(data.substr(0, 9))};
        if (c.SpecialAt == 1028) expected << Sent("\n");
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
    When([&] { return Offers().size() >= 5; },
         [&] {
             EXPECT_EQ(Form->FPlayer.CharsSinceDelay(), 0u);
             EXPECT_EQ(Form->FPlayer.LastDelayNs(), 0);
             Fake->WriteLimit = 4;
         });
    When([&] { return Output().size() == 10; },
         [&] {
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
        EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent(data.substr(0, 9)), Sent(data.substr(1028, 9)),
                                                   Sent(data.substr(2056, 9)), Done(3000)}));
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

// Two special bytes in a row: each goes out in a step of its own and each
// begins a pause that is waited out before anything more is offered, so the
// playback lasts at least both pauses (a loaded machine only adds to that).
TEST_F(PlaybackOnFakeTest, TwoSpecialBytesInARowEachGoAloneAndEachIsFollowedByAPause)
{
    OpenPortOnFake(PlaybackIni(2, 0, 0x0A, "0.25"));
    const QString path = WriteFile(QStringLiteral("two.bin"), "A\n\nB");
    const int64_t start = MonotonicNs();
    Playback(path);
    EXPECT_GE(MonotonicNs() - start, 500000000);
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Sent("A\n"), Sent("\n"), Sent("B"), Done(4)}));
    EXPECT_EQ(Offers(), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(Output(), "A\n\nB");
    EXPECT_EQ(Form->FPlayer.SpecialsSent(), 2);
}

}  // namespace
