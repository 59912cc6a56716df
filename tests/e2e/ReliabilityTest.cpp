// Fault survival with the real window on real pseudo-terminals: the device
// vanishing with bytes still queued, or while recording and playback run
// together; a record file the program cannot use (/dev/full, held by another
// opener); a malformed value in the settings file at start-up.
// Each fault gives its own message and loses nothing that was received.

#include "tests/mainwindow/RecPlayFixture.h"

#include "rtl/SysUtils.h"
#include "tests/support/HeldFile.h"

#include <QSignalSpy>

#include <ostream>
#include <utility>
#include <vector>

namespace {

using ReliabilityTest = TRecPlayTest;

// Whether the port object holds `count` bytes that no one has read yet (a
// read of nothing takes nothing and refreshes the count).
bool Queued(TMainForm& form, uint32_t count)
{
    uint8_t none[1];
    form.FComm->ReadData(none, 0);
    return form.FComm->ComStat().cbInQue == count;
}

TEST_F(ReliabilityTest, DeviceVanishingWithBytesQueuedKeepsThemAllThenHalts)
{
    OpenPortOnPty(TPeer::TMode::Hold);
    const QString path = PathOf(QStringLiteral("vanished.bin"));
    Form->PollTimer->stop();  // the next pass runs when the far end is gone
    StartRecording(path);
    const std::string data = RandomBytes(20000, 3);
    Pty->Write(data);
    ASSERT_TRUE(WaitUntil([&] { return Queued(*Form, static_cast<uint32_t>(data.size())); }));

    Peer.reset();
    Pty.reset();  // the far end hangs up
    Form->PollTimer->start();
    ASSERT_TRUE(WaitUntil([&] { return !Form->IsRecording(); }));

    EXPECT_TRUE(ReadFile(path) == data) << ReadFile(path).size() << " bytes in the file";
    const TTimingCheck timing = TimingOf(path);
    EXPECT_TRUE(timing.Ok) << timing.Reason;
    EXPECT_EQ(RecordMessages(), (QStringList{QStringLiteral("Starting to record to file ") + path,
                                             QStringLiteral("Data received -  6A 98 F9 83 B8 C8 00 15..."),
                                             QStringLiteral("Recording halted - comm port not open!"),
                                             QStringLiteral("Recording stopped, 20000 bytes captured")}));
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
    EXPECT_TRUE(FileIsFree(path));
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(ReliabilityTest, DeviceVanishingDuringLoopbackEndsBothAndTheRecordIsAnExactPrefix)
{
    // Paced, so that the far end goes while both are busy.
    OpenPortOnPty(TPeer::TMode::Echo, PlaybackIni(1, 1000, 0, "0.2"));
    const std::string data = RandomBytes(20000, 5);
    const QString played = WriteFile(QStringLiteral("played.bin"), data);
    const QString recorded = PathOf(QStringLiteral("recorded.bin"));
    StartRecording(recorded);
    When([&] { return Form->FRecorder.BytesSaved() >= 3000; },
         [&] {
             Peer.reset();
             Pty.reset();
         });
    Playback(played);

    // Playback ended by itself: neither the done line nor a cancel, but the
    // reason and the bytes sent.
    const QStringList playbackLog = PlaybackMessages();
    EXPECT_EQ(playbackLog.last(),
              QStringLiteral("Playback halted - comm port not open, %1 bytes sent").arg(Form->FPlayer.BytesSent()));
    EXPECT_LT(Form->FPlayer.BytesSent(), data.size());
    EXPECT_EQ(Form->PlaybackBtn->text(), QStringLiteral("&Playback"));
    EXPECT_TRUE(FileIsFree(played));

    ASSERT_TRUE(WaitUntil([&] { return !Form->IsRecording(); }));
    const QStringList recordLog = RecordMessages();
    EXPECT_EQ(recordLog.mid(recordLog.size() - 2),
              (QStringList{QStringLiteral("Recording halted - comm port not open!"),
                           QStringLiteral("Recording stopped, %1 bytes captured").arg(Form->FRecorder.BytesSaved())}));
    const std::string back = ReadFile(recorded);
    EXPECT_GE(back.size(), 3000u);
    EXPECT_EQ(back.size(), Form->FRecorder.BytesSaved());
    EXPECT_TRUE(back == data.substr(0, back.size())) << "the record is not what was played";
    const TTimingCheck timing = TimingOf(recorded);
    EXPECT_TRUE(timing.Ok) << timing.Reason;
    EXPECT_TRUE(FileIsFree(recorded));
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
    EXPECT_EQ(Form->StatusPanels[2]->text(), QStringLiteral(" Playback Off"));
    EXPECT_TRUE(Ui.Boxes.empty());
}

// A device file cannot be a record file: the first pass with data reports
// it once and stops. Nothing received is lost: a new start on a good file
// saves that block first, then what arrived meanwhile.
TEST_F(ReliabilityTest, RecordFileOnDevFullIsOneErrorAndANewStartSavesEverything)
{
    OpenPortOnPty();
    const QString full = QStringLiteral("/dev/full");
    StartRecording(full);
    Pty->Write("ABC");
    ASSERT_TRUE(WaitUntil([&] { return !Form->IsRecording(); }));
    QSignalSpy ticks(Form->PollTimer, &QTimer::timeout);
    ASSERT_TRUE(WaitUntil([&] { return ticks.count() >= 2; }));

    EXPECT_EQ(RecordMessages(), (QStringList{QStringLiteral("Starting to record to file ") + full,
                                             QStringLiteral("Data received -  41 42 43..."),
                                             QStringLiteral("Error opening file: ") + full,
                                             QStringLiteral("Recording stopped, 0 bytes captured")}));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
    EXPECT_TRUE(Ui.Boxes.empty());
    EXPECT_TRUE(Form->FComm && Form->FComm->IsOpen());

    Pty->Write("DEF");
    ASSERT_TRUE(WaitUntil([&] { return Queued(*Form, 3); }));
    const QString good = PathOf(QStringLiteral("good.bin"));
    StartRecording(good);
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 6; }));
    EXPECT_EQ(ReadFile(good), "ABCDEF");
}

TEST_F(ReliabilityTest, RecordFileHeldByAnotherProgramStopsRecordingAndLosesNothing)
{
    OpenPortOnPty();
    const QString path = WriteFile(QStringLiteral("held.bin"), "old");
    // Another program holding the file the way this one holds its files.
    THeldFile other(path);
    ASSERT_TRUE(other.IsHeld());

    StartRecording(path);
    Pty->Write("AB");
    ASSERT_TRUE(WaitUntil([&] { return !Form->IsRecording(); }));
    EXPECT_EQ(RecordMessages(),
              (QStringList{QStringLiteral("Starting to record to file ") + path,
                           QStringLiteral("Data received -  41 42..."), QStringLiteral("Error opening file: ") + path,
                           QStringLiteral("Recording stopped, 0 bytes captured")}));
    EXPECT_TRUE(Ui.Boxes.empty());

    // Once the other program lets go, a new start appends the block that
    // could not be saved, then what came since.
    Pty->Write("CD");
    ASSERT_TRUE(WaitUntil([&] { return Queued(*Form, 2); }));
    EXPECT_EQ(ReadFile(path), "old");
    other.Release();
    StartRecording(path);
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 4; }));
    EXPECT_EQ(ReadFile(path), "oldABCD");
}

// One key of an otherwise valid settings file holds a malformed value.
struct TMalformedKey {
    const char* Key;
    const char* Value;
    const char* Error;  // the box shown at start-up, or "" for none
};

void PrintTo(const TMalformedKey& c, std::ostream* out)
{
    *out << c.Key << "=" << c.Value;
}

class MalformedSettingTest : public TMainFormTest, public ::testing::WithParamInterface<TMalformedKey> {
protected:
    void SetUp() override
    {
        TMainFormTest::SetUp();
        FSeparator = DecimalSeparator();
        SetDecimalSeparator('.');
    }
    void TearDown() override
    {
        SetDecimalSeparator(FSeparator);
        TMainFormTest::TearDown();
    }

private:
    char FSeparator = '.';
};

TEST_P(MalformedSettingTest, GivesTheKeysDefaultOrItsErrorAndStartUpFinishes)
{
    const TMalformedKey& c = GetParam();
    // Every key away from its default, so that each one's fate shows.
    const std::vector<std::pair<QString, QString>> keys = {
        {"PortNbr", "3"},    {"BitRate", "115200"}, {"Parity", "2"},     {"StopBits", "2"},     {"FlowCntl", "1"},
        {"DataLength", "7"}, {"PlaybackType", "1"}, {"CharCount", "64"}, {"SpecialChar", "0D"}, {"DelayInSecs", "1.50"},
    };
    QString ini;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i == 0) ini += QStringLiteral("[PortSettings]\n");
        if (i == 6) ini += QStringLiteral("[PlaybackOptions]\n");
        const bool broken = keys[i].first == QLatin1String(c.Key);
        ini += keys[i].first + QLatin1Char('=') + (broken ? QString::fromLatin1(c.Value) : keys[i].second) + '\n';
    }
    WriteIni(ini);
    CreateForm();

    const QString key = QString::fromLatin1(c.Key);
    TPortSettings port;
    port.PortNbr = key == "PortNbr" ? 1 : 3;
    port.BitRate = key == "BitRate" ? 9600 : 115200;
    port.Parity = key == "Parity" ? 0 : 2;
    port.StopBits = key == "StopBits" ? 0 : 2;
    port.FlowCntl = key == "FlowCntl" ? 0 : 1;
    port.DataLength = key == "DataLength" ? 8 : 7;
    EXPECT_EQ(Form->FPortSettings.PortNbr, port.PortNbr);
    EXPECT_EQ(Form->FPortSettings.BitRate, port.BitRate);
    EXPECT_EQ(Form->FPortSettings.Parity, port.Parity);
    EXPECT_EQ(Form->FPortSettings.StopBits, port.StopBits);
    EXPECT_EQ(Form->FPortSettings.FlowCntl, port.FlowCntl);
    EXPECT_EQ(Form->FPortSettings.DataLength, port.DataLength);
    // ... and the page shows them.
    EXPECT_EQ(Form->PortRadioGrp->ItemIndex(), port.PortNbr - 1);
    EXPECT_EQ(Form->BitRateCombo->currentText(), QString::number(port.BitRate));
    EXPECT_EQ(Form->ParityRadioGrp->ItemIndex(), port.Parity);
    EXPECT_EQ(Form->StopBitsRadioGrp->ItemIndex(), port.StopBits);
    EXPECT_EQ(Form->FlowCntlRadioGrp->ItemIndex(), port.FlowCntl);
    EXPECT_EQ(Form->DataLengthRadioGrp->ItemIndex(), port.DataLength == 7 ? 0 : 1);

    const TPlaybackOptions& options = Form->FPlaybackOptions;
    if (c.Error[0] == '\0') {
        EXPECT_TRUE(Ui.Boxes.empty());
        EXPECT_EQ(options.PlaybackType, key == "PlaybackType" ? 0 : 1);
        EXPECT_EQ(options.CharCount, key == "CharCount" ? 0u : 64u);
        EXPECT_EQ(options.SpecialChar, 0x0D);
        EXPECT_EQ(options.DelayInSecs, 1.5);
    } else {
        ASSERT_EQ(Ui.Boxes.size(), 1u);
        EXPECT_EQ(Ui.Boxes[0].Text, QString::fromLatin1(c.Error));
        EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Wirescribe"));
        EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
        // The failing field keeps what the record held before: its default.
        if (key == "SpecialChar")
            EXPECT_EQ(options.SpecialChar, 0);
        else
            EXPECT_EQ(options.DelayInSecs, 0.0);
    }

    // Start-up went to its end, and wrote nothing.
    EXPECT_EQ(Form->MainPageCntl->ActivePageIndex(), 0);
    EXPECT_TRUE(Form->PollTimer->isActive());
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording Off"));
    EXPECT_EQ(Form->StatusPanels[2]->text(), QStringLiteral(" Playback Off"));
    EXPECT_EQ(ReadIni(), ini);
}

// The window's two ways with a malformed value: a silent default, and an
// error box after which start-up goes on. Each key's rule, with every
// malformed text, is a case of the settings tests' tables
// (tests/settings/LoggerTypesTest.cpp).
INSTANTIATE_TEST_SUITE_P(TwoOutcomes, MalformedSettingTest,
                         ::testing::Values(TMalformedKey{"PortNbr", "abc", ""},
                                           TMalformedKey{"DelayInSecs", "1.5s",
                                                         "'1.5s' is not a valid floating point value"}),
                         [](const ::testing::TestParamInfo<TMalformedKey>& info) {
                             return std::string(info.param.Key) + "_" + std::to_string(info.index);
                         });

}  // namespace
