#pragma once
// A host name lookup that its caller waits for no longer than a deadline,
// for the socket files (socket_posix.cpp, socket_win32.cpp). The system's
// getaddrinfo has no time limit of its own: a slow or dead resolver holds
// it for as long as its retries take, which may be far longer than an open
// allows. So the lookup runs on a thread of its own; the caller waits for it
// until the deadline and then goes on without it. A lookup left behind
// finishes by itself: its result lives in a state the thread shares with the
// caller, and whichever lets go of it last frees it (TResult's destructor
// frees the system's address list).
//
// Shared by both platforms' files, included by exactly one of them in a
// build; no platform header here.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace NetLookup {

// What tests may set (NetSocket.h: SetNetLookupHookForTests,
// NetLookupsRunning). Made once and never destroyed: a lookup still running
// when the program ends may use it to the last.
struct TSeam {
    std::mutex Mutex;
    std::function<void(const std::string&)> Hook;
    std::atomic<size_t> Running{0};
};

inline TSeam& Seam()
{
    static TSeam* const seam = new TSeam;
    return *seam;
}

inline void SetHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> lock(Seam().Mutex);
    Seam().Hook = std::move(hook);
}

// Names under the special-use domain "invalid" (RFC 6761) never resolve:
// they are answered here, as that RFC asks of resolver libraries, instead of
// going to the system's name servers.
inline bool NeverResolves(const std::string& host)
{
    std::string name = host;
    if (!name.empty() && name.back() == '.') name.pop_back();
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    static const std::string suffix = ".invalid";
    return name == "invalid"
           || (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// "5 s", "0.3 s": a time limit in the words of a failure message.
inline std::string SecondsText(int ms)
{
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text + " s";
}

// Runs `lookup(host)` (returning a TResult) on a thread of its own and waits
// for it until `deadline`. True with `result` set when it finished in time;
// false when the deadline came first. When no thread can be started, the
// lookup runs here, without a deadline.
template <typename TResult, typename TLookup>
bool RunWithin(const std::string& host, TLookup lookup, std::chrono::steady_clock::time_point deadline, TResult& result)
{
    struct TShared {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Finished = false;
        TResult Result;
    };
    auto shared = std::make_shared<TShared>();
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(Seam().Mutex);
        hook = Seam().Hook;
    }
    Seam().Running++;
    try {
        std::thread([shared, host, lookup, hook]() mutable {
            if (hook) hook(host);
            hook = nullptr;
            TResult found = lookup(host);
            {
                std::lock_guard<std::mutex> lock(shared->Mutex);
                shared->Result = std::move(found);
                shared->Finished = true;
            }
            shared->Done.notify_all();
            // Frees the result here when the caller has gone on without it.
            shared.reset();
            Seam().Running--;
        }).detach();
    } catch (const std::system_error&) {
        Seam().Running--;
        result = lookup(host);
        return true;
    }
    std::unique_lock<std::mutex> lock(shared->Mutex);
    if (!shared->Done.wait_until(lock, deadline, [&shared] { return shared->Finished; })) return false;
    result = std::move(shared->Result);
    return true;
}

}  // namespace NetLookup
