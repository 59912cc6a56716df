#include "rtl/IniFile.h"

#include "rtl/Platform.h"

#include <utility>
#include <vector>

// File layout understood here:
//   [Section]            blanks around the name and the brackets are ignored
//   Key = value          blanks around the key and the value are ignored
//   ; comment, # comment kept as they are, like every line not rewritten
// Lines may end in LF or CR LF; a write keeps the file's own. A write reads
// the whole file, changes one line (or adds one, or adds a section at the
// end) and replaces the file.

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

struct TIniLine {
    enum Kind { Other, Section, Key };
    Kind LineKind = Other;
    std::string Name;  // section or key name, trimmed
    std::string Value;  // key value, trimmed
};

TIniLine ParseLine(std::string raw, bool firstLine)
{
    static const std::string bom = "\xEF\xBB\xBF";
    if (firstLine && raw.compare(0, bom.size(), bom) == 0) raw.erase(0, bom.size());
    const std::string text = Trim(raw);
    TIniLine line;
    if (text.empty() || text[0] == ';' || text[0] == '#') return line;
    if (text[0] == '[') {
        const size_t close = text.find(']');
        if (close != std::string::npos) {
            line.LineKind = TIniLine::Section;
            line.Name = Trim(text.substr(1, close - 1));
        }
        return line;
    }
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return line;
    line.Name = Trim(text.substr(0, eq));
    if (line.Name.empty()) return line;
    line.LineKind = TIniLine::Key;
    line.Value = Trim(text.substr(eq + 1));
    return line;
}

// The file as lines without their LF; a CR before the LF stays on the line.
std::vector<std::string> SplitLines(const std::string& contents)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < contents.size()) {
        const size_t lf = contents.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(contents.substr(start));
            break;
        }
        lines.push_back(contents.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

// Where a key lives: the first matching key line inside a matching section.
struct TKeyPlace {
    long KeyLine = -1;  // the key's line, or -1
    long SectionEnd = -1;  // the line after which a new key of the first matching section goes, or -1
};

TKeyPlace FindKey(const std::vector<std::string>& lines, const std::string& section, const std::string& ident)
{
    TKeyPlace place;
    bool inSection = false;
    bool firstSectionOpen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TIniLine line = ParseLine(lines[i], i == 0);
        if (line.LineKind == TIniLine::Section) {
            inSection = SameText(line.Name, section);
            firstSectionOpen = inSection && place.SectionEnd < 0;
            if (firstSectionOpen) place.SectionEnd = static_cast<long>(i);
        } else if (line.LineKind == TIniLine::Key && inSection) {
            if (SameText(line.Name, ident)) {
                place.KeyLine = static_cast<long>(i);
                return place;
            }
            if (firstSectionOpen) place.SectionEnd = static_cast<long>(i);
        }
    }
    return place;
}

// Replaces the file by `lines`, each ended by LF (a CR kept on a line stays).
void ReplaceLines(const std::string& fileName, const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    if (!rtlplatform::ReplaceFileContents(fileName, out)) throw EIniFileException("Unable to write to " + fileName);
}

bool ValidName(const std::string& name)
{
    return !name.empty() && name.find_first_of("\r\n") == std::string::npos;
}

rtlplatform::TReadResult ReadIniFile(const std::string& fileName, std::string& contents)
{
    return rtlplatform::ReadWholeFile(fileName, contents, TIniFile::MaxFileBytes);
}

}  // namespace

bool TIniFile::TooLarge() const
{
    std::string contents;
    return ReadIniFile(FFileName, contents) == rtlplatform::TReadResult::TooLarge;
}

TIniFile::TIniFile(std::string fileName)
    : FFileName(std::move(fileName))
{}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) const
{
    std::string contents;
    if (ReadIniFile(FFileName, contents) != rtlplatform::TReadResult::Ok) return def;
    const std::vector<std::string> lines = SplitLines(contents);
    const TKeyPlace place = FindKey(lines, Trim(section), Trim(ident));
    if (place.KeyLine < 0) return def;
    return ParseLine(lines[static_cast<size_t>(place.KeyLine)], place.KeyLine == 0).Value;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const
{
    std::string contents;
    if (ReadIniFile(FFileName, contents) != rtlplatform::TReadResult::Ok) return false;
    return FindKey(SplitLines(contents), Trim(section), Trim(ident)).KeyLine >= 0;
}

bool TIniFile::SectionExists(const std::string& section) const
{
    std::string contents;
    if (ReadIniFile(FFileName, contents) != rtlplatform::TReadResult::Ok) return false;
    return FindKey(SplitLines(contents), Trim(section), std::string()).SectionEnd >= 0;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t def) const
{
    int32_t value = def;
    if (!TryStrToInt(ReadString(section, ident, std::string()), value)) return def;
    return value;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value)
{
    WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    const std::string sectionName = Trim(section);
    const std::string keyName = Trim(ident);
    // Names or a value that would change the file's structure are refused
    // rather than written: they could not be read back as written.
    const bool acceptable = ValidName(sectionName) && sectionName.find(']') == std::string::npos && ValidName(keyName)
                            && keyName.find('=') == std::string::npos
                            && ParseLine(keyName + "=", false).LineKind == TIniLine::Key
                            && value.find_first_of("\r\n") == std::string::npos;
    std::string contents;
    const rtlplatform::TReadResult read =
        acceptable ? ReadIniFile(FFileName, contents) : rtlplatform::TReadResult::Failed;
    // A file that exists but cannot be read must not be replaced by our few lines.
    if (read == rtlplatform::TReadResult::Failed || read == rtlplatform::TReadResult::TooLarge)
        throw EIniFileException("Unable to write to " + FFileName);

    std::vector<std::string> lines = SplitLines(contents);
    // New lines follow the file's own line breaks; a new file gets LF, which
    // every reader of INI files on every platform accepts.
    const bool crlf = !lines.empty() && !lines[0].empty() && lines[0].back() == '\r';
    const std::string cr = crlf ? "\r" : "";
    const std::string trimmedValue = Trim(value);

    const TKeyPlace place = FindKey(lines, sectionName, keyName);
    if (place.KeyLine >= 0) {
        std::string& line = lines[static_cast<size_t>(place.KeyLine)];
        const std::string lineCr = !line.empty() && line.back() == '\r' ? "\r" : "";
        line = ParseLine(line, place.KeyLine == 0).Name + "=" + trimmedValue + lineCr;
    } else if (place.SectionEnd >= 0) {
        lines.insert(lines.begin() + place.SectionEnd + 1, keyName + "=" + trimmedValue + cr);
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back(cr);
        lines.push_back("[" + sectionName + "]" + cr);
        lines.push_back(keyName + "=" + trimmedValue + cr);
    }

    ReplaceLines(FFileName, lines);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident)
{
    std::string contents;
    const rtlplatform::TReadResult read = ReadIniFile(FFileName, contents);
    if (read == rtlplatform::TReadResult::Failed || read == rtlplatform::TReadResult::TooLarge)
        throw EIniFileException("Unable to write to " + FFileName);
    if (read != rtlplatform::TReadResult::Ok) return;  // no file: nothing to remove

    // A repeated key would read as its next copy: every copy goes.
    std::vector<std::string> lines = SplitLines(contents);
    bool found = false;
    for (TKeyPlace place = FindKey(lines, Trim(section), Trim(ident)); place.KeyLine >= 0;
         place = FindKey(lines, Trim(section), Trim(ident))) {
        lines.erase(lines.begin() + place.KeyLine);
        found = true;
    }
    if (found) ReplaceLines(FFileName, lines);
}
