#pragma once
// What the socket files (socket_posix.cpp, socket_win32.cpp) do alike: the
// name lookup within the open's deadline, which of several failures to
// report, the failure of a lookup that took too long. No platform header.

#include "serial/NetSocket.h"
#include "serial/net_lookup.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace NetSocketCommon {

// The failure that says more to the user of `kept` and `tried` (a refusal
// names the cause best, then a time-out, then the rest) is left in `kept`;
// of two alike, the later.
void KeepWeightier(TNetFailure& kept, const TNetFailure& tried);

// The name lookup did not finish within `timeoutMs`.
TNetFailure LookupTooSlow(int timeoutMs);

// The addresses of `host` by `deadline`: an address at once, a name on a
// thread of its own (serial/net_lookup.h), a name that never resolves
// answered with `notFound`. `ask(host, service, numericOnly)` asks the
// system and returns a TLookup with its code in Code. False when the
// deadline came first.
template <typename TLookup, typename TAsk>
bool LookupWithin(const std::string& host, uint16_t port, std::chrono::steady_clock::time_point deadline, int notFound,
                  TAsk ask, TLookup& lookup)
{
    const std::string service = std::to_string(port);
    lookup = ask(host, service, true);
    if (lookup.Code == 0) return true;
    if (NetLookup::NeverResolves(host)) {
        lookup.Code = notFound;
        return true;
    }
    return NetLookup::RunWithin(
        host, [ask, service](const std::string& name) { return ask(name, service, false); }, deadline, lookup);
}

}  // namespace NetSocketCommon
