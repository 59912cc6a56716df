// A write on any file never corrupts the rest of it: either it is refused
// (only for a name or value the file could not hold) with "Unable to write
// to <path>" and the file left byte for byte, or afterwards the key reads
// as the value written (blanks around it dropped), every other key the
// file names reads as before, the file's other lines are all still there in
// their order (one line changed, one line added, or a section added at the
// end), and writing the same again changes nothing.
// Input: a section name line, a key name line, a value line, then the
// file's bytes.

#include "fuzz/FuzzCheck.h"
#include "fuzz/IniFuzzFile.h"
#include "rtl/IniFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the store must refuse: names that are empty or would read as
// something else, or a line break anywhere.
bool Unwritable(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string s = TrimBlanks(section);
    const std::string k = TrimBlanks(key);
    const auto hasBreak = [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; };
    return s.empty() || k.empty() || hasBreak(s) || hasBreak(k) || hasBreak(value) || s.find(']') != std::string::npos
           || k.find('=') != std::string::npos || k[0] == '[' || k[0] == ';' || k[0] == '#';
}

// `after` is `before` with at most one line changed, or one line inserted,
// or lines added at the end.
bool OnlyOneChange(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    if (after.size() == before.size()) {
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
        return changed <= 1;
    }
    if (after.size() == before.size() + 1) {
        size_t i = 0;
        while (i < before.size() && before[i] == after[i]) ++i;
        return std::equal(before.begin() + static_cast<std::ptrdiff_t>(i), before.end(),
                          after.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    return after.size() > before.size() && std::equal(before.begin(), before.end(), after.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string rest(reinterpret_cast<const char*>(data), size);
    const std::string section = TakeLine(rest);
    const std::string key = TakeLine(rest);
    const std::string value = TakeLine(rest);
    WriteScratch(rest);
    const std::string story = "[" + Shown(section) + "] " + Shown(key) + " = " + Shown(value) + " in " + Shown(rest);

    TIniFile ini(ScratchIniPath());
    const std::vector<std::pair<std::string, std::string>> others = ProbePairs(rest, 16);
    std::vector<std::string> readBefore;
    for (const auto& [s, k] : others) readBefore.push_back(ini.ReadString(s, k, "\n"));

    try {
        ini.WriteString(section, key, value);
    } catch (const EIniFileException& error) {
        FUZZ_CHECK(Unwritable(section, key, value), std::string("refused: ") + error.what() + " for " + story);
        FUZZ_CHECK(error.what() == "Unable to write to " + ScratchIniPath(), error.what());
        FUZZ_CHECK(ReadScratch() == rest, "a refused write changed the file, for " + story);
        return 0;
    }
    FUZZ_CHECK(!Unwritable(section, key, value), "written: " + story);

    const std::string after = ReadScratch();
    FUZZ_CHECK(ini.ReadString(section, key, "\n") == TrimBlanks(value),
               "reads " + Shown(ini.ReadString(section, key, "\n")) + " after " + story);
    for (size_t i = 0; i < others.size(); ++i) {
        const auto& [s, k] = others[i];
        if (SameTextAscii(s, TrimBlanks(section)) && SameTextAscii(k, TrimBlanks(key))) continue;
        FUZZ_CHECK(ini.ReadString(s, k, "\n") == readBefore[i],
                   "[" + Shown(s) + "] " + Shown(k) + " changed by " + story);
    }
    FUZZ_CHECK(OnlyOneChange(FileLines(rest), FileLines(after)), Shown(after) + " after " + story);

    ini.WriteString(section, key, value);
    FUZZ_CHECK(ReadScratch() == after, "the same write again changed the file, for " + story);
    return 0;
}
