#pragma once
// What wirescribe-cli shows: the log lines, each with its time stamp, on
// standard output (flushed line by line, for a pipe or a log file), and on a
// terminal a progress line on standard error that the log lines scroll past.

#include <cstdio>
#include <ctime>
#include <string>

// "2026-12-16 09:53:08": the local date and time of `moment`, sortable.
std::string LogTimeStamp(std::time_t moment);

class TConsole {
public:
    // `progress`: draw the progress line on `err` (a terminal `columns` wide).
    TConsole(std::FILE* out, std::FILE* err, bool progress, int columns);

    // "<time stamp>: <message>" on its own line of `out`.
    void Line(const std::string& message);
    // A line on `err` (a failure the log does not carry).
    void Error(const std::string& message);
    // Replaces the progress line; nothing without `progress`.
    void Progress(const std::string& text);
    // Takes the progress line away for good.
    void EndProgress();
    // Whether progress lines are drawn at all (their texts cost a little to make).
    bool ShowsProgress() const { return FShowProgress; }

private:
    void ClearProgress();
    void DrawProgress();

    std::FILE* FOut;
    std::FILE* FErr;
    bool FShowProgress;
    int FColumns;
    std::string FProgress;   // the text to show
    size_t FDrawnLength = 0; // what is on the screen now
};
