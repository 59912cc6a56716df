#pragma once
// Tests this platform cannot run, each with its reason: every GUI test's
// fixture (TGuiTest) skips them in its SetUp, saying why. Under wine some
// Windows behaviour is missing (design.md, section 7).

#include <string>

// Why the test `suite.name` cannot run here, or "" when it can. Parameterised
// tests are named without their "/n" suffix.
std::string PlatformSkipReason(const std::string& suite, const std::string& name);
