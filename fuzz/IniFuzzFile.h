#pragma once
// The INI fuzz targets' shared parts: a scratch file of their own, the
// input split into lines of names and the file's bytes, and the names a file
// holds, to probe every key it has.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A path in a fresh folder under $TMPDIR (or /tmp), removed at exit.
const std::string& ScratchIniPath();
void WriteScratch(const std::string& contents);
std::string ReadScratch();

// Cuts the first line (up to '\n', which is dropped) off `rest`.
std::string TakeLine(std::string& rest);

// Every (section, key) pair whose names appear in `contents` (the empty
// section among them), at most `limit` of them.
std::vector<std::pair<std::string, std::string>> ProbePairs(const std::string& contents, size_t limit);

// The file's lines as the store counts them: split at LF, a last line
// without LF counts, a final LF adds no empty line.
std::vector<std::string> FileLines(const std::string& contents);

// Blanks the store drops around names and values.
std::string TrimBlanks(const std::string& text);
bool SameTextAscii(const std::string& a, const std::string& b);
// The same name with its ASCII letters in alternating case.
std::string Recased(const std::string& text);
