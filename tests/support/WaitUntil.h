#pragma once
// Waiting in tests: a condition looked at until it holds or a deadline
// passes, never a sleep in place of the condition. For every platform.
//
//   ASSERT_TRUE(testkit::WaitUntil([&] { return file.size() == 3; }));
//   ASSERT_TRUE(testkit::WaitUntil(done, testkit::Seconds(2)));
//
// (GUI tests wait with ProcessEventsUntil in GuiTest.h, which also runs the
// event loop.)

#include <chrono>
#include <thread>

namespace testkit {

using TClock = std::chrono::steady_clock;

// Generous: the machine may be loaded; a passing test never waits this long.
inline constexpr double DeadlineSeconds = 20.0;
inline constexpr TClock::duration Patience = std::chrono::seconds(20);
// How long a wait leaves the condition alone between two looks.
inline constexpr TClock::duration PollStep = std::chrono::milliseconds(5);

inline TClock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(seconds));
}

// Looks at `done` until it holds (true) or `patience` has passed (false).
template <class Condition>
bool WaitUntil(Condition&& done, TClock::duration patience = Patience, TClock::duration step = PollStep)
{
    const auto deadline = TClock::now() + patience;
    while (!done()) {
        if (TClock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace testkit
