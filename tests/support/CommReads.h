#pragma once
// Reading through a port object in a test: what came until `count` bytes
// did, the port closed, or the patience ran out.

#include "serial/Comm32Pas.h"

#include <chrono>
#include <string>
#include <thread>

inline std::string ReadFromComm(TCommObject& comm, size_t count, std::chrono::steady_clock::duration patience)
{
    using Clock = std::chrono::steady_clock;
    std::string got;
    const auto deadline = Clock::now() + patience;
    char buffer[1028];
    while (got.size() < count && Clock::now() < deadline && comm.IsOpen()) {
        const int32_t n = comm.ReadData(buffer, sizeof buffer);
        got.append(buffer, static_cast<size_t>(n));
        // Nothing there yet: the next look a millisecond later.
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}
