#include "recordings/TimingTexts.h"

#include "rtl/SysUtils.h"

namespace {

// File names shown in a reason: whole, unless absurdly long.
constexpr size_t ShownPathBytes = 4096;

std::string Shown(const std::string& path)
{
    return PrintableText(path, ShownPathBytes);
}

}  // namespace

std::string TimingMissingText(const std::string& timingPath)
{
    return "Timing file missing: " + Shown(timingPath);
}

std::string TimingUnreadableText(const std::string& timingPath)
{
    return "Timing file unreadable: " + Shown(timingPath);
}

std::string TimingProblemText(const TTimingProblem& problem, const std::string& timingPath)
{
    if (!problem.Version.empty())
        return "Timing file version " + problem.Version + " not supported: " + Shown(timingPath);
    return "Timing file malformed at line " + std::to_string(problem.Line) + ": " + Shown(timingPath);
}

std::string TimingLengthText(int64_t described, int64_t recordLength, const std::string& timingPath)
{
    return "Timing file describes " + std::to_string(described) + " bytes, the file has " + std::to_string(recordLength)
           + ": " + Shown(timingPath);
}
