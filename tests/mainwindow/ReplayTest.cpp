// Replay as recorded through the real window: the timing file the recorder
// keeps beside a recording from a pseudo-terminal (or from the scripted
// device, whose arrival times the test chooses), playback "As Recorded" into
// a peer, and the progress strips of both pages. Times are checked only
// coarsely (never early, well within seconds): accuracy is the benchmark's.

#include "tests/mainwindow/RecPlayFixture.h"

#include "dialogs/ProgressStrip.h"
#include "recordings/TimingFile.h"
#include "rtl/Clock.h"
#include "serial/FakeCommDriver.h"

#include <QDir>

namespace {

constexpr int64_t Ms = 1000000;  // nanoseconds

QString AsRecordedIni()
{
    return QStringLiteral("[PlaybackOptions]\nPlaybackType=3\nCharCount=0\nSpecialChar=00\nDelayInSecs=0\n");
}

class ReplayTest : public TRecPlayTest {
protected:
    // Lets `ms` pass on the monotonic clock, handling events: the gap a
    // device leaves between two chunks.
    static void LetTimePass(int ms)
    {
        const int64_t until = MonotonicNs() + ms * Ms;
        WaitUntil([&] { return MonotonicNs() >= until; }, ms + 5000);
    }

    // A record file and its timing file, one segment: `chunks` of bytes, each
    // arriving `micros` after the first.
    QString WriteRecording(const QString& name, const std::vector<std::pair<std::string, int64_t>>& chunks)
    {
        std::string bytes;
        std::string timing = "# wirescribe timing 1\nsegment line=4000000,8,N,1 flow=none offset=0\n";
        for (const auto& [chunk, micros] : chunks) {
            timing +=
                std::to_string(bytes.size()) + " " + std::to_string(chunk.size()) + " " + std::to_string(micros) + "\n";
            bytes += chunk;
        }
        const QString path = WriteFile(name, bytes);
        WriteFile(name + QStringLiteral(".timing"), timing);
        return path;
    }

    QStringList TimingLines() const { return RecordMessages().filter(QStringLiteral("Timing not kept")); }
};

// A recording from a pty with known pauses: the timing file covers the
// record file exactly, its times increase, the pauses show, and the
// recording plays back as recorded byte for byte with its pauses.
TEST_F(ReplayTest, RecordingFromAPtyKeepsTimingThatPlaysBack)
{
    OpenPortOnPty();
    const QString path = PathOf(QStringLiteral("gaps.bin"));
    StartRecording(path);
    const std::vector<std::string> parts = {"first", "second part", "third"};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) LetTimePass(300);
        const uint64_t before = Form->FRecorder.BytesSaved();
        Pty->Write(parts[i]);
        ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == before + parts[i].size(); }));
    }
    Click(Form->StartRecBtn);
    const std::string recorded = ReadFile(path);
    ASSERT_EQ(recorded, parts[0] + parts[1] + parts[2]);
    EXPECT_TRUE(TimingLines().isEmpty());

    const TTimingCheck check = TimingOf(path);
    ASSERT_TRUE(check.Ok) << check.Reason;
    ASSERT_EQ(check.File.Segments.size(), 1u);
    const TTimingSegment& segment = check.File.Segments[0];
    EXPECT_EQ(segment.Offset, 0);
    EXPECT_EQ(segment.Line, "4000000,8,N,1");
    EXPECT_EQ(segment.Flow, "none");
    int64_t end = 0;
    int64_t last = -1;
    std::vector<int64_t> startsOfParts;  // when the chunk holding each part's first byte came
    size_t partStart = 0;
    size_t part = 0;
    for (const TTimingChunk& chunk : segment.Chunks) {
        EXPECT_EQ(chunk.Offset, end);
        EXPECT_GT(chunk.Length, 0);
        EXPECT_GE(chunk.Micros, last);
        while (part < parts.size() && static_cast<int64_t>(partStart) < chunk.Offset + chunk.Length
               && static_cast<int64_t>(partStart) >= chunk.Offset) {
            startsOfParts.push_back(chunk.Micros);
            partStart += parts[part++].size();
        }
        last = chunk.Micros;
        end += chunk.Length;
    }
    EXPECT_EQ(end, static_cast<int64_t>(recorded.size()));
    ASSERT_EQ(startsOfParts.size(), 3u);
    EXPECT_EQ(startsOfParts[0], 0);
    for (size_t i = 1; i < 3; ++i) {
        // Written at least 300 ms after the part before it had arrived.
        EXPECT_GE(startsOfParts[i] - startsOfParts[i - 1], 300000);
        EXPECT_LT(startsOfParts[i] - startsOfParts[i - 1], 10000000);
    }

    // Played back: each part no earlier than its time after the start.
    Form->FPlaybackOptions.PlaybackType = 3;
    const int64_t before = MonotonicNs();
    // The script sees the parts before the last arrive; the last one goes
    // right before the playback ends.
    std::vector<int64_t> seen;
    for (size_t expected : {parts[0].size(), parts[0].size() + parts[1].size()})
        When([this, expected] { return Peer->ReceivedSize() >= expected; }, [&seen] { seen.push_back(MonotonicNs()); });
    Playback(path, 20000);
    seen.push_back(MonotonicNs());
    ASSERT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() >= recorded.size(); }));
    EXPECT_EQ(Peer->Received(), recorded);
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 1; i < 3; ++i)
        EXPECT_GE(seen[i] - before, startsOfParts[i] * 1000) << "part " << i << " came early";
    EXPECT_LT(seen[2] - before, startsOfParts[2] * 1000 + 10000 * Ms);
    const QStringList messages = PlaybackMessages();
    EXPECT_EQ(messages.first(), Started(path));
    EXPECT_EQ(messages.last(), Done(recorded.size()));
}

// Arrival times the scripted device gives go into the timing file as they
// are, merged within a millisecond, and a second recording into the same
// file appends a segment that starts at the file's length.
TEST_F(ReplayTest, ArrivalTimesAreKeptAndAnAppendingRecordingAddsASegment)
{
    OpenPortOnFake();
    const QString path = PathOf(QStringLiteral("fake.bin"));
    StartRecording(path);
    const int64_t t0 = MonotonicNs() - 10000 * Ms;
    Fake->QueueInputAt("abc", t0);
    Fake->QueueInputAt("de", t0 + Ms / 2);  // joins the line of "abc"
    Fake->QueueInputAt("fgh", t0 + 250 * Ms);
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 8; }));
    Click(Form->StartRecBtn);

    StartRecording(path);
    Fake->QueueInputAt("XY", t0 + 5000 * Ms);
    Fake->QueueInputAt("Z", t0 + 5100 * Ms);
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 3; }));
    Click(Form->StartRecBtn);

    EXPECT_EQ(ReadFile(path), "abcdefghXYZ");
    const TTimingCheck check = TimingOf(path);
    ASSERT_TRUE(check.Ok) << check.Reason;
    ASSERT_EQ(check.File.Segments.size(), 2u);
    EXPECT_EQ(check.File.Segments[0].Chunks, (std::vector<TTimingChunk>{{0, 5, 0}, {5, 3, 250000}}));
    EXPECT_EQ(check.File.Segments[1].Offset, 8);
    EXPECT_EQ(check.File.Segments[1].Chunks, (std::vector<TTimingChunk>{{8, 2, 0}, {10, 1, 100000}}));
    EXPECT_TRUE(TimingLines().isEmpty());
}

// A timing file that cannot be written: the recording goes on, and the
// record log says so once.
TEST_F(ReplayTest, UnwritableTimingFileIsSaidOnceAndRecordingGoesOn)
{
    OpenPortOnPty();
    const QString path = PathOf(QStringLiteral("notime.bin"));
    ASSERT_TRUE(QDir(TempDir.path()).mkdir(QStringLiteral("notime.bin.timing")));
    StartRecording(path);
    Pty->Write("one");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 3; }));
    Pty->Write("two");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 6; }));
    EXPECT_TRUE(Form->IsRecording());
    Click(Form->StartRecBtn);
    EXPECT_EQ(ReadFile(path), "onetwo");
    const QStringList timing = TimingLines();
    ASSERT_EQ(timing.size(), 1) << RecordMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(timing[0].startsWith(QStringLiteral("Timing not kept: "))) << timing[0].toStdString();
    EXPECT_EQ(RecordMessages().last(), QStringLiteral("Recording stopped, 6 bytes captured"));
    EXPECT_TRUE(Ui.Boxes.empty());
}

// Played as recorded into a pty peer: bytes exact, one log line per block,
// every chunk no earlier than its time after the start, in order.
TEST_F(ReplayTest, AsRecordedSendsEachChunkAtItsTime)
{
    OpenPortOnPty(TPeer::TMode::Read, AsRecordedIni());
    const QString path = WriteRecording(QStringLiteral("three.bin"), {{"AAAA", 0}, {"BBBB", 200000}, {"CCCC", 400000}});
    std::vector<int64_t> seen;
    for (size_t expected : {4u, 8u})
        When([this, expected] { return Peer->ReceivedSize() >= expected; }, [&seen] { seen.push_back(MonotonicNs()); });
    const int64_t before = MonotonicNs();
    Playback(path);
    seen.push_back(MonotonicNs());  // the last chunk went before the playback ended
    ASSERT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() >= 12; }));
    EXPECT_EQ(Peer->Received(), "AAAABBBBCCCC");
    EXPECT_EQ(PlaybackMessages(),
              (QStringList{Started(path), Replaying(), Sent("AAAA"), Sent("BBBB"), Sent("CCCC"), Done(12)}));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_GE(seen[1] - before, 200 * Ms);
    EXPECT_GE(seen[2] - before, 400 * Ms);
    EXPECT_LT(seen[2] - before, 5000 * Ms);
    EXPECT_EQ(Form->StatusPanels[2]->text(), QStringLiteral(" Playback Off"));
}

// A chunk longer than a block, and the chunks due with it, go in one write
// with one line: a burst leaves back to back.
TEST_F(ReplayTest, AsRecordedSendsChunksDueTogetherInOneWrite)
{
    OpenPortOnPty(TPeer::TMode::Read, AsRecordedIni());
    const std::string big = RandomBytes(2500, 3);
    const QString path = WriteRecording(QStringLiteral("big.bin"), {{big, 0}, {"tail", 0}});
    Playback(path);
    ASSERT_TRUE(WaitUntil([&] { return Peer->ReceivedSize() >= big.size() + 4; }));
    EXPECT_TRUE(Peer->Received() == big + "tail");
    EXPECT_EQ(PlaybackMessages(), (QStringList{Started(path), Replaying(), Sent(big + "tail"), Done(2504)}));
}

// A timing file that is missing or does not describe the file: nothing is
// sent, and the playback log says why.
TEST_F(ReplayTest, AsRecordedRefusesWithoutMatchingTiming)
{
    OpenPortOnPty(TPeer::TMode::Read, AsRecordedIni());
    const QString missing = WriteFile(QStringLiteral("bare.bin"), "12345678");
    const QString shorter = WriteRecording(QStringLiteral("short.bin"), {{"1234", 0}, {"5678", 1000}});
    WriteFile(QStringLiteral("short.bin"), "123456789ABC");
    const QString broken = WriteFile(QStringLiteral("broken.bin"), "1234");
    WriteFile(QStringLiteral("broken.bin.timing"), "# wirescribe timing 1\nsegment offset=0\n0 4 x\n");
    const struct {
        QString Path;
        QString Line;
    } cases[] = {
        {missing, QStringLiteral("Timing file missing: ") + missing + QStringLiteral(".timing")},
        {shorter,
         QStringLiteral("Timing file describes 8 bytes, the file has 12: ") + shorter + QStringLiteral(".timing")},
        {broken, QStringLiteral("Timing file malformed at line 3: ") + broken + QStringLiteral(".timing")},
    };
    for (const auto& c : cases) {
        Form->PlaybackLogMemo->clear();
        Playback(c.Path);
        EXPECT_EQ(PlaybackMessages(), QStringList{c.Line});
        EXPECT_EQ(Form->PlaybackBtn->Tag, 0);
        EXPECT_EQ(Form->PlaybackBtn->text(), QStringLiteral("&Playback"));
        EXPECT_TRUE(FileIsFree(c.Path));
    }
    EXPECT_EQ(Peer->ReceivedSize(), 0u);
    EXPECT_TRUE(Ui.Boxes.empty());
}

// Cancel during a wait between chunks ends the playback at once; the
// progress strip shows the wait and the time left, and clears at the end.
TEST_F(ReplayTest, CancelDuringAWaitEndsAtOnceAndTheStripShowsTheWait)
{
    OpenPortOnPty(TPeer::TMode::Read, AsRecordedIni());
    const QString path = WriteRecording(QStringLiteral("wait.bin"), {{"AAAA", 0}, {"BBBBBBBB", 30000000}});
    QString shown;
    int bar = -1;
    When(
        [this] {
            return Peer->ReceivedSize() == 4 && Form->PlaybackProgress->FullText().contains(QStringLiteral("pausing"));
        },
        [&] {
            shown = Form->PlaybackProgress->FullText();
            bar = Form->PlaybackProgress->Bar->value();
            Form->PlaybackBtn->click();
        });
    const int64_t before = MonotonicNs();
    Playback(path, 20000);
    EXPECT_LT(MonotonicNs() - before, 20000 * Ms);
    EXPECT_EQ(Peer->Received(), "AAAA");
    EXPECT_EQ(PlaybackMessages(),
              (QStringList{Started(path), Replaying(), Sent("AAAA"), QStringLiteral("Playback cancelled")}));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("33 % - 4 of 12 bytes - pausing - "))) << shown.toStdString();
    // 30 s from the start, rounded up, less what has passed.
    const qsizetype at = shown.lastIndexOf(QStringLiteral(" - "));
    const QString left = shown.mid(at + 3);
    ASSERT_TRUE(left.endsWith(QStringLiteral(" s left"))) << shown.toStdString();
    const int seconds = left.chopped(7).toInt();
    EXPECT_GE(seconds, 10);
    EXPECT_LE(seconds, 30);
    EXPECT_EQ(bar, 333);
    EXPECT_TRUE(Form->PlaybackProgress->FullText().isEmpty());
    EXPECT_EQ(Form->PlaybackProgress->Bar->value(), 0);
    EXPECT_FALSE(Form->PlaybackProgress->Running());
}

// A paced playback's strip during a pause: percent, bytes, "pausing", the
// bar; a type 2 playback counts the pauses still to come.
TEST_F(ReplayTest, PacedPlaybackStripDuringAPause)
{
    OpenPortOnPty(TPeer::TMode::Read, PlaybackIni(2, 0, 0x0A, "30"));
    const QString path = WriteFile(QStringLiteral("lines.bin"), "AB\nCD\nEF\nGH");
    QString shown;
    int bar = -1;
    std::optional<int64_t> pausesLeft;
    When(
        [this] {
            return Peer->ReceivedSize() == 3 && Form->PlaybackProgress->FullText().contains(QStringLiteral("pausing"));
        },
        [&] {
            // The special bytes are counted within the first updates.
            shown = Form->PlaybackProgress->FullText();
            bar = Form->PlaybackProgress->Bar->value();
        });
    When([this] { return Form->FPlayer.Progress().PausesLeft().has_value(); },
         [&] {
             pausesLeft = Form->FPlayer.Progress().PausesLeft();
             Form->PlaybackBtn->click();
         });
    Playback(path, 20000);
    EXPECT_EQ(Peer->Received(), "AB\n");
    EXPECT_TRUE(shown.startsWith(QStringLiteral("27 % - 3 of 11 bytes - pausing"))) << shown.toStdString();
    EXPECT_EQ(bar, 272);
    EXPECT_EQ(pausesLeft, std::optional<int64_t>(2));
    EXPECT_EQ(Form->FPlayer.SpecialsSent(), 1);
    EXPECT_TRUE(Form->PlaybackProgress->FullText().isEmpty());
}

// The record strip names the file and counts what was saved; it clears when
// the recording stops.
TEST_F(ReplayTest, RecordStripShowsTheFileAndTheBytesSaved)
{
    OpenPortOnPty();
    const QString path = PathOf(QStringLiteral("strip.bin"));
    StartRecording(path);
    EXPECT_TRUE(Form->RecordProgress->Running());
    EXPECT_EQ(Form->RecordProgress->FullText(), QStringLiteral("strip.bin - 0 bytes saved"));
    Pty->Write("Hello");
    ASSERT_TRUE(WaitUntil(
        [&] { return Form->RecordProgress->FullText().startsWith(QStringLiteral("strip.bin - 5 bytes saved")); }));
    Click(Form->StartRecBtn);
    EXPECT_FALSE(Form->RecordProgress->Running());
    EXPECT_TRUE(Form->RecordProgress->FullText().isEmpty());
    EXPECT_FALSE(Form->RecordProgress->accessibleName().isEmpty());
    EXPECT_FALSE(Form->PlaybackProgress->accessibleName().isEmpty());
}

}  // namespace
