#include "tests/support/LogLines.h"

#include <regex>
#include <sstream>

namespace testkit {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Messages(const std::string& out)
{
    std::vector<std::string> messages;
    const std::regex stamped("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: (.*)");
    for (const std::string& line : Lines(out)) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
        messages.push_back(match.size() > 1 ? match[1].str() : line);
    }
    return messages;
}

std::vector<std::string> WithPrefix(const std::vector<std::string>& messages, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& m : messages)
        if (m.rfind(prefix, 0) == 0) found.push_back(m);
    return found;
}

}  // namespace testkit
