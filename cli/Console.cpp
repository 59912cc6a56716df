#include "cli/Console.h"

#include <algorithm>

std::string LogTimeStamp(std::time_t moment)
{
    // One thread writes the log: localtime's shared result is safe here.
    const std::tm* local = std::localtime(&moment);
    char text[32] = {};
    if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) == 0) return "?";
    return text;
}

TConsole::TConsole(std::FILE* out, std::FILE* err, bool progress, int columns)
    : FOut(out)
    , FErr(err)
    , FShowProgress(progress)
    , FColumns(std::max(columns, 2))
{
}

void TConsole::Line(const std::string& message)
{
    // Standard output and error may be the same terminal: the progress line
    // steps aside for the log line and comes back below it.
    ClearProgress();
    std::fprintf(FOut, "%s: %s\n", LogTimeStamp(std::time(nullptr)).c_str(), message.c_str());
    std::fflush(FOut);
    DrawProgress();
}

void TConsole::Error(const std::string& message)
{
    ClearProgress();
    std::fprintf(FErr, "%s\n", message.c_str());
    std::fflush(FErr);
    DrawProgress();
}

void TConsole::Progress(const std::string& text)
{
    if (!FShowProgress || text == FProgress) return;
    FProgress = text;
    DrawProgress();
}

void TConsole::EndProgress()
{
    ClearProgress();
    FProgress.clear();
}

void TConsole::ClearProgress()
{
    if (FDrawnLength == 0) return;
    std::fprintf(FErr, "\r%s\r", std::string(FDrawnLength, ' ').c_str());
    std::fflush(FErr);
    FDrawnLength = 0;
}

void TConsole::DrawProgress()
{
    if (!FShowProgress || FProgress.empty()) return;
    // One column short of the width: a full row would wrap, and the carriage
    // return would then go back to the wrong row.
    const std::string shown = FProgress.substr(0, static_cast<size_t>(FColumns - 1));
    // Blanks wipe what a longer text left behind.
    const size_t pad = FDrawnLength > shown.size() ? FDrawnLength - shown.size() : 0;
    std::fprintf(FErr, "\r%s%s", shown.c_str(), std::string(pad, ' ').c_str());
    if (pad > 0) std::fprintf(FErr, "\r%s", shown.c_str());
    std::fflush(FErr);
    FDrawnLength = shown.size();
}
