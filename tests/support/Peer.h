#pragma once
// The far end of a test line (TPty): a thread that reads what the program
// sends (keeping where each read ended), echoes it back, or stops reading.

#include "tests/support/Pty.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TPeer {
public:
    enum class TMode { Read, Echo, Hold };

    TPeer(TPty& pty, TMode mode);
    ~TPeer();
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;

    void SetMode(TMode mode);

    std::string Received() const;
    size_t ReceivedSize() const;
    // Offsets in Received() at which one read of the far end ended.
    std::vector<size_t> ReadEnds() const;

private:
    // One per platform (Peer_posix.cpp, Peer_win32.cpp): how the thread
    // waits for the far end and how it is woken.
    struct TWaiter;

    void Run();
    void Wake();
    // Keeps `n` bytes just read; in Echo mode they are also due back.
    void Took(const char* bytes, size_t n, TMode mode, std::string& pending);

    intptr_t FFarEnd;
    std::unique_ptr<TWaiter> FWaiter;
    std::atomic<TMode> FMode;
    std::atomic<bool> FStop{false};
    mutable std::mutex FMutex;
    std::string FReceived;
    std::vector<size_t> FReadEnds;
    std::thread FThread;
};
