#pragma once
// The operating-system hooks behind the run-time pieces. Internal to rtl/:
// each is defined once per platform, in platform_posix.cpp or
// platform_win32.cpp, which CMake picks.

#include <cstdint>
#include <string>

namespace rtlplatform {

// The decimal separator of the user's locale, or '.' when none can be found.
char SystemDecimalSeparator();

// The local wall-clock time, to the millisecond.
struct TLocalTime {
    int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
TLocalTime LocalTimeNow();

// Asks for the finest timer tick the system has (Windows: 1 ms instead of
// 15.6 ms, for the rest of the process); nothing where sleeps are fine anyway.
void AskFineTimerTick();

enum class TReadResult { Ok, Missing, Failed, TooLarge };
// Reads a whole file. Missing: there is no file at `path` (or its folder).
// TooLarge: the file holds more than `limit` bytes (contents empty; at most
// `limit` and a read's buffer were held meanwhile).
TReadResult ReadWholeFile(const std::string& path, std::string& contents, uint64_t limit = UINT64_MAX);

// Replaces the file that `path` names (following symbolic links) by one that
// holds `contents`: written to a temporary file in the same folder, flushed
// to disk, then renamed over the original. The original keeps its contents
// when false is returned. An existing file that is read-only, or that is not
// a regular file, is refused.
bool ReplaceFileContents(const std::string& path, const std::string& contents);

}  // namespace rtlplatform
