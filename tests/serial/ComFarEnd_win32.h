#pragma once
// The far end of a COM port that scripts/wine-ctest provides, opened as a
// file: reads never wait, what an earlier case left is drained at the open.
// Windows tests only.

#include "tests/support/WaitUntil.h"
#include "tests/support/Windows_win32.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class TComFarEnd {
public:
    TComFarEnd(const std::string& path, testkit::TClock::duration patience)
        : FPatience(patience)
    {
        FHandle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
        if (FHandle == INVALID_HANDLE_VALUE) return;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.WriteTotalTimeoutConstant = 1000;
        SetCommTimeouts(FHandle, &timeouts);
        uint8_t buffer[4096];
        DWORD n = 0;
        while (ReadFile(FHandle, buffer, sizeof buffer, &n, nullptr) && n > 0) {}
    }
    ~TComFarEnd()
    {
        if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    }
    TComFarEnd(const TComFarEnd&) = delete;
    TComFarEnd& operator=(const TComFarEnd&) = delete;

    bool IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }

    // Sends all of `bytes` (a string or a vector of bytes) within the patience.
    template <class TBytes>
    bool Send(const TBytes& bytes)
    {
        size_t sent = 0;
        return Wait([&] {
            DWORD n = 0;
            WriteFile(FHandle, bytes.data() + sent, static_cast<DWORD>(bytes.size() - sent), &n, nullptr);
            sent += n;
            return sent == bytes.size();
        });
    }

    // What arrives until `size` bytes have come or the patience runs out.
    std::vector<uint8_t> Receive(size_t size)
    {
        std::vector<uint8_t> got(size);
        size_t have = 0;
        Wait([&] {
            DWORD n = 0;
            ReadFile(FHandle, got.data() + have, static_cast<DWORD>(size - have), &n, nullptr);
            have += n;
            return have == size;
        });
        got.resize(have);
        return got;
    }

private:
    template <class Condition>
    bool Wait(Condition done)
    {
        return testkit::WaitUntil(done, FPatience, std::chrono::milliseconds(1));
    }

    HANDLE FHandle = INVALID_HANDLE_VALUE;
    testkit::TClock::duration FPatience;
};
