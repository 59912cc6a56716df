// The peer thread on the far end of a COM port made by scripts/wine-ctest.
// Wine's serial layer gives no wait for input that another thread can cut
// short, so the thread reads without waiting and, when nothing moved, waits
// a millisecond on its wake-up event before it looks again.
#include "tests/support/Peer.h"

#include "tests/support/Windows_win32.h"

#include <stdexcept>

struct TPeer::TWaiter {
    HANDLE Event = nullptr;
};

TPeer::TPeer(TPty& pty, TMode mode)
    : FFarEnd(pty.FarEnd()),
      FWaiter(std::make_unique<TWaiter>()),
      FMode(mode)
{
    FWaiter->Event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!FWaiter->Event) throw std::runtime_error("CreateEvent");
    FThread = std::thread([this] { Run(); });
}

TPeer::~TPeer()
{
    FStop = true;
    Wake();
    FThread.join();
    CloseHandle(FWaiter->Event);
}

void TPeer::Wake()
{
    SetEvent(FWaiter->Event);
}

void TPeer::Run()
{
    const HANDLE farEnd = reinterpret_cast<HANDLE>(FFarEnd);
    std::string pending;  // echo bytes the line has not taken yet
    char buffer[65536];
    while (!FStop) {
        const TMode mode = FMode;
        bool moved = false;
        if (mode != TMode::Hold) {
            DWORD n = 0;
            if (ReadFile(farEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) {
                Took(buffer, n, mode, pending);
                moved = true;
            }
        }
        if (!pending.empty()) {
            DWORD n = 0;
            WriteFile(farEnd, pending.data(), static_cast<DWORD>(pending.size()), &n, nullptr);
            if (n > 0) {
                pending.erase(0, n);
                moved = true;
            }
        }
        if (!moved) WaitForSingleObject(FWaiter->Event, mode == TMode::Hold && pending.empty() ? INFINITE : 1);
    }
}
