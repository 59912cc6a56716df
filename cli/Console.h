#pragma once
// What wirescribe-cli shows: the log lines, each with its time stamp, on
// standard output (flushed line by line, for a pipe or a log file), and on a
// terminal a progress line on standard error that the log lines scroll past.
// Every text is shown with its control characters as \xNN (PrintableText):
// file names and device names come from outside and must not move the
// cursor, end a line early or set the terminal's title.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

// "2026-12-16 09:53:08": the local date and time of `moment`, sortable.
std::string LogTimeStamp(std::time_t moment);

class TConsole {
public:
    // After a log line into a pipe, the progress line stays away this long,
    // so that a program reading the pipe onto the same terminal (tee) writes
    // the line where the progress line was, not behind it.
    static constexpr int64_t PipeHoldOffNs = 100'000'000;

    // `progress`: draw the progress line on `err` (a terminal `columns`
    // wide). `outIsPipe`: `out` is a pipe, whose reader may show the log
    // lines on the same terminal a moment later. `clock` gives nanoseconds
    // on a monotonic clock (MonotonicNs unless a test gives its own).
    TConsole(std::FILE* out, std::FILE* err, bool progress, int columns, bool outIsPipe = false,
             std::function<int64_t()> clock = nullptr);

    // "<time stamp>: <message>" on its own line of `out`. When `out` fails
    // (its reader went away, a full disk), says so once on `err`, and the
    // log goes on there.
    void Line(const std::string& message);
    // A line on `err` (a failure the log does not carry).
    void Error(const std::string& message);
    // Replaces the progress line; nothing without `progress`.
    void Progress(const std::string& text);
    // Takes the progress line away for good.
    void EndProgress();
    // Whether progress lines are drawn at all (their texts cost a little to make).
    bool ShowsProgress() const { return FShowProgress; }
    // Whether `out` failed and the log went on on `err`.
    bool OutCut() const { return FOutCut; }

private:
    void ClearProgress();
    void DrawProgress();

    std::FILE* FOut;
    std::FILE* FErr;
    bool FShowProgress;
    int FColumns;
    bool FOutIsPipe;
    std::function<int64_t()> FClock;
    bool FOutCut = false;
    std::string FProgress;  // the text to show
    size_t FDrawnLength = 0;  // what is on the screen now
    bool FDrawn = false;  // FProgress is on the screen
    int64_t FHeldUntilNs = 0;  // no drawing before this (after a log line into a pipe)
};
