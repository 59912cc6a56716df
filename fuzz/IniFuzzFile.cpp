#include "fuzz/IniFuzzFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string MakeScratchPath()
{
    std::string folder = (std::filesystem::temp_directory_path() / "wirescribe-fuzz-XXXXXX").string();
    // mkdtemp writes the final name over the XXXXXX in place, so it needs the string's own buffer.
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    // The exit handler captures nothing, so the name has to be static. It is constructed before
    // the atexit call and therefore destroyed after the handler has run.
    static std::string made;
    made = folder;
    std::atexit([] { std::filesystem::remove_all(made); });
    return folder + "/wirescribe.ini";
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string Recased(const std::string& text)
{
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) out[i] = i % 2 ? LowerAscii(out[i]) : UpperAscii(out[i]);
    return out;
}

const std::string& ScratchIniPath()
{
    static const std::string path = MakeScratchPath();
    return path;
}

void WriteScratch(const std::string& contents)
{
    std::ofstream out(ScratchIniPath(), std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) {
        std::perror("scratch INI file");
        std::abort();
    }
}

std::string ReadScratch()
{
    std::ifstream in(ScratchIniPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TakeLine(std::string& rest)
{
    const size_t lf = rest.find('\n');
    // Without an LF, lf is npos: substr takes the whole text and rest becomes empty.
    std::string line = rest.substr(0, lf);
    rest = lf == std::string::npos ? std::string() : rest.substr(lf + 1);
    return line;
}

std::string TrimBlanks(const std::string& text)
{
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    // Text of blanks alone ends here; substr at npos would throw.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool SameTextAscii(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::vector<std::string> FileLines(const std::string& contents)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\n\nb\n" gives "a", "" and "b": after the final LF, start equals the size and the loop
    // ends.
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

std::vector<std::pair<std::string, std::string>> ProbePairs(const std::string& contents, size_t limit)
{
    std::vector<std::string> sections{""};
    std::vector<std::string> keys;
    for (const std::string& raw : FileLines(contents)) {
        const std::string line = TrimBlanks(raw);
        const size_t close = line.find(']');
        // A header wins over a key: "[a]=b" adds section "a" and no key.
        if (!line.empty() && line[0] == '[' && close != std::string::npos)
            sections.push_back(TrimBlanks(line.substr(1, close - 1)));
        else if (line.find('=') != std::string::npos)
            keys.push_back(TrimBlanks(line.substr(0, line.find('='))));
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // Keys are crossed with all sections, not just their own: two headers and three keys give 3 *
    // 3 = 9 pairs, the empty section's first.
    for (const std::string& section : sections)
        for (const std::string& key : keys) {
            if (pairs.size() >= limit) return pairs;
            pairs.emplace_back(section, key);
        }
    return pairs;
}
