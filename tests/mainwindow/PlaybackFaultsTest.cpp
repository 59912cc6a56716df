// The window's playback when the port fails under it, and the replay's
// controls wired through the window: on the scripted device, the playback
// log's last line says why a playback stopped (a failed write, a vanished
// device) with the bytes sent; a loop's rounds show in the log; a malformed
// replay setting at start-up is shown and the rest of the options stay.

#include "tests/mainwindow/RecPlayFixture.h"

namespace {

class PlaybackFaultsTest : public TRecPlayTest {
protected:
    // The playback is over: the button and the settings are back.
    void ExpectIdle(const QString& played)
    {
        EXPECT_EQ(Form->PlaybackBtn->Tag, 0);
        EXPECT_EQ(Form->PlaybackBtn->text(), QStringLiteral("&Playback"));
        EXPECT_TRUE(Form->PlaybackSettingsBtn->isEnabled());
        EXPECT_EQ(Form->StatusPanels[2]->text(), QStringLiteral(" Playback Off"));
        EXPECT_TRUE(FileIsFree(played));
    }
};

// A write error of a device that is still there ends the playback with a
// line saying so; the port stays open. (Before, it looked like a held line
// and the playback never ended by itself.)
TEST_F(PlaybackFaultsTest, AFailingWriteEndsThePlaybackWithItsLine)
{
    OpenPortOnFake(PlaybackIni(0, 0, 0, "0"));
    const QString played = WriteFile(QStringLiteral("send.bin"), std::string(1 << 20, 'w'));
    When([&] { return Fake->Output.size() >= 1028; },
         [&] {
             Fake->FailWrite = true;
             Fake->WriteLimit = 100;
         });
    Playback(played);
    const QStringList log = PlaybackMessages();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(
        log.last(),
        QStringLiteral("Playback halted - the port failed a write, %1 bytes sent").arg(Form->FPlayer.BytesSent()));
    EXPECT_EQ(Form->FPlayer.BytesSent(), Fake->Output.size());
    EXPECT_TRUE(Form->FComm->IsOpen());
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Open"));
    ExpectIdle(played);
    EXPECT_TRUE(Ui.Boxes.empty());
}

// The device vanishing under a playback: the log's last line says so with
// the bytes sent until then (before, the log just stopped).
TEST_F(PlaybackFaultsTest, AVanishedDeviceIsSaidInThePlaybackLog)
{
    OpenPortOnFake(PlaybackIni(1, 1000, 0, "0.5"));
    const QString played = WriteFile(QStringLiteral("send.bin"), std::string(5000, 'v'));
    // Gone during the first pause: the write after it finds out.
    When([&] { return Fake->Output.size() >= 1000; }, [&] { Fake->Gone = true; });
    Playback(played);
    EXPECT_EQ(PlaybackMessages().last(), QStringLiteral("Playback halted - comm port not open, 1000 bytes sent"));
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    ExpectIdle(played);
}

// The replay's settings reach the player: two rounds, each logged. The
// chunks lie 200 ms apart at speed 4, so that each goes in a write of its
// own also on a slow machine (chunks that are both due go in one).
TEST_F(PlaybackFaultsTest, ALoopsRoundsShowInThePlaybackLog)
{
    OpenPortOnFake(QStringLiteral("[PlaybackOptions]\nPlaybackType=3\nSpeed=4\nLoop=2\nStartAt=0.001\n"));
    const QString played = WriteFile(QStringLiteral("rounds.bin"), "skipAAAABBBB");
    WriteFile(QStringLiteral("rounds.bin.timing"),
              "# wirescribe timing 1\nsegment offset=0\n0 4 0\n4 4 1000\n8 4 801000\n");
    Playback(played);
    EXPECT_EQ(std::string(Fake->Output.begin(), Fake->Output.end()), "AAAABBBBAAAABBBB");
    EXPECT_EQ(PlaybackMessages(),
              (QStringList{Started(played), Replaying(QStringLiteral("speed 4, no gap cap, 2 rounds, from 0.001 s")),
                           QStringLiteral("Data sent -  41 41 41 41"), QStringLiteral("Data sent -  42 42 42 42"),
                           QStringLiteral("Round 2 of 2"), QStringLiteral("Data sent -  41 41 41 41"),
                           QStringLiteral("Data sent -  42 42 42 42"), Done(16)}));
    ExpectIdle(played);
}

// A start point after the recording's last chunk leaves nothing to send:
// the log says so, with the recording's length, and nothing starts.
TEST_F(PlaybackFaultsTest, AStartPointPastTheEndSaysSoAndSendsNothing)
{
    OpenPortOnFake(QStringLiteral("[PlaybackOptions]\nPlaybackType=3\nStartAt=100\n"));
    const QString played = WriteFile(QStringLiteral("short.bin"), "AAAABBBB");
    WriteFile(QStringLiteral("short.bin.timing"), "# wirescribe timing 1\nsegment offset=0\n0 4 0\n4 4 16000000\n");
    Playback(played);
    EXPECT_EQ(PlaybackMessages(),
              QStringList{QStringLiteral("Start at 100 s is past the end of the recording (16 s)")});
    EXPECT_TRUE(Fake->Output.empty());
    ExpectIdle(played);
    EXPECT_TRUE(Ui.Boxes.empty());
}

// A looping playback names its round in the progress strip, and its
// settings (the gap cap among them) in the log after the start line.
TEST_F(PlaybackFaultsTest, TheStripNamesTheRoundOfALoop)
{
    OpenPortOnFake(QStringLiteral("[PlaybackOptions]\nPlaybackType=3\nSpeed=2\nMaxGap=1\nLoop=3\n"));
    const QString played = WriteFile(QStringLiteral("loop.bin"), "AAAABBBB");
    // 4 s apart, 2 s at speed 2, 1 s with the cap: a round a second.
    WriteFile(QStringLiteral("loop.bin.timing"), "# wirescribe timing 1\nsegment offset=0\n0 4 0\n4 4 4000000\n");
    QString shown;
    When([this] { return Form->PlaybackProgress->FullText().contains(QStringLiteral("round 2")); },
         [&] {
             shown = Form->PlaybackProgress->FullText();
             Form->PlaybackBtn->click();
         });
    Playback(played);
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" - round 2 of 3"))) << shown.toStdString();
    const QStringList messages = PlaybackMessages();
    ASSERT_GE(messages.size(), 2);
    EXPECT_EQ(messages[0], Started(played));
    EXPECT_EQ(messages[1], Replaying(QStringLiteral("speed 2, gaps capped at 1 s, 3 rounds, from the start")));
    EXPECT_TRUE(messages.contains(QStringLiteral("Round 2 of 3")));
    EXPECT_EQ(messages.last(), Cancelled());
    ExpectIdle(played);
}

// A pause longer than any time left the strip counts down (DelayInSecs
// holds 1e308, as the written reading takes it) is said to be that long,
// never "0 s left".
TEST_F(PlaybackFaultsTest, APauseBeyondCountingShowsAsSuchInTheStrip)
{
    OpenPortOnFake(QStringLiteral("[PlaybackOptions]\nPlaybackType=1\nCharCount=4\nDelayInSecs=1e308\n"));
    ASSERT_EQ(Form->FPlaybackOptions.DelayInSecs, 1e308);
    const QString played = WriteFile(QStringLiteral("slow.bin"), "AAAABBBBCCCC");
    QString shown;
    When([this] { return Form->PlaybackProgress->FullText().contains(QStringLiteral("pausing")); },
         [&] {
             shown = Form->PlaybackProgress->FullText();
             Form->PlaybackBtn->click();
         });
    Playback(played);
    EXPECT_EQ(shown, QStringLiteral("33 % - 4 of 12 bytes - pausing - over 31 years left"));
    EXPECT_EQ(std::string(Fake->Output.begin(), Fake->Output.end()), "AAAA");
    ExpectIdle(played);
}

// A malformed replay setting at start-up is shown like the other keys' and
// takes its default; unlike theirs, every other option stays as stored.
TEST_F(PlaybackFaultsTest, AMalformedReplaySettingAtStartUpKeepsTheOtherOptions)
{
    WriteIni(QStringLiteral("[PlaybackOptions]\nPlaybackType=3\nCharCount=7\nSpeed=fast\nLoop=4\n"));
    CreateForm();
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("'fast' is not a valid floating point value"));
    EXPECT_EQ(Form->FPlaybackOptions.PlaybackType, 3);
    EXPECT_EQ(Form->FPlaybackOptions.CharCount, 7u);
    EXPECT_EQ(Form->FPlaybackOptions.Speed, 1.0);
    EXPECT_EQ(Form->FPlaybackOptions.Loop, 4u);
    EXPECT_TRUE(Form->PollTimer->isActive());
}

}  // namespace
