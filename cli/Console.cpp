#include "cli/Console.h"

#include "rtl/Clock.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Long enough for any path and its reason: only control characters change.
constexpr size_t MaxShownBytes = 64 * 1024;

std::string Shown(const std::string& text)
{
    return PrintableText(text, MaxShownBytes);
}

}  // namespace

std::string LogTimeStamp(std::time_t moment)
{
    // One thread writes the log: localtime's shared result is safe here.
    const std::tm* local = std::localtime(&moment);
    char text[32] = {};
    if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) == 0) return "?";
    return text;
}

TConsole::TConsole(std::FILE* out, std::FILE* err, bool progress, int columns, bool outIsPipe,
                   std::function<int64_t()> clock)
    : FOut(out),
      FErr(err),
      FShowProgress(progress),
      FColumns(std::max(columns, 2)),
      FOutIsPipe(outIsPipe),
      FClock(clock ? std::move(clock) : std::function<int64_t()>(MonotonicNs))
{}

void TConsole::Line(const std::string& message)
{
    const std::string line = LogTimeStamp(std::time(nullptr)) + ": " + Shown(message) + "\n";
    // Standard output and error may be the same terminal: the progress line
    // steps aside for the log line and comes back below it.
    ClearProgress();
    if (!FOutCut) {
        errno = 0;
        std::fputs(line.c_str(), FOut);
        if (std::fflush(FOut) == 0 && !std::ferror(FOut)) {
            if (FOutIsPipe) {
                // Its reader writes the line onto the terminal a moment from
                // now: the progress line comes back after that.
                FHeldUntilNs = FClock() + PipeHoldOffNs;
                return;
            }
            DrawProgress();
            return;
        }
        // The reader went away (SIGPIPE is ignored: EPIPE), or the disk is
        // full. The run goes on; its log is not lost but moves.
        const int error = errno;
        std::clearerr(FOut);
        FOutCut = true;
        std::fprintf(FErr, "wirescribe-cli: standard output was cut (%s); the log goes on here\n",
                     error != 0 ? std::strerror(error) : "write failed");
    }
    std::fputs(line.c_str(), FErr);
    std::fflush(FErr);
    DrawProgress();
}

void TConsole::Error(const std::string& message)
{
    ClearProgress();
    std::fprintf(FErr, "%s\n", Shown(message).c_str());
    std::fflush(FErr);
    DrawProgress();
}

void TConsole::Progress(const std::string& text)
{
    if (!FShowProgress) return;
    const std::string shown = Shown(text);
    if (FDrawn && shown == FProgress) return;
    FProgress = shown;
    DrawProgress();
}

void TConsole::EndProgress()
{
    ClearProgress();
    FProgress.clear();
}

void TConsole::ClearProgress()
{
    FDrawn = false;
    if (FDrawnLength == 0) return;
    std::fprintf(FErr, "\r%s\r", std::string(FDrawnLength, ' ').c_str());
    std::fflush(FErr);
    FDrawnLength = 0;
}

void TConsole::DrawProgress()
{
    if (!FShowProgress || FProgress.empty()) return;
    if (FHeldUntilNs != 0 && FClock() < FHeldUntilNs) return;
    FHeldUntilNs = 0;
    // One column short of the width: a full row would wrap, and the carriage
    // return would then go back to the wrong row.
    const std::string shown = FProgress.substr(0, static_cast<size_t>(FColumns - 1));
    // Blanks wipe what a longer text left behind.
    const size_t pad = FDrawnLength > shown.size() ? FDrawnLength - shown.size() : 0;
    std::fprintf(FErr, "\r%s%s", shown.c_str(), std::string(pad, ' ').c_str());
    if (pad > 0) std::fprintf(FErr, "\r%s", shown.c_str());
    std::fflush(FErr);
    FDrawnLength = shown.size();
    FDrawn = true;
}
