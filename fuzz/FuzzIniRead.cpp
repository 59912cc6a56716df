// The INI reader on any file: no read ever raises, and every key the file
// names (and the one the input asks for) reads consistently: ReadString's
// default comes back exactly when ValueExists says no, a value has no
// line break and no blanks around it, ReadInteger gives the integer text
// rule's value or its default, and letter case does not matter.
// Input: a section name line, a key name line, then the file's bytes.

#include "fuzz/FuzzCheck.h"
#include "fuzz/IniFuzzFile.h"
#include "rtl/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Probe(const TIniFile& ini, const std::string& section, const std::string& key)
{
    const std::string story = "[" + Shown(section) + "] " + Shown(key);
    try {
        // A value never holds a line break, so this default cannot be a value.
        const std::string orMissing = ini.ReadString(section, key, "\n");
        const bool exists = ini.ValueExists(section, key);
        FUZZ_CHECK((orMissing == "\n") == !exists, "exists " + std::to_string(exists) + " for " + story);

        const std::string value = ini.ReadString(section, key, "");
        FUZZ_CHECK(!exists || value == orMissing, "two readings of " + story);
        FUZZ_CHECK(value.find('\n') == std::string::npos && value == TrimBlanks(value), Shown(value) + " for " + story);

        int32_t integer = 0;
        const bool isInteger = exists && TryStrToInt(value, integer);
        for (const int32_t def : {12345, -7}) {
            const int32_t read = ini.ReadInteger(section, key, def);
            FUZZ_CHECK(read == (isInteger ? integer : def), "integer " + std::to_string(read) + " for " + story);
        }

        FUZZ_CHECK(ini.ReadString(Recased(section), Recased(key), "\n") == orMissing, "recased " + story);
    } catch (const std::exception& error) {
        FUZZ_CHECK(false, std::string("a read raised ") + error.what() + " for " + story);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string rest(reinterpret_cast<const char*>(data), size);
    const std::string section = TakeLine(rest);
    const std::string key = TakeLine(rest);
    WriteScratch(rest);

    const TIniFile ini(ScratchIniPath());
    Probe(ini, section, key);
    for (const auto& [s, k] : ProbePairs(rest, 16)) Probe(ini, s, k);
    return 0;
}
