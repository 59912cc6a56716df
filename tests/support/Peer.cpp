#include "tests/support/Peer.h"

void TPeer::SetMode(TMode mode)
{
    FMode = mode;
    // A thread waiting without a timeout would otherwise miss the change.
    Wake();
}

std::string TPeer::Received() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FReceived;
}

size_t TPeer::ReceivedSize() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FReceived.size();
}

std::vector<size_t> TPeer::ReadEnds() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FReadEnds;
}

void TPeer::Took(const char* bytes, size_t n, TMode mode, std::string& pending)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FReceived.append(bytes, n);
    FReadEnds.push_back(FReceived.size());
    if (mode == TMode::Echo) pending.append(bytes, n);
}
