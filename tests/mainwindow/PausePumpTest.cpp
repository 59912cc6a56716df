// The window's playback of the written types, with the clock under the
// test's control: only the window's own events move the clock on (a
// zero-interval timer adds a millisecond each time the events are
// processed), so a pause can only end if the playback loop keeps processing
// them, and any wait with the events held would show as a stretch of time no
// event saw.

#include "tests/mainwindow/RecPlayFixture.h"

#include "tests/rtl/FakeClock.h"

#include <QTimer>

#include <algorithm>

namespace {

using PausePumpTest = TRecPlayTest;

constexpr int64_t PumpTickNs = 1'000'000;

TEST_F(PausePumpTest, APacedPauseOfTheWrittenTypesProcessesTheEventsAtEveryStepAndHoldsNone)
{
    const struct {
        const char* Name;
        int Type;
        uint32_t CharCount;
        std::string Bytes;
        int Pauses;
    } cases[] = {
        {"a pause after every byte", 1, 1, "ABCD", 3},
        {"a pause after each special byte", 2, 0, "a\nb\nc", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenPortOnFake(PlaybackIni(c.Type, c.CharCount, 0x0A, "0.02"));
        Fake->Output.clear();
        const QString path = WriteFile(QStringLiteral("paced.bin"), c.Bytes);
        int64_t longestGapNs = 0;
        int64_t ticks = 0;
        int64_t elapsedNs = 0;
        {
            TFakeClock clock;
            int64_t lastTickNs = clock.Peek();
            QTimer pump;
            pump.setInterval(0);
            QObject::connect(&pump, &QTimer::timeout, &pump, [&] {
                longestGapNs = std::max(longestGapNs, clock.Peek() - lastTickNs);
                clock.Advance(PumpTickNs);
                lastTickNs = clock.Peek();
                ++ticks;
            });
            pump.start();
            const int64_t startNs = clock.Peek();
            Playback(path);
            pump.stop();
            elapsedNs = clock.Peek() - startNs;
            EXPECT_EQ(clock.Sleeps, 0) << "the playback slept with the window's events held";
            EXPECT_EQ(clock.Spins, 0) << "the playback looked at the clock in a loop with the window's events held";
        }
        EXPECT_EQ(std::string(Fake->Output.begin(), Fake->Output.end()), c.Bytes);
        EXPECT_EQ(PlaybackMessages().back(), Done(c.Bytes.size()));
        // Every pause was waited out, a millisecond of events at a time.
        EXPECT_GE(elapsedNs, c.Pauses * 20'000'000LL);
        EXPECT_GE(ticks, c.Pauses * 20);
        // No time passed that the window's events did not see.
        EXPECT_EQ(longestGapNs, 0);
    }
}

}  // namespace

namespace {

// As recorded, the last stretch before a due chunk is the one wait that
// holds the window's events (at most 10 ms, then the clock is watched for
// the last 2 ms): the seam sees it, once for each chunk due later.
TEST_F(PausePumpTest, ChunksAsRecordedAreTheOnlySendsThatHoldTheEvents)
{
    OpenPortOnFake(PlaybackIni(3, 0, 0x0A, "0.02"));
    Fake->Output.clear();
    const QString path = WriteFile(QStringLiteral("replayed.bin"), "abcdef");
    WriteFile(QStringLiteral("replayed.bin.timing"),
              "# wirescribe timing 1\n# offset length microseconds\n"
              "segment start=2026-12-16T06:30:00.123Z line=115200,8,N,1 flow=none offset=0\n"
              "0 2 0\n2 2 30000\n4 2 60000\n");
    TFakeClock clock;
    QTimer pump;
    pump.setInterval(0);
    QObject::connect(&pump, &QTimer::timeout, &pump, [&clock] { clock.Advance(PumpTickNs); });
    pump.start();
    Playback(path);
    pump.stop();
    EXPECT_EQ(std::string(Fake->Output.begin(), Fake->Output.end()), "abcdef");
    EXPECT_EQ(clock.Spins, 2);
}

}  // namespace
