#pragma once
// wirescribe-cli dump NAME for a tap recording (NAME.timing of version 2,
// NAME.STREAM per stream): the rows of all streams on their one timeline,
// each naming its stream and its turn-around, the time from the end of
// the row before it (of another stream) to its start; frames are cut per
// stream. A summary of the turn-arounds per pair of streams (min, median,
// p99) goes to the error output.

#include "cli/Options.h"

#include <cstdio>
#include <string>

// Whether NAME.timing is a tap recording's.
bool IsTapRecording(const std::string& name);
int DumpTap(const TCliOptions& options, std::FILE* out, std::FILE* err);
