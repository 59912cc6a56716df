#pragma once
// Which tap recording a file the user opened belongs to. A tap recording
// NAME has no file NAME: its streams are NAME.STREAM and its timing file
// NAME.timing (version 2, recordings/TapTiming.h). No Qt here.

#include <string>

// The recording NAME that `path` names: NAME.timing (a version 2 timing
// file), NAME itself (no such file, NAME.timing a version 2 one) or
// NAME.STREAM (a valid stream name, NAME.timing a version 2 one, no file
// NAME). Empty when `path` is none of these.
std::string TapRecordingOf(const std::string& path);
// Whether the timing file `timingPath` begins as a version 2 one does.
bool IsTapTimingFile(const std::string& timingPath);
