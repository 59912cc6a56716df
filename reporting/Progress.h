#pragma once
// How far a playback or a recording has come: the figures and the short texts
// of the progress strips on the Record and Playback pages. Nothing here knows
// a widget or a clock: the strip's timer reads the counters a few times a
// second and hands them in, with the time in seconds on a monotonic clock.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

class TFileStream;

// How numbers are written in the texts: "5,000,000", "11.5 KB/s".
struct TNumberFormat {
    std::string GroupSeparator = ",";
    std::string DecimalSeparator = ".";
};

// 5000000 -> "5,000,000".
std::string GroupedNumber(uint64_t value, const TNumberFormat& format);
// "850 B/s", "11.5 KB/s", "1.2 MB/s" (1 KB = 1000 bytes).
std::string RateText(double bytesPerSecond, const TNumberFormat& format);
// Whole seconds, rounded up: "0 s", "45 s", "4 min 12 s", "1 h 5 min";
// "over 31 years" beyond MaxDurationSecs (infinity included).
constexpr double MaxDurationSecs = 1e9;
std::string DurationText(double seconds);

// Bytes per second over the last few seconds of a running total.
class TRateMeter {
public:
    // The rate is taken over the last `spanSecs`, and known once the
    // readings cover `minSpanSecs`.
    explicit TRateMeter(double spanSecs = 3.0, double minSpanSecs = 0.5);

    void Clear();
    // A reading of the total at `time`. A total below the last one (a new
    // count) starts the measurement over.
    void Add(double time, uint64_t total);
    // Over the readings of the last span; unknown until they cover the
    // minimum span.
    std::optional<double> Rate() const;

private:
    double FSpan;
    double FMinSpan;
    std::deque<std::pair<double, uint64_t>> FReadings;
};

// The pacing of a playback, as TPlaybackOptions holds it.
struct TPlaybackPacing {
    uint8_t Type = 0;  // 0 none, 1 a pause after every CharCount bytes, 2 after each special byte
    uint32_t CharCount = 0;
    double DelaySecs = 0.0;
};

// A running playback: percent, rate while sending, pauses and time left.
//
// The rate is measured over the time spent sending, pauses taken out, so the
// time left is the bytes still to send at that rate plus the pauses still to
// come. A pause after the file's last byte is never waited (the playback
// ends first) and is not counted.
class TPlaybackProgress {
public:
    void Start(double time, int64_t fileSize, const TPlaybackPacing& pacing);
    // Type 2: how many special bytes the file holds before its last byte.
    // Until this is given, the pauses and the time left are unknown.
    void SetSpecialCount(int64_t count);

    // A reading: `position` bytes of the file sent; type 2: `specialsSent`
    // special bytes sent so far (each began a pause); `pauseLeft` seconds of
    // the pause running now, 0 when none.
    void Add(double time, int64_t position, int64_t specialsSent = 0, double pauseLeft = 0.0);

    int64_t Position() const { return FPosition; }
    int64_t FileSize() const { return FSize; }
    // Of the file sent, rounded down: 100 only at its end.
    int Percent() const;
    int Permille() const;
    // Bytes per second while sending.
    std::optional<double> Rate() const { return FMeter.Rate(); }
    bool Pausing() const { return FPauseLeft > 0.0; }
    std::optional<int64_t> PausesLeft() const;
    std::optional<double> SecondsLeft() const;

    // "42 % - 2,100,000 of 5,000,000 bytes - 11.5 KB/s - 4 min 12 s left";
    // "pausing" in place of the rate during a pause; an unknown part is left out.
    std::string Text(const TNumberFormat& format) const;

private:
    double Delay() const;
    int64_t PausesBegun() const;

    TPlaybackPacing FPacing;
    int64_t FSize = 0;
    double FStartTime = 0.0;
    int64_t FPosition = 0;
    int64_t FSpecialsSent = 0;
    double FPauseLeft = 0.0;
    double FSendingTime = 0.0;
    std::optional<int64_t> FSpecialCount;
    // Over sending time, which a heavily paced playback gathers slowly: a
    // twentieth of a second of it is enough to go by.
    TRateMeter FMeter{3.0, 0.05};
};

// The playback line: see TPlaybackProgress::Text.
std::string PlaybackProgressText(int64_t position, int64_t fileSize, std::optional<double> rate, bool pausing,
                                 std::optional<double> secondsLeft, const TNumberFormat& format);

// The record line: "capture.bin - 1,234,567 bytes saved - 11.5 KB/s"; the
// rate is left out while unknown.
std::string RecordProgressText(const std::string& fileName, uint64_t bytesSaved, std::optional<double> rate,
                               const TNumberFormat& format);

// Counts one byte value in bytes [0, End) of a file, a slice at a time,
// through the playback's own stream (the file is held exclusively, so no
// second opener could read it): each slice puts the stream's position back
// where it was, so that it can run between two playback steps.
class TByteCounter {
public:
    void Start(uint8_t value, int64_t end);
    // Counts up to `budget` more bytes. A read error gives up: the count
    // stays unknown.
    void CountSome(TFileStream& stream, int64_t budget);
    bool Done() const { return FDone; }
    // Once done, the count; unknown before and after a read error.
    std::optional<int64_t> Count() const;

private:
    uint8_t FValue = 0;
    int64_t FEnd = 0;
    int64_t FNext = 0;
    int64_t FCount = 0;
    bool FDone = true;
    bool FFailed = false;
};
