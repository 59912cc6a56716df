// What the socket files share (serial/socket_common.h), and the seams the
// tests set on the name lookup.
#include "serial/socket_common.h"

namespace NetSocketCommon {

namespace {

int Weight(TNetError kind)
{
    switch (kind) {
    case TNetError::Refused: return 3;
    case TNetError::TimedOut: return 2;
    case TNetError::Unreachable: return 1;
    default: return 0;
    }
}

}  // namespace

void KeepWeightier(TNetFailure& kept, const TNetFailure& tried)
{
    if (Weight(tried.Kind) >= Weight(kept.Kind)) kept = tried;
}

TNetFailure LookupTooSlow(int timeoutMs)
{
    return {TNetError::NameNotFound, 0, "the name lookup did not finish within " + NetLookup::SecondsText(timeoutMs)};
}

}  // namespace NetSocketCommon

void SetNetLookupHookForTests(std::function<void(const std::string& host)> hook)
{
    NetLookup::SetHook(std::move(hook));
}

size_t NetLookupsRunning()
{
    return NetLookup::Seam().Running;
}
