#pragma once
// A command line in the option tests: its words, and the line as a failure
// message shows it.

#include <string>
#include <vector>

using TArgs = std::vector<std::string>;

inline std::string Joined(const TArgs& args)
{
    std::string text;
    for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
    return text;
}
