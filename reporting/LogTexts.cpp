#include "reporting/LogTexts.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string DataPreview(const std::string& text, const uint8_t* data, int32_t count)
{
    std::string preview = text;
    for (int32_t i = 0; i < std::min<int32_t>(count, 8); ++i) preview += ' ' + IntToHex(data[i], 2);
    return preview;
}

std::string StartingToRecordText(const std::string& fileName)
{
    return "Starting to record to file " + fileName;
}

std::string RecordingStoppedText(uint64_t bytesSaved)
{
    return "Recording stopped, " + UIntToStr(bytesSaved) + " bytes captured";
}

std::string RecordingHaltedText()
{
    return "Recording halted - comm port not open!";
}

std::string ErrorOpeningFileText(const std::string& fileName)
{
    return "Error opening file: " + fileName;
}

std::string DataReceivedText(const uint8_t* data, int32_t count)
{
    return DataPreview("Data received - ", data, count) + "...";
}

std::string InputLostText(uint64_t bytesSaved)
{
    return "Input data lost - the port dropped bytes, noticed after " + UIntToStr(bytesSaved) + " bytes saved";
}

std::string BreakReceivedText(uint64_t bytesSaved)
{
    return "Break received - the far end held the line at zero, kept as a NUL byte, noticed after "
           + UIntToStr(bytesSaved) + " bytes saved";
}

std::string NewPartText(const std::string& fileName)
{
    return "Recording continues in file " + fileName;
}

std::string DeviceGoneText(const std::string& deviceName)
{
    return "Device gone - waiting for it to return: " + deviceName;
}

std::string DeviceBackText(double seconds)
{
    const double rounded = std::floor(std::max(seconds, 0.0) + 0.5);
    return "Device back after " + UIntToStr(static_cast<uint64_t>(std::min(rounded, 1e15))) + " s - recording resumed";
}

std::string ResolutionText(uint32_t micros)
{
    if (micros == 0) return std::string();
    return micros % 1000 == 0 ? UIntToStr(micros / 1000) + "ms" : UIntToStr(micros) + "us";
}

std::string ArrivalTimesText(uint32_t resolutionMicros, const std::string& advice)
{
    const std::string amount =
        resolutionMicros % 1000 == 0 ? UIntToStr(resolutionMicros / 1000) + " ms" : UIntToStr(resolutionMicros) + " us";
    return "Arrival times to " + amount + ": " + advice;
}

std::string PlaybackStartedText(const std::string& fileName)
{
    return "Playback started for file " + fileName;
}

std::string CouldNotOpenText(const std::string& fileName)
{
    return "Could not open the file " + fileName;
}

std::string PlaybackDoneText(uint64_t bytesSent)
{
    return "Playback done! " + UIntToStr(bytesSent) + " bytes sent";
}

std::string PlaybackCancelledText()
{
    return "Playback cancelled";
}

std::string DataSentText(const uint8_t* data, int32_t count)
{
    return DataPreview("Data sent - ", data, count) + (count > 8 ? "..." : "");
}

std::string PlaybackHaltedText(uint64_t bytesSent)
{
    return "Playback halted - comm port not open, " + UIntToStr(bytesSent) + " bytes sent";
}

std::string PlaybackWriteFailedText(uint64_t bytesSent)
{
    return "Playback halted - the port failed a write, " + UIntToStr(bytesSent) + " bytes sent";
}

std::string PlaybackRoundText(uint64_t round, uint32_t rounds)
{
    return "Round " + UIntToStr(round) + (rounds == 0 ? std::string() : " of " + UIntToStr(rounds));
}

std::string ShortNumberText(double value)
{
    if (!std::isfinite(value)) return value > 0 ? "infinity" : "not a number";
    char text[400];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string shown = text;
    while (!shown.empty() && shown.back() == '0') shown.pop_back();
    if (!shown.empty() && shown.back() == '.') shown.pop_back();
    return shown == "-0" ? "0" : shown;
}

std::string ReplaySettingsText(double speed, double maxGapSecs, uint32_t loop, double startAtSecs)
{
    const std::string gap = maxGapSecs > 0 ? "gaps capped at " + ShortNumberText(maxGapSecs) + " s" : "no gap cap";
    const std::string rounds = loop == 0   ? "rounds until cancelled"
                               : loop == 1 ? "1 round"
                                           : UIntToStr(loop) + " rounds";
    const std::string from = startAtSecs > 0 ? "from " + ShortNumberText(startAtSecs) + " s" : "from the start";
    return "As recorded: speed " + ShortNumberText(speed) + ", " + gap + ", " + rounds + ", " + from;
}

std::string StartPastEndText(double startAtSecs, double recordingSecs)
{
    return "Start at " + ShortNumberText(startAtSecs) + " s is past the end of the recording ("
           + ShortNumberText(recordingSecs) + " s)";
}

std::string ResumeRanOutText(uint32_t seconds)
{
    return "Device not back after " + UIntToStr(seconds) + " s - the wait ran out";
}

std::string NetPortNoResumeText(const std::string& portName)
{
    return "Network port gone - network ports do not resume: " + portName;
}

std::string WaitingForDeviceText(uint64_t seconds, uint32_t limitSeconds)
{
    return "waiting for the device, " + UIntToStr(seconds) + " s"
           + (limitSeconds == 0 ? std::string() : " of " + UIntToStr(limitSeconds));
}
