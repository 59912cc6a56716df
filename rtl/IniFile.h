#pragma once
// An INI file reader and writer bound to one path. It keeps no copy of the
// file: every read goes to the file, and every write is in the file when the
// call returns. Sections and keys are found without regard to letter case;
// other sections, unknown keys and comment lines survive a write.

#include "rtl/SysUtils.h"

#include <cstdint>
#include <string>

// Raised by a write the file system refuses: "Unable to write to <path>".
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TIniFile {
public:
    // Touches no file; the file need not exist.
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }

    // An INI file is a few kilobytes. One of more than this many bytes is
    // neither read (every key reads as missing) nor rewritten (a write
    // raises, the file stays as it is), so that no call takes the time and
    // the memory of a file of hundreds of megabytes.
    static constexpr uint64_t MaxFileBytes = 16 * 1024 * 1024;
    // Whether the file is larger than MaxFileBytes (read up to that much).
    bool TooLarge() const;

    // The key's value by the integer text rule, or `def` when the key is
    // missing, empty or malformed. Never raises.
    int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
    // The key's text (empty when its value is empty), or `def` when missing.
    // Never raises.
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
    // Whether the section holds the key (with any value, empty included).
    // Never raises.
    bool ValueExists(const std::string& section, const std::string& ident) const;
    // Whether the file has the section (keys or not). Never raises.
    bool SectionExists(const std::string& section) const;

    // Writes the decimal text of `value`. Raises EIniFileException.
    void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
    // Raises EIniFileException, also for an empty section or key name and for
    // a value holding a line break (the file is left as it was). Blanks around
    // the value are not kept, as reading would drop them.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    // Removes the key's line (every copy of it, so that it reads as missing
    // afterwards); the section header, every other line and the file's line
    // breaks stay. A missing key (or file) writes nothing.
    // Raises EIniFileException when the file cannot be rewritten.
    void DeleteKey(const std::string& section, const std::string& ident);

private:
    std::string FFileName;
};
