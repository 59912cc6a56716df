// Long captures: the byte counts shown to the user (status bar, the stop and
// done lines) stay exact past 4 GiB, and playback's file positions too.
// Nothing writes 4 GiB: the counters are set near 2^32 before a pass, and
// the playback file is sparse.

#include "tests/mainwindow/RecPlayFixture.h"

#include "tests/support/SparseFile.h"

#include <QFile>

namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;

using LongCaptureTest = TRecPlayTest;

TEST_F(LongCaptureTest, BytesSavedCountOnPast4GiB)
{
    OpenPortOnPty();
    const QString path = PathOf(QStringLiteral("long.bin"));
    StartRecording(path);
    Form->FRecorder.SetBytesSaved(k4GiB - 1);  // as after 4 GiB less a byte
    Pty->Write("AB");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == k4GiB + 1; }));
    EXPECT_EQ(Form->StatusPanels[1]->text(), QStringLiteral(" Recording (4294967297 saved)"));
    Click(Form->StartRecBtn);
    EXPECT_EQ(RecordMessages().last(), QStringLiteral("Recording stopped, 4294967297 bytes captured"));
    EXPECT_EQ(ReadFile(path), "AB");
}

TEST_F(LongCaptureTest, BytesSentCountOnPast4GiB)
{
    // A pause after each 1028 bytes gives the script its moments; long enough
    // that a loaded machine does not run past them.
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(1, 1028, 0, "2"));
    const QString path = WriteFile(QStringLiteral("play.bin"), RandomBytes(3000, 5));
    QString statusWhilePlaying;
    When([&] { return Peer->ReceivedSize() == 1028; },
         [&] { Form->FPlayer.SetBytesSent(Form->FPlayer.BytesSent() + k4GiB); });
    When([&] { return Peer->ReceivedSize() == 2056; }, [&] { statusWhilePlaying = Form->StatusPanels[2]->text(); });
    Playback(path);
    EXPECT_EQ(statusWhilePlaying, QStringLiteral(" Playback On (4294969352 sent)"));
    EXPECT_EQ(PlaybackMessages().last(), QStringLiteral("Playback done! 4294970296 bytes sent"));
    // The far end reads on a thread of its own: the last block may still be on its way.
    EXPECT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() == 3000; })) << Peer->ReceivedSize() << " received";
}

// Playback steps on a file larger than 4 GiB (sparse: only its tail holds
// data), from a position past 2^32, with the port taking part of a block so
// that the step moves the position back.
using LongPlaybackTest = TRecPlayTest;

TEST_F(LongPlaybackTest, StepsKeepPositionsPast4GiB)
{
    const QString path = TempDir.filePath(QStringLiteral("sparse.bin"));
    const std::string tail = "ABCDEFGHIJ";
    ASSERT_TRUE(WriteSparseFile(path.toStdString(), k4GiB + 6, tail));

    OpenPortOnFake();
    Fake->WriteLimit = 4;  // the port takes 4 bytes a step

    TFileStream stream(path.toStdString(), TFileMode::fmOpenRead);
    ASSERT_EQ(stream.Size(), static_cast<int64_t>(k4GiB + 16));
    stream.SetPosition(static_cast<int64_t>(k4GiB + 4));
    std::vector<int64_t> positions;
    while (Form->PlaybackStep(stream)) positions.push_back(stream.Position());
    const int64_t base = static_cast<int64_t>(k4GiB);
    EXPECT_EQ(positions, (std::vector<int64_t>{base + 8, base + 12, base + 16}));
    EXPECT_EQ(std::string(Fake->Output.begin(), Fake->Output.end()), std::string(2, '\0') + tail);
    QFile::remove(path);
}

}  // namespace
