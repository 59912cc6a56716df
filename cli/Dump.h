#pragma once
// wirescribe-cli dump FILE: the recording one chunk (or frame) a line, with
// when it arrived (from FILE.timing), its offset and length, and its bytes in
// hexadecimal and as text; or as csv or json records. It streams: memory
// stays the same whatever the file's size, and a slice (--from/--to) reads
// nothing of the record file before it. The files are read without being
// held, so a recording may go on meanwhile.

#include "cli/Options.h"

#include <cstdio>

// Dumps options.DumpFile to `out`; a note when the times are unknown and
// every failure to `err`. Returns the exit status: 0 done, 4 the file cannot
// be read or its timing file cannot be used (the playback's texts), or the
// output could not be written.
int RunDump(const TCliOptions& options, std::FILE* out, std::FILE* err);
