#pragma once
// The playback log's texts for a timing file that cannot be used, shared by
// the playback, wirescribe-cli dump and the viewer window.

#include "recordings/TimingFile.h"

#include <cstdint>
#include <string>

// The playback log's texts for a timing file that cannot be used (PATH made
// printable: no control character of a file name reaches a log or terminal).
std::string TimingMissingText(const std::string& timingPath);  // "Timing file missing: PATH"
std::string TimingUnreadableText(const std::string& timingPath);  // "Timing file unreadable: PATH"
// "Timing file version N not supported: PATH" or "Timing file malformed at line N: PATH"
std::string TimingProblemText(const TTimingProblem& problem, const std::string& timingPath);
// "Timing file describes X bytes, the file has Y: PATH"
std::string TimingLengthText(int64_t described, int64_t recordLength, const std::string& timingPath);
