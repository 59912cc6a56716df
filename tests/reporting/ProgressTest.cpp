// The figures and texts of the progress strips: number texts, the rate over
// the last seconds, and the time left of unpaced and paced playbacks checked
// against simulated playbacks whose true end is known.

#include "reporting/Progress.h"

#include "rtl/FileStream.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const TNumberFormat English;
const TNumberFormat German{".", ","};

TEST(ProgressTexts, NumbersAreGroupedInThrees)
{
    const struct {
        uint64_t Value;
        std::string Text;
    } cases[] = {
        {0, "0"},          {999, "999"},           {1000, "1,000"},
        {65536, "65,536"}, {5000000, "5,000,000"}, {18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) EXPECT_EQ(GroupedNumber(c.Value, English), c.Text);
    EXPECT_EQ(GroupedNumber(2100000, German), "2.100.000");
    EXPECT_EQ(GroupedNumber(2100000, TNumberFormat{"\u202F", ","}), "2\u202F100\u202F000");
}

TEST(ProgressTexts, RatesTakeTheUnitThatKeepsThemBelowAThousand)
{
    const struct {
        double Rate;
        std::string Text;
    } cases[] = {
        {0, "0 B/s"},          {849.6, "850 B/s"},     {999.4, "999 B/s"},
        {999.6, "1.0 KB/s"},   {11500, "11.5 KB/s"},   {11549, "11.5 KB/s"},
        {92160, "92.2 KB/s"},  {999949, "999.9 KB/s"}, {999950, "1.0 MB/s"},
        {4110000, "4.1 MB/s"}, {-5, "0 B/s"},          {std::numeric_limits<double>::quiet_NaN(), "0 B/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(RateText(c.Rate, English), c.Text) << c.Rate;
    EXPECT_EQ(RateText(11500, German), "11,5 KB/s");
}

TEST(ProgressTexts, DurationsRoundUpToWholeSeconds)
{
    const struct {
        double Seconds;
        std::string Text;
    } cases[] = {
        {0, "0 s"},
        {0.2, "1 s"},
        {59, "59 s"},
        {59.5, "1 min 0 s"},
        {252, "4 min 12 s"},
        {3599, "59 min 59 s"},
        {3600, "1 h 0 min"},
        {3725, "1 h 2 min"},
        {-5, "0 s"},
        {std::numeric_limits<double>::quiet_NaN(), "0 s"},
        {1e9, "277777 h 46 min"},
        {1e9 + 1, "over 31 years"},
        {1e17, "over 31 years"},
        {std::numeric_limits<double>::infinity(), "over 31 years"},
    };
    for (const auto& c : cases) EXPECT_EQ(DurationText(c.Seconds), c.Text) << c.Seconds;
}

TEST(ProgressTexts, PlaybackAndRecordLines)
{
    EXPECT_EQ(PlaybackProgressText(2100000, 5000000, 11500.0, false, 252.0, English),
              "42 % - 2,100,000 of 5,000,000 bytes - 11.5 KB/s - 4 min 12 s left");
    EXPECT_EQ(PlaybackProgressText(2100000, 5000000, 11500.0, true, 252.0, English),
              "42 % - 2,100,000 of 5,000,000 bytes - pausing - 4 min 12 s left");
    EXPECT_EQ(PlaybackProgressText(2100000, 5000000, 11500.0, false, std::nullopt, English),
              "42 % - 2,100,000 of 5,000,000 bytes - 11.5 KB/s");
    EXPECT_EQ(PlaybackProgressText(0, 5000000, std::nullopt, false, std::nullopt, English),
              "0 % - 0 of 5,000,000 bytes");
    // Rounded down: 100 % only when every byte is out.
    EXPECT_EQ(PlaybackProgressText(4999999, 5000000, std::nullopt, false, std::nullopt, English),
              "99 % - 4,999,999 of 5,000,000 bytes");
    EXPECT_EQ(PlaybackProgressText(0, 0, std::nullopt, false, 0.0, English), "100 % - 0 of 0 bytes - 0 s left");
    EXPECT_EQ(PlaybackProgressText(2100000, 5000000, 11500.0, false, 252.0, German),
              "42 % - 2.100.000 of 5.000.000 bytes - 11,5 KB/s - 4 min 12 s left");

    EXPECT_EQ(RecordProgressText("capture.bin", 1234567, 11500.0, English),
              "capture.bin - 1,234,567 bytes saved - 11.5 KB/s");
    EXPECT_EQ(RecordProgressText("capture.bin", 0, std::nullopt, English), "capture.bin - 0 bytes saved");
}

TEST(RateMeter, MeasuresOverTheLastSeconds)
{
    TRateMeter meter;
    EXPECT_FALSE(meter.Rate());
    meter.Add(10.0, 0);
    meter.Add(10.25, 250);
    EXPECT_FALSE(meter.Rate());  // a quarter of a second is too little to go by
    meter.Add(10.5, 500);
    ASSERT_TRUE(meter.Rate());
    EXPECT_DOUBLE_EQ(*meter.Rate(), 1000.0);

    // Faster for four seconds: the old pace is out of the span.
    uint64_t total = 500;
    for (double t = 10.75; t <= 14.5; t += 0.25) {
        total += 500;
        meter.Add(t, total);
    }
    EXPECT_DOUBLE_EQ(*meter.Rate(), 2000.0);

    // Stalled for two seconds: a third of the span still had data.
    for (double t = 14.75; t <= 16.5; t += 0.25) meter.Add(t, total);
    EXPECT_NEAR(*meter.Rate(), 2000.0 / 3, 1e-9);

    // A new count starts over.
    meter.Add(16.75, 10);
    EXPECT_FALSE(meter.Rate());
    meter.Clear();
    EXPECT_FALSE(meter.Rate());
}

// A playback in simulated time, as the window runs it: bytes leave at a
// steady rate; after every CharCount bytes (type 1) or each special byte
// (type 2) a pause of DelaySecs begins, except after the file's last byte.
class TSimulatedPlayback {
public:
    TSimulatedPlayback(std::vector<uint8_t> file, TPlaybackPacing pacing, uint8_t special, double rate)
        : FFile(std::move(file)),
          FSpecial(special)
    {
        double t = 0.0;
        int64_t sinceDelay = 0;
        for (size_t i = 0; i < FFile.size(); ++i) {
            t += 1.0 / rate;
            FSent.push_back(t);
            ++sinceDelay;
            const bool last = i + 1 == FFile.size();
            const bool pause =
                (pacing.Type == 1 && sinceDelay >= pacing.CharCount) || (pacing.Type == 2 && FFile[i] == special);
            if (pacing.Type == 1 && pause) sinceDelay = 0;
            if (pause && !last) {
                FPauses.emplace_back(t, t + pacing.DelaySecs);
                t += pacing.DelaySecs;
            }
        }
        FEnd = t;
    }

    double End() const { return FEnd; }
    int64_t Size() const { return static_cast<int64_t>(FFile.size()); }

    // The file's special bytes before its last byte.
    int64_t SpecialCount() const { return FFile.empty() ? 0 : std::count(FFile.begin(), FFile.end() - 1, FSpecial); }

    // What the window's timer would read at `t`.
    void Read(double t, int64_t& position, int64_t& specialsSent, double& pauseLeft) const
    {
        position = std::upper_bound(FSent.begin(), FSent.end(), t) - FSent.begin();
        specialsSent = std::count(FFile.begin(), FFile.begin() + position, FSpecial);
        pauseLeft = 0.0;
        for (const auto& [from, to] : FPauses)
            if (t >= from && t < to) pauseLeft = to - t;
    }

private:
    std::vector<uint8_t> FFile;
    uint8_t FSpecial;
    std::vector<double> FSent;
    std::vector<std::pair<double, double>> FPauses;
    double FEnd = 0.0;
};

// Runs `sim` with readings every quarter second and checks the time left
// against the simulated end from `checkFrom` on.
void ExpectTimeLeftFollowsTheTruth(const TSimulatedPlayback& sim, const TPlaybackPacing& pacing, bool knowCount,
                                   double checkFrom)
{
    TPlaybackProgress progress;
    progress.Start(100.0, sim.Size(), pacing);
    if (knowCount) progress.SetSpecialCount(sim.SpecialCount());
    int checked = 0;
    for (double t = 0.25; t < sim.End(); t += 0.25) {
        int64_t position = 0;
        int64_t specials = 0;
        double pauseLeft = 0.0;
        sim.Read(t, position, specials, pauseLeft);
        progress.Add(100.0 + t, position, specials, pauseLeft);
        if (t < checkFrom) continue;
        const std::optional<double> left = progress.SecondsLeft();
        ASSERT_TRUE(left) << "at " << t;
        // Within 1 %: a reading sees whole bytes only, so an early rate can
        // be a byte short.
        EXPECT_NEAR(*left, sim.End() - t, 0.01 * (sim.End() - t) + 0.01) << "at " << t;
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

std::vector<uint8_t> FileWithSpecialEvery(size_t size, size_t every, uint8_t special)
{
    std::vector<uint8_t> file(size, 0x41);
    for (size_t i = every - 1; i < size; i += every) file[i] = special;
    return file;
}

TEST(PlaybackProgress, UnpacedTimeLeftIsTheRestAtTheRate)
{
    const TPlaybackPacing pacing{0, 0, 0.0};
    const TSimulatedPlayback sim(std::vector<uint8_t>(20000, 1), pacing, 0, 1000.0);
    ASSERT_NEAR(sim.End(), 20.0, 1e-9);
    ExpectTimeLeftFollowsTheTruth(sim, pacing, false, 0.25);
}

TEST(PlaybackProgress, PacedByCountTimeLeftCountsThePausesToCome)
{
    // 10 blocks of 100 bytes at 1000 B/s with 2 s pauses: 1 s sending, 9 pauses.
    const TPlaybackPacing pacing{1, 100, 2.0};
    const TSimulatedPlayback sim(std::vector<uint8_t>(1000, 1), pacing, 0, 1000.0);
    ASSERT_NEAR(sim.End(), 19.0, 1e-9);
    ExpectTimeLeftFollowsTheTruth(sim, pacing, false, 0.25);
}

TEST(PlaybackProgress, PacedByCountWhenTheFileEndsOnABoundary)
{
    const TPlaybackPacing pacing{1, 250, 0.5};
    const TSimulatedPlayback sim(std::vector<uint8_t>(3000, 1), pacing, 0, 2000.0);
    ExpectTimeLeftFollowsTheTruth(sim, pacing, false, 0.25);

    TPlaybackProgress progress;
    progress.Start(0.0, 3000, pacing);
    EXPECT_EQ(progress.PausesLeft(), 11);  // after 250, 500, ... 2750; not after 3000
    progress.Add(1.0, 250, 0, 0.5);
    EXPECT_EQ(progress.PausesLeft(), 10);
    progress.Add(2.0, 2999, 0, 0.0);
    EXPECT_EQ(progress.PausesLeft(), 0);
    progress.Add(3.0, 3000, 0, 0.0);
    EXPECT_EQ(progress.SecondsLeft(), 0.0);
    EXPECT_EQ(progress.Percent(), 100);
}

TEST(PlaybackProgress, PacedBySpecialByteTimeLeftCountsTheSpecialsToCome)
{
    // A special byte every 100 bytes, the last byte one too: its pause is never waited.
    const TPlaybackPacing pacing{2, 0, 1.5};
    const TSimulatedPlayback sim(FileWithSpecialEvery(1000, 100, 0x0A), pacing, 0x0A, 1000.0);
    ASSERT_EQ(sim.SpecialCount(), 9);
    ASSERT_NEAR(sim.End(), 1.0 + 9 * 1.5, 1e-9);
    ExpectTimeLeftFollowsTheTruth(sim, pacing, true, 0.25);
}

TEST(PlaybackProgress, PacedBySpecialByteTimeLeftIsUnknownUntilTheyAreCounted)
{
    const TPlaybackPacing pacing{2, 0, 0.1};
    TPlaybackProgress progress;
    progress.Start(0.0, 1000, pacing);
    progress.Add(0.5, 300, 2, 0.0);
    progress.Add(1.0, 600, 5, 0.05);
    EXPECT_FALSE(progress.PausesLeft());
    EXPECT_FALSE(progress.SecondsLeft());
    ASSERT_TRUE(progress.Rate());
    EXPECT_EQ(progress.Text(English), "60 % - 600 of 1,000 bytes - pausing");
    progress.SetSpecialCount(8);
    EXPECT_EQ(progress.PausesLeft(), 3);
    ASSERT_TRUE(progress.SecondsLeft());
}

TEST(PlaybackProgress, TheRateLeavesThePausesOut)
{
    // 200 bytes at 1000 B/s, then a 10 s pause: the rate stays the line's.
    const TPlaybackPacing pacing{1, 200, 10.0};
    const TSimulatedPlayback sim(std::vector<uint8_t>(1000, 1), pacing, 0, 1000.0);
    TPlaybackProgress progress;
    progress.Start(0.0, sim.Size(), pacing);
    for (double t = 0.25; t < 8.0; t += 0.25) {
        int64_t position = 0;
        int64_t specials = 0;
        double pauseLeft = 0.0;
        sim.Read(t, position, specials, pauseLeft);
        progress.Add(t, position, specials, pauseLeft);
    }
    ASSERT_TRUE(progress.Rate());
    EXPECT_NEAR(*progress.Rate(), 1000.0, 1.0);
    EXPECT_TRUE(progress.Pausing());
    // 800 bytes (0.8 s), 2.45 s of this pause and 3 more pauses.
    EXPECT_EQ(progress.Text(English), "20 % - 200 of 1,000 bytes - pausing - 34 s left");
}

TEST(PlaybackProgress, AHeldLineSlowsTheRateAndLengthensTheTimeLeft)
{
    TPlaybackProgress progress;
    progress.Start(0.0, 100000, TPlaybackPacing{});
    progress.Add(1.0, 10000);
    progress.Add(2.0, 20000);
    ASSERT_TRUE(progress.SecondsLeft());
    EXPECT_NEAR(*progress.SecondsLeft(), 8.0, 1e-9);
    progress.Add(3.0, 20000);
    progress.Add(4.0, 20000);
    EXPECT_NEAR(*progress.Rate(), 10000.0 / 3, 1e-6);  // the last 3 s: 10,000 bytes
    EXPECT_NEAR(*progress.SecondsLeft(), 24.0, 1e-6);
    progress.Add(5.0, 20000);
    EXPECT_FALSE(progress.SecondsLeft());  // nothing moved for the whole span
    EXPECT_EQ(progress.Text(English), "20 % - 20,000 of 100,000 bytes - 0 B/s");
}

TEST(PlaybackProgress, PercentAndPermilleRoundDown)
{
    TPlaybackProgress progress;
    progress.Start(0.0, 3, TPlaybackPacing{});
    progress.Add(0.1, 1);
    EXPECT_EQ(progress.Percent(), 33);
    EXPECT_EQ(progress.Permille(), 333);
    progress.Add(0.2, 7);  // beyond the size: held at the end
    EXPECT_EQ(progress.Position(), 3);
    EXPECT_EQ(progress.Permille(), 1000);
    progress.Start(0.0, 0, TPlaybackPacing{});
    EXPECT_EQ(progress.Percent(), 100);
    EXPECT_EQ(progress.SecondsLeft(), 0.0);
}

class ByteCounter : public ::testing::Test {
protected:
    std::string Path() const { return FFolder.File("play.bin"); }

    void Write(const std::vector<uint8_t>& bytes)
    {
        TFileStream out(Path(), TFileMode::fmCreate);
        out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    TTempFolder FFolder;
};

TEST_F(ByteCounter, CountsInSlicesLeavingThePlaybacksPositionAlone)
{
    std::vector<uint8_t> bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 % 251);
    bytes.back() = 0x0A;
    Write(bytes);
    TFileStream stream(Path(), TFileMode::fmOpenRead);
    uint8_t first[1234];
    ASSERT_EQ(stream.Read(first, sizeof first), 1234);

    TByteCounter counter;
    counter.Start(0x0A, stream.Size() - 1);
    int slices = 0;
    while (!counter.Done()) {
        EXPECT_FALSE(counter.Count());
        counter.CountSome(stream, 100000);
        ++slices;
        ASSERT_EQ(stream.Position(), 1234);
        uint8_t next = 0;
        ASSERT_EQ(stream.Read(&next, 1), 1);
        EXPECT_EQ(next, bytes[1234]);
        stream.SetPosition(1234);
    }
    EXPECT_EQ(slices, 3);
    ASSERT_TRUE(counter.Count());
    EXPECT_EQ(*counter.Count(), std::count(bytes.begin(), bytes.end() - 1, 0x0A));
}

TEST_F(ByteCounter, AFileShorterThanExpectedIsCountedAsFarAsItGoes)
{
    Write({0x0A, 1, 0x0A});
    TFileStream stream(Path(), TFileMode::fmOpenRead);
    TByteCounter counter;
    counter.Start(0x0A, 10);
    counter.CountSome(stream, 1 << 20);
    EXPECT_TRUE(counter.Done());
    EXPECT_EQ(counter.Count(), 2);
    EXPECT_EQ(stream.Position(), 0);

    counter.Start(0x0A, 0);  // an empty range is done at once
    EXPECT_TRUE(counter.Done());
    EXPECT_EQ(counter.Count(), 0);
}

}  // namespace
