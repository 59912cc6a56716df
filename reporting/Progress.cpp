#include "reporting/Progress.h"

#include "rtl/FileStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// `value` with one decimal and the format's separator.
std::string OneDecimal(double value, const TNumberFormat& format)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string result = text;
    const size_t point = result.find('.');
    if (point != std::string::npos) result.replace(point, 1, format.DecimalSeparator);
    return result;
}

}  // namespace

std::string GroupedNumber(uint64_t value, const TNumberFormat& format)
{
    const std::string digits = std::to_string(value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += format.GroupSeparator;
        text += digits[i];
    }
    return text;
}

std::string RateText(double bytesPerSecond, const TNumberFormat& format)
{
    const double rate = std::isfinite(bytesPerSecond) ? std::max(bytesPerSecond, 0.0) : 0.0;
    // Each unit takes what would not round up to 1000 of itself.
    if (std::round(rate) < 1000) return std::to_string(static_cast<int64_t>(std::round(rate))) + " B/s";
    if (std::round(rate / 100) < 10000) return OneDecimal(std::round(rate / 100) / 10, format) + " KB/s";
    return OneDecimal(std::round(rate / 100000) / 10, format) + " MB/s";
}

std::string DurationText(double seconds)
{
    // A time beyond this (a pause of DelayInSecs=1e17, or 1e308 and its sums,
    // infinite) is no figure to count down: it is said to be that long.
    if (seconds > MaxDurationSecs) return "over 31 years";
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, MaxDurationSecs) : 0.0;
    const int64_t whole = static_cast<int64_t>(std::ceil(clamped));
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

TRateMeter::TRateMeter(double spanSecs, double minSpanSecs)
    : FSpan(spanSecs),
      FMinSpan(minSpanSecs)
{}

void TRateMeter::Clear()
{
    FReadings.clear();
}

void TRateMeter::Add(double time, uint64_t total)
{
    if (!FReadings.empty() && (total < FReadings.back().second || time < FReadings.back().first)) FReadings.clear();
    FReadings.emplace_back(time, total);
    // Keep one reading from before the span, so that the span is covered whole.
    while (FReadings.size() > 2 && FReadings[1].first <= time - FSpan) FReadings.pop_front();
}

std::optional<double> TRateMeter::Rate() const
{
    if (FReadings.size() < 2) return std::nullopt;
    const double span = FReadings.back().first - FReadings.front().first;
    if (span < FMinSpan || span <= 0.0) return std::nullopt;
    return static_cast<double>(FReadings.back().second - FReadings.front().second) / span;
}

void TPlaybackProgress::Start(double time, int64_t fileSize, const TPlaybackPacing& pacing)
{
    FPacing = pacing;
    FSize = std::max<int64_t>(fileSize, 0);
    FStartTime = time;
    FPosition = 0;
    FSpecialsSent = 0;
    FPauseLeft = 0.0;
    FSendingTime = 0.0;
    FSpecialCount.reset();
    FMeter.Clear();
    FMeter.Add(0.0, 0);
}

void TPlaybackProgress::SetSpecialCount(int64_t count)
{
    FSpecialCount = std::max<int64_t>(count, 0);
}

double TPlaybackProgress::Delay() const
{
    // A pause of no length (or less) is no pause.
    return FPacing.Type == 1 || FPacing.Type == 2 ? std::max(FPacing.DelaySecs, 0.0) : 0.0;
}

int64_t TPlaybackProgress::PausesBegun() const
{
    // A count pause begins whenever the bytes sent reach a multiple of the
    // count: the byte count restarts at every pause, and a step never sends
    // past it.
    if (FPacing.Type == 1) return FPacing.CharCount > 0 ? FPosition / FPacing.CharCount : 0;
    if (FPacing.Type == 2) return FSpecialsSent;
    return 0;
}

void TPlaybackProgress::Add(double time, int64_t position, int64_t specialsSent, double pauseLeft)
{
    FPosition = std::clamp<int64_t>(position, 0, FSize);
    FSpecialsSent = std::max<int64_t>(specialsSent, 0);
    FPauseLeft = Delay() > 0.0 ? std::clamp(pauseLeft, 0.0, Delay()) : 0.0;
    // The time spent sending: all of it less the pauses waited so far (the
    // running one only as far as it has gone).
    const double paused = static_cast<double>(PausesBegun()) * Delay() - FPauseLeft;
    FSendingTime = std::max(FSendingTime, time - FStartTime - std::max(paused, 0.0));
    FMeter.Add(FSendingTime, static_cast<uint64_t>(FPosition));
}

int TPlaybackProgress::Percent() const
{
    return FSize == 0 ? 100 : static_cast<int>(FPosition * 100 / FSize);
}

int TPlaybackProgress::Permille() const
{
    return FSize == 0 ? 1000 : static_cast<int>(FPosition * 1000 / FSize);
}

std::optional<int64_t> TPlaybackProgress::PausesLeft() const
{
    if (FPosition >= FSize) return 0;
    switch (FPacing.Type) {
    case 1:
        // Pauses come after the bytes numbered K, 2K, ... before the last one.
        if (FPacing.CharCount == 0) return 0;
        return std::max<int64_t>((FSize - 1) / FPacing.CharCount - FPosition / FPacing.CharCount, 0);
    case 2:
        if (!FSpecialCount) return std::nullopt;
        return std::max<int64_t>(*FSpecialCount - FSpecialsSent, 0);
    default: return 0;
    }
}

std::optional<double> TPlaybackProgress::SecondsLeft() const
{
    const int64_t remaining = FSize - FPosition;
    if (remaining <= 0) return 0.0;
    const std::optional<int64_t> pauses = PausesLeft();
    const std::optional<double> rate = Rate();
    if (!pauses || !rate || *rate <= 0.0) return std::nullopt;
    return static_cast<double>(remaining) / *rate + static_cast<double>(*pauses) * Delay() + FPauseLeft;
}

std::string TPlaybackProgress::Text(const TNumberFormat& format) const
{
    return PlaybackProgressText(FPosition, FSize, Rate(), Pausing(), SecondsLeft(), format);
}

std::string PlaybackProgressText(int64_t position, int64_t fileSize, std::optional<double> rate, bool pausing,
                                 std::optional<double> secondsLeft, const TNumberFormat& format)
{
    const int64_t size = std::max<int64_t>(fileSize, 0);
    const int64_t sent = std::clamp<int64_t>(position, 0, size);
    const int64_t percent = size == 0 ? 100 : sent * 100 / size;
    std::string text = std::to_string(percent) + " % - " + GroupedNumber(static_cast<uint64_t>(sent), format) + " of "
                       + GroupedNumber(static_cast<uint64_t>(size), format) + " bytes";
    if (pausing)
        text += " - pausing";
    else if (rate)
        text += " - " + RateText(*rate, format);
    if (secondsLeft) text += " - " + DurationText(*secondsLeft) + " left";
    return text;
}

std::string RecordProgressText(const std::string& fileName, uint64_t bytesSaved, std::optional<double> rate,
                               const TNumberFormat& format)
{
    std::string text = fileName + " - " + GroupedNumber(bytesSaved, format) + " bytes saved";
    if (rate) text += " - " + RateText(*rate, format);
    return text;
}

void TByteCounter::Start(uint8_t value, int64_t end)
{
    FValue = value;
    FEnd = std::max<int64_t>(end, 0);
    FNext = 0;
    FCount = 0;
    FFailed = false;
    FDone = FEnd == 0;
}

void TByteCounter::CountSome(TFileStream& stream, int64_t budget)
{
    if (FDone || budget <= 0) return;
    const int64_t resume = stream.Position();
    try {
        stream.SetPosition(FNext);
        std::vector<unsigned char> buffer(64 * 1024);
        const int64_t stop = std::min(FEnd, FNext + budget);
        while (FNext < stop) {
            const int64_t slice = std::min<int64_t>(stop - FNext, static_cast<int64_t>(buffer.size()));
            const int32_t got = stream.Read(buffer.data(), static_cast<int32_t>(slice));
            if (got <= 0) {
                // The file is shorter than it was: what is there is counted.
                FEnd = FNext;
                break;
            }
            FCount += std::count(buffer.begin(), buffer.begin() + got, FValue);
            FNext += got;
        }
        FDone = FNext >= FEnd;
        stream.SetPosition(resume);
    } catch (const EStreamError&) {
        FFailed = true;
        FDone = true;
        try {
            stream.SetPosition(resume);
        } catch (const EStreamError&) {
            // The playback's own next read reports the file's trouble.
        }
    }
}

std::optional<int64_t> TByteCounter::Count() const
{
    if (!FDone || FFailed) return std::nullopt;
    return FCount;
}
