#pragma once
// Log lines as the tests read them: the text split into lines, the messages
// without their time stamps ("2026-12-16 09:53:08: "), those that begin
// with a prefix. Check them with GoogleMock's matchers so that a failure
// prints the lines themselves:
//
//   const std::vector<std::string> messages = testkit::Messages(run.Out());
//   EXPECT_THAT(messages, testing::Contains("Recording halted - comm port not open!"));
//   EXPECT_THAT(messages, testing::Contains(testing::StartsWith("Recording continues in file ")).Times(2));
//
// For every platform.

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace testkit {

// The lines of `text` (without their line ends; a last line without one
// counts).
std::vector<std::string> Lines(const std::string& text);

// The messages of the log lines in `out`, each without its time stamp;
// every line must have one (a line without one fails the test and stands
// whole).
std::vector<std::string> Messages(const std::string& out);

// The messages that begin with `prefix`, in their order.
std::vector<std::string> WithPrefix(const std::vector<std::string>& messages, const std::string& prefix);

}  // namespace testkit
