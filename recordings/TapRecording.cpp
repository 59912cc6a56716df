#include "recordings/TapRecording.h"

#include "recordings/SharedFile.h"
#include "recordings/TapTiming.h"
#include "recordings/TimingFile.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"

#include <string_view>

bool IsTapTimingFile(const std::string& timingPath)
{
    TSharedFile timing;
    if (!timing.Open(timingPath)) return false;
    char head[64] = {};
    const int64_t n =
        timing.ReadAt(0, reinterpret_cast<uint8_t*>(head), static_cast<int64_t>(TapTimingHeader.size() + 1));
    return n > 0 && IsTapTimingText(std::string_view(head, static_cast<size_t>(n)));
}

std::string TapRecordingOf(const std::string& path)
{
    const std::string timingSuffix = TimingFileName(std::string());
    if (path.size() > timingSuffix.size()
        && path.compare(path.size() - timingSuffix.size(), std::string::npos, timingSuffix) == 0) {
        const std::string name = path.substr(0, path.size() - timingSuffix.size());
        return IsTapTimingFile(path) ? name : std::string();
    }
    if (!FileExists(path)) return IsTapTimingFile(TimingFileName(path)) ? path : std::string();
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2)) return std::string();
    const std::string name = path.substr(0, dot);
    if (!ValidStreamName(std::string_view(path).substr(dot + 1)) || FileExists(name)
        || !IsTapTimingFile(TimingFileName(name)))
        return std::string();
    return name;
}
